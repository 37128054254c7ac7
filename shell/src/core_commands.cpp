/*
 * Answers the built-in commands that a page sends as "plugin:<feature>|<command>".
 * run_core_command splits the key, checks it against the list from core_features, passes the call
 * to the function for that feature and sends the returned value or error through the call's
 * responder. The feature functions return a Result and do not reply themselves. They rely on the
 * list check having been done, so some treat a name they do not test for as the one remaining
 * case. Path commands work on text, with the environment and current directory as outside input;
 * event and window commands act through AppCore.
 */
#include "core_commands.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ranges>
#include <unordered_map>

#include "app_core.h"
#include "shell/args.h"
#include "shell/core_features.h"

namespace shell::detail {
namespace {

constexpr std::string_view kShellVersion = "1.0.0";

using Result = std::expected<nlohmann::json, std::string>;
using Command = std::function<Result(AppCore&, const Invoke&)>;

// Writes the parts back in the order SemVer::parse reads them: 1.2.3 with pre "rc.1" and build "7"
// gives "1.2.3-rc.1+7".
std::string semver_text(const SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre.empty()) text += "-" + version.pre;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

// --- paths: POSIX string operations, as a page's path helpers expect them ---

std::string normalize_path(std::string_view path) {
  // Works on the text alone, so symbolic links are not followed and the path need not exist.
  // "a/../../b/" becomes "../b/": the first ".." cancels "a", the second has nothing to cancel and
  // is kept, and the final slash survives.
  if (path.empty()) return ".";
  const bool absolute = path.starts_with('/');
  const bool trailing = path.ends_with('/');
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // A kept ".." must not be cancelled by the next one, or "../.." would shrink to ".".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        // Above the root there is nothing, so an absolute path drops the extra "..": "/../a"
        // becomes "/a".
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      // Empty parts come from doubled, leading or trailing slashes and are dropped like ".".
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Everything cancelled out, as in "a/..". This comes before the trailing slash is added, since
  // "a/../" would otherwise turn into "/", the root.
  if (out.empty()) return ".";
  if (trailing && out != "/") out += '/';
  return out;
}

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // One character is always left, so "///" becomes "/" and not an empty text.
  return path;
}

std::string basename_of(std::string_view path) {
  path = strip_trailing_slashes(path);
  // The root has no last part; "/a/b/" gives "b", as its trailing slash is already gone.
  if (path == "/") return "";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string dirname_of(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The one slash is the root itself, so "/a" gives "/"; cutting before it would leave nothing.
  if (slash == 0) return "/";
  // Doubled slashes leave one at the end after the cut: "/a//b" is cut to "/a/" and then to "/a".
  return std::string(strip_trailing_slashes(path.substr(0, slash)));
}

std::string extname_of(std::string_view path) {
  const std::string base = basename_of(path);
  const auto dot = base.rfind('.');
  // A leading dot marks a hidden file and not an extension, so ".bashrc" gives "". The name ".."
  // needs its own test because its last dot is at position 1. "a.tar.gz" gives ".gz".
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

// A later absolute path does not start over, unlike in "resolve": "a" and "/b" give "a/b". With no
// non-empty part the result is ".".
std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& path : paths) {
    if (path.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += path;
  }
  return normalize_path(joined);
}

std::optional<std::string> env_dir(const char* name) {
  // Unset, empty and relative values look the same to callers; an empty one fails the test below
  // because its first character is the terminator.
  const char* value = std::getenv(name);
  // Relative values are to be ignored, as the XDG base directory rules say.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_relative(const char* xdg, std::string_view fallback) {
  // The XDG variable wins if usable, otherwise the fallback goes under HOME: "/home/me" with
  // ".cache" gives "/home/me/.cache". Without a usable HOME there is no answer.
  if (auto dir = env_dir(xdg)) return dir;
  auto home = env_dir("HOME");
  if (!home) return std::nullopt;
  return *home + "/" + std::string(fallback);
}

std::optional<std::string> base_directory(std::string_view name, const AppContext& context) {
  const std::string& id = context.config.identifier;
  // Adds the application's identifier to a base directory. An empty identifier gives no directory,
  // because the result would otherwise be the base shared by other applications.
  auto app_dir = [&](std::optional<std::string> base) -> std::optional<std::string> {
    if (!base || id.empty()) return std::nullopt;
    return *base + "/" + id;
  };
  if (name == "home") return env_dir("HOME");
  if (name == "config") return home_relative("XDG_CONFIG_HOME", ".config");
  if (name == "data") return home_relative("XDG_DATA_HOME", ".local/share");
  if (name == "cache") return home_relative("XDG_CACHE_HOME", ".cache");
  if (name == "state") return home_relative("XDG_STATE_HOME", ".local/state");
  if (name == "runtime") return env_dir("XDG_RUNTIME_DIR");
  // Unlike the other names, this one always has an answer, since "/tmp" stands in when TMPDIR is
  // unusable.
  if (name == "temp") return env_dir("TMPDIR").value_or("/tmp");
  if (name == "app_config") return app_dir(home_relative("XDG_CONFIG_HOME", ".config"));
  if (name == "app_data") return app_dir(home_relative("XDG_DATA_HOME", ".local/share"));
  if (name == "app_cache") return app_dir(home_relative("XDG_CACHE_HOME", ".cache"));
  return std::nullopt;
}

// Reads one argument or returns its error from the enclosing command.
#define SHELL_ARG(type, name, key)                               \
  auto name##_read = arg<type>(call, key);                       \
  if (!name##_read) return std::unexpected(name##_read.error()); \
  const type& name = *name##_read  // NOLINT(bugprone-macro-parentheses): a type, not a value

// SHELL_ARG returns from the whole function when an argument is missing or wrong, so the order of
// the branches decides which arguments a command must have.
Result path_command(std::string_view command, AppCore& core, const Invoke& call) {
  if (command == "join" || command == "resolve") {
    SHELL_ARG(std::vector<std::string>, paths, "paths");
    if (command == "join") return join_paths(paths);
    std::vector<std::string> chain;
    // Goes from the last path to the first and stops at an absolute one, since earlier paths no
    // longer count: "/a", "/b", "c" keep "/b" and "c" and give "/b/c". Inserting at the front
    // restores the order.
    for (const std::string& path : std::views::reverse(paths)) {
      if (path.empty()) continue;
      chain.insert(chain.begin(), path);
      if (path.starts_with('/')) break;
    }
    // No absolute path was found, so the result is taken relative to the current directory. The
    // overload with an error code is used because it reports failure without throwing.
    if (chain.empty() || !chain.front().starts_with('/')) {
      std::error_code error;
      chain.insert(chain.begin(), std::filesystem::current_path(error).string());
    }
    // join_paths keeps a trailing slash from the last path, but a resolved path ends without one,
    // except for the root.
    return std::string(strip_trailing_slashes(join_paths(chain)));
  }
  if (command == "resolve_directory") {
    SHELL_ARG(std::string, directory, "directory");
    SHELL_ARG(std::optional<std::string>, path, "path");
    auto base = base_directory(directory, core.context());
    if (!base) return std::unexpected("unknown or unavailable directory \"" + directory + "\"");
    // An absolute second path is still placed below the base, as join_paths does not start over.
    return path ? join_paths({*base, *path}) : normalize_path(*base);
  }
  // Read this late because the commands above take "paths" or an optional "path" and would fail
  // here.
  SHELL_ARG(std::string, path, "path");
  if (command == "basename") {
    SHELL_ARG(std::optional<std::string>, ext, "ext");
    std::string base = basename_of(path);
    // An extension equal to the whole name is not removed, so ".txt" with ext ".txt" stays ".txt"
    // instead of becoming empty; "a.txt" becomes "a".
    if (ext && !ext->empty() && base != *ext && base.ends_with(*ext))
      base.resize(base.size() - ext->size());
    return base;
  }
  if (command == "dirname") return dirname_of(path);
  if (command == "extname") return extname_of(path);
  if (command == "is_absolute") return path.starts_with('/');
  // Reached by whatever name was not tested above, so a path command newly added to the feature
  // list needs its own branch before this line.
  return normalize_path(path);  // "normalize"
}

// --- events ---

Result event_command(std::string_view command, AppCore& core, const Invoke& call) {
  SHELL_ARG(std::string, event, "event");
  if (command == "listen") {
    SHELL_ARG(std::uint64_t, handler, "handler");
    core.listen(call.webview_label, event, handler);
    // The page's own handler number is also the listener id. It comes back as "eventId" in
    // "unlisten", which must name the same event and web view.
    return handler;
  }
  if (command == "unlisten") {
    SHELL_ARG(std::uint64_t, event_id, "eventId");
    core.unlisten(call.webview_label, event, event_id);
    return nullptr;
  }
  // Cannot be null, and the value is an object: reading "event" above would already have failed
  // for a bytes payload or for arguments without keys.
  const auto* args = std::get_if<nlohmann::json>(&call.body);
  // A missing payload is sent as null and is not an error.
  const nlohmann::json payload = args->value("payload", nlohmann::json());
  if (command == "emit") {
    core.emit(std::nullopt, event, payload);
  } else {
    // Only the targeted form needs "target"; any event command not tested above is treated as this
    // form.
    SHELL_ARG(std::string, target, "target");
    core.emit(target, event, payload);
  }
  return nullptr;
}

// --- app ---

Result unsupported(std::string_view what) {
  return std::unexpected(std::string(what) + " is not supported by this shell");
}

Result app_command(std::string_view command, AppCore& core, const Invoke&) {
  const AppContext& context = core.context();
  if (command == "name") return context.package_info.name;
  if (command == "version") return semver_text(context.package_info.version);
  if (command == "identifier") return context.config.identifier;
  if (command == kShellVersionCommand) return kShellVersion;
  if (command == "supports_multiple_windows") return true;
  // Run from a build tree, the shell cannot know how it was packaged.
  if (command == "bundle_type") return nullptr;
  // The shell sends no app-level events, so there is nothing to register for.
  if (command == "register_listener" || command == "remove_listener") return nullptr;
  // A command that is on the feature's list but has no answer here is rejected, so the page gets
  // an error and is not left waiting.
  return unsupported(command);
}

// --- windows and web views: read-only queries of the calling window ---

nlohmann::json size_of(int width, int height) { return {{"width", width}, {"height", height}}; }
nlohmann::json position_of(int x, int y) { return {{"x", x}, {"y", y}}; }

// Queries that do not depend on a window are answered first, so they work even when the call has
// no calling window. The rest share one WindowInfo taken from the calling window.
Result window_command(std::string_view command, AppCore& core, const Invoke& call) {
  if (command == "get_all_windows" || command == "get_all_webviews") {
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& window : core.windows()) {
      if (command == "get_all_windows") {
        labels.push_back(window.label());
      } else {
        // A window holds one web view under the same label, so both fields carry the same text.
        labels.push_back({{"label", window.label()}, {"windowLabel", window.label()}});
      }
    }
    return labels;
  }
  // A list query gets an empty list, while the single-value queries below get null.
  if (command == "available_monitors") return nlohmann::json::array();
  // No monitor is known to the shell, and none of these mobile or monitor values apply.
  if (command == "current_monitor" || command == "primary_monitor" ||
      command == "monitor_from_point" || command == "activity_name" ||
      command == "scene_identifier" || command == "internal_toggle_devtools") {
    return nullptr;
  }
  if (command == "cursor_position") return unsupported(command);

  auto window = calling_window(call);
  if (!window) return std::unexpected(window.error());
  auto info = window->info();
  if (!info) return std::unexpected(info.error());
  // Handled outside the table below because it changes the window, whereas the table's functions
  // just read the info. The new state depends on the maximized flag read a moment before.
  if (command == "internal_toggle_maximize") {
    // A window of fixed size is left as it is, and the page sees success with null.
    if (!info->resizable) return nullptr;
    auto toggled = info->maximized ? window->unmaximize() : window->maximize();
    if (!toggled) return std::unexpected(toggled.error());
    return nullptr;
  }
  // Built once on the first call and shared afterwards. Its keys are views of string literals,
  // which live as long as the program. Some entries ignore the info and give a constant, and
  // "is_maximizable" follows the resizable flag.
  static const std::unordered_map<std::string_view,
                                  std::function<nlohmann::json(const WindowInfo&)>>
      kQueries = {
          {"inner_size",
           [](const WindowInfo& i) { return size_of(i.inner_width, i.inner_height); }},
          {"webview_size",
           [](const WindowInfo& i) { return size_of(i.inner_width, i.inner_height); }},
          {"outer_size",
           [](const WindowInfo& i) { return size_of(i.outer_width, i.outer_height); }},
          {"inner_position", [](const WindowInfo& i) { return position_of(i.inner_x, i.inner_y); }},
          {"webview_position",
           [](const WindowInfo& i) { return position_of(i.inner_x, i.inner_y); }},
          {"outer_position", [](const WindowInfo& i) { return position_of(i.outer_x, i.outer_y); }},
          {"title", [](const WindowInfo& i) { return nlohmann::json(i.title); }},
          {"is_visible", [](const WindowInfo& i) { return nlohmann::json(i.visible); }},
          {"is_focused", [](const WindowInfo& i) { return nlohmann::json(i.focused); }},
          {"is_maximized", [](const WindowInfo& i) { return nlohmann::json(i.maximized); }},
          {"is_minimized", [](const WindowInfo& i) { return nlohmann::json(i.minimized); }},
          {"is_fullscreen", [](const WindowInfo& i) { return nlohmann::json(i.fullscreen); }},
          {"is_decorated", [](const WindowInfo& i) { return nlohmann::json(i.decorated); }},
          {"is_resizable", [](const WindowInfo& i) { return nlohmann::json(i.resizable); }},
          {"is_maximizable", [](const WindowInfo& i) { return nlohmann::json(i.resizable); }},
          {"scale_factor", [](const WindowInfo& i) { return nlohmann::json(i.scale_factor); }},
          {"is_minimizable", [](const WindowInfo&) { return nlohmann::json(true); }},
          {"is_closable", [](const WindowInfo&) { return nlohmann::json(true); }},
          {"is_enabled", [](const WindowInfo&) { return nlohmann::json(true); }},
          {"is_always_on_top", [](const WindowInfo&) { return nlohmann::json(false); }},
          {"theme", [](const WindowInfo&) { return nlohmann::json("light"); }},
      };
  auto query = kQueries.find(command);
  // The name passed the feature list but has no entry in the table.
  if (query == kQueries.end()) return unsupported(command);
  return query->second(*info);
}

#undef SHELL_ARG

}  // namespace

// False means the key names no built-in command and nothing was answered, so the caller still has
// the call to deal with. True means the responder was used, also when the command failed.
bool run_core_command(AppCore& core, Invoke& call) {
  // "plugin:<feature>|<command>"
  const std::string_view key = call.command;
  // For "plugin:event|listen" the colon is at 6 and the bar at 12, so the feature is the 5
  // characters from 7, "event", and the command starts at 13, "listen". Both are views into
  // call.command, which must stay unchanged while they are in use.
  const auto bar = key.find('|');
  const auto colon = key.find(':');
  // A colon after the bar belongs to the command's name and not to the prefix, so such a key is
  // not taken as built in.
  if (bar == std::string_view::npos || colon == std::string_view::npos || colon > bar) return false;
  const std::string_view feature = key.substr(colon + 1, bar - colon - 1);
  const std::string_view command = key.substr(bar + 1);

  const CoreFeature* known = nullptr;
  for (const CoreFeature& candidate : core_features()) {
    if (candidate.name == feature) known = &candidate;
  }
  // This check guards the functions below: path_command, for one, would run an unlisted name as
  // "normalize".
  if (known == nullptr || std::ranges::find(known->commands, command) == known->commands.end()) {
    return false;
  }

  Result result;
  if (feature == "path") {
    result = path_command(command, core, call);
  } else if (feature == "event") {
    result = event_command(command, core, call);
  } else if (feature == "app") {
    result = app_command(command, core, call);
  } else if (feature == "window" || feature == "webview") {
    result = window_command(command, core, call);
  } else {
    result = unsupported(feature);  // image, resources, menu, tray
  }
  call.responder.respond(std::move(result));
  return true;
}

}  // namespace shell::detail
