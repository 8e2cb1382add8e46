#pragma once
// Hands each bridge call to its command: inline commands at once on the calling (main) thread,
// every other command as a task on the runtime. Every call that is taken gets exactly one reply.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/command.hpp"
#include "lib/task_runtime.hpp"

namespace tovalin {

// Replies of this size or more are large: a caller that takes them in pieces gets those that
// their commands write themselves unwritten, and the memory they used is handed back once they are
// out.
inline constexpr std::size_t kLargeReply = std::size_t{8} << 20;

struct Reply {
    bool ok;
    std::string text;  // ok: the value as JSON text; otherwise the failure text
    // Set, with `text` empty, on a large reply that its command writes itself when the caller
    // takes such replies in pieces: it writes the value's text.
    std::shared_ptr<ReplyWriter> writer = {};
};

struct Call {
    std::string name;
    json::Value args;                  // the argument object
    std::shared_ptr<WebView> webview;  // the web view that sent the call, if any
    std::function<void(Reply)> reply;  // called exactly once, from any thread
};

// Every command of the program, in table order.
std::vector<CommandEntry> command_table();

class Dispatcher {
public:
    Dispatcher(Env env, TaskRuntime& runtime, std::vector<CommandEntry> table = command_table());

    // False when no command has the call's name; the shell then answers not_found_text. True when
    // the call now belongs to a command, which replies.
    bool dispatch_command(Call call);

    // Reply values written in pure ASCII (json::write_ascii) instead of UTF-8, for the page.
    void write_ascii_replies() { ascii_replies_ = true; }

    // Large replies that their commands write themselves are handed over unwritten (Reply::writer),
    // for the caller to take piece by piece.
    void hand_large_replies_in_pieces() { large_in_pieces_ = true; }

    // Starts a task on the runtime that runs the commands.
    void spawn(std::function<void()> task) { runtime_.spawn(std::move(task)); }

    static std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

    const Env& env() const { return env_; }

private:
    Env env_;
    TaskRuntime& runtime_;
    std::vector<CommandEntry> table_;
    std::unordered_map<std::string_view, const CommandEntry*> by_name_;
    bool ascii_replies_ = false;
    bool large_in_pieces_ = false;
};

// Runs one command entry on the current thread and builds its reply; an exception in the command
// becomes its failure text. The reply value is gone when it returns; after a large reply (written
// or handed over) the freed memory goes back to the system. With `large_in_pieces`, a large reply
// that its command writes itself is handed over unwritten.
Reply run_command(const CommandEntry& entry, const Env& env, const json::Value& args, WebView* webview,
                  bool ascii = false, bool large_in_pieces = false);

}  // namespace tovalin
