// The updater end to end: the real program under the test session's X display, its panel page
// (served by the fake web application over https) handing over installers through
// window.__PELMO_SHELL__ and reporting what it saw back to the server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "child_process.h"
#include "fake_webapp.h"
#include "scratch.h"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// What every scenario page starts with: answers as {ok} or {err}, progress events with their keys
// in the order they arrived, and reports to the server.
constexpr const char* kPageHead = R"(<!doctype html><html><body>panel<script>
const shell = window.__PELMO_SHELL__;
const call = (cmd, args) => shell.core.invoke(cmd, args).then(ok => ({ok}), err => ({err}));
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
const events = [];
const sleep = (ms) => new Promise(resolve => setTimeout(resolve, ms));
// Events and answers travel separately: give the events the time to catch up.
const eventsUpTo = async (n) => { for (let i = 0; i < 100 && events.length < n; ++i) await sleep(50); };
const base64 = (bytes) => {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 32768) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  }
  return btoa(binary);
};
(async () => {
  await shell.event.listen('pelmo://update-progress',
      ({payload}) => events.push({keys: Object.keys(payload), ...payload}));
)";
constexpr const char* kPageTail = R"(
})().catch(error => report({error: String(error)}));
</script></body></html>)";

std::string page(std::string_view scenario) {
  return std::string(kPageHead) + std::string(scenario) + kPageTail;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the process has ended (it is a zombie or gone) within `wait`.
bool ended_within(pid_t pid, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() : server_(FakeWebAppOptions{47321, PELMO_TEST_CERT, PELMO_TEST_KEY}) {
    server_.route("POST", "/report", Reply::json(200, "{}"));
    fs::create_directory(bin());
    fs::create_directory(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    // The desktop's opener, as a stand-in that writes down what it was asked to open.
    std::ofstream(bin() / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (scratch_.path() / "opened").string() << "'\n";
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
  }

  fs::path bin() const { return scratch_.path() / "bin"; }
  fs::path runtime() const { return scratch_.path() / "run"; }
  fs::path folder() const { return runtime() / "pelmo-update"; }

  ChildProcess launch(std::string_view scenario) {
    server_.route("GET", "/app/brisko-local", Reply::html(page(scenario)));
    EXPECT_TRUE(server_.start());
    const std::string path =
        bin().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    auto child = ChildProcess::spawn({PELMO_PROGRAM},
                                     {{"PELMO_SHARED_SIGNIN", "0"},
                                      {"PELMO_SIGNIN_DIR", (scratch_.path() / "signin").string()},
                                      {"XDG_RUNTIME_DIR", runtime().string()},
                                      {"PATH", path},
                                      {"LANG", "C.UTF-8"}});
    EXPECT_TRUE(child.has_value()) << "cannot start " << PELMO_PROGRAM;
    return std::move(*child);
  }

  // The n-th report (1-based), waiting up to `wait` for it.
  json report(size_t n, std::chrono::seconds wait = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto reports = server_.requests_to("/report");
      if (reports.size() >= n) return json::parse(reports[n - 1].body, nullptr, false);
      std::this_thread::sleep_for(100ms);
    }
    return json();
  }

  TempDir scratch_;
  FakeWebApp server_;
};

const json kNull = {{"ok", nullptr}};
json error(std::string_view text) { return {{"err", text}}; }

TEST_F(UpdateTest, LargeInstallerArrivesWholeAndGoesToTheDesktopOpener) {
  constexpr std::size_t kSize = std::size_t{64} << 20;
  constexpr std::size_t kPiece = (std::size_t{3} << 20) / 4 * 3;  // 3 MiB of base64 text
  std::string installer(kSize, '\0');
  std::mt19937_64 random(9);
  for (char& byte : installer) byte = static_cast<char>(random());
  Reply served;
  served.body = installer;
  served.content_type = "application/octet-stream";
  server_.route("GET", "/installer.bin", served);

  auto program = launch(R"(
  const bytes = new Uint8Array(await (await fetch('/installer.bin')).arrayBuffer());
  const begin = await call('pelmo_update_begin', {filename: '../pelmo 2.0.deb', total: bytes.length});
  const answers = [];
  for (let at = 0; at < bytes.length; at += )" +
                        std::to_string(kPiece) + R"() {
    answers.push(await call('pelmo_update_chunk', {data: base64(bytes.subarray(at, at + )" +
                        std::to_string(kPiece) + R"())}));
  }
  await eventsUpTo(answers.length);
  await report({begin, answers, events});
  await report({install: await call('pelmo_update_install')});
)");
  const json seen = report(1);
  ASSERT_TRUE(seen.is_object()) << "the page never reported";
  ASSERT_FALSE(seen.contains("error")) << seen;
  EXPECT_EQ(seen["begin"], kNull);
  const std::size_t pieces = (kSize + kPiece - 1) / kPiece;
  ASSERT_EQ(seen["answers"].size(), pieces);
  for (const json& answer : seen["answers"]) EXPECT_EQ(answer, kNull);
  ASSERT_EQ(seen["events"].size(), pieces);
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::uint64_t received = std::min((i + 1) * kPiece, kSize);
    const json& event = seen["events"][i];
    EXPECT_EQ(event["keys"], json({"received", "total", "percent"}));
    EXPECT_EQ(event["received"], received);
    EXPECT_EQ(event["total"], kSize);
    EXPECT_EQ(event["percent"], std::lround(received * 100.0 / kSize)) << i;
  }

  const fs::path download = folder() / "pelmo2.0.deb";
  EXPECT_EQ(report(2), json({{"install", kNull}}));
  ASSERT_TRUE(ended_within(program.pid(), 30s)) << "the program did not end after the install";
  EXPECT_EQ(program.wait().exit_code, 0);
  EXPECT_EQ(read_file(scratch_.path() / "opened"), download.string() + "\n");
  EXPECT_TRUE(read_file(download) == installer) << "the installer on disk differs";
}

TEST_F(UpdateTest, AppImageIsMadeRunnableAndRuns) {
  const fs::path marker = scratch_.path() / "ran";
  const std::string script = "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n";
  auto program = launch(R"(
  const data = btoa()" + json(script).dump() +
                        R"();
  await report({begin: await call('pelmo_update_begin', {filename: 'Pelmo.AppImage', total: )" +
                        std::to_string(script.size()) + R"(}),
                chunk: await call('pelmo_update_chunk', {data}),
                install: await call('pelmo_update_install')});
)");
  EXPECT_EQ(report(1), json({{"begin", kNull}, {"chunk", kNull}, {"install", kNull}}));
  ASSERT_TRUE(ended_within(program.pid(), 30s));
  EXPECT_EQ(program.wait().exit_code, 0);
  const fs::path download = folder() / "Pelmo.AppImage";
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(marker), download.string() + "\n");
  EXPECT_NE(fs::status(download).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UpdateTest, RefusalsLeaveTheDownloadAsItWas) {
  // Someone who could write into the folder planted a link named like an installer.
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  std::ofstream(scratch_.path() / "victim") << "keep";
  fs::create_symlink(scratch_.path() / "victim", folder() / "planted.deb");

  auto program = launch(R"(
  const answers = [];
  answers.push(await call('pelmo_update_install'));
  answers.push(await call('pelmo_update_chunk', {data: 'aGVsbG8='}));
  answers.push(await call('pelmo_update_begin', {filename: 'planted.deb', total: 4}));
  answers.push(await call('pelmo_update_chunk', {data: 'aGVsbG8='}));
  answers.push(await call('pelmo_update_begin', {filename: 'pelmo.deb', total: 10}));
  answers.push(await call('pelmo_update_install'));
  answers.push(await call('pelmo_update_chunk', {data: 'aGVsbG8'}));
  answers.push(await call('pelmo_update_install'));
  answers.push(await call('pelmo_update_chunk', {data: 'd29y*'}));
  answers.push(await call('pelmo_update_chunk', {data: 'd29ybGQ'}));
  await eventsUpTo(2);
  await report({answers, events});
)");
  const json seen = report(1);
  ASSERT_TRUE(seen.is_object()) << "the page never reported";
  EXPECT_EQ(seen["answers"], json::array({
                                 error("no download in progress"),
                                 error("no download in progress"),
                                 error("Too many levels of symbolic links"),
                                 error("no download in progress"),
                                 kNull,
                                 error("incomplete download"),
                                 kNull,
                                 error("size mismatch"),
                                 error("bad base64"),
                                 kNull,
                             }));
  const auto progress = [](int received, int percent) {
    return json({{"keys", {"received", "total", "percent"}},
                 {"received", received},
                 {"total", 10},
                 {"percent", percent}});
  };
  EXPECT_EQ(seen["events"], json::array({progress(5, 50), progress(10, 100)}));
  EXPECT_EQ(read_file(folder() / "pelmo.deb"), "helloworld");
  EXPECT_EQ(read_file(scratch_.path() / "victim"), "keep");
  EXPECT_FALSE(ended_within(program.pid(), 2s)) << "a refused install ended the program";
  EXPECT_FALSE(fs::exists(scratch_.path() / "opened"));
}

TEST_F(UpdateTest, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  auto program = launch(R"(
  await report({begin: await call('pelmo_update_begin', {filename: 'pelmo.deb', total: 4}),
                chunk: await call('pelmo_update_chunk', {data: 'aGVsbG8='})});
)");
  EXPECT_EQ(report(1), json({{"begin", error("Permission denied")},
                             {"chunk", error("no download in progress")}}));
  EXPECT_FALSE(fs::exists(folder() / "pelmo.deb"));
}

}  // namespace
}  // namespace pelmo::test
