/*
 * Cuts the migration scripts at semicolons and executes the pieces one after another, on the pool
 * or on one given connection, stopping at the first failure that is not tolerated. No record of
 * progress is read or written here: each run starts again from the first script, so the scripts
 * themselves must bear repetition. init_database settles the file system and the file's access
 * rights before the pool opens the file, and hands the pool out only when the migrations are
 * through.
 */
#include "db/migrate.hpp"

#include "db/schema.hpp"
#include "support/files.hpp"
#include "support/staging.hpp"
#include "support/text.hpp"

namespace tovalin::db {

std::string strip_comment_lines(std::string_view piece) {
    std::string_view rest = text::trim(piece);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        std::string_view trimmed = text::trim(line);
        if (!trimmed.empty() && !trimmed.starts_with("--")) break;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::string(text::trim(rest));
}

namespace {

// Runs every statement of the scripts in order through `execute`, each committed by itself.
template <typename Execute>
Result<void> run_scripts(std::span<const Migration> migrations, Execute execute) {
    for (const Migration& migration : migrations) {
        std::string_view script = migration.script;
        for (;;) {
            // The cut knows nothing of quotes or comments: from a comment line "-- a; b" the text
            // " b" would be executed as a statement.
            const std::size_t semicolon = script.find(';');
            const std::string statement = strip_comment_lines(script.substr(0, semicolon));
            if (!statement.empty()) {
                if (auto r = execute(statement); !r) {
                    // A tolerated failure skips just this one statement; the rest of the script
                    // still runs.
                    if (!migration.tolerant ||
                        text::ascii_lower(r.error_text()).find("duplicate column") == std::string::npos)
                        return r;
                }
            }
            // The text after the last semicolon is tried too, so a final statement needs none; a
            // mere line end strips to nothing.
            if (semicolon == std::string_view::npos) break;
            script.remove_prefix(semicolon + 1);
        }
    }
    return {};
}

}  // namespace

Result<void> run_migrations(Pool& pool) {
    return run_scripts(kMigrations, [&pool](const std::string& statement) -> Result<void> {
        auto lease = pool.acquire_write();
        if (!lease) return lease.error();
        return (*lease)->execute(statement);
    });
}

Result<void> run_migrations(Connection& connection, std::span<const Migration> migrations) {
    return run_scripts(migrations, [&connection](const std::string& statement) { return connection.execute(statement); });
}

Result<std::shared_ptr<Pool>> init_database(const AppHandle& app, Pool::Options options) {
    auto folder = app.resolve_data_dir();
    if (!folder) return folder.error();
    // A file system that would damage the database is refused before anything is written there.
    if (auto r = staging::check_file_system(*folder); !r) return r.error();
    const auto file = std::filesystem::absolute(*folder / kDatabaseFileName);
    // The file holds the password hash and session digests: no one but its owner may read it.
    if (auto r = files::keep_database_private(file); !r) return r.error();
    auto pool = Pool::open(file, options);
    if (!pool) return pool.error();
    if (auto r = run_migrations(**pool); !r) return r.error();
    return pool;
}

}  // namespace tovalin::db
