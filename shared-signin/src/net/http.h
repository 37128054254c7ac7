#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "signin/net.h"

namespace signin::detail {

// Whether a handle with the client's settings can be made at all.
bool client_settings_usable(const HttpClient& client);

enum class ReplyBody { Read, Skip };

// POSTs `body` as compact JSON to the client's origin + `path`, with "authorization: Bearer ..."
// when a bearer token is given. Unavailable when the request could not be built or sent, or no
// reply status arrived within the total time-out. The body of a success is read unless skipped.
std::expected<HttpReply, NetError> post_json(const HttpClient& client, std::string_view path,
                                             const nlohmann::json& body,
                                             std::optional<std::string_view> bearer,
                                             ReplyBody reply_body);

}  // namespace signin::detail
