#include <system_error>

#include "commands/backup/backup.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

// The path is bound, never pasted into the SQL. Being absolute, it is never read as a "file:" URI.
constexpr std::string_view kVacuumIntoSql = "VACUUM INTO ?1";
constexpr std::string_view kNotAbsoluteText = "Le chemin de la sauvegarde doit être un chemin absolu.";
constexpr std::string_view kLiveDatabaseText =
    "La sauvegarde ne peut pas être écrite sur la base de données en service.";

// The default name in the backups folder when no path is given, otherwise the trimmed path, whose
// folder is created.
Result<fs::path> choose_target(const Env& env, const std::optional<std::string>& output_path) {
    const std::string_view chosen = output_path ? text::trim(*output_path) : std::string_view();
    if (chosen.empty()) {
        auto folder = backups_dir(env.app);
        if (!folder) return folder.error();
        return *folder / ("backup-" + local_time_text(env.app.now(), "%Y%m%d-%H%M%S") + ".sqlite");
    }
    const fs::path target(chosen);
    if (!target.is_absolute() || chosen.find('\0') != std::string_view::npos) return fail(std::string(kNotAbsoluteText));
    if (auto r = create_private_folder(target.parent_path()); !r) return r.error();
    return target;
}

}  // namespace

// Writes a compacted copy of the whole database, a snapshot of what was committed when it began,
// and flushes it to disk before answering its path. The engine refuses a target that exists and is
// not empty.
CommandResult backup_create(const Env& env, const BackupCreatePayload& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    auto target = choose_target(env, payload.output_path);
    if (!target) return target.error();
    auto on_database = files::lands_on_database(*target, env.db().file());
    if (!on_database) return on_database.error();
    if (*on_database) return fail(std::string(kLiveDatabaseText));
    // The engine would write into a pipe or a device as into a file: nothing but a file is filled.
    if (auto r = files::require_regular_or_absent(*target); !r) return r.error();
    if (auto r = db::execute(env.db(), kVacuumIntoSql, target->string()); !r) return r.error();
    if (auto r = files::sync_to_disk(*target); !r) return r.error();
    return json::Reply(text::lossy_utf8(target->string()));
}

}  // namespace tovalin::commands
