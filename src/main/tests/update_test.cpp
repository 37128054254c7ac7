// The updater: its pure rules as tables, and the three commands through the headless shell's real
// bridge path (invoke key, capability table, command handler) against real files.

#include "update.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "commands.h"
#include "panel_address.h"
#include "pelmo/config.h"
#include "scratch.h"
#include "setup.h"
#include "shell/headless.h"

namespace pelmo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;

// Covers the path of an update from its name and pieces to the start of its installer. The begin
// command cleans the name and makes an empty file, chunk decodes base64, appends it and reports
// progress, and install compares the file with the count before it starts a program. The commands
// share one download record, so their order matters: chunk and install are refused without a
// begin, a new begin replaces the record, and a successful install clears it. The tests steer this
// through the environment, with XDG_RUNTIME_DIR choosing the download folder and PATH deciding
// whether an opener is found.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of its statement, so the text is complete before the
// mode is set. The mode replaces whatever the umask left, which is how a planted script gets its
// run bit.
void write_file(const fs::path& file, std::string_view text, fs::perms perms) {
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, perms);
}

// Characters outside letters, digits, '-', '.' and '_' are dropped first, and only then are the
// dots at both ends trimmed. "../../x.EXE" becomes "....x.EXE" and then "x.EXE", whose ending
// matches in either case. Only the last ending counts, so "setup.msi.exe" is an Exe.
TEST(UpdateRules, SanitisedNamesAndTheirKinds) {
  struct Case {
    std::string_view filename;
    std::string_view name;
    std::optional<InstallerKind> kind;
  };
  const Case cases[] = {
      {"../../x.EXE", "x.EXE", InstallerKind::Exe},
      {"/tmp/a b\\(1).msi", "tmpab1.msi", InstallerKind::Msi},
      {"Pelmo-1.0_x86.AppImage", "Pelmo-1.0_x86.AppImage", InstallerKind::AppImage},
      {"..pelmo.deb..", "pelmo.deb", InstallerKind::Deb},
      {"пелмо.deb", "deb", std::nullopt},  // the leading dot left alone is trimmed
      {"setup.zip", "setup.zip", std::nullopt},
      {"setup.exe.zip", "setup.exe.zip", std::nullopt},
      {"setup.msi.exe", "setup.msi.exe", InstallerKind::Exe},
      {"....", "", std::nullopt},
      {"€/\\ ", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The kind is asked of the cleaned name, not of the raw one. The Cyrillic row ends in ".deb"
    // before cleaning, but what is left is "deb", which no longer has the ending.
    const std::string name = sanitize_installer_name(c.filename);
    EXPECT_EQ(name, c.name) << c.filename;
    EXPECT_EQ(installer_kind(name), c.kind) << c.filename;
  }
}

// Four plain characters make three bytes at once: "aGVs" has the values 26, 6, 21 and 44, which
// join to 0x68656C, "hel". The rest goes character by character, and a byte comes out once eight
// bits are waiting. So "Y" with its six bits gives nothing, and "YQ" gives one byte and drops four
// bits.
TEST(UpdateRules, Base64) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},               // no padding needed
      {" aG\tVs\r\nbG8 ", "hello"},       // blanks anywhere are skipped
      {"aGVsbG8=!*not base64", "hello"},  // the first '=' ends the text
      {"aGVs=bG8=", "hel"},               //
      {"YQ", "a"},                        // leftover bits are dropped
      {"Y", ""},                          //
      {"AP8A/w+/", std::string("\x00\xff\x00\xff\x0f\xbf", 6)},
      {"aGV*bG8", std::nullopt},
      {"aGVsbG8-", std::nullopt},  // the URL-safe alphabet is not this one
      {"aGVs\vbG8", std::nullopt},
      {"aGVs\xc3\xa9", std::nullopt},
  };
  // Comparing optionals keeps two results apart: empty text is a valid piece of no bytes, while a
  // bad character gives no value at all.
  for (const Case& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

// Halves round up: 1 of 200 is 0.5 and gives 1, 1 of 8 is 12.5 and gives 13, while 397 of 400 is
// 99.25 and stays 99. A total of 0 means unknown and gives -1. More bytes than announced are
// capped at 100.
TEST(UpdateRules, ProgressPercent) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  // These rows would overflow if received * 100 were done in integers. The sum is done in double,
  // and the cap is applied before the cast to 32 bits, so even kMax of 1 gives 100.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {0, 0, -1},    {5, 0, -1},     {0, 10, 0},           {1, 3, 33},     {2, 3, 67},
      {1, 200, 1},   {1, 8, 13},     {199, 200, 100},      {397, 400, 99}, {10, 10, 100},
      {30, 10, 100}, {kMax, 1, 100}, {kMax / 2, kMax, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  }
}

