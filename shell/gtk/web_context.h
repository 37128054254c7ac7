#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <string>
#include <string_view>

#include "glib_ptr.h"
#include "shell/app.h"
#include "shell/context.h"

namespace shell::gtk {

// The one web context of the application, shared by every web view: a persistent data store
// under the user's data and cache folders named by the identifier, the local origin serving the
// embedded assets, and, when the builder carries one (test builds), a trusted test certificate.
std::expected<GObjectPtr<WebKitWebContext>, std::string> make_web_context(
    const AppContext& context, const Builder::Parts& parts);

// The content type the local origin sends for an asset, by the extension of its path.
std::string_view mime_type_for(std::string_view path);

// "localhost:47321" -> "localhost": certificates are trusted per host, whatever the port.
std::string host_without_port(std::string_view host);

}  // namespace shell::gtk
