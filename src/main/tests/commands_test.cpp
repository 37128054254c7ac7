// The page's own commands on the headless shell, through the real bridge (invoke key, capability
// table, command handler, responder), and the pure rules behind them.

#include "commands.h"

#include <gtest/gtest.h>
#include <pelmo/settings.h>

#include <nlohmann/json.hpp>

#include "gate.h"
#include "init_script.h"
#include "panel_address.h"
#include "pelmo/config.h"
#include "scratch.h"
#include "setup.h"
#include "shell/headless.h"
#include "speech.h"
#include "window_commands.h"

namespace pelmo {
namespace {

using nlohmann::json;

std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

TEST(CommandNames, OnlyTheExactNameIsMatched) {
  const struct {
    std::string_view name;
    Command command;
  } own[] = {
      {"tts_stop", Command::TtsStop},
      {"tts_speak", Command::TtsSpeak},
      {"tts_available", Command::TtsAvailable},
      {"pelmo_gate_open", Command::GateOpen},
      {"pelmo_gate_show", Command::GateShow},
      {"pelmo_app_ready", Command::AppReady},
      {"pelmo_open_app_window", Command::OpenAppWindow},
      {"pelmo_update_begin", Command::UpdateBegin},
      {"pelmo_update_chunk", Command::UpdateChunk},
      {"pelmo_update_install", Command::UpdateInstall},
      {"pelmo_window_ctl", Command::WindowCtl},
      {"pelmo_open_window", Command::OpenWindow},
      {"pelmo_signin_state", Command::SigninState},
      {"pelmo_signin_mint", Command::SigninMint},
      {"pelmo_signin_share", Command::SigninShare},
      {"pelmo_signin_forget", Command::SigninForget},
      {"pelmo_signin_forget_here", Command::SigninForgetHere},
  };
  for (const auto& [name, command] : own) {
    const std::string text(name);
    EXPECT_EQ(match_command(text), command) << text;
    std::string last_changed = text;
    last_changed.back() = 'X';
    std::string first_upper = text;
    first_upper.front() = static_cast<char>(first_upper.front() - 'a' + 'A');
    for (const std::string& other :
         {text + " ", " " + text, text.substr(0, text.size() - 1), last_changed, first_upper}) {
      EXPECT_EQ(match_command(other), std::nullopt) << '"' << other << '"';
    }
  }
  const std::string_view others[] = {"",
                                     "mavu_devtools",
                                     "mavu_private_window",
                                     "mavu_set_options",
                                     "plugin:window|close",
                                     std::string_view("tts_stop\0", 9)};
  for (std::string_view other : others) {
    EXPECT_EQ(match_command(other), std::nullopt) << other;
  }
}

TEST(SpeechRules, RateBecomesTheToolsRate) {
  const struct {
    std::optional<double> rate;
    std::string text;
  } cases[] = {
      {std::nullopt, "0"}, {1.0, "0"},     {2.0, "100"},  {0.5, "-50"}, {0.1, "-90"},
      {5.0, "100"},        {0.0, "-90"},   {-3.0, "-90"}, {1.5, "50"},  {1e300, "100"},
      {1.125, "13"},       {0.875, "-13"},  // halves go away from zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speech_rate_text(c.rate), c.text) << (c.rate ? std::to_string(*c.rate) : "none");
  }
}

TEST(SpeechRules, LanguageIsThePartBeforeTheFirstSeparator) {
  const struct {
    std::string_view lang, part;
  } cases[] = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"},         {"-x", ""},
      {"", ""},        {"_", ""},       {"zh-Hant_TW", "zh"}, {"sr_Latn-RS", "sr"},
  };
  for (const auto& c : cases) EXPECT_EQ(speech_language(c.lang), c.part) << c.lang;
}

TEST(WindowRules, SizesAreClampedAndDefaulted) {
  using Size = std::pair<double, double>;
  const struct {
    std::optional<double> width, height;
    Size ctl, extra;
  } cases[] = {
      {std::nullopt, std::nullopt, {1280, 800}, {1280, 800}},
      {100, 100, {320, 240}, {480, 360}},
      {10000, 10000, {7680, 4320}, {7680, 4320}},
      {9000, 5000, {7680, 4320}, {7680, 4320}},
      {-5, -5, {320, 240}, {480, 360}},
      {1000.5, 700.25, {1000.5, 700.25}, {1000.5, 700.25}},
      {400, std::nullopt, {400, 800}, {480, 800}},
      {std::nullopt, 300, {1280, 300}, {1280, 360}},
  };
  for (const auto& c : cases) {
    const auto ctl = window_ctl_size(c.width, c.height);
    const auto extra = extra_window_size(c.width, c.height);
    EXPECT_EQ(Size(ctl.width, ctl.height), c.ctl) << c.width.value_or(0);
    EXPECT_EQ(Size(extra.width, extra.height), c.extra) << c.width.value_or(0);
  }
}

TEST(WindowRules, LabelKeepsPlainCharactersUpToALimit) {
  const std::string sixty(60, 'a');
  const struct {
    std::optional<std::string> label;
    std::string kept;
  } cases[] = {
      {std::nullopt, "pelmo-game"},
      {"my game!", "mygame"},
      {"بازی", "pelmo-game"},
      {"", "pelmo-game"},
      {sixty, std::string(48, 'a')},
      {"pelmo-battle_7", "pelmo-battle_7"},
      {"a/b:c.d", "abcd"},
      // Dropped characters do not count towards the limit.
      {std::string(10, ' ') + std::string(47, 'b') + "é" + "cd", std::string(47, 'b') + "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_label(c.label), c.kept) << c.label.value_or("none");
}

// The program's own context and setup hook with the command handler: a main window on the
// built-in panel address.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sign-in start would meet the user's credential entry, which other tests share.
    const test::ScopedEnv signin_off("PELMO_SHARED_SIGNIN", "0");
    shell::Builder builder = shell::Builder::make_default();
    builder.invoke_handler(handle_command).setup([](shell::App& app) {
      return setup_app(app, {"Tirashan", builtin_panel_address()});
    });
    auto started = shell::headless::Harness::start(std::move(builder), build_context());
    ASSERT_TRUE(started.has_value()) << started.error();
    harness_ = std::move(*started);
  }

  // A further window that the table grants the commands to.
  void open(const std::string& label, const std::string& url) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.url = shell::WebviewUrl::external(url);
    ASSERT_TRUE(harness_->app().build_window(std::move(spec)).has_value());
  }

