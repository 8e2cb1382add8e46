#include "lib/startup.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "commands/backup/backup.hpp"
#include "commands/products/pictures.hpp"
#include "commands/reports/report_files.hpp"
#include "commands/settings/settings.hpp"
#include "db/migrate.hpp"
#include "support/files.hpp"

namespace tovalin {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void stop_start_up(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Quick exit: worker threads may still run, and nothing of ours needs flushing.
    std::_Exit(kStartupFailureExitCode);
}

void remove_leftovers(const AppHandle& app) {
    if (auto folder = app.resolve_data_dir()) {
        files::remove_leftovers(*folder, [](std::string_view name) {
            return commands::is_restore_staging(name, db::kDatabaseFileName);
        });
        files::remove_stale_staged_files(*folder, commands::kLogoFileName);
    }
    if (auto images = commands::images_folder(app)) files::remove_stale_staged_files(*images, commands::kPicturePrefix);
    auto platform = app.app_data_dir();
    if (!platform) return;
    files::remove_leftovers(*platform / "backups", [](std::string_view name) {
        return commands::is_partial_backup(name) && name.size() == commands::kPartialMark.size() + 6;
    });
    files::remove_leftovers(*platform / "exports", commands::reports::is_report_temporary);
}

std::shared_ptr<db::Pool> setup_hook(const AppHandle& app, TaskRuntime& runtime) {
    auto pool = runtime.block_on([&app] {
        remove_leftovers(app);
        return db::init_database(app);
    });
    if (!pool) stop_start_up("Impossible d'initialiser la base de données: " + pool.error_text());
    return std::move(*pool);
}

}  // namespace tovalin