TEST(UpdateRules, InstallerCommands) {
  const fs::path file = "/run/user/1/pelmo-update/a";
  using Argv = std::vector<std::string>;
  // The empty fourth argument is the window title that "start" takes; without it a quoted path
  // could be read as the title.
  EXPECT_EQ(installer_command(InstallerKind::Exe, file),
            (Argv{"cmd", "/C", "start", "", file, "/S", "/UPDATE", "/R"}));
  EXPECT_EQ(installer_command(InstallerKind::Msi, file),
            (Argv{"cmd", "/C", "start", "", file, "/S", "/UPDATE", "/R"}));
  EXPECT_EQ(installer_command(InstallerKind::AppImage, file), Argv{file});
  EXPECT_EQ(installer_command(InstallerKind::Deb, file), (Argv{"xdg-open", file}));
}

TEST(UpdateRules, DownloadFolderBelongsToTheUser) {
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(download_folder(), "/run/user/7/pelmo-update");
  }
  // An empty variable counts as an unset one. The fallback lies in a temp folder that users may
  // share, so the user id is part of the name: for user 1000 it is "/var/tmp/pelmo-update-1000".
  for (const auto& runtime : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv unset("XDG_RUNTIME_DIR", runtime);
    ScopedEnv tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(download_folder(), "/var/tmp/pelmo-update-" + std::to_string(::geteuid()));
  }
}

// The program's setup hook and command handler on the headless shell, with the download folder
// in a scratch folder of its own.
class UpdateCommands : public ::testing::Test {
 protected:
  // The runtime folder is set in the initialiser list, before the shell starts. The sign-in switch
  // is a local, so it is off only while this constructor runs.
  UpdateCommands() : runtime_("XDG_RUNTIME_DIR", scratch_.path().string()) {
    // The sign-in start would meet the user's credential entry, which other tests share.
    const ScopedEnv signin_off("PELMO_SHARED_SIGNIN", "0");
    shell::Builder builder = shell::Builder::make_default();
    builder.invoke_handler(handle_command).setup([](shell::App& app) {
      return setup_app(app, {"Tirashan", builtin_panel_address()});
    });
    auto started = shell::headless::Harness::start(std::move(builder), build_context());
    // ASSERT_TRUE returns from its function with a value expression, which a constructor does not
    // allow. On a failed start harness_ stays null.
    EXPECT_TRUE(started.has_value()) << started.error();
    if (started) harness_ = std::move(*started);
  }

  // Must match what download_folder() builds from XDG_RUNTIME_DIR as set by runtime_.
  fs::path folder() const { return scratch_.path() / "pelmo-update"; }

  // A granted window on the panel's own address that is not the main window.
  void open_extra_window() {
    shell::WindowSpec spec;
    spec.label = "private-1";
    spec.url = shell::WebviewUrl::external(builtin_panel_address());
    ASSERT_TRUE(harness_->app().build_window(std::move(spec)));
  }

