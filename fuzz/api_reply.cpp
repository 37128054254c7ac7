// Replies of the sign-in API as a hostile or broken server may send them: any status, any body.

#include "check.h"
#include "signin/net.h"

using pelmo::fuzz::check;
using signin::NetError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Two bytes of status (statuses around the classes' edges come up often), one that says whether
  // a body was read, then the body.
  signin::HttpReply reply;
  reply.status = (data[0] | (data[1] << 8)) % 700;
  if (data[2] & 1) reply.body = std::string(pelmo::fuzz::text_of(data + 3, size - 3));

  const auto value = signin::read_json_reply(reply);
  const auto ticket = signin::read_ticket_reply(reply);
  const auto session = signin::read_client_session_reply(reply);
  const auto refreshed = signin::read_refresh_reply(reply);

  const bool refused = reply.status == 401 || reply.status == 403;
  const bool success = reply.status >= 200 && reply.status <= 299;
  if (refused) check(value.error() == NetError::Refused, "401 and 403 are refusals");
  if (!refused && !success) check(value.error() == NetError::Unavailable, "other statuses fail");
  if (success && !value) check(value.error() == NetError::BadReply, "a bad body is BadReply");
  if (!value) {
    // No field is looked at in a reply that failed as a whole.
    check(ticket.error() == value.error() && session.error() == value.error() &&
              refreshed.error() == value.error(),
          "each call's reader fails the way the reply does");
    return 0;
  }
  check(success && reply.body.has_value(), "only a success with a body is read");
  if (ticket) {
    check(ticket->size() >= 16 && value->at("ticket") == *ticket, "a ticket is the long field");
  } else {
    check(ticket.error() == NetError::BadReply, "a missing ticket is BadReply");
  }
  if (session) {
    check(!session->user_id.empty() && value->at("user").at("id") == session->user_id &&
              value->at("token") == session->token &&
              value->at("refreshToken") == session->refresh_token,
          "a client session is the reply's fields");
  } else {
    check(session.error() == NetError::BadReply, "a broken client session is BadReply");
  }
  if (refreshed) {
    check(value->at("token") == refreshed->token &&
              value->at("refreshToken") == refreshed->refresh_token,
          "a refreshed session is the reply's fields");
  } else {
    check(refreshed.error() == NetError::BadReply, "a broken refresh is BadReply");
  }
  return 0;
}
