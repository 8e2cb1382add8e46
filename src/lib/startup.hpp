#pragma once
// The start-up hook and the way start-up stops on failure.

#include <memory>
#include <string>

#include "db/pool.hpp"
#include "lib/app_handle.hpp"
#include "lib/task_runtime.hpp"

namespace tovalin {

inline constexpr int kStartupFailureExitCode = 101;

// Ignores SIGXFSZ for the whole process. Under a file-size limit a write past it then fails with
// EFBIG, and the command that wrote answers its error text, instead of the process being killed.
void ignore_file_size_signal();

// Writes one message to the standard error stream and ends the process with exit code 101.
[[noreturn]] void stop_start_up(const std::string& message);

// Empties the staging room of the data folder of what killed backups, restores and file writes
// left there, but never a file that a live process still holds, and touches nothing outside it.
// Files that cannot be removed stay; start-up goes on.
void remove_leftovers(const AppHandle& app);

// Clears the leftovers, then opens and migrates the database on the task runtime while the
// calling (main) thread waits, and gives the pool. A failure stops the process: "Impossible
// d'initialiser la base de données: " and the error, exit code 101.
std::shared_ptr<db::Pool> setup_hook(const AppHandle& app, TaskRuntime& runtime);

}  // namespace tovalin
