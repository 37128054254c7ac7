// Prints the offline page for the panel address given as the only argument, so that the page's
// script can be run outside a web view.
#include <cstdio>
#include <string>

#include "display_name.h"
#include "offline_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: offline_page_dump <panel address>\n", stderr);
    return 2;
  }
  constexpr int kCannotConnect = 12;
  const std::string page =
      pelmo::offline_page_html(pelmo::kLatinDisplayName, argv[1], kCannotConnect);
  std::fwrite(page.data(), 1, page.size(), stdout);
  return 0;
}
