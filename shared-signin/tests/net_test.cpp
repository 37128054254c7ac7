// The sign-in API client against the fake web application on a loopback port.

#include <gtest/gtest.h>
#include <pelmo/settings.h>
#include <signin/net.h>

#include "child_process.h"
#include "fake_webapp.h"
#include "scratch.h"

namespace signin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using pelmo::test::FakeWebApp;
using pelmo::test::Reply;

// Sixteen characters, the shortest length the ticket tests accept: TicketReplies sends the same
// text without its last character and expects BadReply.
constexpr std::string_view kTicket16 = "0123456789abcdef";

// gtest builds a new fixture object for each test, so routes and recorded requests do not carry
// over from one test to the next.
class SigninApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a server that
    // did not start. The origin is read after the start, and the client keeps it for the rest of
    // the test.
    ASSERT_TRUE(app_.start());
    client_ = http_client_new(app_.origin());
  }

  // The one request that reached `path`.
  pelmo::test::RecordedRequest only_request_to(std::string_view path) {
    const auto requests = app_.requests_to(path);
    // EXPECT and not ASSERT, because ASSERT can only be used where the function returns void. With
    // no request the check fails here and an empty one is returned, since front() on an empty
    // vector is undefined.
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? pelmo::test::RecordedRequest{} : requests.front();
  }

  FakeWebApp app_;
  // Declared after the server, so it is destroyed before it.
  HttpClient client_;
};

// Needs no server: the replies are made by hand. The status is judged before the body, so 401 with
// good JSON is still Refused and 500 without a body is Unavailable; a bad body matters only once
// the status is a success.
TEST(SigninApiReply, ReadJsonReplyClassifiesStatusAndBody) {
  struct Case {
    long status;
    // No value means the body could not be read, which differs from an empty body that was read.
    // Both end as BadReply under status 200.
    std::optional<std::string> body;
    std::optional<NetError> error;
  };
  // 200 and 299 are the ends of the success range and 199 lies just below it. The body must be one
  // JSON value, of whatever kind: blanks around it are fine, a second value or a stray character
  // is not. The JSON null under 204 counts as a value, not as a failure. nlohmann::json skips a
  // leading byte order mark by itself, so refusing one takes a check of its own.
  const Case cases[] = {
      {200, R"({"a":1})", std::nullopt},
      {204, "null", std::nullopt},
      {299, " \t\r\n[1,2] \n", std::nullopt},
      {200, "\"text\"", std::nullopt},
      {401, R"({"a":1})", NetError::Refused},
      {403, std::nullopt, NetError::Refused},
      {199, std::nullopt, NetError::Unavailable},
      {302, std::nullopt, NetError::Unavailable},
      {404, std::nullopt, NetError::Unavailable},
      {500, std::nullopt, NetError::Unavailable},
      {200, std::nullopt, NetError::BadReply},  // the body could not be read
      {200, "", NetError::BadReply},
      {200, "<html><body>hi</body></html>", NetError::BadReply},
      {200, R"({"a":1} {"b":2})", NetError::BadReply},
      {200, R"({"a":1}x)", NetError::BadReply},
      {200, "\xEF\xBB\xBF{}", NetError::BadReply},
      {200, R"({"a":"\xFF"})", NetError::BadReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.value_or("(unread)"));
    const auto value = read_json_reply(HttpReply{c.status, c.body});
    if (c.error) {
      // error() on a result that holds a value is undefined, as is reading the value of a failed
      // one, so both branches stop the test first if the result is of the wrong kind.
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error(), *c.error);
    } else {
      ASSERT_TRUE(value);
      // Compares parsed values and not text, so the blanks around the array in the 299 row make no
      // difference.
      EXPECT_EQ(*value, nlohmann::json::parse(*c.body));
    }
  }
}

