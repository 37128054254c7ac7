#include <string>

#include "net/http.h"
#include "signin/net.h"
#include "signin/text.h"

namespace signin {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kTicketPath = "/api/sso/ticket";
constexpr std::string_view kClientSessionPath = "/api/sso/client-session";
constexpr std::string_view kRefreshPath = "/api/auth/refresh";
constexpr std::string_view kLogoutPath = "/api/auth/logout";
constexpr std::string_view kPanel = "mavu-desktop";
constexpr std::size_t kShortestTicket = 16;

std::expected<HttpReply, NetError> call(const HttpClient& client, std::string_view path,
                                        const json& body,
                                        std::optional<std::string_view> bearer = std::nullopt) {
  return detail::post_json(client, path, body, bearer, detail::ReplyBody::Read);
}

// The string at `key` of an object; null when `value` is no object or the field is no string.
const std::string* string_field(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

HttpClient http_client_new(std::string origin) {
  HttpClient client{std::move(origin), 4s, 8s, "PelmoDesktop-Signin/0.1.0"};
  if (detail::client_settings_usable(client)) return client;
  return HttpClient{std::move(client.origin), 0ms, 30s, ""};
}

std::expected<json, NetError> read_json_reply(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return std::unexpected(NetError::Refused);
  if (reply.status < 200 || reply.status > 299) return std::unexpected(NetError::Unavailable);
  if (!reply.body || starts_with_bom(*reply.body)) {
    return std::unexpected(NetError::BadReply);
  }
  json value = json::parse(*reply.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(NetError::BadReply);
  return value;
}

std::expected<std::string, NetError> read_ticket_reply(const HttpReply& reply) {
  const auto value = read_json_reply(reply);
  if (!value) return std::unexpected(value.error());
  const std::string* ticket = string_field(*value, "ticket");
  if (!ticket || ticket->size() < kShortestTicket) return std::unexpected(NetError::BadReply);
  return *ticket;
}

std::expected<ClientSession, NetError> read_client_session_reply(const HttpReply& reply) {
  const auto value = read_json_reply(reply);
  if (!value) return std::unexpected(value.error());
  const auto user = value->is_object() ? value->find("user") : value->end();
  const std::string* user_id = user != value->end() ? string_field(*user, "id") : nullptr;
  const std::string* token = string_field(*value, "token");
  const std::string* refresh_token = string_field(*value, "refreshToken");
  if (!user_id || user_id->empty() || !token || !refresh_token) {
    return std::unexpected(NetError::BadReply);
  }
  return ClientSession{*user_id, *token, *refresh_token};
}

std::expected<RefreshedSession, NetError> read_refresh_reply(const HttpReply& reply) {
  const auto value = read_json_reply(reply);
  if (!value) return std::unexpected(value.error());
  const std::string* token = string_field(*value, "token");
  const std::string* next_refresh_token = string_field(*value, "refreshToken");
  if (!token || !next_refresh_token) return std::unexpected(NetError::BadReply);
  return RefreshedSession{*token, *next_refresh_token};
}

std::expected<std::string, NetError> mint_ticket(const HttpClient& client,
                                                 std::string_view access_token) {
  const auto reply = call(client, kTicketPath, {{"panel", kPanel}}, access_token);
  if (!reply) return std::unexpected(reply.error());
  return read_ticket_reply(*reply);
}

std::expected<ClientSession, NetError> client_session(const HttpClient& client,
                                                      std::string_view ticket) {
  const auto reply = call(client, kClientSessionPath, {{"ticket", ticket}});
  if (!reply) return std::unexpected(reply.error());
  return read_client_session_reply(*reply);
}

std::expected<RefreshedSession, NetError> refresh_session(const HttpClient& client,
                                                          std::string_view refresh_token) {
  const auto reply = call(client, kRefreshPath, {{"refreshToken", refresh_token}});
  if (!reply) return std::unexpected(reply.error());
  return read_refresh_reply(*reply);
}

void logout_everywhere(const HttpClient& client, std::string_view refresh_token) {
  // The reply does not matter: sign-out goes on when the server fails or cannot be reached.
  (void)detail::post_json(client, kLogoutPath,
                          {{"everywhere", true}, {"refreshToken", refresh_token}}, std::nullopt,
                          detail::ReplyBody::Skip);
}

}  // namespace signin