  std::vector<std::string> operations(const std::string& label) {
    return harness_->window(label)->operations;
  }

  static std::string panel_host() { return builtin_panel_url()->host; }

  std::unique_ptr<shell::headless::Harness> harness_;
};

TEST_F(CommandsTest, ArgumentsAreReadInOrderBeforeAnyWork) {
  const struct {
    std::string_view command;
    json args;
    std::string key, reason;
  } cases[] = {
      {"tts_speak", json::object(), "text", "command tts_speak missing required key text"},
      {"tts_speak", {{"lang", 5}}, "text", "command tts_speak missing required key text"},
      {"tts_speak", {{"text", 5}}, "text", "invalid type: integer `5`, expected a string"},
      {"tts_speak",
       {{"text", "x"}, {"lang", 1}},
       "lang",
       "invalid type: integer `1`, expected a string"},
      {"tts_speak",
       {{"text", "x"}, {"rate", "fast"}},
       "rate",
       "invalid type: string \"fast\", expected f64"},
      {"pelmo_open_app_window", json::object(), "url",
       "command pelmo_open_app_window missing required key url"},
      {"pelmo_open_app_window",
       {{"url", true}},
       "url",
       "invalid type: boolean `true`, expected a string"},
      {"pelmo_window_ctl",
       {{"width", "wide"}},
       "op",
       "command pelmo_window_ctl missing required key op"},
      {"pelmo_window_ctl", {{"op", 1}}, "op", "invalid type: integer `1`, expected a string"},
      {"pelmo_window_ctl",
       {{"op", "bogus"}, {"width", "wide"}},
       "width",
       "invalid type: string \"wide\", expected f64"},
      {"pelmo_window_ctl",
       {{"op", "size"}, {"height", json::array()}},
       "height",
       "invalid type: sequence, expected f64"},
      {"pelmo_open_window",
       {{"label", 5}},
       "url",
       "command pelmo_open_window missing required key url"},
      {"pelmo_open_window",
       {{"url", "http://x/"}, {"width", true}},
       "width",
       "invalid type: boolean `true`, expected f64"},
      {"pelmo_open_window",
       {{"url", "x"}, {"height", "1"}},
       "height",
       "invalid type: string \"1\", expected f64"},
      {"pelmo_open_window",
       {{"url", "x"}, {"label", 5}},
       "label",
       "invalid type: integer `5`, expected a string"},
      {"pelmo_open_window",
       {{"url", "x"}, {"title", json::object()}},
       "title",
       "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string command(c.command);
    EXPECT_EQ(harness_->invoke("main", command, c.args),
              error("invalid args `" + c.key + "` for command `" + command + "`: " + c.reason))
        << command << " " << c.args.dump();
  }
  for (std::string_view command : {"tts_speak", "pelmo_open_app_window", "pelmo_window_ctl"}) {
    const std::string key = command == "tts_speak"          ? "text"
                            : command == "pelmo_window_ctl" ? "op"
                                                            : "url";
    const std::string name(command);
    std::string expected = "invalid args `";
    expected.append(key).append("` for command `").append(name).append("`: command ").append(name);
    expected.append(" expected a value for key ").append(key);
    expected.append(" but the IPC call used a bytes payload");
    EXPECT_EQ(harness_->invoke_bytes("main", name, {1, 2, 3}), error(expected));
  }
  // Nothing ran: no window was touched or opened.
  EXPECT_EQ(operations("main"), std::vector<std::string>{});
  EXPECT_EQ(harness_->app().webview_windows().size(), 1u);
}

TEST_F(CommandsTest, UnhandledNamesGoBackToTheShell) {
  for (std::string_view name : {"pelmo_gate_open ", "mavu_devtools", "Tts_stop", "tts_stop_"}) {
    const std::string command(name);
    shell::Invoke call{command, json::object(), std::nullopt, "main",
                       shell::Responder(command, [](shell::Answer) {})};
    EXPECT_FALSE(handle_command(harness_->app(), call)) << command;
    EXPECT_FALSE(call.responder.answered()) << command;
    EXPECT_EQ(call.command, command);
  }
  // Through the bridge: granted but unhandled, and not granted at all.
  EXPECT_EQ(harness_->invoke("main", "mavu_devtools"), error("Command mavu_devtools not found"));
  EXPECT_EQ(harness_->invoke("main", "pelmo_gate_open "),
            error("Command pelmo_gate_open  not allowed by ACL"));
}

TEST_F(CommandsTest, GateAndReadinessOnlyForTheOwnPage) {
  const std::string panel = builtin_panel_address();
  const std::string gate_refused = "gate: not the application's own page";
  const std::string ready_refused = "ready: not the application's own page";
  ASSERT_NO_FATAL_FAILURE(open("pelmo-battle-1", panel));
  const struct {
    std::string window, url;
    shell::Answer gate, ready;
  } cases[] = {
      {"main", panel, nullptr, nullptr},
      {"main", "https://" + std::string(settings::kPanelHost) + "/elsewhere?x", nullptr, nullptr},
      {"pelmo-battle-1", panel, error(gate_refused), error(ready_refused)},
      {"main", "https://" + std::string(settings::kSecondHost) + "/app", error(gate_refused),
       error(ready_refused)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window + " " + c.url);
    harness_->set_url(c.window, c.url);
    const auto before = operations(c.window).size();
    EXPECT_EQ(harness_->invoke(c.window, "pelmo_gate_open"), c.gate);
    EXPECT_EQ(harness_->invoke(c.window, "pelmo_gate_show"), c.gate);
    EXPECT_EQ(harness_->invoke(c.window, "pelmo_app_ready"), c.ready);
    // The gate only shows the window: no focus, no size, no move.
    const auto after = operations(c.window);
    const std::vector<std::string> expected =
        c.gate ? std::vector<std::string>{"show", "show"} : std::vector<std::string>{};
    EXPECT_EQ(std::vector<std::string>(after.begin() + before, after.end()), expected);
  }

  // The offline page stands at no address of the panel: the table already refuses its calls, and
  // the gate would refuse them too.
  harness_->set_url("main", "about:blank");
  EXPECT_EQ(harness_->invoke("main", "pelmo_gate_show"),
            error(shell::not_allowed_error("pelmo_gate_show")));
  const auto main = harness_->app().get_webview_window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(gate_open(*main), error(gate_refused));
  EXPECT_EQ(app_ready(*main), error(ready_refused));
}

TEST_F(CommandsTest, AppWindowRefusesOtherAddresses) {
  const struct {
    std::string url, answer;
  } cases[] = {
      {"/app/x", "bad address"},
      {"not an address", "bad address"},
      {"http://" + panel_host() + "/app/x", "foreign host refused"},
      {"https://other.example/app/x", "foreign host refused"},
      {"https://sub." + panel_host() + "/app/x", "foreign host refused"},
      {"ftp://" + panel_host() + "/", "foreign host refused"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness_->invoke("main", "pelmo_open_app_window", {{"url", c.url}}), error(c.answer))
        << c.url;
  }
}

TEST_F(CommandsTest, WindowControlRunsTheOpsInOrder) {
  using Ops = std::vector<std::string>;
  const struct {
    json args;
    Ops operations;
  } cases[] = {
      {{{"op", "size"}},
       {"set_fullscreen false", "unmaximize", "set_inner_size 1280x800", "center"}},
      {{{"op", "size"}, {"width", 100}, {"height", 100}},
       {"set_fullscreen false", "unmaximize", "set_inner_size 320x240", "center"}},
      {{{"op", "size"}, {"width", 10000}, {"height", nullptr}},
       {"set_fullscreen false", "unmaximize", "set_inner_size 7680x800", "center"}},
      {{{"op", "size"}, {"width", 1000.5}, {"height", 700.25}},
       {"set_fullscreen false", "unmaximize", "set_inner_size 1000.5x700.25", "center"}},
      {{{"op", "close"}, {"width", 5}, {"height", -1}}, {"close"}},
      {{{"op", "front"}}, {"show", "focus"}},
      {{{"op", "framed"}}, {"set_decorations true"}},
      {{{"op", "frameless"}}, {"set_decorations false"}},
      {{{"op", "maximize"}}, {"maximize"}},
      {{{"op", "fullscreen"}}, {"set_fullscreen true"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string label = "private-" + std::to_string(++n);
    ASSERT_NO_FATAL_FAILURE(open(label, builtin_panel_address()));
    EXPECT_EQ(harness_->invoke(label, "pelmo_window_ctl", c.args), json(nullptr)) << c.args.dump();
    EXPECT_EQ(operations(label), c.operations) << c.args.dump();
  }
  EXPECT_TRUE(harness_->window("private-5")->closed);
  // The calling window only.
  EXPECT_EQ(operations("main"), Ops{});

  for (const char* op : {"Size", "size ", "", "FRONT", "close\n"}) {
    EXPECT_EQ(harness_->invoke("main", "pelmo_window_ctl", {{"op", op}}),
              error("pelmo_window_ctl: unknown op"))
        << '"' << op << '"';
  }
  EXPECT_EQ(operations("main"), Ops{});
}

TEST_F(CommandsTest, ExtraWindowIsBuiltOnceThenFronted) {
  const std::string address = "https://" + panel_host() + ":1/app/game?round=2";
  EXPECT_EQ(harness_->invoke("main", "pelmo_open_window",
                             {{"url", address},
                              {"label", "pelmo-battle 7!"},
                              {"title", ""},
                              {"width", 100},
                              {"height", 9000}}),
            json(nullptr));
  auto built = harness_->window("pelmo-battle7");
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->spec.url.kind, shell::WebviewUrl::Kind::External);
  EXPECT_EQ(built->spec.url.value, shell::Url::parse(address)->to_string());
  EXPECT_EQ(built->spec.title, "");
  ASSERT_TRUE(built->spec.inner_size.has_value());
  EXPECT_EQ(built->spec.inner_size->width, 480);
  EXPECT_EQ(built->spec.inner_size->height, 4320);
  EXPECT_FALSE(built->spec.min_inner_size.has_value());
  EXPECT_EQ(built->spec.initialization_script,
            extra_window_init_script(builtin_panel_url()->to_string()));
  EXPECT_EQ(built->operations, std::vector<std::string>{"focus"});

  // The same label again: brought to the front as it is.
  EXPECT_EQ(harness_->invoke("main", "pelmo_open_window",
                             {{"url", builtin_panel_address()},
                              {"label", "pelmo-battle7"},
                              {"title", "other"},
                              {"width", 2000}}),
            json(nullptr));
  auto again = harness_->window("pelmo-battle7");
  EXPECT_EQ(again->spec.title, "");
  EXPECT_EQ(again->url, built->url);
  EXPECT_EQ(again->operations, (std::vector<std::string>{"focus", "show", "focus"}));
  EXPECT_EQ(harness_->app().webview_windows().size(), 2u);

  EXPECT_EQ(harness_->invoke("main", "pelmo_open_window", {{"url", builtin_panel_address()}}),
            json(nullptr));
  auto game = harness_->window("pelmo-game");
  ASSERT_TRUE(game.has_value());
  EXPECT_EQ(game->spec.title, "پلمو");
  EXPECT_EQ(game->spec.inner_size->width, 1280);
  EXPECT_EQ(game->spec.inner_size->height, 800);
}

TEST_F(CommandsTest, ExtraWindowRefusesOtherAddresses) {
  const struct {
    std::string url, answer;
  } cases[] = {
      {"/app/x", "pelmo_open_window: bad address"},
      {"http://" + panel_host() + "/app", "pelmo_open_window: foreign host refused"},
      {"https://other.example/app", "pelmo_open_window: foreign host refused"},
      {"https://www." + panel_host() + "/app", "pelmo_open_window: foreign host refused"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness_->invoke("main", "pelmo_open_window", {{"url", c.url}, {"label", "x"}}),
              error(c.answer))
        << c.url;
  }
  EXPECT_EQ(harness_->app().webview_windows().size(), 1u);
}

}  // namespace
}  // namespace pelmo
