#include "fake_webapp.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

namespace pelmo::test {

struct FakeWebApp::State {
  std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
  int port = 0;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<RecordedRequest> requests;

  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Waits until the server stops, or at most `limit`.
  void wait_for_stop(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lock(mutex);
    const auto stopped = [this] { return stopping; };
    if (limit) {
      stopping_changed.wait_for(lock, *limit, stopped);
    } else {
      stopping_changed.wait(lock, stopped);
    }
  }
};

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

// The socket of one connection, found among our descriptors by its two ports; -1 when gone.
// httplib gives handlers no access to it.
int connection_socket(int server_port, int client_port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
      continue;
    }
    if (port_of(local) == server_port && port_of(peer) == client_port) return fd;
  }
  return -1;
}

// httplib writes a reply whenever a handler returns. To hang up without one, shut the
// connection down underneath the library.
void hang_up(int server_port, int client_port) {
  if (const int fd = connection_socket(server_port, client_port); fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
  }
}

// Resets the connection once the peer has received all that was sent (or after a second), so
// that what went before is not lost with it. Dissolving the connection sends the reset while the
// socket stays the library's to close.
void reset(int server_port, int client_port) {
  const int fd = connection_socket(server_port, client_port);
  if (fd < 0) return;
  for (int i = 0; i < 1000; ++i) {
    int unacknowledged = 0;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sockaddr dissolve{};
  dissolve.sa_family = AF_UNSPEC;
  (void)::connect(fd, &dissolve, sizeof dissolve);
}

RecordedRequest record_of(const httplib::Request& request) {
  RecordedRequest recorded{request.method, request.path, request.target, {}, request.body};
  for (const auto& [name, value] : request.headers) {
    recorded.headers.emplace_back(lower(name), value);
  }
  return recorded;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(std::string(name));
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

Reply Reply::json(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply Reply::html(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.content_type = "text/html; charset=utf-8";
  return reply;
}

Reply Reply::of(Mode mode) {
  Reply reply;
  reply.mode = mode;
  return reply;
}

FakeWebApp::FakeWebApp(FakeWebAppOptions options)
    : options_(std::move(options)), state_(std::make_shared<State>()) {}

FakeWebApp::~FakeWebApp() { stop(); }

std::string FakeWebApp::origin() const {
  return (options_.cert_file.empty() ? "http://127.0.0.1:" : "https://localhost:") +
         std::to_string(port_);
}

bool FakeWebApp::start() {
  if (server_) return true;
  std::unique_ptr<httplib::Server> server;
  if (options_.cert_file.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    server =
        std::make_unique<httplib::SSLServer>(options_.cert_file.c_str(), options_.key_file.c_str());
  }
  if (!server->is_valid()) return false;

  const auto serve = [state = state_](const httplib::Request& request,
                                      httplib::Response& response) {
    const RecordedRequest recorded = record_of(request);
    Handler handler;
    int port;
    {
      std::lock_guard lock(state->mutex);
      state->requests.push_back(recorded);
      if (const auto it = state->routes.find({recorded.method, recorded.path});
          it != state->routes.end()) {
        handler = it->second;
      }
      port = state->port;
    }
    Reply reply = handler ? handler(recorded) : Reply::json(404, "");
    if (reply.delay.count() > 0) state->wait_for_stop(reply.delay);

    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    switch (reply.mode) {
      case Reply::Mode::Answer:
        if (reply.padding == 0) {
          response.set_content(reply.body, reply.content_type.c_str());
          break;
        }
        response.set_content_provider(
            reply.body.size() + reply.padding, reply.content_type.c_str(),
            [body = reply.body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              if (offset < body.size()) {
                return sink.write(body.data() + offset, body.size() - offset);
              }
              static const std::string blanks(std::size_t{64} << 10, ' ');
              return sink.write(blanks.data(), std::min(length, blanks.size()));
            });
        break;
      case Reply::Mode::StallAfterHeaders:
        // Announces one byte more than it will ever send.
        response.set_content_provider(
            reply.body.size() + 1, reply.content_type.c_str(),
            [state, body = reply.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (offset < body.size())
                return sink.write(body.data() + offset, body.size() - offset);
              state->wait_for_stop(std::nullopt);
              return false;
            });
        break;
      case Reply::Mode::Trickle:
        response.set_content_provider(
            reply.body.size(), reply.content_type.c_str(),
            [state, body = reply.body, pace = reply.pace](std::size_t offset, std::size_t,
                                                          httplib::DataSink& sink) {
              state->wait_for_stop(pace);
              return !state->is_stopping() && sink.write(body.data() + offset, 1);
            });
        break;
      case Reply::Mode::ResetMidBody:
        response.set_content_provider(
            reply.body.size(), reply.content_type.c_str(),
            [port, client_port = request.remote_port, body = reply.body](
                std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (offset == 0) return sink.write(body.data(), body.size() / 2);
              reset(port, client_port);
              return false;
            });
        break;
      case Reply::Mode::NeverAnswer:
        state->wait_for_stop(std::nullopt);
        break;
      case Reply::Mode::Close:
        hang_up(port, request.remote_port);
        break;
    }
  };
  server->Get(".*", serve);
  server->Post(".*", serve);
  server->Put(".*", serve);
  server->Patch(".*", serve);
  server->Delete(".*", serve);
  server->Options(".*", serve);
  // Lets a stop() finish quickly instead of waiting on idle keep-alive connections.
  server->set_keep_alive_timeout(1);
  // A reply goes out in several small writes; without this, each waits for the client's delayed
  // acknowledgement (40 ms on loopback), which real servers do not make anyone wait for.
  server->set_tcp_nodelay(true);

  const int wanted = port_ != 0 ? port_ : options_.port;
  int port = wanted;
  if (wanted == 0) {
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
  } else if (!server->bind_to_port("127.0.0.1", wanted)) {
    return false;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = false;
    state_->port = port;
  }
  port_ = port;
  listener_ = std::thread([raw = server.get()] { raw->listen_after_bind(); });
  // stop() only works on a running server; wait until the accept loop has begun.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_ = std::move(server);
  return true;
}

void FakeWebApp::stop() {
  if (!server_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->stopping_changed.notify_all();
  server_->stop();
  listener_.join();
  server_.reset();
}

void FakeWebApp::route(std::string method, std::string path, const Reply& reply) {
  route(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void FakeWebApp::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

std::vector<RecordedRequest> FakeWebApp::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> FakeWebApp::requests_to(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : state_->requests) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

void FakeWebApp::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

}  // namespace pelmo::test
