#include "window_commands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "init_script.h"
#include "panel_address.h"
#include "shell/args.h"

namespace pelmo {
namespace {

constexpr std::string_view kUnknownOp = "pelmo_window_ctl: unknown op";
constexpr std::string_view kNoPanelAddress = "pelmo_open_window: no panel address";
constexpr std::string_view kBadAddress = "pelmo_open_window: bad address";
constexpr std::string_view kForeignHost = "pelmo_open_window: foreign host refused";
// The maker's name, Pelmo, in Persian script.
constexpr std::string_view kDefaultExtraTitle = "پلمو";
constexpr std::size_t kLabelLimit = 48;

constexpr shell::LogicalSize kDefaultSize{1280, 800};
constexpr shell::LogicalSize kLargestSize{7680, 4320};
constexpr shell::LogicalSize kSmallestCtlSize{320, 240};
constexpr shell::LogicalSize kSmallestExtraSize{480, 360};

enum class WindowOp { Size, Close, Front, Framed, Frameless, Maximize, Fullscreen };

struct NamedOp {
  std::string_view name;
  WindowOp op;
};

constexpr std::array kOps{
    NamedOp{"size", WindowOp::Size},
    NamedOp{"close", WindowOp::Close},
    NamedOp{"front", WindowOp::Front},
    NamedOp{"framed", WindowOp::Framed},
    NamedOp{"frameless", WindowOp::Frameless},
    NamedOp{"maximize", WindowOp::Maximize},
    NamedOp{"fullscreen", WindowOp::Fullscreen},
};

std::optional<WindowOp> match_op(std::string_view name) {
  for (const auto& [own, op] : kOps) {
    if (name == own) return op;
  }
  return std::nullopt;
}

shell::LogicalSize clamped_size(std::optional<double> width, std::optional<double> height,
                                shell::LogicalSize smallest) {
  return {std::clamp(width.value_or(kDefaultSize.width), smallest.width, kLargestSize.width),
          std::clamp(height.value_or(kDefaultSize.height), smallest.height, kLargestSize.height)};
}

shell::Answer answer_of(const shell::OpResult& result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

// Only the operation whose result is the answer is checked; the others prepare or follow it.
shell::OpResult apply(const shell::WebviewWindow& window, WindowOp op, shell::LogicalSize size) {
  switch (op) {
    case WindowOp::Size: {
      (void)window.set_fullscreen(false);
      (void)window.unmaximize();
      auto sized = window.set_inner_size(size);
      if (sized) (void)window.center();
      return sized;
    }
    case WindowOp::Close:
      return window.close();
    case WindowOp::Front:
      (void)window.show();
      return window.focus();
    case WindowOp::Framed:
      return window.set_decorations(true);
    case WindowOp::Frameless:
      return window.set_decorations(false);
    case WindowOp::Maximize:
      return window.maximize();
    case WindowOp::Fullscreen:
      return window.set_fullscreen(true);
  }
  std::unreachable();
}

shell::Answer window_ctl(const shell::Invoke& call) {
  auto window = shell::calling_window(call);
  if (!window) return std::unexpected(window.error());
  auto op = shell::arg<std::string>(call, "op");
  if (!op) return std::unexpected(op.error());
  auto width = shell::arg<std::optional<double>>(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = shell::arg<std::optional<double>>(call, "height");
  if (!height) return std::unexpected(height.error());

  const auto matched = match_op(*op);
  if (!matched) return std::unexpected(std::string(kUnknownOp));
  return answer_of(apply(*window, *matched, window_ctl_size(*width, *height)));
}

shell::Answer open_window(const shell::App& app, const shell::Invoke& call) {
  auto url = shell::arg<std::string>(call, "url");
  if (!url) return std::unexpected(url.error());
  auto width = shell::arg<std::optional<double>>(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = shell::arg<std::optional<double>>(call, "height");
  if (!height) return std::unexpected(height.error());
  auto label = shell::arg<std::optional<std::string>>(call, "label");
  if (!label) return std::unexpected(label.error());
  auto title = shell::arg<std::optional<std::string>>(call, "title");
  if (!title) return std::unexpected(title.error());

  // The built-in panel, not an address given on the command line: extra windows belong to it.
  const auto& panel = builtin_panel_url();
  if (!panel) return std::unexpected(std::string(kNoPanelAddress));
  const auto address = shell::Url::parse(*url);
  if (!address) return std::unexpected(std::string(kBadAddress));
  if (!is_same_host_https(*address)) return std::unexpected(std::string(kForeignHost));

  const std::string wanted_label = window_label(*label);
  if (auto open = app.get_webview_window(wanted_label)) {
    (void)open->show();
    (void)open->focus();
    return nullptr;
  }

  shell::WindowSpec spec;
  spec.label = wanted_label;
  spec.url = shell::WebviewUrl::external(address->to_string());
  spec.title = title->value_or(std::string(kDefaultExtraTitle));
  spec.inner_size = extra_window_size(*width, *height);
  spec.initialization_script = extra_window_init_script(panel->to_string());
  auto built = app.build_window(std::move(spec));
  if (!built) return std::unexpected(built.error());
  (void)built->focus();
  return nullptr;
}

}  // namespace

shell::LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return clamped_size(width, height, kSmallestCtlSize);
}

shell::LogicalSize extra_window_size(std::optional<double> width, std::optional<double> height) {
  return clamped_size(width, height, kSmallestExtraSize);
}

std::string window_label(const std::optional<std::string>& label) {
  std::string kept;
  for (const char c : label.value_or(std::string(kDefaultExtraLabel))) {
    if (kept.size() == kLabelLimit) break;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (plain) kept += c;
  }
  return kept.empty() ? std::string(kDefaultExtraLabel) : kept;
}

void spawn_window_ctl(shell::App& app, shell::Invoke call) {
  app.runtime().spawn(
      [call = std::move(call)]() mutable { call.responder.respond(window_ctl(call)); });
}

void spawn_open_window(shell::App& app, shell::Invoke call) {
  app.runtime().spawn(
      [app, call = std::move(call)]() mutable { call.responder.respond(open_window(app, call)); });
}

}  // namespace pelmo
