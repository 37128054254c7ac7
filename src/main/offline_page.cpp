/*
 * Assembles the page shown in place of a failed navigation from fixed HTML pieces with escaped
 * values between them. The pieces from kPageHead to kPageTail are cut exactly where a value goes,
 * so offline_page_html has to append them in that order. In the page, the script reads the retry
 * address back from the button and navigates to it on a click or by timer.
 */
#include "offline_page.h"

namespace pelmo {

namespace {

constexpr std::string_view kErrorLinePrefix = "کدِ خطا · error ";

constexpr std::string_view kPageHead = R"(<!doctype html>
<html lang="fa" dir="rtl">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>)";

// Starts by closing the title and ends inside an open h1, so the display name fits on both sides
// of it.
constexpr std::string_view kPageStyle = R"(</title>
<style>
html,body{height:100%;margin:0}
body{background:#0b1220;color:#e6edf6;font-family:Vazirmatn,"Segoe UI",Tahoma,sans-serif;
  display:flex;flex-direction:column;align-items:center;justify-content:center;gap:14px;
  padding:24px;box-sizing:border-box;text-align:center}
.icon{font-size:44px}
h1{font-size:22px;margin:0}
p{color:#9fb0c8;line-height:1.9;max-width:520px;margin:0}
p.en{direction:ltr;font-size:13px;color:#7f8ea6}
button{background:#2f8f5b;color:#fff;border:0;border-radius:12px;padding:10px 26px;
  font-size:15px;font-family:inherit;cursor:pointer}
small{color:#56657d;direction:ltr}
</style>
</head>
<body>
<div class="icon">📡</div>
<h1>)";

// The retry address travels in an attribute, HTML-escaped like every other value of the page:
// getAttribute hands the script the address exactly as given, its "&" included.
constexpr std::string_view kPageTexts = R"(</h1>
<p>به کارسازِ Pelmo دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره می‌کوشیم.</p>
<p class="en">The Pelmo server cannot be reached. Check the internet connection — we retry every 10 seconds.</p>
<button id="r" data-retry=")";

// The leading quote and bracket end the data-retry attribute and the button's opening tag.
constexpr std::string_view kPageButton = R"(">دوباره بکوش · Retry</button>
<small>)";

// location.replace adds no history entry, so repeated retries do not pile up behind the back
// button.
constexpr std::string_view kPageTail = R"(</small>
<script>
var U = document.getElementById("r").getAttribute("data-retry");
function go() { location.replace(U); }
document.getElementById("r").onclick = go;
setInterval(go, 10000);
</script>
</body>
</html>
)";

}  // namespace

std::string html_escape(std::string_view text) {
  // One pass gives the same result as replacing "&" first, then "<", ">" and the double quote.
  std::string out;
  // A lower bound only: each replacement makes the result longer than the input.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Copying byte by byte keeps UTF-8 intact, since the four escaped characters never occur
        // inside a multibyte sequence.
        out += c;
    }
  }
  return out;
}

bool navigation_shows_offline_page(bool is_success, int web_error_status) {
  // A cancelled navigation is not treated as a failure, as a newer one may already be loading:
  // (false, 14) gives false, while (false, 13) gives true.
  return !is_success && web_error_status != kWebErrorStatusOperationCanceled;
}

std::string offline_page_html(std::string_view display_name, std::string_view panel_address,
                              int web_error_status) {
  const std::string name = html_escape(display_name);
  std::string error_line(kErrorLinePrefix);
  error_line += std::to_string(web_error_status);

  std::string page(kPageHead);
  page += name;
  page += kPageStyle;
  page += name;
  page += kPageTexts;
  // This value sits inside a quoted attribute, where a bare double quote would end it early.
  page += html_escape(panel_address);
  page += kPageButton;
  page += html_escape(error_line);
  page += kPageTail;
  return page;
}

}  // namespace pelmo
