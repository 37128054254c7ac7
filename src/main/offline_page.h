#pragma once

#include <string>
#include <string_view>

namespace pelmo {

// WebErrorStatus of a navigation that was cancelled (a new navigation replaced it, for one).
inline constexpr int kWebErrorStatusOperationCanceled = 14;

// `text` with "&", "<", ">" and the double quote written as HTML character references.
std::string html_escape(std::string_view text);

// Whether a finished navigation is replaced by the offline page.
bool navigation_shows_offline_page(bool is_success, int web_error_status);

// The bilingual page shown when the panel cannot be reached; it retries `panel_address` every ten
// seconds and on its button.
std::string offline_page_html(std::string_view display_name, std::string_view panel_address,
                              int web_error_status);

}  // namespace pelmo