TEST_F(SigninApi, RequestsCarryTheirHeadersAndExactBodies) {
  app_.route("POST", "/api/sso/ticket", Reply::json(200, R"({"ticket":"0123456789abcdef"})"));
  app_.route("POST", "/api/sso/client-session",
             Reply::json(200, R"({"user":{"id":"u1"},"token":"t","refreshToken":"r"})"));
  app_.route("POST", "/api/auth/refresh", Reply::json(200, R"({"token":"t","refreshToken":"r"})"));
  app_.route("POST", "/api/auth/logout", Reply::json(200, "{}"));

  // The quotes and the backslash in the next two arguments have to be escaped on the way into the
  // JSON body; pasted in as they are, they would end the string early or change it.
  ASSERT_TRUE(mint_ticket(client_, "access.token-1"));
  ASSERT_TRUE(client_session(client_, "ticket\"1"));
  ASSERT_TRUE(refresh_session(client_, "refresh\"quoted\\slash"));
  // No result is checked here, so the request recorded by the server is the proof that this call
  // did its work.
  logout_everywhere(client_, "refresh-1");

  struct Expected {
    std::string path;
    std::string body;
  };
  // Bodies are compared as exact text, so key order and the absence of blanks count as well. The
  // argument ticket"1 must arrive as ticket\"1.
  const Expected expected[] = {
      {"/api/sso/ticket", R"({"panel":"mavu-desktop"})"},
      {"/api/sso/client-session", R"({"ticket":"ticket\"1"})"},
      {"/api/auth/refresh", R"({"refreshToken":"refresh\"quoted\\slash"})"},
      {"/api/auth/logout", R"({"everywhere":true,"refreshToken":"refresh-1"})"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    const auto request = only_request_to(e.path);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, e.body);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("user-agent"), "PelmoDesktop-Signin/0.1.0");
    // Only the ticket request carries the access token in a header; for the other three the header
    // must be absent, not just empty. The optional type is spelled out because a string literal
    // and nullopt have no common type.
    EXPECT_EQ(request.header("authorization"),
              e.path == "/api/sso/ticket" ? std::optional<std::string>("Bearer access.token-1")
                                          : std::nullopt);
  }
}

// The expected column holds either the ticket or the error, so one comparison covers both
// outcomes.
TEST_F(SigninApi, TicketReplies) {
  struct Case {
    Reply reply;
    std::expected<std::string, NetError> expected;
  };
  const std::string ticket16(kTicket16);
  // A ticket has to be a string of at least 16 characters: 15 are too few, and the 19-digit number
  // is long enough but not a string. Unknown keys are ignored. A good ticket under 401 or 500 is
  // not used, because the status wins. An HTML page is BadReply and not Unavailable, since the
  // server did answer.
  const Case cases[] = {
      {Reply::json(200, R"({"ticket":"0123456789abcdef"})"), ticket16},
      {Reply::json(201, R"({"ticket":"0123456789abcdef","more":1})"), ticket16},
      {Reply::json(200, " {\"ticket\":\"" + std::string(4000, 'x') + "\"}\n"),
       std::string(4000, 'x')},
      {Reply::json(401, R"({"ticket":"0123456789abcdef"})"), std::unexpected(NetError::Refused)},
      {Reply::json(403, ""), std::unexpected(NetError::Refused)},
      {Reply::json(404, ""), std::unexpected(NetError::Unavailable)},
      {Reply::json(500, R"({"ticket":"0123456789abcdef"})"),
       std::unexpected(NetError::Unavailable)},
      {Reply::json(302, ""), std::unexpected(NetError::Unavailable)},
      {Reply::json(200, R"({"ticket":"0123456789abcde"})"), std::unexpected(NetError::BadReply)},
      {Reply::json(200, R"({"ticket":1234567890123456789})"), std::unexpected(NetError::BadReply)},
      {Reply::json(200, R"({"other":"0123456789abcdef"})"), std::unexpected(NetError::BadReply)},
      {Reply::json(200, R"(["0123456789abcdef"])"), std::unexpected(NetError::BadReply)},
      {Reply::json(200, R"({"ticket":"0123456789abcdef"} trailing)"),
       std::unexpected(NetError::BadReply)},
      {Reply::html("<html><body>sign in</body></html>"), std::unexpected(NetError::BadReply)},
      {Reply::json(200, ""), std::unexpected(NetError::BadReply)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body.substr(0, 60));
    // The same path is routed again for each row, so the loop depends on the newest route taking
    // the place of the one before.
    app_.route("POST", "/api/sso/ticket", c.reply);
    EXPECT_EQ(mint_ticket(client_, "access"), c.expected);
  }
}

