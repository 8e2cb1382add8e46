// Times one command in process, as the application runs it on a worker: the real start-up, the
// command table and the reply writer, without the bridge.
//
//   ledger-bench --data-dir DIR --runs N COMMAND [ARGS_JSON]
//
// Runs the command once to warm the connection and its statement cache, then N times, and prints
// the median wall time of one call in milliseconds and the size of the reply. A command that is not in the table prints
// "not-found" (exit 3); a failing call prints its text on stderr (exit 1).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/startup.hpp"

int main(int argc, char** argv) {
    using namespace tovalin;
    if (argc < 6 || argc > 7 || std::strcmp(argv[1], "--data-dir") != 0 || std::strcmp(argv[3], "--runs") != 0) {
        std::fprintf(stderr, "usage: ledger-bench --data-dir DIR --runs N COMMAND [ARGS_JSON]\n");
        return 2;
    }
    const int runs = std::atoi(argv[4]);
    const std::string name = argv[5];
    const json::Value args = json::Value::parse(argc == 7 ? argv[6] : "{}", nullptr, false);
    if (runs < 1 || args.is_discarded() || !args.is_object()) {
        std::fprintf(stderr, "RUNS must be positive and ARGS_JSON a JSON object\n");
        return 2;
    }

    AppHandle app(std::filesystem::absolute(argv[2]));
    TaskRuntime runtime(2);
    const Env env{setup_hook(app, runtime), app};
    const auto table = command_table();
    const CommandEntry* entry = nullptr;
    for (const auto& e : table)
        if (e.name == name) entry = &e;
    if (!entry) {
        std::puts("not-found");
        return 3;
    }

    std::size_t reply_bytes = 0;
    auto call = [&]() -> bool {
        const Reply reply = run_command(*entry, env, args, nullptr);
        reply_bytes = reply.text.size();
        if (!reply.ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), reply.text.c_str());
        return reply.ok;
    };
    if (!call()) return 1;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!call()) return 1;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    std::printf("%.3f %zu\n", times[runs / 2], reply_bytes);
    return 0;
}
