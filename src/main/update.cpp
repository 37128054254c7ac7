#include "update.h"

namespace pelmo {

shell::Answer update_begin(DownloadState&, const std::string&, std::uint64_t) {
  return std::unexpected("TODO update");
}
shell::Answer update_chunk(const shell::App&, DownloadState&, const std::string&) {
  return std::unexpected("TODO update");
}
shell::Answer update_install(const shell::App&, DownloadState&,
                             const std::optional<shell::WebviewWindow>&) {
  return std::unexpected("TODO update");
}

}  // namespace pelmo
