/*
 * Sorts plugin command keys through plugin_command and compares the outcome with a table: a key is
 * granted as save_dialog or open_link, refused as not_allowed, or answered as not_provided. A
 * second test pins the wording of a refusal and the check that tells plugin keys from other
 * command names. The calls share no state, so the rows may stand in any order.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace tovalin::shell {
namespace {

TEST(Permissions, GrantsOnlyTheTable) {
    struct Row {
        const char* key;
        PluginCommand expected;
    };
    // The two grants need the exact key: a capital letter, a trailing blank, a missing command or
    // a missing "plugin:" prefix all end in not_allowed. not_provided is a separate answer, so
    // moving a key between the two groups fails the test.
    const Row rows[] = {
        {"plugin:dialog|save", PluginCommand::save_dialog},
        {"plugin:shell|open", PluginCommand::open_link},
        {"plugin:dialog|open", PluginCommand::not_allowed},
        {"plugin:dialog|message", PluginCommand::not_allowed},
        {"plugin:shell|execute", PluginCommand::not_allowed},
        {"plugin:fs|read_file", PluginCommand::not_allowed},
        {"plugin:window|create", PluginCommand::not_allowed},
        {"plugin:webview|create_webview_window", PluginCommand::not_allowed},
        {"plugin:window|set_title", PluginCommand::not_allowed},
        {"plugin:window|inner_size", PluginCommand::not_provided},
        {"plugin:window|internal_toggle_maximize", PluginCommand::not_provided},
        {"plugin:app|version", PluginCommand::not_provided},
        {"plugin:event|listen", PluginCommand::not_provided},
        {"plugin:menu|set_icon", PluginCommand::not_provided},
        {"plugin:tray|set_show_menu_on_left_click", PluginCommand::not_provided},
        {"plugin:path|resolve_directory", PluginCommand::not_provided},
        {"plugin:resources|close", PluginCommand::not_provided},
        {"plugin:image|rgba", PluginCommand::not_provided},
        {"plugin:webview|webview_size", PluginCommand::not_provided},
        {"plugin:Dialog|save", PluginCommand::not_allowed},
        {"plugin:dialog|save ", PluginCommand::not_allowed},
        {"plugin:dialog", PluginCommand::not_allowed},
        {"plugin:", PluginCommand::not_allowed},
        {"dialog|save", PluginCommand::not_allowed},
    };
    for (const Row& row : rows) EXPECT_EQ(plugin_command(row.key), row.expected) << row.key;
}

TEST(Permissions, Texts) {
    // The key goes into the text unchanged, "|" included.
    EXPECT_EQ(acl_refusal_text("plugin:dialog|open"), "Command plugin:dialog|open not allowed by ACL");
    EXPECT_TRUE(is_plugin_key("plugin:x|y"));
    EXPECT_FALSE(is_plugin_key("dashboard_stats"));
}

}  // namespace
}  // namespace tovalin::shell
