#pragma once
// The options of the native save dialog, as the page sends them:
// {"options": {"title": ..., "defaultPath": ..., "filters": [{"name": ..., "extensions": [...]}]}}.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "support/json_args.hpp"
#include "support/result.hpp"

namespace tovalin::shell {

struct SaveFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct SaveOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<SaveFilter> filters;
};

// Every key is optional (no options at all gives a bare dialog); a value of the wrong type is
// refused with a text that names it.
Result<SaveOptions> read_save_options(const json::Value& args);

// The options as JSON, in the page's own key names.
json::Value save_options_json(const SaveOptions& options);

// The folder the dialog opens in, named only (the dialog makes it before opening there): the
// backups folder for a dialog that saves database files, so a backup saved where it opens is one
// the backups list shows and a restore can take; the exports folder for report files, where the
// program's own reports go; otherwise, or when the data folder is unknown, none (the toolkit's
// own choice).
std::optional<std::filesystem::path> save_dialog_folder(const SaveOptions& options, const AppHandle& app);

}  // namespace tovalin::shell