TEST_F(SigninApi, ClientSessionReplies) {
  struct Case {
    std::string body;
    std::optional<NetError> error;
  };
  // The user id must be a string that is not empty and must sit inside "user"; an id at the top
  // level does not stand in for it. Both tokens must be present as strings, yet they may be empty,
  // as the second row shows. Null, a number or a missing key gives BadReply.
  const Case cases[] = {
      {R"({"user":{"id":"u1","name":"x"},"token":"t","refreshToken":"r"})", std::nullopt},
      {R"({"user":{"id":"u1"},"token":"","refreshToken":""})", std::nullopt},
      {R"({"user":{"id":""},"token":"t","refreshToken":"r"})", NetError::BadReply},
      {R"({"id":"u1","user":{},"token":"t","refreshToken":"r"})", NetError::BadReply},
      {R"({"user":"u1","token":"t","refreshToken":"r"})", NetError::BadReply},
      {R"({"user":{"id":7},"token":"t","refreshToken":"r"})", NetError::BadReply},
      {R"({"user":{"id":"u1"},"refreshToken":"r"})", NetError::BadReply},
      {R"({"user":{"id":"u1"},"token":"t","refreshToken":null})", NetError::BadReply},
      {R"([{"user":{"id":"u1"},"token":"t","refreshToken":"r"}])", NetError::BadReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    app_.route("POST", "/api/sso/client-session", Reply::json(200, c.body));
    const auto session = client_session(client_, kTicket16);
    if (c.error) {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), *c.error);
    } else {
      ASSERT_TRUE(session);
      // The expected fields come from the row's own body, so a new valid row needs nothing but its
      // JSON.
      const auto reply = nlohmann::json::parse(c.body);
      EXPECT_EQ(session->user_id, reply["user"]["id"].get<std::string>());
      EXPECT_EQ(session->token, reply["token"].get<std::string>());
      EXPECT_EQ(session->refresh_token, reply["refreshToken"].get<std::string>());
    }
  }
}

TEST_F(SigninApi, RefreshReplies) {
  app_.route("POST", "/api/auth/refresh",
             Reply::json(200, R"({"token":"new-token","refreshToken":"new-refresh","x":1})"));
  // The token sent differs from the one in the reply, so handing back the old one would be noticed
  // below.
  const auto refreshed = refresh_session(client_, "old-refresh");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->token, "new-token");
  EXPECT_EQ(refreshed->refresh_token, "new-refresh");

  const std::pair<Reply, NetError> failures[] = {
      {Reply::json(200, R"({"token":"t"})"), NetError::BadReply},
      {Reply::json(200, R"({"token":1,"refreshToken":"r"})"), NetError::BadReply},
      {Reply::json(401, ""), NetError::Refused},
      {Reply::json(503, ""), NetError::Unavailable},
  };
  for (const auto& [reply, error] : failures) {
    SCOPED_TRACE(reply.body);
    app_.route("POST", "/api/auth/refresh", reply);
    // Equal to std::unexpected only if the call failed and did so with this very error.
    EXPECT_EQ(refresh_session(client_, "old-refresh"), std::unexpected(error));
  }
}

TEST_F(SigninApi, AnswerWithinTheTimeOutIsRead) {
  Reply slow = Reply::json(200, R"({"token":"t","refreshToken":"r"})");
  // Two seconds lie well inside the 8-second time-out, so a slow answer still counts as an answer.
  slow.delay = 2s;
  app_.route("POST", "/api/auth/refresh", slow);
  EXPECT_TRUE(refresh_session(client_, "r"));
}

TEST_F(SigninApi, UnreachableServerIsUnavailable) {
  // The client keeps the origin it got in SetUp, so the second start must come up on the same
  // port. The last check also shows that a failed call leaves the client usable.
  app_.stop();
  EXPECT_EQ(mint_ticket(client_, "access"), std::unexpected(NetError::Unavailable));
  logout_everywhere(client_, "refresh");  // nothing to report

  // And back again on the same address.
  ASSERT_TRUE(app_.start());
  app_.route("POST", "/api/sso/ticket", Reply::json(200, R"({"ticket":"0123456789abcdef"})"));
  EXPECT_TRUE(mint_ticket(client_, "access"));
}

