// The real program, built with the test settings, under the test session's X display, against
// the fake web application over https on the panel host.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "child_process.h"
#include "fake_webapp.h"
#include "screen.h"

namespace pelmo::test {
namespace {

using namespace std::chrono_literals;

// The port repeats the one the fixture gives the fake server. Tests compare this whole string with
// location.href, so the path, the query and the order of its parameters all count.
const std::string kPanelAddress =
    "https://localhost:47321/app/brisko-local?standalone=1&sv=1.0.0.7";

// The panel stand-in reports what the page sees back to the server.
constexpr const char* kReportingPage = R"(<!doctype html><html><body>panel<script>
fetch("/report", {method: "POST", body: JSON.stringify({
  href: location.href,
  panel: window.__PM_PANEL_URL,
  bootType: typeof window.__PM_BOOT_LANG,
  boot: window.__PM_BOOT_LANG,
  desktop: window.__PELMO_DESKTOP__ === true,
  width: innerWidth,
  height: innerHeight})});
</script></body></html>)";

// The constructor registers routes but does not start the server. Each test calls start() itself,
// which lets one of them launch the program while nothing is listening yet.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest()
      : server_(FakeWebAppOptions{47321, PELMO_TEST_CERT, PELMO_TEST_KEY}),
        signin_dir_(std::filesystem::temp_directory_path() /
                    ("pelmo-e2e-" + std::to_string(::getpid()))) {
    // Both addresses serve the same reporting page, so a test tells which one was opened by the
    // reported href.
    server_.route("GET", "/app/brisko-local", Reply::html(kReportingPage));
    server_.route("GET", "/app/other", Reply::html(kReportingPage));
    server_.route("POST", "/report", Reply::json(200, "{}"));
  }
  ~MainWindowTest() override { std::filesystem::remove_all(signin_dir_); }

  // The program ends when the returned process goes out of scope.
  ChildProcess launch(std::vector<std::string> args = {}) {
    // The program's own path has to come first, so launch({other}) spawns {PELMO_PROGRAM, other}.
    args.insert(args.begin(), PELMO_PROGRAM);
    // LC_ALL and LC_MESSAGES take precedence over LANG, and gettext looks at LANGUAGE before any
    // of them, so LANG alone would not keep the host's language out of the test.
    auto child = ChildProcess::spawn(args, {{"PELMO_SHARED_SIGNIN", "0"},
                                            {"PELMO_SIGNIN_DIR", signin_dir_.string()},
                                            {"LANGUAGE", std::nullopt},
                                            {"LC_ALL", std::nullopt},
                                            {"LC_MESSAGES", std::nullopt},
                                            {"LANG", "C.UTF-8"}});
    EXPECT_TRUE(child.has_value()) << "cannot start " << PELMO_PROGRAM;
    return std::move(*child);
  }

