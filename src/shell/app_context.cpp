/*
 * Shares a job on the caller's stack with one thread: the thread fills it in, and only after the
 * join does the caller read it and move the context out.
 */
#include "shell/app_context.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "lib/startup.hpp"

namespace tovalin::shell {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
    std::unique_ptr<AppContext> context;
    bool failed = false;
};

void* build_context(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        // An exception leaving a thread function would end the process through std::terminate, so
        // the failure travels back as a flag.
        job->context = std::make_unique<AppContext>();
    } catch (const std::exception&) {
        job->failed = true;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<AppContext> build_context_on_thread() {
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, kContextStackBytes);
    pthread_t thread{};
    // pthread calls return their error number instead of setting errno; a refused stack size keeps
    // its number and starts no thread.
    if (error == 0) error = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        stop_start_up("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)) + " (os error " +
                      std::to_string(error) + ")");
    pthread_join(thread, nullptr);
    if (job.failed || !job.context) stop_start_up("the generated application context failed during its creation");
    return std::move(job.context);
}

}  // namespace tovalin::shell
