// One whole application on a real WebKitGTK window, driven from its own pages: the bridge, the
// capability check, events, the local origin, navigation results, window operations and the
// exit code, each checked through the public shell interface.

#include "shell/app.h"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "shell/assets.h"
#include "shell/capability.h"
#include "shell/context.h"
#include "shell/core_features.h"
#include "shell/global_script.h"
#include "shell/gtk.h"
#include "shell/url.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Quotes, a closing script tag, a backslash and a line separator: a reply must arrive as data.
constexpr std::string_view kTrickyText = "quote \" apostrophe ' close </script> back \\ sep \u2028";

// The page on the local origin. It runs every bridge check and reports what it saw.
constexpr std::string_view kLocalPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>local</title></head><body><script>
(async () => {
  const shell = window.__PELMO_SHELL__;
  const outcome = (promise) => promise.then((ok) => ({ok}), (error) => ({error: String(error)}));
  const tricky = 'quote " apostrophe \' close <\/script> back \\ sep \u2028';
  const seen = {secure: window.isSecureContext, address: location.href};
  seen.echo = await outcome(shell.core.invoke('echo', {text: tricky}));
  seen.echo_intact = seen.echo.ok === tricky;
  seen.refused = await outcome(shell.core.invoke('refused'));
  seen.unhandled = await outcome(shell.core.invoke('unhandled'));
  // Half of a surrogate pair, as a cut at a fixed number of UTF-16 units leaves it.
  seen.half_pair = await outcome(shell.core.invoke('echo', {text: 'cut \ud83d'}));
  // Long strings travel beside the JSON text: each must come back whole, wherever it stands.
  const longs = {text: 'a'.repeat(70000) + ' \u00e9, \u2028 and \ud83d\ude00',
                 list: ['c'.repeat(65536), {deep: 'd'.repeat(100000)}, 'short'],
                 nul: 'n'.repeat(70000) + '\u0000 kept'};
  const longBack = await outcome(shell.core.invoke('echo', {text: longs}));
  seen.long_intact = longBack.ok !== undefined && longBack.ok.text === longs.text &&
      longBack.ok.nul === longs.nul && JSON.stringify(longBack.ok.list) === JSON.stringify(longs.list);
  const halfBack = await outcome(shell.core.invoke('echo', {text: 'e'.repeat(70000) + '\ud800'}));
  seen.long_half = halfBack.ok === 'e'.repeat(70000) + '\ufffd';
  seen.addresses = (await shell.core.invoke('addresses')).map((text) => {
    try {
      const url = new URL(text);
      return {href: url.href, origin: url.origin, path: url.pathname, query: url.search,
              fragment: url.hash};
    } catch (error) {
      return null;
    }
  });

  let heard;
  const arrived = new Promise((resolve) => { heard = resolve; });
  await shell.event.listen('ping', heard);
  await shell.core.invoke('emit_ping');
  seen.event = await arrived;

  seen.asset = await fetch('/index.html').then((r) => r.text()).then(
      (text) => text.includes('__PELMO_SHELL__'), (error) => 'failed: ' + error);
  seen.missing = await fetch('/missing.html').then((r) => 'status ' + r.status, () => 'refused');

  const keyless = window.webkit.messageHandlers.pelmoShell.postMessage(
      JSON.stringify({key: 'x'.repeat(20), cmd: 'keyless', args: {}}));
  seen.keyless = await Promise.race([
      keyless.then((value) => 'resolved ' + typeof value, () => 'rejected'),
      new Promise((resolve) => setTimeout(() => resolve('no answer'), 500))]);

  await shell.core.invoke('report', {phase: 'local', seen});
})();
</script></body></html>)html";

// Opened in a second window: asks for an answer that comes only after the window is gone.
constexpr std::string_view kHoldPage = R"html(<!doctype html>
<html><body><script>
window.__PELMO_SHELL__.core.invoke('hold').catch(() => {});
</script></body></html>)html";

// The loopback http page: sets a cookie when asked, and reports the cookies it sees.
constexpr std::string_view kCookiePage = R"html(<!doctype html>
<html><body><script>
if (location.search === '?set') document.cookie = 'kept=yes; max-age=3600; path=/';
window.__PELMO_SHELL__.core.invoke('report', {phase: 'cookie', cookies: document.cookie});
</script></body></html>)html";

