/*
 * Runs the shell without a real display through the headless Harness and checks the path of a
 * call: key, message form, permission table, handler, answer. Further groups follow events from
 * emit to the listening web views, window handles used from the loop and from other threads, the
 * app's start and exit, and state stored by type. The fixture counts handler calls, which lets a
 * test tell a call that was stopped early from one that reached the handler. Work asked for on
 * another thread is carried out on the loop, so tests join their threads before they read the
 * results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "app_core.h"
#include "shell/args.h"
#include "shell/core_features.h"
#include "shell/global_script.h"
#include "shell/headless.h"
#include "support.h"

namespace shell {
namespace {

using headless::Harness;
using testing_support::context_with;
using testing_support::Fixture;
using testing_support::kPanel;
using testing_support::spec;

TEST(Bridge, WrongKeyNeverReachesTableOrHandler) {
  Fixture f;
  for (const char* key : {"", "00000000000000000000", "__PELMO_SHELL_INVOKE_KEY__"}) {
    // "pelmo_refused" is not in the table: a refusal would prove the table saw the call.
    EXPECT_EQ(f.harness->invoke_with_key(key, "main", "echo", {{"a", 1}}).error(),
              "the message was dropped unanswered");
    EXPECT_EQ(f.harness->invoke_with_key(key, "main", "pelmo_refused", {}).error(),
              "the message was dropped unanswered");
  }
  // Neither the granted "echo" nor the ungranted command got as far as the handler.
  EXPECT_EQ(f.handler_calls, 0);
}

// Walks one call through the stages in order: the table refuses first, and only then does the
// handler get the chance to say that it does not know the command.
TEST(Bridge, RefusedGrantedUnhandledAndHandled) {
  Fixture f({spec("main"), spec("pelmo-game")});
  EXPECT_EQ(f.harness->invoke("main", "pelmo_refused").error(),
            "Command pelmo_refused not allowed by ACL");
  // The same command is granted in "main", so this refusal comes from the window label alone.
  EXPECT_EQ(f.harness->invoke("pelmo-game", "echo").error(), "Command echo not allowed by ACL");
  EXPECT_EQ(f.handler_calls, 0);

  EXPECT_EQ(f.harness->invoke("main", "missing").error(), "Command missing not found");
  // U+2028 ends a line in some JavaScript contexts but is legal inside a JSON string; it must come
  // back unchanged.
  EXPECT_EQ(f.harness->invoke("main", "echo", {{"x", "\xE2\x80\xA8"}}),
            nlohmann::json({{"x", "\xE2\x80\xA8"}}));
  // "missing" counts too: it was granted and offered to the handler, which turned it down.
  EXPECT_EQ(f.handler_calls, 2);
}

TEST(Bridge, OriginFollowsTheWindowsCurrentAddress) {
  Fixture f;
  // The origin is judged for each call from the address the window shows at that moment, so moving
  // to a foreign page takes the grant away and coming back restores it.
  f.harness->set_url("main", "https://evil.example/");
  EXPECT_EQ(f.harness->invoke("main", "echo").error(), "Command echo not allowed by ACL");
  f.harness->set_url("main", local_url("index.html"));
  EXPECT_TRUE(f.harness->invoke("main", "echo"));
}

// Returning true means the handler took the call, false that it did not know the command. The
// responder may be moved out and answered later; if it is destroyed unanswered, the call is
// rejected, so a page is not left waiting.
TEST(Bridge, HandlerThatDropsOrDefersItsResponder) {
  Fixture f({spec("main")}, [](App& app, Invoke& call) {
    if (call.command == "drop") return true;  // the call's responder goes unanswered
    if (call.command == "later") {
      app.runtime().spawn(
          [responder = std::move(call.responder)]() mutable { responder.resolve("late answer"); });
      return true;
    }
    if (call.command == "from_task") {
      // Handlers that return false after taking the responder still answer exactly once.
      app.runtime().spawn([responder = std::move(call.responder)]() mutable {});
      // The responder is already gone here, so the "not found" answer that normally follows false
      // cannot be sent. The caller gets the one rejection that comes from the dropped responder.
      return false;
    }
    return false;
  });
  EXPECT_EQ(f.harness->invoke("main", "drop").error(), "command drop ended without an answer");
  EXPECT_EQ(f.harness->invoke("main", "later"), nlohmann::json("late answer"));
  EXPECT_EQ(f.harness->invoke("main", "from_task").error(),
            "command from_task ended without an answer");
}

TEST(Bridge, ThrowingHandlerStillAnswers) {
  // The return type is spelled out because the body only throws; it would otherwise be deduced as
  // void and not fit a handler that returns bool. The exception must end at the bridge and leave
  // the responder to reject the call.
  Fixture f({spec("main")}, [](App&, Invoke&) -> bool { throw std::runtime_error("boom"); });
  EXPECT_EQ(f.harness->invoke("main", "echo").error(), "command echo ended without an answer");
}

TEST(Bridge, BytesPayloadReachesTheHandler) {
  Fixture f({spec("main")}, [](App&, Invoke& call) {
    // Named arguments exist only in a JSON payload. For raw bytes, arg returns an error text
    // naming the command and the key, which the handler passes on.
    auto data = arg<std::string>(call, "data");
    if (!data) {
      call.responder.reject(data.error());
    } else {
      call.responder.resolve(*data);
    }
    return true;
  });
  EXPECT_EQ(f.harness->invoke_bytes("main", "echo", {1, 2, 3}).error(),
            "invalid args `data` for command `echo`: command echo expected a value for key data "
            "but the IPC call used a bytes payload");
}

TEST(Bridge, MalformedMessageWithTheRightKeyIsAnsweredWithoutTheHandler) {
  Fixture f;
  auto& core = *f.harness->app().core();
  // The reply callback refers to this promise, so it has to outlive the call; waiting on its
  // future below ensures that.
  std::promise<std::expected<std::string, std::string>> reply;
  // Drive the core directly, as a backend would, with a message our script never sends.
  const std::string message = R"({"key":")" + core.parts().invoke_key + R"(","cmd":5})";
  f.harness->app().run_on_main([&] {
    core.handle_message(nullptr, message, [&](auto r) { reply.set_value(std::move(r)); });
    return 0;
  });
  // With the right key the sender gets an error it can read, unlike a wrong key, which is met with
  // silence. Here "cmd" is a number where a string is needed.
  EXPECT_EQ(reply.get_future().get().error(), "malformed bridge message");
  EXPECT_EQ(f.handler_calls, 0);
}

// Long strings that come beside the message stand in it as {<key>: <index>}: only a keyed message
// can name one, and one that names none is not read at all.
TEST(Bridge, LongTextsBesideTheMessageAreReadInPlace) {
  Fixture f;
  const std::string big(100000, 'b');
  const std::string marker = R"({"__PELMO_SHELL_INVOKE_KEY__":)";
  const auto message = [](std::string_view key, std::string_view args) {
    return R"({"key":")" + std::string(key) + R"(","cmd":"echo","args":)" + std::string(args) + "}";
  };
  // This text stands for the real key in messages given to invoke_raw, both in the key field and
  // as the name of a marker. Sent as it is through invoke_with_key, it is dropped.
  const std::string keyed = "__PELMO_SHELL_INVOKE_KEY__";
  // Each index picks from the list of texts whatever the order of use: "a" names 1 and becomes
  // "second", "b" names 0 and becomes the long text, also when nested in an array.
  EXPECT_EQ(f.harness->invoke_raw(
                "main", message(keyed, R"({"a":)" + marker + R"(1},"b":[)" + marker + "0}]}"),
                {big, "second"}),
            nlohmann::json({{"a", "second"}, {"b", {big}}}));
  EXPECT_EQ(f.handler_calls, 1);
  // A marker under another name is the page's own object.
  EXPECT_EQ(f.harness->invoke_raw("main", message(keyed, R"({"a":{"other":0}})"), {big}),
            nlohmann::json({{"a", {{"other", 0}}}}));
  EXPECT_EQ(f.handler_calls, 2);
  // Three messages that must stay unread: index 1 when the list holds one text, an index written
  // as a string, and a message that does not carry the right key.
  for (const std::string& unread :
       {message(keyed, R"({"a":)" + marker + "1}}"), message(keyed, marker + R"("0"})"),
        message("00000000000000000000", R"({"a":)" + marker + "0}}")}) {
    EXPECT_EQ(f.harness->invoke_raw("main", unread, {big}).error(),
              "the message was dropped unanswered")
        << unread;
  }
  EXPECT_EQ(f.handler_calls, 2);
}

// JSON.stringify writes half of a surrogate pair as an escape: such a call is read with U+FFFD in
// its place and judged and answered like any other.
TEST(Bridge, LoneSurrogateEscapesReadAsReplacementCharacters) {
  Fixture f;
  // The UTF-8 bytes of U+FFFD.
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    const char* rest;
    Answer answer;
  } cases[] = {
      {R"("cmd":"echo","args":{"text":"cut \ud83d"}})", nlohmann::json{{"text", "cut " + r}}},
      {R"("cmd":"echo","args":{"\udc00":"\ud83d\ude00","t":"a\uDC00\uD800b\uD800\u0041"}})",
       nlohmann::json{{r, "\xF0\x9F\x98\x80"}, {"t", "a" + r + r + "b" + r + "A"}}},
      {R"("cmd":"echo","args":{"t":"\\ud800","u":"\\\ud800"}})",
       nlohmann::json{{"t", "\\ud800"}, {"u", "\\" + r}}},
      {R"("cmd":"ech\ud800","args":{}})",
       std::unexpected("Command ech" + r + " not allowed by ACL")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.harness->invoke_text("main", c.rest), c.answer) << c.rest;
  }
  // Four cases but three handler calls: the last one has its replacement in the command name and
  // is refused by the table.
  EXPECT_EQ(f.handler_calls, 3);
}

TEST(Events, ReachOnlyWebViewsThatListen) {
  Fixture f({spec("main"), spec("private-a"), spec("private-b")});
  // The answer is the listener's id, which the page hands back as eventId when it calls unlisten.
  EXPECT_EQ(f.harness->invoke("main", "plugin:event|listen", {{"event", "e"}, {"handler", 1}}),
            nlohmann::json(1));
  EXPECT_TRUE(
      f.harness->invoke("private-a", "plugin:event|listen", {{"event", "other"}, {"handler", 2}}));

  // The text holds a closing script tag, a line separator and a quote with a bracket, each of
  // which could break a script built carelessly around it.
  const nlohmann::json payload = {{"received", 1}, {"text", "</script>\xE2\x80\xA8\")"}};
  f.harness->app().emit("e", payload);
  // Emitted from another thread; the loop delivers it before the next call is answered.
  std::thread([&] { f.harness->app().emit("e", 2); }).join();
  EXPECT_TRUE(f.harness->invoke("main", "plugin:event|emit", {{"event", "e"}, {"payload", 3}}));

  // Delivery keeps the order of emitting, whether the event came from this thread, another thread
  // or a page.
  const std::vector<nlohmann::json> expected = {{{"event", "e"}, {"payload", payload}},
                                                {{"event", "e"}, {"payload", 2}},
                                                {{"event", "e"}, {"payload", 3}}};
  EXPECT_EQ(f.harness->events("main"), expected);
  EXPECT_TRUE(f.harness->events("private-a").empty());
  EXPECT_TRUE(f.harness->events("private-b").empty());

  EXPECT_TRUE(f.harness->invoke("main", "plugin:event|unlisten", {{"event", "e"}, {"eventId", 1}}));
  f.harness->app().emit("e", 4);
  EXPECT_TRUE(f.harness->invoke("private-a", "plugin:event|emit_to",
                                {{"target", "private-a"}, {"event", "other"}, {"payload", 5}}));
  // Still three: payload 4 was emitted after unlisten and must not arrive.
  EXPECT_EQ(f.harness->events("main").size(), 3u);
  const std::vector<nlohmann::json> to_a = {{{"event", "other"}, {"payload", 5}}};
  EXPECT_EQ(f.harness->events("private-a"), to_a);
}

TEST(Events, ANewDocumentStartsWithoutTheOldOnesListeners) {
  Fixture f({spec("main")});
  EXPECT_TRUE(f.harness->invoke("main", "plugin:event|listen", {{"event", "e"}, {"handler", 1}}));
  // Loading another page discards the old document's listener, so payload 1 has no one to reach.
  // Listening again with the same numbers works as if for the first time, and payload 2 arrives.
  f.harness->set_url("main", local_url("other.html"));
  f.harness->app().emit("e", 1);
  EXPECT_TRUE(f.harness->invoke("main", "plugin:event|listen", {{"event", "e"}, {"handler", 1}}));
  f.harness->app().emit("e", 2);
  const std::vector<nlohmann::json> expected = {{{"event", "e"}, {"payload", 2}}};
  EXPECT_EQ(f.harness->events("main"), expected);
}

// The script is a fixed head, the event as JSON and a fixed tail. The payload tries to close the
// string and the call and to comment out the rest, so it would run as code if it were pasted in
// unescaped.
TEST(Events, DispatchScriptKeepsPageDataInsideTheLiteral) {
  const std::string script = detail::event_dispatch_script(
      "e", {{"t", "\");alert(1);//\xE2\x80\xA8\xE2\x80\xA9</script>"}});
  EXPECT_TRUE(script.starts_with(detail::kDispatchScriptHead));
  EXPECT_TRUE(script.ends_with(detail::kDispatchScriptTail));
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_NE(script.find("\\u2028"), std::string::npos);
  // Read as unsigned, because where char is signed a byte above 0x7F would be negative and pass
  // this comparison unnoticed.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  // What lies between head and tail must parse as JSON on its own and yield the payload unchanged,
  // which shows that escaping lost nothing.
  const auto inner = script.substr(
      detail::kDispatchScriptHead.size(),
      script.size() - detail::kDispatchScriptHead.size() - detail::kDispatchScriptTail.size());
  EXPECT_EQ(nlohmann::json::parse(inner)["payload"]["t"],
            "\");alert(1);//\xE2\x80\xA8\xE2\x80\xA9</script>");
}

TEST(Events, PayloadKeysKeepTheOrderTheyWereGiven) {
  // A plain nlohmann::json object sorts its keys and would give percent, received, total;
  // ordered_json keeps the order in which they were added.
  nlohmann::ordered_json payload;
  payload["received"] = 3;
  payload["total"] = 9;
  payload["percent"] = 33;
  EXPECT_EQ(detail::event_dispatch_script("e", payload),
            std::string(detail::kDispatchScriptHead) +
                R"({"event":"e","payload":{"received":3,"total":9,"percent":33}})" +
                std::string(detail::kDispatchScriptTail));
}

// A window handle may be used off the main thread: the operation runs on the loop and its result
// comes back to the caller, so info already shows the fullscreen state set before it.
TEST(Windows, OperationsFromAnotherThreadRunOnTheLoop) {
  Fixture f;
  auto window = f.harness->app().get_webview_window("main");
  ASSERT_TRUE(window);
  std::thread([&] {
    EXPECT_FALSE(f.harness->app().on_main_thread());
    EXPECT_TRUE(window->set_fullscreen(true));
    EXPECT_TRUE(window->set_inner_size({1000.5, 700.25}));
    EXPECT_TRUE(window->center());
    EXPECT_EQ(window->url(), std::string(kPanel));
    auto info = window->info();
    // Inside the lambda a failed ASSERT leaves only the thread's function, not the test.
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->fullscreen);
    // The size is reported in whole units, so 1000.5 reads as 1000, while the recorded operation
    // below keeps the fraction.
    EXPECT_EQ(info->inner_width, 1000);
  }).join();
  const auto record = f.harness->window("main");
  ASSERT_TRUE(record);
  EXPECT_EQ(
      record->operations,
      (std::vector<std::string>{"set_fullscreen true", "set_inner_size 1000.5x700.25", "center"}));
}

TEST(Windows, GoneWindowAndDuplicateLabels) {
  Fixture f({spec("main"), spec("private-a")});
  EXPECT_EQ(f.harness->app().build_window(spec("main")).error(),
            "a window with the label \"main\" already exists");
  EXPECT_FALSE(f.harness->app().build_window(spec("bad label")));

  // The handle is held beyond the life of its window. Later calls through it must return
  // kWindowGone instead of touching the closed window.
  auto window = *f.harness->app().get_webview_window("private-a");
  std::thread([&] { EXPECT_TRUE(window.close()); }).join();
  // The close is reported after the call; the next loop turn has it.
  (void)f.harness->window("private-a");
  EXPECT_FALSE(window.is_alive());
  EXPECT_EQ(window.show().error(), kWindowGone);
  EXPECT_EQ(window.url().error(), kWindowGone);
  EXPECT_FALSE(f.harness->app().get_webview_window("private-a"));
  // "main" is still open, so closing the other window must not end the app.
  EXPECT_EQ(f.harness->exit_code(), std::nullopt);
}

TEST(Windows, AppPageOpensOnTheLocalOriginWithTheKeyedScript) {
  Fixture f({spec("main", WebviewUrl::app("index.html"))});
  const auto record = f.harness->window("main");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->url, "shell://localhost/index.html");
  // A single script is expected. It has to contain the key in quotes, so that the page can sign
  // its calls, and no trace of the placeholder that the key replaces.
  ASSERT_EQ(record->scripts.size(), 1u);
  const std::string& key = f.harness->app().core()->parts().invoke_key;
  EXPECT_NE(record->scripts[0].find('"' + key + '"'), std::string::npos);
  EXPECT_EQ(record->scripts[0].find(kInvokeKeyPlaceholder), std::string::npos);
  EXPECT_NE(record->scripts[0].find(std::string("messageHandlers.") +
                                    std::string(detail::kMessageHandlerName)),
            std::string::npos);
  EXPECT_TRUE(f.harness->invoke("main", "echo"));
}

TEST(Windows, NoScriptsWithoutTheGlobalInterface) {
  auto builder = Builder::make_default();
  builder.setup([](App& app) -> std::expected<void, std::string> {
    // A failure to build the window is returned from setup, which makes Harness::start fail
    // instead of leaving a harness without a window.
    if (auto built = app.build_window(spec("main")); !built) return std::unexpected(built.error());
    return {};
  });
  auto context = context_with({});
  // With this switched off the window still opens, but no script, and so no key, is put into its
  // page.
  context.config.with_global_script_interface = false;
  auto harness = Harness::start(std::move(builder), std::move(context));
  ASSERT_TRUE(harness);
  EXPECT_TRUE((*harness)->window("main")->scripts.empty());
}

TEST(Windows, EventHandlersRunOnTheLoop) {
  Fixture f;
  auto window = *f.harness->app().get_webview_window("main");
  // Filled by handlers on the loop and read here without a lock. This relies on
  // complete_navigation and fire_window_event returning after the handlers have run.
  std::vector<int> seen;
  EXPECT_TRUE(window.on_navigation_completed(
      [&](const WebviewWindow& self, const NavigationCompleted& result) {
        EXPECT_EQ(self.label(), "main");
        seen.push_back(result.web_error_status);
      }));
  EXPECT_TRUE(window.on_window_event([&](const WindowEvent& event) {
    seen.push_back(event.kind == WindowEvent::Kind::Focused ? 100 : 200);
  }));
  f.harness->complete_navigation("main", {false, web_error_status::kOperationCanceled});
  f.harness->fire_window_event("main", {WindowEvent::Kind::Focused});
  // 14 is the value of kOperationCanceled passed in above; 100 is this test's own mark for
  // Focused, where 200 would mean another kind.
  EXPECT_EQ(seen, (std::vector<int>{14, 100}));
}

TEST(Lifecycle, LastWindowClosedExitsWithZero) {
  Fixture f({spec("main"), spec("private-a")});
  EXPECT_TRUE(f.harness->app().get_webview_window("main")->close());
  // This wait is meant to run out, as one window is still open, so it is kept short. The later one
  // is an upper limit for an exit that does come.
  EXPECT_EQ(f.harness->exit_code(std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_TRUE(f.harness->app().get_webview_window("private-a")->close());
  EXPECT_EQ(f.harness->exit_code(std::chrono::seconds(10)), 0);
}

// Closing the last window would by itself exit with 0. The code 3 requested earlier has to stay in
// force.
TEST(Lifecycle, RequestedExitCodeWinsOverTheLastWindowClosing) {
  Fixture f;
  std::thread([&] { f.harness->app().request_exit(3); }).join();
  EXPECT_TRUE(f.harness->app().get_webview_window("main")->close());
  EXPECT_EQ(f.harness->exit_code(std::chrono::seconds(10)), 3);
}

TEST(Lifecycle, ExitRequestedAfterTheLoopEndedIsRefused) {
  // Declared outside the block so that the App handle outlives the fixture; it stays usable after
  // the loop has ended and reports the refusal as false.
  std::optional<App> app;
  {
    Fixture f;
    app = f.harness->app();
    EXPECT_TRUE(app->request_exit(4));
  }
  EXPECT_FALSE(app->request_exit(0));
}

TEST(Lifecycle, SetupFailureStopsTheStart) {
  auto builder = Builder::make_default();
  // An error returned by setup becomes the error of start, word for word, and no harness is handed
  // out.
  builder.setup([](App&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no window"));
  });
  auto started = Harness::start(std::move(builder), context_with({}));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "no window");
}

struct Download {
  int value = 0;
};

// State is found by its C++ type alone, so there can be one object per type. The second Download
// is refused and the first stays, which the pointer comparison confirms; a type not registered
// gives null.
TEST(ManagedState, RegisteredOnceAndObtainedByType) {
  Fixture f;
  App& app = f.harness->app();
  EXPECT_EQ(app.state<Download>(), nullptr);
  auto first = std::make_shared<Download>(Download{1});
  EXPECT_TRUE(app.manage(first));
  EXPECT_FALSE(app.manage(std::make_shared<Download>(Download{2})));
  EXPECT_EQ(app.state<Download>(), first);
  EXPECT_EQ(app.state<int>(), nullptr);
}

}  // namespace
}  // namespace shell
