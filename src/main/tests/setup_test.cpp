// The setup hook on the headless shell: the main window as built, the shared state and the
// offline page handler.

#include "setup.h"

#include <gtest/gtest.h>
#include <pelmo/settings.h>

#include <cctype>
#include <fstream>

#include "download_state.h"
#include "init_script.h"
#include "panel_address.h"
#include "pelmo/signout_watch.h"
#include "scratch.h"
#include "shell/headless.h"

namespace pelmo {
namespace {

std::unique_ptr<shell::headless::Harness> start(const SetupCapture& capture,
                                                bool shared_signin = false) {
  // The start with shared sign-in on meets the real credential store; the end-to-end tests
  // cover its outcomes.
  const test::ScopedEnv off("PELMO_SHARED_SIGNIN",
                            shared_signin ? std::nullopt : std::optional<std::string>("0"));
  shell::AppContext context;
  context.config.product_name = "Pelmo-brisko-local";
  context.config.identifier = "com.pelmo.brisko-local";
  shell::Builder builder = shell::Builder::make_default();
  builder.setup([capture](shell::App& app) { return setup_app(app, capture); });
  auto harness = shell::headless::Harness::start(std::move(builder), std::move(context));
  EXPECT_TRUE(harness.has_value()) << harness.error();
  return harness ? std::move(*harness) : nullptr;
}

TEST(SetupHook, OpensTheMainWindowOnThePanel) {
  const std::string panel = builtin_panel_address();
  auto harness = start({"Tirashan", panel});
  ASSERT_TRUE(harness);
  auto main = harness->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->spec.title, "Tirashan");
  EXPECT_EQ(main->spec.url.kind, shell::WebviewUrl::Kind::External);
  EXPECT_EQ(main->url, panel);
  ASSERT_TRUE(main->spec.inner_size && main->spec.min_inner_size);
  EXPECT_EQ(main->spec.inner_size->width, 1280);
  EXPECT_EQ(main->spec.inner_size->height, 800);
  EXPECT_EQ(main->spec.min_inner_size->width, 480);
  EXPECT_EQ(main->spec.min_inner_size->height, 360);
  EXPECT_TRUE(main->spec.visible && main->spec.decorations && main->spec.resizable);
  // No reg tool on this machine: no boot language.
  EXPECT_EQ(main->spec.initialization_script, main_window_init_script(panel, ""));
  EXPECT_NE(harness->app().state<DownloadState>(), nullptr);
}

TEST(SetupHook, OfflinePageReplacesFailedLoadsOnly) {
  const std::string panel = builtin_panel_address();
  auto harness = start({"Tirashan", panel});
  ASSERT_TRUE(harness);

  harness->complete_navigation("main", {true, 0});
  harness->complete_navigation("main", {false, shell::web_error_status::kOperationCanceled});
  EXPECT_FALSE(harness->window("main")->html.has_value());

  harness->complete_navigation("main", {false, shell::web_error_status::kCannotConnect});
  auto html = harness->window("main")->html;
  ASSERT_TRUE(html.has_value());
  EXPECT_NE(html->find("error 12"), std::string::npos);
  EXPECT_NE(html->find("standalone=1&amp;sv=1.0.0.7"), std::string::npos);
  // The page shown in place of the panel is not the application's own page.
  EXPECT_FALSE(is_panel_page("main", harness->window("main")->url));
}

TEST(SetupHook, SchemeInCapitalsStillOpensThePanelWithTheOfflineHandler) {
  std::string shouting = builtin_panel_address();
  for (std::size_t i = 0; i < shouting.find('/', 8); ++i) {
    shouting[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouting[i])));
  }
  auto harness = start({"Tirashan", shouting});
  ASSERT_TRUE(harness);
  auto main = harness->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->spec.url.kind, shell::WebviewUrl::Kind::External);
  EXPECT_EQ(main->url, builtin_panel_address());
  EXPECT_EQ(main->spec.initialization_script, main_window_init_script(shouting, ""));
  harness->complete_navigation("main", {false, shell::web_error_status::kCannotConnect});
  ASSERT_TRUE(harness->window("main")->html.has_value());
}

TEST(SetupHook, AddressWithoutHttpOpensTheEmbeddedPageWithoutOfflineHandler) {
  auto harness = start({"Tirashan", "panel"});
  ASSERT_TRUE(harness);
  auto main = harness->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->spec.url.kind, shell::WebviewUrl::Kind::App);
  EXPECT_EQ(main->spec.url.value, "index.html");
  harness->complete_navigation("main", {false, shell::web_error_status::kCannotConnect});
  EXPECT_FALSE(harness->window("main")->html.has_value());
}

TEST(SetupHook, StartAddressThatIsNoAddressStopsStartUp) {
  const test::ScopedEnv off("PELMO_SHARED_SIGNIN", "0");
  shell::Builder builder = shell::Builder::make_default();
  builder.setup([](shell::App& app) { return setup_app(app, {"Tirashan", "http://[bad"}); });
  auto harness = shell::headless::Harness::start(std::move(builder), shell::AppContext{});
  ASSERT_FALSE(harness.has_value());
  EXPECT_NE(harness.error().find("invalid start address"), std::string::npos);
}

TEST(SetupHook, WithSharedSigninOnFocusSendsTheWindowBackToItsOwnPanelAddress) {
  const test::TempDir tmp;
  const test::ScopedEnv dir("PELMO_SIGNIN_DIR", tmp.path().string());
  const std::string panel = "https://" + std::string(settings::kPanelHost) + "/app/chosen?x=1";
  auto harness = start({"Tirashan", panel}, true);
  ASSERT_TRUE(harness);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "device.lock"));

  std::ofstream(tmp.path() / "signed-out-at") << last_seen_signed_out_at.load() + 1 << "\n";
  harness->set_url("main", builtin_panel_address());
  harness->fire_window_event("main", {shell::WindowEvent::Kind::Focused});
  const auto main = harness->window("main");
  // The watcher may have seen the stamp as well; a second reset is harmless.
  EXPECT_GE(main->browsing_data_clears, 1);
  EXPECT_EQ(main->url, panel);
}

}  // namespace
}  // namespace pelmo
