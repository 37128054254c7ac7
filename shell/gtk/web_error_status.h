#pragma once

#include <gio/gio.h>

#include "shell/window.h"

namespace shell::gtk {

// The Windows web view's error status (shell/window.h, web_error_status) of a failed load, from
// the GError that WebKit reports. Errors that fit no status are kUnknown.
int web_error_status_of(GQuark domain, int code);

// The same for a load refused for its certificate. One status per load: a revoked certificate
// outranks a wrong name, which outranks a date problem; any other fault is "certificate invalid".
int web_error_status_of_tls(GTlsCertificateFlags errors);

// The result of a load whose main-frame answer arrived, by its HTTP status (0 for an address
// without one, such as the local origin's). The Windows web view counts an answer with an HTTP
// error status as an unsuccessful navigation, one that ended in an error page.
NavigationCompleted navigation_of_http_status(unsigned http_status);

}  // namespace shell::gtk