TEST_F(SigninApi, HangUpWithoutAnswerIsUnavailable) {
  // The connection ends before any status arrives, so there is nothing to class as Refused or
  // BadReply.
  app_.route("POST", "/api/sso/ticket", Reply::of(Reply::Mode::Close));
  EXPECT_EQ(mint_ticket(client_, "access"), std::unexpected(NetError::Unavailable));
}

TEST_F(SigninApi, TokenThatIsNoHeaderValueIsNeverSent) {
  // This route would hand out a good ticket, so a token that slipped through would show up as a
  // success.
  app_.route("POST", "/api/sso/ticket", Reply::json(200, R"({"ticket":"0123456789abcdef"})"));
  // The s suffix keeps the NUL inside the second token: as a plain C string it would end after the
  // first letter. The line break in the first token would otherwise start a header of its own.
  for (const std::string& token : {"a\r\nx-injected: 1"s, "a\0b"s, "a\x7f"s}) {
    EXPECT_EQ(mint_ticket(client_, token), std::unexpected(NetError::Unavailable));
  }
  EXPECT_TRUE(app_.requests().empty());
}

TEST_F(SigninApi, LogoutIgnoresWhateverTheServerSays) {
  for (const Reply& reply :
       {Reply::json(500, "oops"), Reply::json(401, ""), Reply::html("<p>not json</p>")}) {
    app_.route("POST", "/api/auth/logout", reply);
    logout_everywhere(client_, "refresh-2");
  }
  // Three calls must leave exactly three requests: an error reply neither stops the next call nor
  // causes a repeat.
  const auto requests = app_.requests_to("/api/auth/logout");
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.body, R"({"everywhere":true,"refreshToken":"refresh-2"})");
  }
}

TEST_F(SigninApi, RefusalIsNotKeptWaitingForItsBody) {
  Reply refusal = Reply::of(Reply::Mode::StallAfterHeaders);
  // A 401 is settled by the status alone. The same stall under a success status ends as BadReply,
  // as BodyThatStallsAfterTheHeadersIsBadReply shows.
  refusal.status = 401;
  app_.route("POST", "/api/sso/ticket", refusal);
  EXPECT_EQ(mint_ticket(client_, "access"), std::unexpected(NetError::Refused));
}

// The two tests below take the full 8-second time-out each; they are separate tests so that
// they run in parallel.
TEST_F(SigninApi, ServerThatNeverAnswersIsUnavailable) {
  app_.route("POST", "/api/sso/ticket", Reply::of(Reply::Mode::NeverAnswer));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(mint_ticket(client_, "access"), std::unexpected(NetError::Unavailable));
  // The lower bound shows that the time-out ended the call and not some earlier failure. There is
  // no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 8s);
}

TEST_F(SigninApi, BodyThatStallsAfterTheHeadersIsBadReply) {
  // The headers come late: the body's 8 seconds count from their end, not from the request.
  Reply stall = Reply::of(Reply::Mode::StallAfterHeaders);
  // The closing brace is missing, so what has arrived when the time runs out is not valid JSON
  // either.
  stall.body = R"({"ticket":"0123456789abcdef")";
  stall.delay = 2s;
  app_.route("POST", "/api/sso/ticket", stall);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(mint_ticket(client_, "access"), std::unexpected(NetError::BadReply));
  // 2 seconds until the headers plus 8 for the body make 10. One 8-second limit over the whole
  // exchange would end too early and fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 10s);
}

TEST_F(SigninApi, BodyLongerThanAnyRealReplyIsNotRead) {
  // Blanks after the value keep the body one JSON value however long it grows, so only its
  // length can turn it down.
  const std::string body = R"({"ticket":"0123456789abcdef"})";
  struct Case {
    std::size_t padding;
    std::expected<std::string, NetError> expected;
  };
  // The body is 29 bytes long, so the first row adds up to exactly kMaxReplyBody and is accepted,
  // while the second is one byte over and refused. The last row sends 100 MiB of padding.
  const Case cases[] = {
      {kMaxReplyBody - body.size(), std::string(kTicket16)},
      {kMaxReplyBody - body.size() + 1, std::unexpected(NetError::BadReply)},
      {std::size_t{100} << 20, std::unexpected(NetError::BadReply)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.padding);
    Reply padded = Reply::json(200, body);
    padded.padding = c.padding;
    app_.route("POST", "/api/sso/ticket", padded);
    EXPECT_EQ(mint_ticket(client_, "access"), c.expected);
  }
}