  shell::Answer call(std::string_view command, const json& args = json::object(),
                     std::string_view window = "main") {
    return harness_->invoke(window, command, args);
  }
  // A total of 0 stands for an unknown size: it turns the percentage into -1 and skips the size
  // check in install.
  shell::Answer begin(std::string_view filename, std::uint64_t total) {
    return call("pelmo_update_begin", {{"filename", filename}, {"total", total}});
  }
  shell::Answer chunk(std::string_view data) {
    return call("pelmo_update_chunk", {{"data", data}});
  }
  shell::Answer install(std::string_view window = "main") {
    return call("pelmo_update_install", json::object(), window);
  }
  // A failed ASSERT_TRUE leaves only this helper; the calling test goes on and fails later on its
  // missing events.
  void listen(std::string_view window = "main") {
    ASSERT_TRUE(
        call("plugin:event|listen", {{"event", kUpdateProgressEvent}, {"handler", 1}}, window));
  }
  // Other events are left out. The payloads keep the order of the harness's list, so back() is the
  // latest report.
  std::vector<json> progress(std::string_view window = "main") {
    std::vector<json> payloads;
    for (const json& event : harness_->events(window)) {
      if (event["event"] == kUpdateProgressEvent) payloads.push_back(event["payload"]);
    }
    return payloads;
  }

  // The order matters: runtime_ is built from the path of scratch_, and harness_, declared last,
  // is destroyed first, while the scratch folder and the variable are still in place.
  TempDir scratch_;
  ScopedEnv runtime_;
  std::unique_ptr<shell::headless::Harness> harness_;
};

// The three update commands return nullptr on success, which reaches the page as JSON null.
const shell::Answer kNull = json(nullptr);

shell::Answer error(std::string_view text) { return std::unexpected(std::string(text)); }

// The limit is met exactly: 124 letters and ".deb" make 128 characters and pass, one letter more
// is refused. The Arabic name loses its letters, then its lone dot is trimmed, so it fails as an
// empty name. "setup.zip" is a good name and fails only on its kind.
TEST_F(UpdateCommands, BeginChecksTheNameBeforeMakingAFile) {
  struct Case {
    std::string filename;
    shell::Answer answer;
    std::string file;  // made in the download folder
  };
  const Case cases[] = {
      {"../../x.EXE", kNull, "x.EXE"},
      {std::string(124, 'a') + ".deb", kNull, std::string(124, 'a') + ".deb"},
      {std::string(125, 'a') + ".deb", error(kBadInstallerName), ""},
      {"....", error(kBadInstallerName), ""},
      {"\xd9\xbe\xd9\x84.", error(kBadInstallerName), ""},
      {"setup.zip", error(kUnsupportedInstallerKind), ""},
  };
  for (const Case& c : cases) {
    // Without this the folder left by an accepted row would still be there when a refused row
    // checks that none was made.
    fs::remove_all(folder());
    EXPECT_EQ(begin(c.filename, 1), c.answer) << c.filename;
    if (c.file.empty()) {
      // A refusal comes before create_download, so not even the folder exists.
      EXPECT_FALSE(fs::exists(folder())) << c.filename;
    } else {
      EXPECT_TRUE(fs::is_regular_file(folder() / c.file)) << c.filename;
      EXPECT_EQ(fs::file_size(folder() / c.file), 0u);
      EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
    }
  }
}

// The text is decoded before the record is looked at, so a bad piece gets its own error even with
// no download. The install comes from main on the panel address, so it passes the page check and
// fails on the missing record.
TEST_F(UpdateCommands, ChunkBeforeBeginChecksItsBase64First) {
  EXPECT_EQ(chunk("aGVsbG8="), error(kNoDownloadInProgress));
  EXPECT_EQ(chunk("aGV*"), error(kBadBase64));
  EXPECT_EQ(install(), error(kNoDownloadInProgress));
}

