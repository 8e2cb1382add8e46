#pragma once
// Which files the page may name to the commands that write a file where they are told
// (report_export's and backup_create's output_path) or read one (backup_restore's path).
//
// A script that got into the page could otherwise replace any file of the user. A path is taken
// when the user chose it in this window's save dialog (its last answer, good for one call), when
// it lies inside the program's own backups or exports folder, or, for an output path, when it is
// left out (the command then writes into its own folder). The command line takes any path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "support/json_args.hpp"
#include "support/result.hpp"

namespace tovalin::shell {

class ChosenPaths {
public:
    // `own_folders`: folders inside which any path is taken (links in them followed).
    explicit ChosenPaths(std::vector<std::filesystem::path> own_folders = {}) : own_folders_(std::move(own_folders)) {}

    // The program's backups and exports folders; none when the platform's data folder is unknown.
    static std::vector<std::filesystem::path> program_folders(const AppHandle& app);

    // What the save dialog answered: the chosen path, or nothing when it was closed without one.
    // It replaces the previous answer.
    void answered(std::optional<std::string> chosen) { chosen_ = std::move(chosen); }

    // Whether the call may go to its command: calls of other commands pass, and so do calls whose
    // payload cannot be read, which their command refuses itself. A path taken because the user
    // chose it is used up. The refusal is a French text that names the path.
    Result<void> admit(std::string_view command, const json::Value& args);

private:
    bool use_choice(const std::string& path);
    bool inside_own_folder(std::string_view path) const;

    std::vector<std::filesystem::path> own_folders_;
    std::optional<std::string> chosen_;
};

}  // namespace tovalin::shell
