#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/backup/backup.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"
#include "support/error_texts.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

// The path is bound, never pasted into the SQL. Made absolute, it is never read as a "file:" URI.
constexpr std::string_view kVacuumIntoSql = "VACUUM INTO ?1";
constexpr std::string_view kLiveDatabaseText =
    "La sauvegarde ne peut pas être écrite sur la base de données en service.";
// The engine's own refusal, in the form it would give it.
constexpr std::string_view kExistsMessage = "output file already exists";

// The default name in the backups folder when no path is given, otherwise the trimmed path, whose
// folder is created.
Result<fs::path> choose_target(const Env& env, const std::optional<std::string>& output_path) {
    const std::string_view chosen = output_path ? text::trim(*output_path) : std::string_view();
    if (chosen.empty()) {
        auto folder = backups_dir(env.app);
        if (!folder) return folder.error();
        return *folder / ("backup-" + local_time_text(env.app.now(), "%Y%m%d-%H%M%S") + ".sqlite");
    }
    // The system cuts a path at its first NUL byte: "stock.db\0.sqlite" would name the database.
    if (chosen.find('\0') != std::string_view::npos) return fail(error_texts::os_errno(EINVAL));
    // A relative path is read from the process's current folder.
    const fs::path target(chosen);
    if (auto r = create_private_folder(target.parent_path()); !r) return r.error();
    return target;
}

// An existing target that holds something is never written over; an empty one is.
bool holds_something(const fs::path& target) {
    struct stat info {};
    return ::stat(target.c_str(), &info) == 0 && !(S_ISREG(info.st_mode) && info.st_size == 0);
}

Error exists_error() { return fail(error_texts::database(SQLITE_ERROR, kExistsMessage)); }

// Gives the complete file its final name, unless that name already holds something: the check and
// the naming are one step of the file system (a rename that refuses to replace, or a hard link
// where that rename is not offered), so two backups of the same second cannot both win.
Result<void> publish(const fs::path& partial, const fs::path& target) {
    int rc = ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) rc = ::link(partial.c_str(), target.c_str());
    if (rc != 0 && errno == EEXIST) {
        if (holds_something(target)) return exists_error();
        rc = ::rename(partial.c_str(), target.c_str());
    }
    if (rc != 0) return fail(error_texts::os_errno(errno));
    return {};
}

// Writes the compacted copy into `file`. The engine calls a failed write "disk I/O error"; the
// system's own text says why ("File too large (os error 27)").
Result<void> vacuum_into(db::Pool& pool, const fs::path& file) {
    auto lease = pool.acquire_write();
    if (!lease) return lease.error();
    auto statement = (*lease)->prepare(kVacuumIntoSql);
    if (!statement) return statement.error();
    statement->bind_all(fs::absolute(file).string());
    if (auto r = statement->run(); !r) return fail(db::system_error_text((*lease)->handle()).value_or(r.error_text()));
    return {};
}

}  // namespace

// Writes a compacted copy of the whole database, a snapshot of what was committed when it began,
// under a hidden name, flushes it to disk and only then names it as the target: an interrupted
// backup leaves no file that looks like a backup. A target that exists and is not empty is refused.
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
    if (holds_something(*target)) return exists_error();
    // Hidden beside the target, and skipped by the list; after publishing, removing it removes only
    // a second name of the file, if any.
    auto partial = TemporaryDatabase::create((target->parent_path() / kPartialMark).string());
    if (!partial) return partial.error();
    if (auto r = vacuum_into(env.db(), partial->path()); !r) return r.error();
    if (auto r = files::sync_to_disk(partial->path()); !r) return r.error();
    if (auto r = publish(partial->path(), *target); !r) return r.error();
    if (auto r = files::sync_to_disk(*target); !r) return r.error();
    return json::Reply(text::lossy_utf8(target->string()));
}

}  // namespace tovalin::commands
