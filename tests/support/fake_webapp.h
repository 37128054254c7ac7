#pragma once

// A loopback stand-in for the maker's web application: a route table of programmable replies
// (method + path), a record of every request, plain http on an ephemeral port or https with a
// given certificate, and stop/start to play a server that goes down and comes back.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace pelmo::test {

struct RecordedRequest {
  std::string method;
  std::string path;                                          // without the query
  std::string target;                                        // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;                                          // the exact bytes received

  // The first value of the header `name` (any letter case).
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  enum class Mode {
    Answer,             // status, headers and body
    StallAfterHeaders,  // status and headers, then silence until the server stops
    NeverAnswer,        // reads the request, then silence until the server stops
    Close,              // reads the request, then hangs up without a byte
    Trickle,            // status and headers, then the body one byte per `pace`
    ResetMidBody,       // status, headers and the first half of the body, then a reset
  };

  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before anything is sent
  Mode mode = Mode::Answer;
  std::size_t padding = 0;               // Answer: blanks after the body, made as they are sent
  std::chrono::milliseconds pace{1000};  // Trickle: the pause before each byte

  static Reply json(int status, std::string body);
  static Reply html(std::string body);
  static Reply of(Mode mode);
};

struct FakeWebAppOptions {
  int port = 0;  // 0: an ephemeral port
  // Both set: https with this certificate and key (PEM files).
  std::string cert_file;
  std::string key_file;
};

class FakeWebApp {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit FakeWebApp(FakeWebAppOptions options = {});
  FakeWebApp(const FakeWebApp&) = delete;
  FakeWebApp& operator=(const FakeWebApp&) = delete;
  ~FakeWebApp();

  // Binds (the same port again after a stop) and serves. False when the port cannot be bound or
  // the certificate cannot be loaded.
  bool start();
  // Stops serving; replies that stall are let go. Connections are refused until start().
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", or "https://localhost:<port>" (the name the certificate holds).
  std::string origin() const;

  // Every request of `method` to exactly `path` gets this reply (or the handler's); a route
  // without an entry answers 404 with an empty body.
  void route(std::string method, std::string path, const Reply& reply);
  void route(std::string method, std::string path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

 private:
  struct State;

  FakeWebAppOptions options_;
  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = 0;
};

}  // namespace pelmo::test
