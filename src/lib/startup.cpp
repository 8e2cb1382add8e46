/*
 * Carries a start-up failure back as a result, so the process is ended from the calling thread and
 * not from the worker that opened the database.
 */
#include "lib/startup.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "db/migrate.hpp"
#include "support/staging.hpp"

namespace tovalin {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void stop_start_up(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Quick exit: worker threads may still run, and nothing of ours needs flushing.
    std::_Exit(kStartupFailureExitCode);
}

void remove_leftovers(const AppHandle& app) {
    // An unresolved data folder skips the sweep without an error.
    if (auto folder = app.resolve_data_dir()) staging::sweep(*folder);
}

std::shared_ptr<db::Pool> setup_hook(const AppHandle& app, TaskRuntime& runtime) {
    // The capture by reference holds because block_on returns only after the lambda has ended.
    auto pool = runtime.block_on([&app] {
        remove_leftovers(app);
        return db::init_database(app);
    });
    if (!pool) stop_start_up("Impossible d'initialiser la base de données: " + pool.error_text());
    return std::move(*pool);
}

}  // namespace tovalin
