#include "shell/core_features.h"

#include <algorithm>
#include <array>

namespace shell {
namespace {

using namespace std::string_view_literals;

// Every list is kept in key order; the static_asserts below hold the build to that, and to each
// default command being one of its feature's commands. Where a feature has commands that no
// default grant allows, they are listed apart and merged in, so that each name stands once.

template <std::size_t N, std::size_t M>
constexpr std::array<std::string_view, N + M> merged(const std::array<std::string_view, N>& a,
                                                     const std::array<std::string_view, M>& b) {
  std::array<std::string_view, N + M> out{};
  std::ranges::merge(a, b, out.begin());
  return out;
}

constexpr std::array kPathCommands = {
    "basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
    "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv,
};
constexpr auto kPathDefaults = kPathCommands;

constexpr std::array kEventCommands = {"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
constexpr auto kEventDefaults = kEventCommands;

// Only queries: pages change windows through the product's own commands.
constexpr std::array kWindowDefaults = {
    "activity_name"sv,
    "available_monitors"sv,
    "current_monitor"sv,
    "cursor_position"sv,
    "get_all_windows"sv,
    "inner_position"sv,
    "inner_size"sv,
    "internal_toggle_maximize"sv,
    "is_always_on_top"sv,
    "is_closable"sv,
    "is_decorated"sv,
    "is_enabled"sv,
    "is_focused"sv,
    "is_fullscreen"sv,
    "is_maximizable"sv,
    "is_maximized"sv,
    "is_minimizable"sv,
    "is_minimized"sv,
    "is_resizable"sv,
    "is_visible"sv,
    "monitor_from_point"sv,
    "outer_position"sv,
    "outer_size"sv,
    "primary_monitor"sv,
    "scale_factor"sv,
    "scene_identifier"sv,
    "theme"sv,
    "title"sv,
};
constexpr std::array kWindowOthers = {
    "center"sv,
    "close"sv,
    "create"sv,
    "destroy"sv,
    "hide"sv,
    "maximize"sv,
    "minimize"sv,
    "request_user_attention"sv,
    "set_always_on_bottom"sv,
    "set_always_on_top"sv,
    "set_background_color"sv,
    "set_badge_count"sv,
    "set_badge_label"sv,
    "set_closable"sv,
    "set_content_protected"sv,
    "set_cursor_grab"sv,
    "set_cursor_icon"sv,
    "set_cursor_position"sv,
    "set_cursor_visible"sv,
    "set_decorations"sv,
    "set_effects"sv,
    "set_enabled"sv,
    "set_focus"sv,
    "set_focusable"sv,
    "set_fullscreen"sv,
    "set_icon"sv,
    "set_ignore_cursor_events"sv,
    "set_max_size"sv,
    "set_maximizable"sv,
    "set_min_size"sv,
    "set_minimizable"sv,
    "set_overlay_icon"sv,
    "set_position"sv,
    "set_progress_bar"sv,
    "set_resizable"sv,
    "set_shadow"sv,
    "set_simple_fullscreen"sv,
    "set_size"sv,
    "set_size_constraints"sv,
    "set_skip_taskbar"sv,
    "set_theme"sv,
    "set_title"sv,
    "set_title_bar_style"sv,
    "set_visible_on_all_workspaces"sv,
    "show"sv,
    "start_dragging"sv,
    "start_resize_dragging"sv,
    "toggle_maximize"sv,
    "unmaximize"sv,
    "unminimize"sv,
};
constexpr auto kWindowCommands = merged(kWindowDefaults, kWindowOthers);

constexpr std::array kWebviewDefaults = {
    "get_all_webviews"sv,
    "internal_toggle_devtools"sv,
    "webview_position"sv,
    "webview_size"sv,
};
constexpr std::array kWebviewOthers = {
    "clear_all_browsing_data"sv,
    "create_webview"sv,
    "create_webview_window"sv,
    "print"sv,
    "reparent"sv,
    "set_webview_auto_resize"sv,
    "set_webview_background_color"sv,
    "set_webview_focus"sv,
    "set_webview_position"sv,
    "set_webview_size"sv,
    "set_webview_zoom"sv,
    "webview_close"sv,
    "webview_hide"sv,
    "webview_show"sv,
};
constexpr auto kWebviewCommands = merged(kWebviewDefaults, kWebviewOthers);

constexpr std::array kAppDefaults = {
    "bundle_type"sv,
    "identifier"sv,
    "name"sv,
    "register_listener"sv,
    "remove_listener"sv,
    kShellVersionCommand,
    "supports_multiple_windows"sv,
    "version"sv,
};
constexpr std::array kAppOthers = {
    "app_hide"sv,
    "app_show"sv,
    "default_window_icon"sv,
    "fetch_data_store_identifiers"sv,
    "remove_data_store"sv,
    "set_app_theme"sv,
    "set_dock_visibility"sv,
};
constexpr auto kAppCommands = merged(kAppDefaults, kAppOthers);

constexpr std::array kImageCommands = {"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};
constexpr auto kImageDefaults = kImageCommands;

constexpr std::array kResourcesCommands = {"close"sv};
constexpr auto kResourcesDefaults = kResourcesCommands;

constexpr std::array kMenuCommands = {
    "append"sv,
    "create_default"sv,
    "get"sv,
    "insert"sv,
    "is_checked"sv,
    "is_enabled"sv,
    "items"sv,
    "new"sv,
    "popup"sv,
    "prepend"sv,
    "remove"sv,
    "remove_at"sv,
    "set_accelerator"sv,
    "set_as_app_menu"sv,
    "set_as_help_menu_for_nsapp"sv,
    "set_as_window_menu"sv,
    "set_as_windows_menu_for_nsapp"sv,
    "set_checked"sv,
    "set_enabled"sv,
    "set_icon"sv,
    "set_text"sv,
    "text"sv,
};
constexpr auto kMenuDefaults = kMenuCommands;

constexpr std::array kTrayCommands = {
    "get_by_id"sv,
    "new"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_icon_as_template"sv,
    "set_icon_with_as_template"sv,
    "set_menu"sv,
    "set_show_menu_on_left_click"sv,
    "set_temp_dir_path"sv,
    "set_title"sv,
    "set_tooltip"sv,
    "set_visible"sv,
};
constexpr auto kTrayDefaults = kTrayCommands;

template <std::size_t N, std::size_t M>
constexpr bool well_formed(const std::array<std::string_view, N>& commands,
                           const std::array<std::string_view, M>& defaults) {
  return std::ranges::is_sorted(commands) && std::ranges::is_sorted(defaults) &&
         std::ranges::adjacent_find(commands) == commands.end() &&
         std::ranges::all_of(defaults, [&](std::string_view name) {
           return std::ranges::binary_search(commands, name);
         });
}
static_assert(well_formed(kPathCommands, kPathDefaults));
static_assert(well_formed(kEventCommands, kEventDefaults));
static_assert(well_formed(kWindowCommands, kWindowDefaults));
static_assert(well_formed(kWebviewCommands, kWebviewDefaults));
static_assert(well_formed(kAppCommands, kAppDefaults));
static_assert(well_formed(kImageCommands, kImageDefaults));
static_assert(well_formed(kResourcesCommands, kResourcesDefaults));
static_assert(well_formed(kMenuCommands, kMenuDefaults));
static_assert(well_formed(kTrayCommands, kTrayDefaults));

constexpr std::array kFeatures = {
    CoreFeature{"path", kPathCommands, kPathDefaults},
    CoreFeature{"event", kEventCommands, kEventDefaults},
    CoreFeature{"window", kWindowCommands, kWindowDefaults},
    CoreFeature{"webview", kWebviewCommands, kWebviewDefaults},
    CoreFeature{"app", kAppCommands, kAppDefaults},
    CoreFeature{"image", kImageCommands, kImageDefaults},
    CoreFeature{"resources", kResourcesCommands, kResourcesDefaults},
    CoreFeature{"menu", kMenuCommands, kMenuDefaults},
    CoreFeature{"tray", kTrayCommands, kTrayDefaults},
};

}  // namespace

std::span<const CoreFeature> core_features() { return kFeatures; }

std::string core_command_key(std::string_view feature, std::string_view command) {
  std::string key = "plugin:";
  key.append(feature).append("|").append(command);
  return key;
}

}  // namespace shell