TEST_F(UpdateCommands, ChunksAppendAndReportProgressToEveryListeningPage) {
  open_extra_window();
  listen();
  listen("private-1");
  // A slot from the page is not the updater's state: it is never read.
  ASSERT_EQ(call("pelmo_update_begin", {{"filename", "pelmo.deb"}, {"total", 10}, {"slot", 7}}),
            kNull);
  EXPECT_EQ(call("pelmo_update_chunk", {{"data", "aGVs\nbG8"}, {"slot", "other"}}), kNull);
  // Decoding fails before anything is appended or sent, so this call adds neither bytes nor a
  // report.
  EXPECT_EQ(chunk("!"), error(kBadBase64));
  EXPECT_EQ(chunk("d29ybGQ="), kNull);
  // An empty piece is valid: it appends nothing but still sends a report, which is why 10 of 10 is
  // expected twice.
  EXPECT_EQ(chunk(""), kNull);
  EXPECT_EQ(read_file(folder() / "pelmo.deb"), "helloworld");
  const std::vector<json> expected = {
      {{"received", 5}, {"total", 10}, {"percent", 50}},
      {{"received", 10}, {"total", 10}, {"percent", 100}},
      {{"received", 10}, {"total", 10}, {"percent", 100}},
  };
  EXPECT_EQ(progress("main"), expected);
  // The event is sent through the app, not to the calling window, so a window that made no update
  // call gets the same reports.
  EXPECT_EQ(progress("private-1"), expected);

  // A new begin replaces the download; the old file stays.
  ASSERT_EQ(begin("other.AppImage", 0), kNull);
  EXPECT_EQ(chunk("YQ"), kNull);
  EXPECT_EQ(progress("main").back(), json({{"received", 1}, {"total", 0}, {"percent", -1}}));
  EXPECT_EQ(read_file(folder() / "pelmo.deb"), "helloworld");
}

// Each refusal returns before the record is cleared, so the same download can go on after every
// one and is complete at the end.
TEST_F(UpdateCommands, RefusedInstallsLeaveTheDownloadAsItWas) {
  open_extra_window();
  listen();
  ASSERT_EQ(begin("pelmo.deb", 10), kNull);
  // Nothing was written yet, and a file of length 0 counts as incomplete whatever the total says.
  EXPECT_EQ(install(), error(kIncompleteDownload));
  EXPECT_EQ(chunk("aGVsbG8"), kNull);
  // The file and the count agree at 5 bytes, so the first check passes and the announced total of
  // 10 is what refuses it.
  EXPECT_EQ(install(), error(kSizeMismatch));
  // This window is on the panel address too; the page check comes before any look at the download.
  EXPECT_EQ(install("private-1"), error(kUpdateNotOwnPage));
  // The embedded page may call the updater, but it is not the panel.
  harness_->set_url("main", shell::WebviewUrl::app("index.html").address());
  EXPECT_EQ(install(), error(kUpdateNotOwnPage));
  harness_->set_url("main", builtin_panel_address());
  listen();  // the new document listens anew

  // The file lost a byte behind our back.
  fs::resize_file(folder() / "pelmo.deb", 4);
  // The file has 4 bytes against 5 counted. This is compared before the announced total, so the
  // answer is no longer the size mismatch.
  EXPECT_EQ(install(), error(kIncompleteDownload));
  // Growing the file back adds a zero byte, which is enough here because the checks below compare
  // lengths only.
  fs::resize_file(folder() / "pelmo.deb", 5);

  EXPECT_EQ(chunk("d29ybGQ"), kNull);
  EXPECT_EQ(progress().back(), json({{"received", 10}, {"total", 10}, {"percent", 100}}));
  // Every check passed: only the start is left, and no opener is on this PATH.
  ScopedEnv path("PATH", scratch_.path().string());
  EXPECT_EQ(install(), error(std::string(kFailedToStartInstaller) + "No such file or directory"));
  // The exit is arranged only after a successful start, so a failed one leaves the program
  // running.
  EXPECT_EQ(harness_->exit_code(), std::nullopt);
}

// With a total of 0 the length on disk must still equal the count; only the comparison with the
// announced size is left out. Reaching the start error shows that the other checks passed.
TEST_F(UpdateCommands, UnknownTotalSkipsTheSizeCheck) {
  ASSERT_EQ(begin("setup.msi", 0), kNull);
  EXPECT_EQ(chunk("aGVsbG8"), kNull);
  ScopedEnv path("PATH", scratch_.path().string());
  // The Windows form of the start: there is no cmd here.
  EXPECT_EQ(install(), error(std::string(kFailedToStartInstaller) + "No such file or directory"));
}

