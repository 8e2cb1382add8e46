#include "shell/chosen_paths.hpp"

#include <system_error>

#include "commands/backup/backup.hpp"
#include "commands/reports/report_export.hpp"
#include "support/text.hpp"

namespace tovalin::shell {

namespace fs = std::filesystem;

namespace {

std::string refusal_text(std::string_view path) {
    return "Chemin refusé : « " + std::string(path) +
           " » n’a pas été choisi dans la fenêtre d’enregistrement et n’est pas dans les dossiers des "
           "sauvegardes ou des exports du programme.";
}

// The folder as the system resolves it, links followed; what does not exist yet is taken as
// written, "." and ".." resolved.
std::optional<fs::path> resolved(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) return std::nullopt;
    fs::path real = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return real;
}

bool within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

std::vector<fs::path> ChosenPaths::program_folders(const AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return {};
    return {*data / kBackupsFolder, *data / kExportsFolder};
}

// The name is the file's own: only its folder is resolved, so that a file of the folder that is a
// link counts as the folder's (the commands replace a link, never write through it).
bool ChosenPaths::inside_own_folder(std::string_view path) const {
    if (path.find('\0') != std::string_view::npos) return false;
    const fs::path file(path);
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") return false;
    const auto folder = resolved(file.parent_path().empty() ? fs::path(".") : file.parent_path());
    if (!folder) return false;
    for (const auto& own : own_folders_) {
        const auto root = resolved(own);
        if (root && within(*folder, *root)) return true;
    }
    return false;
}

bool ChosenPaths::use_choice(const std::string& path) {
    if (!chosen_ || *chosen_ != path) return false;
    chosen_.reset();
    return true;
}

Result<void> ChosenPaths::admit(std::string_view command, const json::Value& args) {
    const json::Arguments arguments(args, command);
    std::optional<std::string> path;
    bool output = true;
    if (command == "report_export") {
        auto payload = arguments.required<commands::ReportExportPayload>("payload");
        if (!payload) return {};
        path = std::move(payload->output_path);
    } else if (command == "backup_create") {
        auto payload = arguments.required<commands::BackupCreatePayload>("payload");
        if (!payload) return {};
        path = std::move(payload->output_path);
    } else if (command == "backup_restore") {
        auto payload = arguments.required<commands::BackupRestorePayload>("payload");
        if (!payload) return {};
        path = std::move(payload->path);
        output = false;
    } else {
        return {};
    }
    // An output path left out, or blank, names the command's own folder.
    if (output && (!path || text::trim(*path).empty())) return {};
    // The user chose the text as it stands; an output goes where the trimmed text leads.
    if (use_choice(*path) || inside_own_folder(output ? text::trim(*path) : std::string_view(*path))) return {};
    return fail(refusal_text(*path));
}

}  // namespace tovalin::shell
