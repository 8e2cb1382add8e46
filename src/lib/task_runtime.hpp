#pragma once
// The process-wide pool of worker threads on which task commands run concurrently.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace tovalin {

class TaskRuntime {
public:
    // One worker per logical processor by default.
    explicit TaskRuntime(unsigned workers = std::thread::hardware_concurrency());
    // Lets queued tasks finish, then joins the workers. The application never destroys its
    // runtime: tasks still running at exit are abandoned.
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Starts a detached task; nothing waits for it.
    void spawn(std::function<void()> task);

    // Runs `work` on a worker and waits for its result.
    template <typename F>
    auto block_on(F work) -> std::invoke_result_t<F> {
        std::packaged_task<std::invoke_result_t<F>()> packaged(std::move(work));
        auto future = packaged.get_future();
        spawn([&packaged] { packaged(); });
        return future.get();
    }

    unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tovalin
