#pragma once
// What a command receives and how the command table describes it.
//
// A command is a plain function from its injected environment and its arguments to a reply value
// or one error text; the table entry reads the arguments by key and calls it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "lib/app_handle.hpp"
#include "lib/reply_writer.hpp"
#include "support/json_args.hpp"
#include "support/result.hpp"

namespace tovalin {

// What the shell injects into commands: the one database pool and the application handle.
struct Env {
    std::shared_ptr<db::Pool> pool;
    AppHandle app;

    db::Pool& db() const { return *pool; }
};

// The web view that sent a call. Only webview_navigate uses it.
class WebView {
public:
    virtual ~WebView() = default;
    // Evaluates a script in the page; the error is the web view's text.
    virtual Result<void> evaluate_script(const std::string& script) = 0;
};

using CommandResult = Result<json::Reply>;

enum class Runs {
    inline_on_main_thread,  // runs inside dispatch_command, before it returns
    task,                   // started as a detached task on the task runtime
};

// What writes the reply text of a command that writes its own, in the form it was asked for.
using WrittenResult = Result<std::unique_ptr<ReplyWriter>>;

struct CommandEntry {
    std::string_view name;
    Runs runs;
    std::function<CommandResult(const Env&, const json::Arguments&, WebView*)> run;
    // Set instead of `run` by a command that writes its reply's text itself: the product lists,
    // whose pictures go from their files straight into the text, never held as values first. The
    // text is written once the command has returned, maybe piece by piece on other threads.
    std::function<WrittenResult(const Env&, const json::Arguments&, json::Form)> write = {};
};

// A command whose only argument is its payload record, read from the key "payload".
template <typename Record>
CommandEntry payload_command(std::string_view name, Runs runs, CommandResult (*command)(const Env&, const Record&)) {
    return {name, runs, [command](const Env& env, const json::Arguments& args, WebView*) -> CommandResult {
                auto payload = args.required<Record>("payload");
                if (!payload) return payload.error();
                return command(env, *payload);
            }};
}

// A command that takes no argument and ignores the argument object.
inline CommandEntry no_argument_command(std::string_view name, Runs runs, CommandResult (*command)(const Env&)) {
    return {name, runs, [command](const Env& env, const json::Arguments&, WebView*) { return command(env); }};
}

// A command whose only argument is the optional top-level text `token`.
inline CommandEntry token_command(std::string_view name, CommandResult (*command)(const Env&,
                                                                                   const std::optional<std::string>&)) {
    return {name, Runs::task, [command](const Env& env, const json::Arguments& args, WebView*) -> CommandResult {
                auto token = args.optional<std::string>("token");
                if (!token) return token.error();
                return command(env, *token);
            }};
}

}  // namespace tovalin
