/*
 * Sorts a command key into one of four outcomes by comparing it, exactly and with regard to case,
 * with names fixed at compile time. The key loses its prefix, is split at its first bar, and is
 * tried against the two provided commands before the tables of its area. Whatever matches nothing
 * comes out as not_allowed, so a command stays refused until its name is added here. The functions
 * share no changing state and can be called in any order.
 */
#include "shell/permissions.hpp"

#include <array>
#include <utility>

namespace tovalin::shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The granted commands of each area, as the page calls them: "plugin:" AREA "|" NAME. Only the
// save dialog and the opener are provided; the rest of the grant is the default set of an area
// that the page never calls.
constexpr std::array<std::string_view, 7> kApp{"version",       "name",          "shell_version",  "identifier",
                                               "bundle_type",   "register_listener", "remove_listener"};
// The size in each table's type has to equal the number of its names. Too small does not compile,
// but too large does: the spare entries are empty names, and "plugin:event|" would then count as
// granted.
constexpr std::array<std::string_view, 4> kEvent{"listen", "unlisten", "emit", "emit_to"};
constexpr std::array<std::string_view, 5> kImage{"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::array<std::string_view, 22> kMenu{
    "new",      "append",        "prepend",           "insert",
    "remove",   "remove_at",     "items",             "get",
    "popup",    "create_default", "set_as_app_menu",  "set_as_window_menu",
    "text",     "set_text",      "is_enabled",        "set_enabled",
    "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
    "set_checked", "set_icon"};
constexpr std::array<std::string_view, 8> kPath{"resolve_directory", "resolve", "normalize",  "join",
                                                "dirname",           "extname", "basename",   "is_absolute"};
constexpr std::array<std::string_view, 1> kResources{"close"};
constexpr std::array<std::string_view, 11> kTray{
    "new",         "get_by_id",   "remove_by_id",      "set_icon",
    "set_menu",    "set_tooltip", "set_title",         "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};
constexpr std::array<std::string_view, 4> kWebview{"get_all_webviews", "webview_position", "webview_size",
                                                   "internal_toggle_devtools"};
constexpr std::array<std::string_view, 26> kWindow{
    "get_all_windows", "scale_factor",    "inner_position",     "outer_position",  "inner_size",
    "outer_size",      "is_fullscreen",   "is_minimized",       "is_maximized",    "is_focused",
    "is_decorated",    "is_resizable",    "is_maximizable",     "is_minimizable",  "is_closable",
    "is_visible",      "is_enabled",      "title",              "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "theme",         "is_always_on_top",
    "internal_toggle_maximize"};

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& names, std::string_view name) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// The area picks the table before the name is looked at, because areas share names: "new" is
// granted in image, menu and tray, yet "plugin:window|new" is refused. A new table has no effect
// until its area gets a line here.
bool granted_but_not_provided(std::string_view area, std::string_view name) {
    if (area == "app") return holds(kApp, name);
    if (area == "event") return holds(kEvent, name);
    if (area == "image") return holds(kImage, name);
    if (area == "menu") return holds(kMenu, name);
    if (area == "path") return holds(kPath, name);
    if (area == "resources") return holds(kResources, name);
    if (area == "tray") return holds(kTray, name);
    if (area == "webview") return holds(kWebview, name);
    if (area == "window") return holds(kWindow, name);
    return false;
}

}  // namespace

bool is_plugin_key(std::string_view key) { return key.starts_with(kPluginPrefix); }

// "plugin:menu|popup" leaves "menu|popup" after the prefix; the bar at 4 gives area "menu" and
// name "popup", which is not_provided. A key without a bar is not_allowed, and a second bar stays
// in the name, where it matches no entry. "plugin:dialog|open" is not_allowed too, since dialog
// has no table. The views point into `key`, so nothing is copied.
PluginCommand plugin_command(std::string_view key) {
    if (!is_plugin_key(key)) return PluginCommand::not_allowed;
    const std::string_view rest = key.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return PluginCommand::not_allowed;
    const std::string_view area = rest.substr(0, bar);
    const std::string_view name = rest.substr(bar + 1);
    if (area == "dialog" && name == "save") return PluginCommand::save_dialog;
    if (area == "shell" && name == "open") return PluginCommand::open_link;
    return granted_but_not_provided(area, name) ? PluginCommand::not_provided : PluginCommand::not_allowed;
}

// The key goes into the text as it was received, prefix included, even when it is malformed.
std::string acl_refusal_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

std::string not_provided_text(std::string_view key) {
    return "Command " + std::string(key) + " is granted but not provided by this application";
}

}  // namespace tovalin::shell
