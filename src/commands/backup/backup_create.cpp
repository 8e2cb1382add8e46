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

// Whether the target is the live database or one of its journals; links are followed.
bool is_live_database_file(const fs::path& target, const fs::path& live) {
    std::error_code ec;
    const fs::path target_real = fs::weakly_canonical(target, ec);
    if (ec) return false;
    const std::string live_real = fs::weakly_canonical(live, ec).string();
    if (ec) return false;
    for (const char* suffix : {"", "-journal", "-wal"})
        if (target_real == fs::path(live_real + suffix)) return true;
    return fs::equivalent(target, live, ec);  // a hard link to it
}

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
    if (is_live_database_file(*target, env.db().file())) return fail(std::string(kLiveDatabaseText));
    if (auto r = db::execute(env.db(), kVacuumIntoSql, target->string()); !r) return r.error();
    if (auto r = files::sync_to_disk(*target); !r) return r.error();
    return json::Reply(text::lossy_utf8(target->string()));
}

}  // namespace tovalin::commands
