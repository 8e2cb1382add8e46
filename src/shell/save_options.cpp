/*
 * Reads the save dialog's options from a call's JSON arguments, writes them back as JSON, and
 * picks a folder for the dialog from the file kinds its filters name. Reading checks each value's
 * type and stops at the first wrong one, so a caller gets either complete options or one error.
 * Title, path and filter list may be absent or null, but a filter that is given needs both its
 * name and its extensions. Members with other names are ignored.
 */
#include "shell/save_options.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace tovalin::shell {

namespace {

// `what` names the offending option between the command and the type error, as in
// "...`plugin:dialog|save`: title: " followed by the text of json::invalid_type.
Error invalid_option(std::string_view what, const json::Value& found, std::string_view expected) {
    return fail("invalid args `options` for command `plugin:dialog|save`: " + std::string(what) + ": " +
                json::invalid_type(found, expected).text);
}

// The outer Result tells a wrong type, the inner optional an absent or null member. An empty
// string counts as a given text.
Result<std::optional<std::string>> optional_text(const json::Value& options, const char* key) {
    const auto found = options.find(key);
    if (found == options.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return invalid_option(key, *found, "a string");
    return std::optional<std::string>(found->get<std::string>());
}

Result<SaveFilter> read_filter(const json::Value& value) {
    if (!value.is_object()) return invalid_option("filters", value, "a filter object");
    SaveFilter filter;
    const auto name = value.find("name");
    // A missing name has no element to read, as end() must not be dereferenced, so an empty
    // json::Value is reported in its place. A null name fails as well, unlike a null title.
    if (name == value.end() || !name->is_string())
        return invalid_option("filter name", name == value.end() ? json::Value() : *name, "a string");
    filter.name = name->get<std::string>();
    const auto extensions = value.find("extensions");
    if (extensions == value.end() || !extensions->is_array())
        return invalid_option("filter extensions", extensions == value.end() ? json::Value() : *extensions,
                              "a list of strings");
    for (const auto& extension : *extensions) {
        if (!extension.is_string()) return invalid_option("filter extensions", extension, "a string");
        // Extensions are kept as written, with their order, case and any leading dot;
        // save_dialog_folder compares them in that form. An empty list is accepted.
        filter.extensions.push_back(extension.get<std::string>());
    }
    return filter;
}

}  // namespace

Result<SaveOptions> read_save_options(const json::Value& args) {
    SaveOptions options;
    const auto found = args.find("options");
    if (found == args.end() || found->is_null()) return options;
    if (!found->is_object()) return invalid_option("options", *found, "an object");

    auto title = optional_text(*found, "title");
    // This tests the Result, not the optional inside: an absent title passes and is stored as no
    // title.
    if (!title) return title.error();
    options.title = std::move(*title);
    auto default_path = optional_text(*found, "defaultPath");
    if (!default_path) return default_path.error();
    options.default_path = std::move(*default_path);

    const auto filters = found->find("filters");
    if (filters != found->end() && !filters->is_null()) {
        if (!filters->is_array()) return invalid_option("filters", *filters, "a list of filters");
        for (const auto& value : *filters) {
            auto filter = read_filter(value);
            if (!filter) return filter.error();
            options.filters.push_back(std::move(*filter));
        }
    }
    return options;
}

// Absent texts become null and no filters become an empty array, both of which read_save_options
// accepts when the object is given to it as `options`.
json::Value save_options_json(const SaveOptions& options) {
    json::Value filters = json::Value::array();
    for (const auto& filter : options.filters)
        filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    return {{"title", options.title ? json::Value(*options.title) : json::Value()},
            {"defaultPath", options.default_path ? json::Value(*options.default_path) : json::Value()},
            {"filters", filters}};
}

// Matching is exact: "csv" leads to the exports folder, ".csv" or "CSV" to none. The default path
// plays no part, and the folder is only named here, not created.
std::optional<std::filesystem::path> save_dialog_folder(const SaveOptions& options, const AppHandle& app) {
    const auto saves_one_of = [&](std::span<const std::string_view> wanted) {
        return std::ranges::any_of(options.filters, [&](const SaveFilter& filter) {
            return std::ranges::any_of(filter.extensions, [&](const std::string& extension) {
                return std::ranges::find(wanted, extension) != wanted.end();
            });
        });
    };
    static constexpr std::array<std::string_view, 1> kDatabaseFiles{"sqlite"};
    static constexpr std::array<std::string_view, 3> kReportFiles{"csv", "xlsx", "pdf"};
    // Databases are tried first, so filters naming both "csv" and "sqlite" lead to the backups
    // folder, whatever their order.
    const std::string_view folder = saves_one_of(kDatabaseFiles) ? kBackupsFolder
                                    : saves_one_of(kReportFiles) ? kExportsFolder
                                                                 : std::string_view();
    auto data = app.app_data_dir();
    // Without a matching extension or an application data folder there is no suggestion, which is
    // not reported as an error.
    if (folder.empty() || !data) return std::nullopt;
    return *data / folder;
}

}  // namespace tovalin::shell
