/*
 * Builds the WebKit context that the web views load through, and answers requests for the embedded
 * assets. make_web_context ties storage folders to the identifier, registers serve_local_origin
 * with its own share of the assets, then adds the test certificate if one is set. Each later
 * request runs from address to asset key to bytes plus content type, or ends in a not-found error.
 */
#include "web_context.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "shell/assets.h"
#include "shell/capability.h"
#include "shell/url.h"

namespace shell::gtk {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Serves shell://localhost/<key> from the embedded assets; every other address is not found.
void serve_local_origin(WebKitURISchemeRequest* request, gpointer data) {
  // `data` is the heap-held shared_ptr that make_web_context passes at registration; it is
  // borrowed here and stays for the next request.
  const auto& assets = *static_cast<const std::shared_ptr<const Assets>*>(data);
  const auto url = Url::parse(webkit_uri_scheme_request_get_uri(request));
  if (!assets || !url || url->host != kLocalHost) return finish_not_found(request);
  auto body = load_asset(*assets, url->path);
  if (!body) return finish_not_found(request);

  // Read the size before the move below, which leaves `*body` unspecified.
  const auto size = static_cast<gint64>(body->size());
  // The text moves to the heap so that it can outlive this call without a copy of its bytes; the
  // GBytes deletes it with its last reference.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so the text lives on until WebKit has finished reading.
  g_bytes_unref(bytes);
  const std::string mime(mime_type_for(url->path));
  webkit_uri_scheme_request_finish(request, stream.get(), size, mime.c_str());
}

// Does nothing and succeeds unless both path and host are set. A certificate that cannot be loaded
// is an error, which make_web_context passes on instead of a context.
std::expected<void, std::string> trust_test_certificate(WebKitWebContext* web_context,
                                                        const Builder::Parts& parts) {
  if (parts.test_cert_path.empty() || parts.test_cert_host.empty()) return {};
  GError* raw_error = nullptr;
  GObjectPtr<GTlsCertificate> certificate(
      g_tls_certificate_new_from_file(parts.test_cert_path.c_str(), &raw_error));
  // Takes ownership only after the call, since GLib fills in `raw_error` during it.
  GErrorPtr error(raw_error);
  if (!certificate) {
    return std::unexpected("cannot load the test certificate " + parts.test_cert_path + ": " +
                           error->message);
  }
  const std::string host = host_without_port(parts.test_cert_host);
  webkit_web_context_allow_tls_certificate_for_host(web_context, certificate.get(), host.c_str());
  return {};
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension and gets the
  // fallback type.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string extension(path.substr(dot));
    // ASCII lowering ignores the locale, so "/APP.JS" matches ".js" everywhere.
    std::ranges::transform(extension, extension.begin(), [](char c) { return g_ascii_tolower(c); });
    for (const auto& [suffix, type] : kTypes) {
      if (extension == suffix) return type;
    }
  }
  return "application/octet-stream";
}

std::string host_without_port(std::string_view host) {
  // A bracketed IPv6 host loses brackets and port: "[::1]:8443" has its close at 4, so three
  // characters from 1 give "::1". Without a closing bracket, the rest of the text is kept.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    return std::string(host.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  const auto colon = host.find(':');
  // Two or more colons mean a bare IPv6 address such as "::1", which has no port to cut.
  if (colon == std::string_view::npos || host.find(':', colon + 1) != std::string_view::npos) {
    return std::string(host);
  }
  return std::string(host.substr(0, colon));
}

std::expected<GObjectPtr<WebKitWebContext>, std::string> make_web_context(
    const AppContext& context, const Builder::Parts& parts) {
  const std::string& identifier = context.config.identifier;
  // An empty name would make both paths below the user's shared base folders instead of folders of
  // this application.
  if (identifier.empty()) return std::unexpected("the configuration has no identifier");
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  GObjectPtr<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));

  const std::string scheme(kLocalScheme);
  // The handler gets its own heap copy of the shared_ptr, which keeps the assets alive until
  // WebKit drops the registration and runs the deleter.
  webkit_web_context_register_uri_scheme(
      web_context.get(), scheme.c_str(), serve_local_origin,
      new std::shared_ptr<const Assets>(context.assets),
      [](gpointer data) { delete static_cast<std::shared_ptr<const Assets>*>(data); });
  // The embedded frontend must run as a secure context, as an https page would.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context.get()), scheme.c_str());

  if (auto trusted = trust_test_certificate(web_context.get(), parts); !trusted) {
    return std::unexpected(trusted.error());
  }
  return web_context;
}

}  // namespace shell::gtk