TEST_F(SigninApi, ResetMidBodyKeepsTheStatusClassification) {
  // The reset comes after the status, which therefore still decides: a broken body is BadReply
  // only under 200, and it does not turn a 401 into Unavailable.
  const std::pair<int, NetError> cases[] = {
      {200, NetError::BadReply},
      {401, NetError::Refused},
      {500, NetError::Unavailable},
  };
  for (const auto& [status, error] : cases) {
    SCOPED_TRACE(status);
    Reply reset = Reply::of(Reply::Mode::ResetMidBody);
    reset.status = status;
    reset.body = R"({"ticket":"0123456789abcdef"})";
    app_.route("POST", "/api/sso/ticket", reset);
    EXPECT_EQ(mint_ticket(client_, "access"), std::unexpected(error));
  }
}

TEST_F(SigninApi, BodyTrickledAByteASecondIsGivenUpOn) {
  // Whole, this body would take about a minute: a client that waits for it answers the ticket.
  Reply trickle = Reply::of(Reply::Mode::Trickle);
  // 11 + 40 + 2 = 53 bytes, so about 53 seconds at a byte a second. Each gap is far below 8
  // seconds, so a limit that began again with every byte would let the whole body through. The
  // 40-character ticket is long enough to be accepted if that happened.
  trickle.body = R"({"ticket":")" + std::string(40, 't') + R"("})";
  app_.route("POST", "/api/sso/ticket", trickle);
  EXPECT_EQ(mint_ticket(client_, "access"), std::unexpected(NetError::BadReply));
}

TEST(SigninApiTls, FailedHandshakeIsUnavailableAndSendsNothing) {
  // A certificate that nobody trusts, made for this test.
  const pelmo::test::TempDir tmp;
  const auto cert = tmp.path() / "cert.pem";
  const auto key = tmp.path() / "key.pem";
  const auto made = pelmo::test::run_process({"openssl", "req", "-x509", "-newkey", "ec",
                                              "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                              "-days", "1", "-subj", "/CN=localhost", "-addext",
                                              "subjectAltName=DNS:localhost,IP:127.0.0.1",
                                              "-keyout", key.string(), "-out", cert.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  FakeWebApp untrusted({.cert_file = cert.string(), .key_file = key.string()});
  FakeWebApp plain;
  ASSERT_TRUE(untrusted.start());
  ASSERT_TRUE(plain.start());
  const std::pair<FakeWebApp*, std::string> servers[] = {
      {&untrusted, untrusted.origin()},
      // Plain http where the client expects TLS.
      {&plain, "https://127.0.0.1:" + std::to_string(plain.port())},
  };
  for (const auto& [server, origin] : servers) {
    SCOPED_TRACE(origin);
    // Both servers would answer with a good ticket. The empty request list then shows that the
    // access token did not reach either of them.
    server->route("POST", "/api/sso/ticket", Reply::json(200, R"({"ticket":"0123456789abcdef"})"));
    EXPECT_EQ(mint_ticket(http_client_new(origin), "access"),
              std::unexpected(NetError::Unavailable));
    EXPECT_TRUE(server->requests().empty());
  }
}

TEST(SigninApiTls, TrustsTheTestCertificate) {
  // The certificate and its key both come from the build configuration; if either is empty the
  // test is skipped and does not fail.
  if (pelmo::settings::kTestTrustCert.empty() || std::string_view(PELMO_TEST_TRUST_KEY).empty()) {
    GTEST_SKIP() << "no test certificate in this build";
  }
  FakeWebApp app({.cert_file = std::string(pelmo::settings::kTestTrustCert),
                  .key_file = PELMO_TEST_TRUST_KEY});
  ASSERT_TRUE(app.start());
  app.route("POST", "/api/sso/ticket", Reply::json(200, R"({"ticket":"0123456789abcdef"})"));
  // The counterpart to the handshake test: with a trusted certificate the same call succeeds, so
  // TLS as such works.
  EXPECT_EQ(mint_ticket(http_client_new(app.origin()), "access"), std::string(kTicket16));
}

}  // namespace
}  // namespace signin
