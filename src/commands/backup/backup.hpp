#pragma once
// Copies of the whole database: writing one, listing the backups folder, restoring one into the
// live database.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "db/schema.hpp"
#include "lib/command.hpp"

namespace tovalin::commands {

struct BackupCreatePayload {
    std::string token;
    std::optional<std::string> output_path;  // absent, null or blank: the backups folder
};

struct BackupRestorePayload {
    std::string token;
    std::string path;
};

// "backups" in the platform's data folder, created with its parents. Unlike the data folder there
// is no fallback: an unresolved platform folder is an error.
Result<std::filesystem::path> backups_dir(const AppHandle& app);

CommandResult backup_create(const Env& env, const BackupCreatePayload& payload);
CommandResult backup_list(const Env& env);
CommandResult backup_restore(const Env& env, const BackupRestorePayload& payload);

// The restore proper, after the session and path checks: the backup at `source` is copied into the
// staging room of the live database's folder, checked, brought up to date with `migrations` (the
// shipped ones; tests pass others) and only then copied over the live database of `pool`.
// Refusals give the validity text.
Result<void> restore_from(db::Pool& pool, const std::filesystem::path& source,
                          std::span<const db::Migration> migrations);

}  // namespace tovalin::commands

template <>
struct tovalin::json::Shape<tovalin::commands::BackupCreatePayload> {
    static constexpr std::string_view name = "BackupCreatePayload";
    static constexpr auto fields =
        std::make_tuple(json::field("token", &commands::BackupCreatePayload::token),
                        json::field("output_path", &commands::BackupCreatePayload::output_path));
};

template <>
struct tovalin::json::Shape<tovalin::commands::BackupRestorePayload> {
    static constexpr std::string_view name = "BackupRestorePayload";
    static constexpr auto fields = std::make_tuple(json::field("token", &commands::BackupRestorePayload::token),
                                                   json::field("path", &commands::BackupRestorePayload::path));
};
