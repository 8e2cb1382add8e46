// Drives the back end without a window, through the real start-up and dispatcher:
//
//   tovalin-invoke --data-dir DIR COMMAND [ARGS_JSON]   one call; prints the value (exit 0) or
//                                                        the failure text (exit 1)
//   tovalin-invoke --data-dir DIR -                      one call per line on stdin,
//                                                        {"cmd": NAME, "args": {...}}, all
//                                                        dispatched at once; one line per call in
//                                                        input order: {"ok": VALUE} or {"err": TEXT}
//
//   tovalin-invoke --help                                the usage and every command's name
//
// A start-up failure prints its message on stderr and exits 101.

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/page_reply_limit.hpp"
#include "lib/startup.hpp"
#include "support/json_nesting.hpp"

namespace {

using namespace tovalin;

// Collects the replies of a batch of calls and waits until each has arrived.
class Replies {
public:
    explicit Replies(std::size_t count) : replies_(count) {}

    std::function<void(Reply)> slot(std::size_t index) {
        return [this, index](Reply reply) {
            std::lock_guard lock(mutex_);
            replies_[index] = std::move(reply);
            ++arrived_;
            all_arrived_.notify_all();
        };
    }

    const std::vector<std::optional<Reply>>& wait() {
        std::unique_lock lock(mutex_);
        all_arrived_.wait(lock, [this] { return arrived_ == replies_.size(); });
        return replies_;
    }

private:
    std::mutex mutex_;
    std::condition_variable all_arrived_;
    std::vector<std::optional<Reply>> replies_;
    std::size_t arrived_ = 0;
};

constexpr const char* kUsage =
    "usage: tovalin-invoke --data-dir DIR COMMAND [ARGS_JSON]\n"
    "       tovalin-invoke --data-dir DIR -   (one {\"cmd\":...,\"args\":{...}} per line on stdin)\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// --help: the usage and the name of every command, from the dispatcher's own table.
int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\ncommands:\n", stdout);
    for (const auto& entry : command_table())
        std::fprintf(stdout, "  %.*s\n", static_cast<int>(entry.name.size()), entry.name.data());
    return 0;
}

// Dispatches a call as the shell would; a name that no command has is answered by the dispatcher's
// not-found text.
void dispatch(Dispatcher& dispatcher, std::string name, json::Value args, std::function<void(Reply)> reply) {
    Call call{name, std::move(args), nullptr, reply};
    if (!dispatcher.dispatch_command(std::move(call))) reply({false, Dispatcher::not_found_text(name)});
}

int run_one(Dispatcher& dispatcher, const std::string& name, const std::string& args_text) {
    json::Value args =
        json::nests_deeper_than(args_text) ? json::Value() : json::Value::parse(args_text, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        std::fprintf(stderr, "ARGS_JSON must be a JSON object\n");
        return 2;
    }
    Replies replies(1);
    dispatch(dispatcher, name, std::move(args), replies.slot(0));
    const Reply& reply = *replies.wait()[0];
    std::fwrite(reply.text.data(), 1, reply.text.size(), stdout);
    std::fputc('\n', stdout);
    return reply.ok ? 0 : 1;
}

int run_batch(Dispatcher& dispatcher) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
    Replies replies(lines.size());
    std::vector<std::optional<std::string>> bad_lines(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (json::nests_deeper_than(lines[i])) {
            replies.slot(i)({false, "bad input line: nested deeper than " + std::to_string(json::kMaxNesting) + " levels"});
            continue;
        }
        json::Value call = json::Value::parse(lines[i], nullptr, false);
        if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
            replies.slot(i)({false, "bad input line: expected {\"cmd\": NAME, \"args\": {...}}"});
            continue;
        }
        json::Value args = call.contains("args") ? call["args"] : json::Value::object();
        dispatch(dispatcher, call["cmd"].get<std::string>(), std::move(args), replies.slot(i));
    }
    for (const auto& reply : replies.wait()) {
        // The reply's own JSON text is kept as it is, number form included.
        const std::string line = reply->ok ? "{\"ok\":" + reply->text + "}"
                                           : "{\"err\":" + json::write(json::Reply(reply->text)) + "}";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return help();
    if (argc < 4 || std::strcmp(argv[1], "--data-dir") != 0) return usage();
    ignore_file_size_signal();
    const std::string data_dir = argv[2];
    const std::string command = argv[3];
    if (command != "-" && argc > 5) return usage();

    // The data folder stands in for the platform's per-user folder; everything else is as in the
    // application: the same start-up hook, runtime and dispatcher, and the same largest reply.
    AppHandle app(std::filesystem::absolute(data_dir), std::chrono::system_clock::now, largest_page_reply);
    auto* runtime = new TaskRuntime();  // never destroyed, as in the application
    auto pool = setup_hook(app, *runtime);
    Dispatcher dispatcher(Env{pool, app}, *runtime);

    const int code = command == "-" ? run_batch(dispatcher) : run_one(dispatcher, command, argc == 5 ? argv[4] : "{}");
    std::fflush(stdout);
    std::_Exit(code);
}