TEST_F(UpdateCommands, SecondBeginMidDownloadStartsAfresh) {
  listen();
  ASSERT_EQ(begin("pelmo.deb", 10), kNull);
  ASSERT_EQ(chunk("aGVsbG8"), kNull);
  // The same name again: the half-written file is emptied and counting starts at 0.
  ASSERT_EQ(begin("pelmo.deb", 3), kNull);
  // The begin emptied the file as well as the count; an old count of 5 would make the report below
  // say 8 of 3.
  EXPECT_EQ(read_file(folder() / "pelmo.deb"), "");
  EXPECT_EQ(install(), error(kIncompleteDownload));
  EXPECT_EQ(chunk("YWJj"), kNull);
  EXPECT_EQ(read_file(folder() / "pelmo.deb"), "abc");
  EXPECT_EQ(progress().back(), json({{"received", 3}, {"total", 3}, {"percent", 100}}));
  // Another name: chunks go to the new file only.
  ASSERT_EQ(begin("other.deb", 0), kNull);
  EXPECT_EQ(chunk("eHl6"), kNull);
  EXPECT_EQ(read_file(folder() / "pelmo.deb"), "abc");
  EXPECT_EQ(read_file(folder() / "other.deb"), "xyz");
  EXPECT_EQ(progress().back(), json({{"received", 3}, {"total", 0}, {"percent", -1}}));
}