// Opened in a window whose label the table does not grant "echo": the call must be refused.
constexpr std::string_view kGamePage = R"html(<!doctype html>
<html><body><script>
const shell = window.__PELMO_SHELL__;
shell.core.invoke('echo', {text: 'x'}).then((ok) => ({ok}), (error) => ({error: String(error)}))
    .then((echo) => shell.core.invoke('report', {phase: 'game', echo}));
</script></body></html>)html";

// A page of an origin the table does not grant that keeps calling while the window loads a granted
// address that is slow to answer: until that page commits, the calls come from this page and must
// be judged by its address, not by the one being loaded.
constexpr std::string_view kForeignPage = R"html(<!doctype html>
<html><body><script>
const tick = () => window.__PELMO_SHELL__.core.invoke('echo', {text: 'x'})
    .then(() => 'answered', (error) => String(error))
    .then((outcome) => navigator.sendBeacon('/tally', outcome));
tick();
setInterval(tick, 20);
</script></body></html>)html";

// Follows a mail link once the test lets it (its call is answered): the web view shows no such
// address itself, and the server is as reachable as before.
constexpr std::string_view kMailLinkPage = R"html(<!doctype html>
<html><body><a id="mail" href="mailto:someone@example.com">write</a><script>
window.__PELMO_SHELL__.core.invoke('hold').then(() => document.getElementById('mail').click());
</script></body></html>)html";

// A granted page whose address holds what the web view leaves raw and strict RFC 3986 forbids. It
// tells the server what it was answered, since a refused page could not report through the bridge.
constexpr std::string_view kOddAddress = "/odd?step=2&a[]=1&d=50%&q={x}^|`#x|y^[]";
constexpr std::string_view kOddPage = R"html(<!doctype html>
<html><body><script>
window.__PELMO_SHELL__.core.invoke('echo', {text: 'x'})
    .then((ok) => ({ok}), (error) => ({error: String(error)}))
    .then((echo) => navigator.sendBeacon('/odd-outcome', JSON.stringify({href: location.href, echo})));
</script></body></html>)html";

// Addresses that shell::Url must read as the web view does; the local page parses each with the
// web view's own URL parser.
constexpr const char* kAddresses[] = {
    "https://app.pelmo.example/app/brisko-local?step=2&a[]=1",
    "https://app.pelmo.example/app/brisko-local?d=50%",
    "https://app.pelmo.example/app/brisko-local#x|y",
    "https://app.pelmo.example/app/x?f=a|b&q={x}^\\`#a^b%{}[]#",
    "https://app.pelmo.example/app/x?q=%zz",
    "https://app.pelmo.example/p?q=it's a\"<>#f g`<",
    "https://app.pelmo.example/\u00e9?\u00e9#\u00e9",
    "HTTPS://APP.Pelmo.Example:443/A/./b/../c/%2e%2E/d",
    "https://app.pelmo.example/a b{c}|d^e[f]",
    " \thttps://app.pel\tmo.exa\nmple/p\n ",
    "https:\\\\app.pelmo.example\\a\\b?c\\d",
    "https:app.pelmo.example/x",
    "https:///app.pelmo.example/x",
    "https://evil.example\\@app.pelmo.example/",
    "https://a@app.pelmo.example@evil.example/",
    "https://evil.example#@app.pelmo.example/",
    "https://evil.example?@app.pelmo.example/",
    "https://b\u00fccher.example/",
    "https://xn--BCHER-KVA.example/",
    "https://\uff41pp.pelmo.example/",
    "https://\u0430pp.pelmo.example/",
    "https://%41pp%2Epelmo%2eexample/",
    "https://app.pelmo.example./",
    "https://0x7f.1/",
    "https://2130706433:8443/",
    "https://h:/x",
    "https://h:0443/",
    "http://h:80/p?x#y",
    "https://1.2.3.256/",
    "https://h.1/",
    "https://h%2F.example/",
    "https://app.pelmo.example%40evil.example/",
    "https://xn--zz.example/",
    "https://h:99999/",
    "https://",
    "https://u@/x",
};

constexpr std::string_view kOfflinePage = "<!doctype html><p>offline</p>";

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  const bool done = BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  EXPECT_TRUE(done);
  out.resize(size);
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

using shell::gtk::testing::Channel;

