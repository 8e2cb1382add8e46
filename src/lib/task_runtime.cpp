/*
 * Feeds tasks to a fixed set of threads through one queue, which the mutex guards together with
 * the stop flag.
 */
#include "lib/task_runtime.hpp"

namespace tovalin {

TaskRuntime::TaskRuntime(unsigned workers) {
    // hardware_concurrency may give 0; without a worker, block_on would wait forever.
    if (workers == 0) workers = 1;
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskRuntime::~TaskRuntime() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskRuntime::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Empty here only when stopping, so tasks queued before the stop still run.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run unlocked, so a task may itself call spawn.
        task();
    }
}

}  // namespace tovalin