TEST_F(UpdateCommands, NothingChangesTheDownloadOnceItsInstallerHasStarted) {
  ScopedEnv path("PATH", scratch_.path().string());
  // The installer command for a .deb names xdg-open without a path, so this script is what PATH
  // finds. Its interpreter has an absolute path and is found without PATH.
  write_file(scratch_.path() / "xdg-open", "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
  ASSERT_EQ(begin("pelmo.deb", 5), kNull);
  ASSERT_EQ(chunk("aGVsbG8"), kNull);
  ASSERT_EQ(install(), kNull);
  // A successful install clears the record, so a late chunk cannot alter the file the installer is
  // reading, and a second install cannot start it twice.
  EXPECT_EQ(chunk("d29ybGQ"), error(kNoDownloadInProgress));
  EXPECT_EQ(install(), error(kNoDownloadInProgress));
  EXPECT_EQ(read_file(folder() / "pelmo.deb"), "hello");
  // The ending is waited for: with the loop gone, it would end this test process instead.
  EXPECT_EQ(harness_->exit_code(std::chrono::seconds(30)), 0);
}

// Every write past the limit fails with EFBIG, as on a full disk; the test runs in a child
// process so that the limit binds nothing else.
TEST_F(UpdateCommands, FullDiskFailsTheChunkAndKeepsTheDownloadWhole) {
  // In this style the child runs the test program anew up to this test, so it has its own fixture
  // and shell instead of a fork of a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With a limit of 8 bytes the first piece takes 5, and 3 of the next 5 fit before the write
  // fails. The file must be cut back to the 5 counted bytes, or the piece sent again would leave
  // "helloworworld". SIGXFSZ is ignored because its default action ends the process. Only the soft
  // limit is lowered, so it can be raised again.
  EXPECT_EXIT(
      {
        std::string broken;
        const auto expect = [&](bool holds, std::string_view what) {
          // The parent sees only the exit code and stderr of the child, so failed checks are
          // gathered as text and turned into exit code 1 at the end.
          if (!holds) broken += std::string(what) + "\n";
        };
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit room = limit;
        limit.rlim_cur = 8;
        std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);

        listen();
        expect(begin("pelmo.deb", 10) == kNull, "begin");
        expect(chunk("aGVsbG8") == kNull, "the first piece fits");
        // Three of these five bytes fit before the write is refused.
        expect(chunk("d29ybGQ") == error("File too large"), "the second piece is refused");
        expect(read_file(folder() / "pelmo.deb") == "hello", "the file holds what was counted");
        expect(progress().size() == 1, "a refused piece reports no progress");
        expect(install() == error(kSizeMismatch), "install sees the counted bytes on disk");

        ::setrlimit(RLIMIT_FSIZE, &room);
        expect(chunk("d29ybGQ") == kNull, "the piece sent again fits");
        expect(read_file(folder() / "pelmo.deb") == "helloworld", "the file is whole");
        expect(progress().back() == json({{"received", 10}, {"total", 10}, {"percent", 100}}),
               "the progress counts each byte once");

        ::setrlimit(RLIMIT_FSIZE, &limit);
        expect(begin("other.deb", 0) == kNull, "a later begin works");
        expect(chunk("YQ") == kNull, "and its pieces are written");
        expect(read_file(folder() / "other.deb") == "a", "to its own file");
        // The child's error output is captured in a file, which the limit would cut short.
        ::setrlimit(RLIMIT_FSIZE, &room);
        fs::remove_all(scratch_.path());  // no destructor runs after _Exit
        std::fputs(broken.c_str(), stderr);
        std::_Exit(broken.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Each row plants something in the way of the download, and begin must refuse it with the system's
// own error text. The file outside the folder shows whether a link was followed.
TEST_F(UpdateCommands, FoldersAndFilesThatAreNotPrivateAreRefused) {
  const fs::path elsewhere = scratch_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  write_file(elsewhere / "victim", "keep", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string_view what;
    std::function<void()> plant;
    std::string answer;
  };
  const Case cases[] = {
      {"a link in the folder's place", [&] { fs::create_directory_symlink(elsewhere, folder()); },
       "Not a directory"},
      {"a file in the folder's place",
       [&] { write_file(folder(), "", fs::perms::owner_read | fs::perms::owner_write); },
       "Not a directory"},
      {"a folder others may enter",
       [&] {
         fs::create_directory(folder());
         // The mode is set explicitly because the umask has a say in what create_directory gives.
         fs::permissions(folder(),
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
       },
       "Permission denied"},
      {"a link named like the installer",
       [&] {
         fs::create_directory(folder());
         // The folder itself is private here, so the refusal can come only from the link inside
         // it.
         fs::permissions(folder(), fs::perms::owner_all);
         fs::create_symlink(elsewhere / "victim", folder() / "pelmo.deb");
       },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    // This removes a planted link itself and does not follow it, so the folder called elsewhere
    // survives from row to row.
    fs::remove_all(folder());
    c.plant();
    EXPECT_EQ(begin("pelmo.deb", 4), error(c.answer)) << c.what;
    // A failed begin returns before it sets the record, so there is nothing to append to.
    EXPECT_EQ(chunk("aGVsbG8"), error(kNoDownloadInProgress)) << c.what;
  }
  EXPECT_EQ(read_file(elsewhere / "victim"), "keep");
  EXPECT_FALSE(fs::exists(elsewhere / "pelmo.deb"));
}

TEST_F(UpdateCommands, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  fs::create_directory(folder());
  // The mode is the one begin asks for, so the owner is the only thing left to refuse.
  fs::permissions(folder(), fs::perms::owner_all);
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(begin("pelmo.deb", 4), error("Permission denied"));
  EXPECT_FALSE(fs::exists(folder() / "pelmo.deb"));
}

// The shell is shut down before the exit delay has passed, so request_exit finds no loop and the
// detached thread calls std::exit(0). The other codes tell failures apart: 2 for a shell that did
// not start, 3 for a refused install and 4 for a process still alive after the long sleep.
TEST(UpdateExit, ProcessEndsItselfWhenTheLoopIsGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempDir scratch;
        ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.path().string());
        ScopedEnv path("PATH", scratch.path().string());
        ScopedEnv signin_off("PELMO_SHARED_SIGNIN", "0");
        write_file(scratch.path() / "xdg-open", "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
        std::optional<shell::App> app;
        {
          shell::Builder builder = shell::Builder::make_default();
          builder.invoke_handler(handle_command).setup([](shell::App& app) {
            return setup_app(app, {"Tirashan", builtin_panel_address()});
          });
          auto harness = shell::headless::Harness::start(std::move(builder), build_context());
          if (!harness) std::_Exit(2);
          (void)(*harness)->invoke("main", "pelmo_update_begin",
                                   {{"filename", "a.deb"}, {"total", 1}});
          (void)(*harness)->invoke("main", "pelmo_update_chunk", {{"data", "YQ"}});
          if ((*harness)->invoke("main", "pelmo_update_install") != kNull) std::_Exit(3);
        }
        // The shell has shut down before the exit was due: only the process's own exit is left.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelmo
