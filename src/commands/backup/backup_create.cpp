#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>

#include <cerrno>

#include "commands/backup/backup.hpp"
#include "commands/helpers/session.hpp"
#include "db/query.hpp"
#include "support/error_texts.hpp"
#include "support/files.hpp"
#include "support/staging.hpp"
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

Error exists_error() { return fail(error_texts::database(SQLITE_ERROR, kExistsMessage)); }

// Where the staging room lies on another file system than the target: the copy goes into a file
// that has no name in the target's folder until it is complete.
Result<void> publish_copy(const files::LockedFile& partial, const fs::path& target) {
    auto output = files::OutputFile::create(target, 0600);
    if (!output) return output.error();
    if (auto r = output->copy_from(partial.fd()); !r) return r;
    auto placed = output->commit_new();
    if (!placed) return placed.error();
    if (*placed) return {};
    if (files::holds_something(target)) return exists_error();
    return output->commit();
}

// Gives the complete copy in the staging room its final name, unless that name already holds
// something: the check and the naming are one step of the file system, so two backups of the same
// second cannot both win. An empty file at the target is replaced.
Result<void> publish(const files::LockedFile& partial, const fs::path& target) {
    const int error = files::rename_no_replace(partial.folder(), partial.name(), target);
    if (error == 0) return {};
    if (error == EXDEV) return publish_copy(partial, target);
    if (error != EEXIST) return fail(error_texts::os_errno(error));
    if (files::holds_something(target)) return exists_error();
    if (::renameat(partial.folder().fd(), partial.name().c_str(), AT_FDCWD, target.c_str()) != 0)
        return fail(error_texts::os_errno(errno));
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
// into the staging room of the data folder, flushes it to disk and only then names it as the
// target (moved there, or copied through a file without a name where the target lies on another
// file system): an interrupted backup leaves nothing in the target's folder. A target that exists
// and is not empty is refused.
CommandResult backup_create(const Env& env, const BackupCreatePayload& payload) {
    auto user = require_session(env.db(), payload.token);
    if (!user) return user.error();
    auto target = choose_target(env, payload.output_path);
    if (!target) return target.error();
    const fs::path data_folder = env.db().file().parent_path();
    auto on_database = files::lands_on_database(*target, env.db().file());
    if (!on_database) return on_database.error();
    if (*on_database) return fail(std::string(kLiveDatabaseText));
    if (auto r = staging::refuse_inside_room(data_folder, *target); !r) return r.error();
    // The engine would write into a pipe or a device as into a file: nothing but a file is filled.
    if (auto r = files::require_regular_or_absent(*target); !r) return r.error();
    if (files::holds_something(*target)) return exists_error();
    auto partial = staging::TemporaryDatabase::create(data_folder);
    if (!partial) return partial.error();
    if (auto r = vacuum_into(env.db(), partial->path()); !r) return r.error();
    if (auto r = partial->file().sync(); !r) return r.error();
    if (auto r = publish(partial->file(), *target); !r) return r.error();
    if (auto r = files::sync_to_disk(*target); !r) return r.error();
    return json::Reply(text::lossy_utf8(target->string()));
}

}  // namespace tovalin::commands
