/*
 * Feeds fixed tables to the plain functions that turn load failures, HTTP statuses and certificate
 * flags into the shell's web_error_status numbers, and to two small helpers for content types and
 * host names. The functions are called directly with literal inputs, so no window, web view or
 * server is started. The tests share no state and can run in any order. A new mapping is covered
 * by adding a row to the matching table.
 */
#include "web_error_status.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/window.h"
#include "web_context.h"

namespace shell::gtk {
namespace {

namespace status = shell::web_error_status;

struct LoadErrorCase {
  const char* name;
  // GLib error codes are unique only within their domain, so the pair is the key. Code 1 is
  // G_IO_ERROR_NOT_FOUND in one domain, expected as kUnknown, and
  // G_RESOLVER_ERROR_TEMPORARY_FAILURE in another, expected as kHostNameNotResolved.
  GQuark domain;
  int code;
  int expected;
};

TEST(WebErrorStatus, LoadErrorsMapOntoTheWindowsNumbering) {
  // The domains are macros that call quark functions, so this table is filled at run time and
  // cannot be constexpr. G_IO_ERROR_CONNECTION_CLOSED has the same value as
  // G_IO_ERROR_BROKEN_PIPE, so one row covers both. The last row pairs code 1 with a made-up
  // domain, to hold that a code in an unfamiliar domain ends as kUnknown.
  const LoadErrorCase cases[] = {
      {"superseded or stopped", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
       status::kOperationCanceled},
      {"taken over by a download", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, status::kOperationCanceled},
      {"io cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, status::kOperationCanceled},
      {"address it cannot show (mailto:)", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI,
       status::kOperationCanceled},
      {"content it cannot show", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE,
       status::kOperationCanceled},
      {"forbidden port", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT,
       status::kOperationCanceled},
      {"declined by policy", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FAILED,
       status::kOperationCanceled},
      {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL,
       status::kOperationCanceled},
      {"transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, status::kCannotConnect},
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, status::kCannotConnect},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, status::kTimeout},
      {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, status::kServerUnreachable},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, status::kDisconnected},
      {"closed by the server (broken pipe)", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED,
       status::kConnectionReset},
      {"cut short", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, status::kConnectionAborted},
      {"name unknown", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, status::kHostNameNotResolved},
      {"resolver down", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
       status::kHostNameNotResolved},
      {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, status::kCertificateIsInvalid},
      {"client certificate", G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED,
       status::kClientCertificateContainsErrors},
      {"not tls", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, status::kErrorHttpInvalidServerResponse},
      {"junk reply", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING,
       status::kErrorHttpInvalidServerResponse},
      {"redirect loop", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS,
       status::kRedirectFailed},
      {"redirect without location", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION,
       status::kRedirectFailed},
      {"generic network failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
       status::kUnexpectedError},
      {"missing file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
       status::kUnknown},
      {"other io error", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, status::kUnknown},
      {"foreign domain", g_quark_from_static_string("elsewhere-error"), 1, status::kUnknown},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
  // tells which one failed.
  for (const auto& c : cases) {
    EXPECT_EQ(web_error_status_of(c.domain, c.code), c.expected) << c.name;
  }
}

// A server's error page still loads as a document, so success has to be decided from the status
// number. The limit lies between 399, still a success, and 400. Zero counts as a success because
// such a load had no HTTP exchange.
TEST(WebErrorStatus, AnHttpErrorAnswerIsAnUnsuccessfulNavigation) {
  const auto answered = NavigationCompleted{true, status::kUnknown};
  // The 4xx and 5xx rows share this one result, so 401, 404 and 503 cannot be told apart by
  // web_error_status.
  const auto refused = NavigationCompleted{false, status::kErrorHttpInvalidServerResponse};
  const std::pair<unsigned, NavigationCompleted> cases[] = {
      {0, answered},  // no HTTP at all: the local origin, a page from text
      {200, answered}, {204, answered}, {304, answered}, {399, answered},
      {400, refused},  {401, refused},  {404, refused},  {500, refused},
      {502, refused},  {503, refused},  {599, refused},
  };
  for (const auto& [http_status, expected] : cases) {
    const auto result = navigation_of_http_status(http_status);
    EXPECT_EQ(result.is_success, expected.is_success) << http_status;
    EXPECT_EQ(result.web_error_status, expected.web_error_status) << http_status;
  }
}

// The flags are a bit mask and several can be set at once, yet one number comes out, so the order
// of the checks matters. A wrong host name wins over an unknown issuer and over expiry, and
// revocation wins over expiry. With no flag set the result is still kCertificateIsInvalid, never a
// success.
TEST(WebErrorStatus, CertificateErrorsPickTheGravestFault) {
  const struct {
    // Combining two flags with | yields an integer in C++, hence the casts back to the enum in the
    // rows below.
    GTlsCertificateFlags errors;
    int expected;
  } cases[] = {
      {G_TLS_CERTIFICATE_BAD_IDENTITY, status::kCertificateCommonNameIsIncorrect},
      {G_TLS_CERTIFICATE_EXPIRED, status::kCertificateExpired},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, status::kCertificateExpired},
      {G_TLS_CERTIFICATE_REVOKED, status::kCertificateRevoked},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, status::kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_INSECURE, status::kCertificateIsInvalid},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, status::kCertificateIsInvalid},
      {GTlsCertificateFlags(0), status::kCertificateIsInvalid},
      {GTlsCertificateFlags(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY),
       status::kCertificateCommonNameIsIncorrect},
      {GTlsCertificateFlags(G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED),
       status::kCertificateCommonNameIsIncorrect},
      {GTlsCertificateFlags(G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_REVOKED),
       status::kCertificateRevoked},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_error_status_of_tls(c.errors), c.expected) << "flags " << c.errors;
  }
}

// The extension is matched without regard to case and only within the last path segment: in
// "/dir.d/file" the dot belongs to the directory, so the file has no extension. A missing or
// unlisted extension, such as the "xz" of "/archive.tar.xz", falls back to
// application/octet-stream.
TEST(LocalOrigin, ContentTypeFollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/INDEX.HTML", "text/html"},
      {"/app/main.js", "text/javascript"},
      {"/style.css", "text/css"},
      {"/data.json", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/font.woff2", "font/woff2"},
      {"/README", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/archive.tar.xz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

// A colon alone does not mark a port, since IPv6 addresses contain colons. Cutting "::1" at its
// last colon would leave ":", so a bare address must come back whole, while "[::1]:8443" loses
// both its port and its brackets.
TEST(TestCertificate, TrustedPerHostWhateverThePort) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"localhost:47321", "localhost"},
      {"localhost", "localhost"},
      {"127.0.0.1:8443", "127.0.0.1"},
      {"[::1]:8443", "::1"},
      {"[::1]", "::1"},
      {"::1", "::1"},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(host_without_port(host), expected) << host;
}

}  // namespace
}  // namespace shell::gtk