  // The n-th report (1-based), waiting up to `wait` for it.
  std::optional<nlohmann::json> report(size_t n, std::chrono::seconds wait = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto reports = server_.requests_to("/report");
      // report(2) waits for two requests and returns reports[1]. A body that is not JSON comes
      // back as a discarded value instead of an exception, so has_value() says that a report
      // arrived, not that it is well formed.
      if (reports.size() >= n) return nlohmann::json::parse(reports[n - 1].body, nullptr, false);
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  FakeWebApp server_;
  std::filesystem::path signin_dir_;
};

TEST_F(MainWindowTest, OpensThePanelWithItsTitleSizeAndGlobals) {
  ASSERT_TRUE(server_.start());
  auto program = launch();
  auto seen = report(1);
  ASSERT_TRUE(seen.has_value()) << "the panel page never loaded";
  EXPECT_EQ((*seen)["href"], kPanelAddress);
  EXPECT_EQ((*seen)["panel"], kPanelAddress);
  // JSON.stringify drops a key whose value is undefined, so the page sends the type as a string of
  // its own. Together the two checks demand a global that is set and empty.
  EXPECT_EQ((*seen)["bootType"], "string");
  EXPECT_EQ((*seen)["boot"], "");
  EXPECT_EQ((*seen)["desktop"], true);
  // These are innerWidth and innerHeight, the page's own area, without any title bar or border a
  // window manager adds.
  EXPECT_EQ((*seen)["width"], 1280);
  EXPECT_EQ((*seen)["height"], 800);
  const auto windows = windows_titled("Tirashan", 10s);
  ASSERT_EQ(windows.size(), 1u);
  // The dock groups the window with the launcher that names its class.
  std::ifstream entry(PELMO_DESKTOP_ENTRY);
  // Stays empty when the entry file cannot be opened or has no such line, and the assertion below
  // catches both. For "StartupWMClass=abc" the text after the first '=' is kept, "abc".
  std::string startup_class;
  for (std::string line; std::getline(entry, line);) {
    if (line.starts_with("StartupWMClass=")) startup_class = line.substr(line.find('=') + 1);
  }
  ASSERT_NE(startup_class, "") << PELMO_DESKTOP_ENTRY << " names no StartupWMClass";
  EXPECT_EQ(window_class(windows[0]), startup_class);
}

TEST_F(MainWindowTest, FirstArgumentOnTheSameHostIsOpened) {
  ASSERT_TRUE(server_.start());
  const std::string other = "https://localhost:47321/app/other?from=argument";
  auto program = launch({other});
  auto seen = report(1);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ((*seen)["href"], other);
  // The page still gets the panel address it belongs to.
  EXPECT_EQ((*seen)["panel"], other);
}

TEST_F(MainWindowTest, ForeignFirstArgumentIsIgnored) {
  ASSERT_TRUE(server_.start());
  // This names the same machine and port as localhost but spells the host differently, so the case
  // turns on the host in the address and not on what can be reached.
  auto program = launch({"https://127.0.0.1:47321/app/other"});
  auto seen = report(1);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ((*seen)["href"], kPanelAddress);
}

TEST_F(MainWindowTest, PageThatGoesToTheSiteRootIsSentBackToThePanel) {
  // Declared before the program so that it is destroyed after it, because the handler counts
  // through a reference. It is atomic because the handler counts while the test body is running.
  std::atomic<int> panel_loads{0};
  server_.route("GET", "/app/brisko-local", [&](const RecordedRequest&) {
    // The post-increment gives the first load 0, and that page leaves for the site root. The
    // second load sees 1 and gets the reporting page, so the first report can only come from the
    // return to the panel.
    if (panel_loads++ == 0) {
      return Reply::html("<!doctype html><script>location.href = '/';</script>");
    }
    return Reply::html(kReportingPage);
  });
  server_.route("GET", "/", Reply::html("<!doctype html><body>launcher</body>"));
  ASSERT_TRUE(server_.start());
  auto program = launch();
  auto seen = report(1);
  ASSERT_TRUE(seen.has_value()) << "the window was not sent back to the panel";
  EXPECT_EQ((*seen)["href"], kPanelAddress);
  // One request for the root and two panel loads mean a single round trip. A program that kept
  // bouncing between the two pages would raise these counts.
  EXPECT_EQ(server_.requests_to("/").size(), 1u);
  EXPECT_EQ(panel_loads.load(), 2);
}

TEST_F(MainWindowTest, ServerDownShowsTheOfflinePageUntilItIsBack) {
  // The server is deliberately not started yet, so the first load has nothing to connect to.
  auto program = launch();
  const auto windows = windows_titled("Tirashan", 20s);
  ASSERT_EQ(windows.size(), 1u);
  std::this_thread::sleep_for(3s);  // let the failed load finish and the page paint

  // The picture is left in the artifacts directory after the test, where it can be compared with
  // the OCR text printed on a failure.
  const std::filesystem::path shot = std::filesystem::path(PELMO_ARTIFACTS) / "offline-page.png";
  ASSERT_TRUE(screenshot(windows.front(), shot));
  const std::string text = read_text(shot);
  EXPECT_NE(text.find("server cannot be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("Retry"), std::string::npos) << text;
  EXPECT_NE(text.find("error 12"), std::string::npos) << text;

  // Nothing could answer before this point, so report 1 must come from a later load. At one retry
  // every ten seconds, 40 s leaves room for several attempts.
  ASSERT_TRUE(server_.start());
  // The page retries every ten seconds, to exactly the panel address.
  auto seen = report(1, 40s);
  ASSERT_TRUE(seen.has_value()) << "the panel did not load again";
  EXPECT_EQ((*seen)["href"], kPanelAddress);
}

// A proxy in front of the panel answers 502 while the panel behind it is being deployed.
TEST_F(MainWindowTest, ErrorAnswerForThePanelShowsTheOfflinePageUntilThePanelIsBack) {
  std::atomic<bool> deployed{false};
  server_.route("GET", "/app/brisko-local", [&](const RecordedRequest&) {
    if (deployed) return Reply::html(kReportingPage);
    Reply proxy_page = Reply::html("<!doctype html><body><h1>502 Bad Gateway</h1></body>");
    // The body is an ordinary page that a browser would display. The status is what tells the
    // program that the panel did not answer.
    proxy_page.status = 502;
    return proxy_page;
  });
  ASSERT_TRUE(server_.start());
  auto program = launch();
  const auto windows = windows_titled("Tirashan", 20s);
  ASSERT_EQ(windows.size(), 1u);

  // The proxy's page may be painted for a moment before the offline page replaces it.
  const std::filesystem::path shot =
      std::filesystem::path(PELMO_ARTIFACTS) / "offline-page-after-502.png";
  std::string text;
  // Up to 20 tries with half a second before each, so at least ten seconds in total plus the time
  // for the screenshots and OCR. The loop ends at the first picture that shows the offline text,
  // and the checks below use that same text.
  for (int tries = 0; tries < 20 && text.find("server cannot be reached") == std::string::npos;
       ++tries) {
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(screenshot(windows.front(), shot));
    text = read_text(shot);
  }
  EXPECT_NE(text.find("server cannot be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("Retry"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bad Gateway"), std::string::npos) << text;

  // Until now the handler has answered with the 502 page alone, which sends no report, so report 1
  // proves that the program loaded the panel again by itself.
  deployed = true;
  auto seen = report(1, 40s);
  ASSERT_TRUE(seen.has_value()) << "the panel did not load again";
  EXPECT_EQ((*seen)["href"], kPanelAddress);
}

}  // namespace
}  // namespace pelmo::test
