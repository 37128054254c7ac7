#pragma once

#include <pelmo/settings.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace signin {

enum class NetError {
  Refused,      // the web application refused: status 401 or 403
  Unavailable,  // not sent, no reply status, or a status that is neither success nor refusal
  BadReply,     // a success whose body is not one JSON value or lacks a required field
};

// Settings of the blocking client of the sign-in API. Holds no connection: each call makes its
// own, so one client may serve several threads.
struct HttpClient {
  std::string origin;                            // scheme and host, no trailing "/"
  std::chrono::milliseconds connect_timeout{0};  // 0: the HTTP library's own default
  std::chrono::milliseconds total_timeout{0};
  std::string user_agent;  // empty: no user-agent header
};

// The client with the sign-in settings (connect 4 s, total 8 s, our user agent). Tests pass the
// origin of a loopback server.
HttpClient http_client_new(std::string origin = std::string(pelmo::settings::kApiOrigin));

// The longest reply body that is read. Real replies are a few kilobytes; a longer one is not
// kept in memory but given up on as a bad reply.
inline constexpr std::size_t kMaxReplyBody = std::size_t{1} << 20;

// A received reply. The body is read only for a success status; none when it was not read, could
// not be read in time or was longer than kMaxReplyBody.
struct HttpReply {
  long status = 0;
  std::optional<std::string> body;
};

std::expected<nlohmann::json, NetError> read_json_reply(const HttpReply& reply);

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct RefreshedSession {
  std::string token;
  std::string refresh_token;
};

// What a received reply of each call carries: the reply's own error, or BadReply when a field
// that the call needs is missing, of another kind or too short.
std::expected<std::string, NetError> read_ticket_reply(const HttpReply& reply);
std::expected<ClientSession, NetError> read_client_session_reply(const HttpReply& reply);
std::expected<RefreshedSession, NetError> read_refresh_reply(const HttpReply& reply);

std::expected<std::string, NetError> mint_ticket(const HttpClient& client,
                                                 std::string_view access_token);
std::expected<ClientSession, NetError> client_session(const HttpClient& client,
                                                      std::string_view ticket);
std::expected<RefreshedSession, NetError> refresh_session(const HttpClient& client,
                                                          std::string_view refresh_token);
// Ends the session on every device. Sign-out goes on whatever the server says, so this reports
// nothing.
void logout_everywhere(const HttpClient& client, std::string_view refresh_token);

}  // namespace signin
