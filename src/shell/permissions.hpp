#pragma once
// Which shell commands ("plugin:AREA|NAME") the main window's page may call, and what the shell
// does for each.

#include <string>
#include <string_view>

namespace tovalin::shell {

enum class PluginCommand {
    not_allowed,   // not granted: refused with acl_refusal_text
    save_dialog,   // "plugin:dialog|save"
    open_link,     // "plugin:shell|open"
    not_provided,  // granted, but the page never uses it and this shell does not provide it
};

// Looks a command key up in the permission table of the main window.
PluginCommand plugin_command(std::string_view key);

// True for keys of shell commands ("plugin:..."), which never reach the program's dispatcher.
bool is_plugin_key(std::string_view key);

// "Command KEY not allowed by ACL".
std::string acl_refusal_text(std::string_view key);

// The clear failure of a granted command that this shell does not provide.
std::string not_provided_text(std::string_view key);

}  // namespace tovalin::shell
