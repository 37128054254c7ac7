#include "pelmo/config.h"

#include <gtest/gtest.h>
#include <pelmo/settings.h>

#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/global_script.h"

namespace {

const shell::AppContext& context() {
  static const shell::AppContext built = pelmo::build_context();
  return built;
}

TEST(Configuration, ValuesTheProgramIsBuiltWith) {
  const shell::Config& config = context().config;
  EXPECT_EQ(config.product_name, "Pelmo-brisko-local");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.identifier, pelmo::settings::kIdentifier);
  EXPECT_EQ(config.frontend_dist, "../dist-stub");
  EXPECT_EQ(config.bundle.icons,
            (std::vector<std::string>{"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                                      "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                                      "desktop-icons/icon.ico"}));
  EXPECT_FALSE(config.csp);
  EXPECT_TRUE(config.with_global_script_interface);
  EXPECT_EQ(config.plugins, nlohmann::json::object());
}

TEST(Configuration, PackagingValues) {
  const shell::BundleConfig& bundle = context().config.bundle;
  EXPECT_EQ(bundle.deb_release, "1");
  EXPECT_EQ(bundle.macos_minimum, "10.13");
  EXPECT_EQ(bundle.ios_minimum, "14.0");
  EXPECT_EQ(bundle.dmg_window.width, 660u);
  EXPECT_EQ(bundle.dmg_window.height, 400u);
  EXPECT_EQ(bundle.dmg_app_position.x, 180);
  EXPECT_EQ(bundle.dmg_app_position.y, 170);
  EXPECT_EQ(bundle.dmg_applications_link.x, 480);
  EXPECT_EQ(bundle.dmg_applications_link.y, 170);
  // Without a publisher the boot language is looked up under the identifier's second segment.
  EXPECT_FALSE(bundle.publisher);
}

TEST(Configuration, IdentifierEndsInTheProductAndHasTheMakersWord) {
  const std::string id(pelmo::settings::kIdentifier);
  const auto first_dot = id.find('.');
  ASSERT_NE(first_dot, std::string::npos);
  const auto second_dot = id.find('.', first_dot + 1);
  ASSERT_NE(second_dot, std::string::npos);
  EXPECT_GT(second_dot, first_dot + 1) << "empty second segment";
  EXPECT_TRUE(id.ends_with(".brisko-local")) << id;
}

TEST(Configuration, DeclaresNoWindow) { EXPECT_TRUE(context().config.windows.empty()); }

TEST(PackageIdentity, Values) {
  const shell::PackageInfo& info = context().package_info;
  EXPECT_EQ(info.name, "Pelmo-brisko-local");
  EXPECT_EQ(info.version.major, 1u);
  EXPECT_EQ(info.version.minor, 0u);
  EXPECT_EQ(info.version.patch, 0u);
  EXPECT_TRUE(info.version.pre.empty());
  EXPECT_TRUE(info.version.build.empty());
  EXPECT_EQ(info.authors, "Pelmo");
  EXPECT_EQ(info.description, "Pelmo desktop standalone \xE2\x80\x94 brisko-local");
  EXPECT_EQ(info.description.size(), 41u);
  EXPECT_EQ(info.program_name, "pelmo_brisko_local");
  // The product name is not the window title: that is the display name, chosen at start-up.
  EXPECT_NE(info.name, "Tirashan");
}

TEST(PackageIdentity, AVersionThatDoesNotParseStopsTheBuilder) {
  for (std::string_view text : {"1.0", "v1.0.0", "1.0.0.7", ""}) {
    try {
      pelmo::unwrap(shell::SemVer::parse(text));
      ADD_FAILURE() << "\"" << text << "\" parsed";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), pelmo::kUnwrapFailed);
    }
  }
}

// Pixel (x, y) of the default icon, rows top to bottom.
struct Rgba {
  int r, g, b, a;
};
Rgba pixel(const shell::Icon& icon, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = icon.rgba.data() + (std::size_t{y} * icon.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(DefaultIcon, IsTheSixteenPixelFirstImageOfTheIco) {
  const shell::Icon& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
}

// The artwork is a rounded tile with transparent corners, shaded from light teal at the top to
// dark blue at the bottom: a decoder that flips rows or swaps red and blue shows here.
TEST(DefaultIcon, DecodedUprightWithItsOwnColours) {
  const shell::Icon& icon = context().default_window_icon;
  ASSERT_EQ(icon.rgba.size(), 1024u);
  for (auto [x, y] : {std::pair{0u, 0u}, {15u, 0u}, {0u, 15u}, {15u, 15u}}) {
    EXPECT_EQ(pixel(icon, x, y).a, 0) << x << "," << y;
  }
  const Rgba top = pixel(icon, 1, 3);
  const Rgba bottom = pixel(icon, 1, 13);
  EXPECT_EQ(top.a, 255);
  EXPECT_EQ(bottom.a, 255);
  EXPECT_GT(top.g, bottom.g);
  EXPECT_GT(top.b, top.r);
  EXPECT_GT(bottom.b, bottom.r);
}

TEST(EmbeddedFrontend, HoldsOnlyTheCompressedStubPage) {
  const shell::Assets& assets = *context().assets;
  EXPECT_EQ(assets.keys(), std::vector<std::string>{"/index.html"});
  const auto compressed = assets.compressed("/index.html");
  ASSERT_TRUE(compressed);
  const std::string stored(compressed->begin(), compressed->end());
  EXPECT_FALSE(stored.starts_with("<!doctype")) << "stored uncompressed";
}

TEST(EmbeddedFrontend, ServesTheEmptyPageDecompressed) {
  const auto page = shell::load_asset(*context().assets, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with("<!doctype html>\n<!--")) << *page;
  EXPECT_TRUE(page->ends_with("-->\n<html><body></body></html>")) << *page;
  // One comment, and nothing else that a web view would show or run.
  EXPECT_EQ(page->find("<!--"), page->rfind("<!--"));
  EXPECT_EQ(page->find("<script"), std::string::npos);
}

TEST(EmbeddedFrontend, AnyOtherPathIsNotFound) {
  for (std::string_view key : {"/", "", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/",
                               "/dist-stub/index.html", "/../index.html", "/favicon.ico"}) {
    EXPECT_FALSE(context().assets->compressed(key)) << key;
    EXPECT_FALSE(shell::load_asset(*context().assets, key)) << key;
  }
}

TEST(PageScripts, OnlyTheGlobalScriptInterface) {
  ASSERT_EQ(context().scripts.size(), 1u);
  EXPECT_EQ(context().scripts[0], shell::global_script_interface());
}

TEST(Capabilities, BuiltForTheHostsOfTheBuildSettings) {
  const shell::CapabilityTable& table = context().capabilities;
  EXPECT_EQ(table.allowed_commands().size(), 112u);
  const std::string panel_page = "https://" + std::string(pelmo::settings::kPanelHost) + "/app/x";
  const std::string subdomain_page = "https://eu." + std::string(pelmo::settings::kMakerDomain);
  EXPECT_TRUE(table.allows("pelmo_window_ctl", {panel_page, "main", ""}));
  EXPECT_TRUE(table.allows("plugin:window|title", {subdomain_page, "private-1", ""}));
  EXPECT_FALSE(table.allows("pelmo_window_ctl", {panel_page, "pelmo-game", ""}));
}

}  // namespace
