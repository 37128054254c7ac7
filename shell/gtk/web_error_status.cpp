#include "web_error_status.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

namespace status = shell::web_error_status;

int web_error_status_of(GQuark domain, int code) {
  if (domain == WEBKIT_NETWORK_ERROR) {
    switch (code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
      // An address of a scheme that the web view has no page for (mailto:, another app's link)
      // reaches no server.
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        return status::kOperationCanceled;
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return status::kCannotConnect;
      case WEBKIT_NETWORK_ERROR_FAILED:
        return status::kUnexpectedError;
      default:
        break;
    }
  } else if (domain == WEBKIT_POLICY_ERROR) {
    // The web view itself declined the load (an address or content it cannot show, a response
    // turned into a download, a forbidden port): the page stays and the server is as reachable as
    // before, so this ends the navigation the way a stopped load does.
    return status::kOperationCanceled;
  } else if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CANCELLED:
        return status::kOperationCanceled;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return status::kCannotConnect;
      case G_IO_ERROR_TIMED_OUT:
        return status::kTimeout;
      case G_IO_ERROR_HOST_UNREACHABLE:
        return status::kServerUnreachable;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return status::kDisconnected;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return status::kConnectionReset;
      case G_IO_ERROR_PARTIAL_INPUT:
        return status::kConnectionAborted;
      default:
        break;
    }
  } else if (domain == G_RESOLVER_ERROR) {
    if (code == G_RESOLVER_ERROR_NOT_FOUND || code == G_RESOLVER_ERROR_TEMPORARY_FAILURE) {
      return status::kHostNameNotResolved;
    }
  } else if (domain == G_TLS_ERROR) {
    switch (code) {
      case G_TLS_ERROR_BAD_CERTIFICATE:
      case G_TLS_ERROR_HANDSHAKE:
        return status::kCertificateIsInvalid;
      case G_TLS_ERROR_CERTIFICATE_REQUIRED:
        return status::kClientCertificateContainsErrors;
      case G_TLS_ERROR_NOT_TLS:
        return status::kErrorHttpInvalidServerResponse;
      default:
        break;
    }
  } else if (domain == SOUP_SESSION_ERROR) {
    switch (code) {
      case SOUP_SESSION_ERROR_PARSING:
      case SOUP_SESSION_ERROR_ENCODING:
        return status::kErrorHttpInvalidServerResponse;
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
      case SOUP_SESSION_ERROR_TOO_MANY_RESTARTS:
      case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
      case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
        return status::kRedirectFailed;
      default:
        break;
    }
  }
  return status::kUnknown;
}

NavigationCompleted navigation_of_http_status(unsigned http_status) {
  constexpr unsigned kFirstErrorStatus = 400;
  // The server did answer, so none of the connection statuses fits; its answer is not the page.
  if (http_status >= kFirstErrorStatus) return {false, status::kErrorHttpInvalidServerResponse};
  return {true, status::kUnknown};
}

int web_error_status_of_tls(GTlsCertificateFlags errors) {
  if (errors & G_TLS_CERTIFICATE_REVOKED) return status::kCertificateRevoked;
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return status::kCertificateCommonNameIsIncorrect;
  if (errors & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) {
    return status::kCertificateExpired;
  }
  return status::kCertificateIsInvalid;
}

}  // namespace shell::gtk