// A loopback port where something listens but never answers: a load there stays in flight.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() {
    for (int client : clients_) close(client);
    close(fd_);
  }
  int port() const { return port_; }

  // True once a request has arrived: the page load is then under way (WebKit may open a
  // connection ahead of the load, so a connection alone proves nothing).
  bool requested() {
    while (true) {
      std::vector<pollfd> waiting{{fd_, POLLIN, 0}};
      for (int client : clients_) waiting.push_back({client, POLLIN, 0});
      if (poll(waiting.data(), waiting.size(), 30'000) <= 0) return false;
      for (std::size_t i = 1; i < waiting.size(); ++i) {
        if (waiting[i].revents & POLLIN) return true;
      }
      if (waiting[0].revents & POLLIN) clients_.push_back(accept(fd_, nullptr, nullptr));
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

// A loopback port where nothing listens.
int closed_port() {
  SilentServer taken;
  return taken.port();
}

struct Observed {
  std::optional<json> local_report;
  std::optional<json> game_report;
  std::vector<json> remote_reports;
  std::vector<json> navigations;
  std::map<std::string, shell::OpResult> operations;
  std::optional<shell::WindowInfo> sized;
  std::string url_after_replacement;
  std::optional<json> odd_outcome;
  std::vector<shell::WindowEvent::Kind> second_events;
  std::optional<shell::OpResult> op_on_gone_window;
  bool keyless_reached_handler = false;
  bool late_reply_sent = false;
  std::string stuck;
};

TEST(GtkApp, PagesWindowsAndNavigationOnRealWebKit) {
  httplib::Server web;
  web.Get("/cookie", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kCookiePage), "text/html");
  });
  web.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(1500ms);
    response.set_content(std::string(kCookiePage), "text/html");
  });
  web.Get("/mail-link", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kMailLinkPage), "text/html");
  });
  // As a proxy answers while the panel behind it is being deployed.
  web.Get("/bad-gateway", [](const httplib::Request&, httplib::Response& response) {
    response.status = 502;
    response.set_content("<!doctype html><p>502 Bad Gateway</p>", "text/html");
  });
  web.Get("/odd", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kOddPage), "text/html");
  });
  Channel odd_outcomes;
  web.Post("/odd-outcome", [&](const httplib::Request& request, httplib::Response&) {
    odd_outcomes.push(json::parse(request.body, nullptr, false));
  });
  const int web_port = web.bind_to_any_port("127.0.0.1");
  std::thread web_thread([&] { web.listen_after_bind(); });
  const std::string web_origin = "http://127.0.0.1:" + std::to_string(web_port);
  SilentServer silent;
  // The test certificate names localhost and 127.0.0.1; the shell trusts it for localhost only.
  httplib::SSLServer secure_web(PELMO_TEST_CERT, PELMO_TEST_KEY);
  secure_web.Get("/plain", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!doctype html><p>plain</p>", "text/html");
  });
  std::mutex tally_mutex;
  std::vector<std::string> tally;
  secure_web.Post("/tally", [&](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(tally_mutex);
    tally.push_back(request.body);
  });
  auto tallied = [&] {
    std::lock_guard lock(tally_mutex);
    return tally.size();
  };
  const int secure_port = secure_web.bind_to_any_port("127.0.0.1");
  std::thread secure_thread([&] { secure_web.listen_after_bind(); });
  const std::string secure_path = ":" + std::to_string(secure_port) + "/plain";
  secure_web.Get("/foreign", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kForeignPage), "text/html");
  });

  const auto local_page = brotli(kLocalPage);
  const auto hold_page = brotli(kHoldPage);
  const auto game_page = brotli(kGamePage);
  shell::AppContext context;
  context.config.identifier = "com.pelmo.shell-gtk-test";
  context.config.with_global_script_interface = true;
  context.scripts = {std::string(shell::global_script_interface())};
  context.assets = std::make_shared<shell::EmbeddedAssets>(
      std::map<std::string, std::span<const std::uint8_t>, std::less<>>{
          {"/index.html", local_page}, {"/hold.html", hold_page}, {"/game.html", game_page}});
  const std::vector<shell::CommandGrant> grants = {
      {shell::LocalOrigin{}, {"main", "second"}, {}, std::nullopt},
      {*shell::RemoteOriginPattern::parse(web_origin), {"main"}, {}, std::nullopt}};
  shell::CapabilityTable::Grants allowed;
  for (const std::string& command :
       std::vector<std::string>{"echo", "unhandled", "emit_ping", "report", "keyless", "hold",
                                "addresses", shell::core_command_key("event", "listen"),
                                shell::core_command_key("event", "unlisten")}) {
    allowed[command] = grants;
  }
  allowed["report"].push_back({shell::LocalOrigin{}, {"pelmo-game"}, {}, std::nullopt});
  context.capabilities = shell::CapabilityTable({}, std::move(allowed));

  Observed seen;
  Channel reports, navigations, held;
  std::optional<shell::Responder> held_responder;
  std::thread driver;

  auto handler = [&](shell::App& app, shell::Invoke& call) {
    const json args = std::get<json>(call.body);
    if (call.command == "echo") {
      call.responder.resolve(args.at("text"));
    } else if (call.command == "addresses") {
      call.responder.resolve(
          json(std::vector<std::string>(std::begin(kAddresses), std::end(kAddresses))));
    } else if (call.command == "emit_ping") {
      app.emit("ping", {{"n", 1}});
      call.responder.resolve(nullptr);
    } else if (call.command == "report") {
      reports.push(args);
      call.responder.resolve(nullptr);
    } else if (call.command == "keyless") {
      seen.keyless_reached_handler = true;
      call.responder.resolve(nullptr);
    } else if (call.command == "hold") {
      held_responder.emplace(std::move(call.responder));
      held.push(true);
    } else {
      return false;
    }
    return true;
  };

  // Runs on its own thread, so every window operation goes through the main loop.
  auto drive = [&](shell::App app, shell::WebviewWindow main) {
    auto next = [&](Channel& channel, const char* what) {
      auto item = channel.pop();
      if (!item) seen.stuck = what;
      return item;
    };
    auto run = [&] {
      auto local = next(reports, "the local page's report");
      if (!local) return;
      seen.local_report = *local;
      if (!next(navigations, "the local page's load")) return;

      seen.operations["set_inner_size"] = main.set_inner_size({640.5, 480.25});
      seen.operations["center"] = main.center();
      seen.operations["maximize"] = main.maximize();
      seen.operations["unmaximize"] = main.unmaximize();
      seen.operations["fullscreen on"] = main.set_fullscreen(true);
      seen.operations["fullscreen off"] = main.set_fullscreen(false);
      seen.operations["decorations off"] = main.set_decorations(false);
      seen.operations["decorations on"] = main.set_decorations(true);
      seen.operations["hide"] = main.hide();
      seen.operations["show"] = main.show();
      seen.operations["focus"] = main.focus();
      for (int tries = 0; tries < 100; ++tries) {
        auto info = main.info();
        if (info && info->inner_width == 641 * info->scale_factor) {
          seen.sized = *info;
          break;
        }
        std::this_thread::sleep_for(50ms);
      }

      // Every load reports exactly one result, in order; each step waits for its own.
      auto navigation = [&](const char* what) {
        auto result = next(navigations, what);
        if (result) seen.navigations.push_back(*result);
        return result.has_value();
      };
      auto page_report = [&](const char* what) {
        auto report = next(reports, what);
        if (report) seen.remote_reports.push_back(*report);
        return report.has_value();
      };
      (void)main.navigate("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
      if (!navigation("the failed navigation") || !navigation("the replacement page")) return;
      seen.url_after_replacement = main.url().value_or("no address");

      (void)main.navigate(web_origin + "/cookie?set");
      if (!page_report("the cookie page") || !navigation("the cookie page's load")) return;
      seen.operations["clear_all_browsing_data"] = main.clear_all_browsing_data();
      (void)main.navigate(web_origin + "/cookie");
      if (!page_report("the cookie page after clearing") ||
          !navigation("the cookie page's load after clearing")) {
        return;
      }

      (void)main.navigate(web_origin + "/mail-link");
      if (!next(held, "the mail link page's call") || !navigation("the mail link page's load")) {
        return;
      }
      app.run_on_main([&] { held_responder->resolve(nullptr); });
      if (!navigation("the mail link")) return;
      (void)main.navigate(web_origin + "/cookie");
      if (!page_report("the page after the mail link") ||
          !navigation("the load of the page after the mail link")) {
        return;
      }
      (void)main.navigate(web_origin + "/bad-gateway");
      if (!navigation("the bad gateway answer") || !navigation("the page replacing it")) return;

      (void)main.navigate("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
      if (!silent.requested()) {
        seen.stuck = "the load of the silent server";
        return;
      }
      (void)main.navigate(web_origin + "/cookie");
      if (!navigation("the cancelled navigation") || !navigation("the page replacing it") ||
          !page_report("the page replacing the cancelled one")) {
        return;
      }

      (void)main.navigate("https://localhost" + secure_path);
      if (!navigation("the trusted https page")) return;
      (void)main.navigate("https://127.0.0.1" + secure_path);
      if (!navigation("the untrusted https page") || !navigation("its replacement")) return;

      (void)main.navigate("https://localhost:" + std::to_string(secure_port) + "/foreign");
      if (!navigation("the foreign page")) return;
      for (int tries = 0; tries < 600 && tallied() < 3; ++tries) std::this_thread::sleep_for(50ms);
      (void)main.navigate(web_origin + "/slow");
      if (!page_report("the slow page") || !navigation("the slow page's load")) return;

      (void)main.navigate(web_origin + std::string(kOddAddress));
      if (!navigation("the odd page's load")) return;
      seen.odd_outcome = next(odd_outcomes, "the odd page's outcome");
      if (!seen.odd_outcome) return;

      shell::WindowSpec game_spec;
      game_spec.label = "pelmo-game";
      game_spec.url = shell::WebviewUrl::app("game.html");
      auto game = app.build_window(game_spec);
      if (!game) {
        seen.stuck = "the game window: " + game.error();
        return;
      }
      seen.game_report = next(reports, "the game page's report");
      if (!seen.game_report) return;
      (void)game->close();

      shell::WindowSpec spec;
      spec.label = "second";
      spec.url = shell::WebviewUrl::app("hold.html");
      auto second = app.build_window(spec);
      if (!second) {
        seen.stuck = "the second window: " + second.error();
        return;
      }
      Channel second_events;
      (void)second->on_window_event([&](const shell::WindowEvent& event) {
        if (event.kind == shell::WindowEvent::Kind::CloseRequested ||
            event.kind == shell::WindowEvent::Kind::Destroyed) {
          second_events.push(static_cast<int>(event.kind));
        }
      });
      if (!next(held, "the held call")) return;
      (void)second->close();
      for (int i = 0; i < 2; ++i) {
        auto kind = next(second_events, "the second window's end");
        if (!kind) return;
        seen.second_events.push_back(static_cast<shell::WindowEvent::Kind>(kind->get<int>()));
      }
      seen.op_on_gone_window = second->focus();
      // The page is gone: this answer must be dropped without harm.
      app.run_on_main([&] {
        held_responder->resolve("late");
        seen.late_reply_sent = true;
      });
    };
    run();
    app.request_exit(seen.stuck.empty() ? 7 : 99);
  };

  shell::Builder builder = shell::Builder::make_default();
  builder.trust_test_certificate(PELMO_TEST_CERT, "localhost:" + std::to_string(secure_port));
  builder.invoke_handler(handler).setup([&](shell::App& app) -> std::expected<void, std::string> {
    shell::WindowSpec spec;
    spec.label = "main";
    spec.title = "shell test";
    spec.url = shell::WebviewUrl::app("index.html");
    spec.inner_size = shell::LogicalSize{800, 600};
    spec.min_inner_size = shell::LogicalSize{320, 240};
    auto main = app.build_window(spec);
    if (!main) return std::unexpected(main.error());
    (void)main->on_navigation_completed(
        [&](const shell::WebviewWindow& window, const shell::NavigationCompleted& result) {
          navigations.push({{"success", result.is_success}, {"status", result.web_error_status}});
          if (!result.is_success && result.web_error_status != 14) {
            (void)window.load_html(std::string(kOfflinePage));
          }
        });
    driver = std::thread(drive, app, *main);
    return {};
  });

  const auto exit_code = shell::gtk::run(std::move(builder), std::move(context));
  driver.join();
  web.stop();
  web_thread.join();
  secure_web.stop();
  secure_thread.join();

  ASSERT_EQ(seen.stuck, "") << "the app stopped before " << seen.stuck;
  ASSERT_TRUE(exit_code.has_value()) << exit_code.error();
  EXPECT_EQ(*exit_code, 7);

  const json& local = seen.local_report->at("seen");
  EXPECT_EQ(local.at("address"), "shell://localhost/index.html");
  EXPECT_EQ(local.at("secure"), true);
  EXPECT_EQ(local.at("echo").at("ok"), std::string(kTrickyText));
  EXPECT_EQ(local.at("echo_intact"), true);
  EXPECT_EQ(local.at("refused"), json({{"error", "Command refused not allowed by ACL"}}));
  EXPECT_EQ(local.at("unhandled"), json({{"error", "Command unhandled not found"}}));
  EXPECT_EQ(local.at("half_pair"), json({{"ok", "cut \xEF\xBF\xBD"}}));
  EXPECT_EQ(local.at("long_intact"), true);
  EXPECT_EQ(local.at("long_half"), true);
  // Same origin, but a window label the grant of "echo" does not name.
  EXPECT_EQ(seen.game_report->at("echo"), json({{"error", "Command echo not allowed by ACL"}}));
  EXPECT_EQ(local.at("event"), json({{"event", "ping"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(local.at("asset"), true);
  EXPECT_EQ(local.at("missing"), "refused");
  // WebKit settles a promise whose reply is let go unanswered with undefined; no answer of ours.
  EXPECT_NE(local.at("keyless"), "resolved string");
  EXPECT_FALSE(seen.keyless_reached_handler);

  for (const auto& [name, result] : seen.operations) {
    EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
  }
  ASSERT_TRUE(seen.sized.has_value()) << "the window never took its new inner size";
  EXPECT_EQ(seen.sized->inner_height, 480 * seen.sized->scale_factor);
  EXPECT_TRUE(seen.sized->visible);
  EXPECT_TRUE(seen.sized->decorated);
  EXPECT_FALSE(seen.sized->fullscreen);

  const json done = {{"success", true}, {"status", 0}};
  auto failed = [](int status) { return json{{"success", false}, {"status", status}}; };
  // In order: closed port and its replacement page, the cookie page twice, the mail link page, its
  // link and the page after it, the bad gateway answer and its replacement, the cancelled load and
  // the page that replaced it, the trusted https page, the untrusted one and its replacement, the
  // foreign page and the slow granted page loaded over it, the page with an odd address.
  EXPECT_EQ(seen.navigations,
            (std::vector<json>{failed(12), done, done, done, done, failed(14), done, failed(8),
                               done, failed(14), done, done, failed(5), done, done, done, done}));
  EXPECT_EQ(seen.url_after_replacement, "about:blank");

  ASSERT_EQ(seen.remote_reports.size(), 5u);
  {
    // Before, and while, the window loaded a granted address.
    std::lock_guard lock(tally_mutex);
    EXPECT_GE(tally.size(), 20u);
    for (const std::string& outcome : tally) {
      EXPECT_EQ(outcome, "Command echo not allowed by ACL");
    }
  }
  EXPECT_EQ(seen.remote_reports[0].at("cookies"), "kept=yes");
  EXPECT_EQ(seen.remote_reports[1].at("cookies"), "");

  // The web view keeps the address as it was written, and the call from it is granted.
  EXPECT_EQ(*seen.odd_outcome,
            json({{"href", web_origin + std::string(kOddAddress)}, {"echo", {{"ok", "x"}}}}));

  const json& addresses = local.at("addresses");
  ASSERT_EQ(addresses.size(), std::size(kAddresses));
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(kAddresses[i]);
    const json& theirs = addresses[i];
    const auto ours = shell::Url::parse(kAddresses[i]);
    ASSERT_EQ(ours.has_value(), !theirs.is_null());
    if (!ours) continue;
    EXPECT_EQ(ours->origin(), theirs.at("origin").get<std::string>());
    // The web view writes an empty query or fragment as none.
    EXPECT_EQ(ours->query.value_or("").empty() ? "" : "?" + *ours->query,
              theirs.at("query").get<std::string>());
    EXPECT_EQ(ours->fragment.value_or("").empty() ? "" : "#" + *ours->fragment,
              theirs.at("fragment").get<std::string>());
    // The path may differ in its escapes only.
    EXPECT_EQ(percent_decoded(ours->path), percent_decoded(theirs.at("path").get<std::string>()));
    // The address the web view reports reads as the one it came from.
    const auto reread = shell::Url::parse(theirs.at("href").get<std::string>());
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->to_string(), ours->to_string());
  }

  EXPECT_EQ(seen.second_events, (std::vector{shell::WindowEvent::Kind::CloseRequested,
                                             shell::WindowEvent::Kind::Destroyed}));
  ASSERT_TRUE(seen.op_on_gone_window.has_value());
  EXPECT_EQ(*seen.op_on_gone_window, std::unexpected(std::string(shell::kWindowGone)));
  EXPECT_TRUE(seen.late_reply_sent);
}

}  // namespace
