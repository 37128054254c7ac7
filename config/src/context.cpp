#include <pelmo/settings.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "embedded.h"
#include "pelmo/config.h"
#include "shell/global_script.h"

namespace pelmo {

void unwrap_failed() { throw std::runtime_error(std::string(kUnwrapFailed)); }

shell::AppContext build_context() {
  shell::Config config{
      .product_name = "Pelmo-brisko-local",
      .version = "1.0.0",
      .identifier = std::string(settings::kIdentifier),
      .frontend_dist = "../dist-stub",
      .windows = {},
      .csp = std::nullopt,
      .with_global_script_interface = true,
      .plugins = nlohmann::json::object(),
      .bundle =
          {
              .icons = {"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                        "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                        "desktop-icons/icon.ico"},
              .deb_release = "1",
              .macos_minimum = "10.13",
              .ios_minimum = "14.0",
              .dmg_window = {660, 400},
              .dmg_app_position = {180, 170},
              .dmg_applications_link = {480, 170},
              .publisher = std::nullopt,
          },
  };

  shell::PackageInfo package_info{
      .name = "Pelmo-brisko-local",
      .version = unwrap(shell::SemVer::parse("1.0.0")),
      .authors = "Pelmo",
      .description = "Pelmo desktop standalone — brisko-local",
      .program_name = "pelmo_brisko_local",
  };

  shell::Icon icon{
      .rgba = {embedded::kDefaultIconRgba.begin(), embedded::kDefaultIconRgba.end()},
      .width = embedded::kDefaultIconWidth,
      .height = embedded::kDefaultIconHeight,
  };

  auto assets = std::make_shared<const shell::EmbeddedAssets>(
      std::map<std::string, std::span<const std::uint8_t>, std::less<>>{
          {"/index.html", embedded::kIndexHtml}});

  return shell::AppContext{
      .config = std::move(config),
      .package_info = std::move(package_info),
      .default_window_icon = std::move(icon),
      .assets = std::move(assets),
      .scripts = {std::string(shell::global_script_interface())},
      .capabilities = build_capability_table(settings::kPanelHost, settings::kSecondHost,
                                             settings::kMakerDomain),
  };
}

}  // namespace pelmo
