#include "lib/dispatcher.hpp"

#include <exception>

#include "support/json_ascii.hpp"
#include "support/allocator.hpp"
#include "support/text.hpp"

namespace tovalin {

namespace {
// Every command name is 5 to 25 bytes long: shorter or longer names cannot match.
constexpr std::size_t kShortestName = 5;
constexpr std::size_t kLongestName = 25;

// A failure text may quote what the system or a database gave (a file name, a stored value): it
// goes to the page as UTF-8, like every reply value (json::write).
Reply failure(std::string_view text) { return {false, text::lossy_utf8(text)}; }

}  // namespace

Dispatcher::Dispatcher(Env env, TaskRuntime& runtime, std::vector<CommandEntry> table)
    : env_(std::move(env)), runtime_(runtime), table_(std::move(table)) {
    for (const auto& entry : table_) by_name_.emplace(entry.name, &entry);
}

namespace {

Reply run_and_write(const CommandEntry& entry, const Env& env, const json::Value& args, WebView* webview,
                    bool ascii, bool large_in_pieces) {
    const json::Arguments arguments(args, entry.name);
    if (entry.write) {
        WrittenResult writer = entry.write(env, arguments, ascii ? json::Form::ascii : json::Form::utf8);
        if (!writer) return failure(writer.error_text());
        if (large_in_pieces && (*writer)->expected_size() >= kLargeReply)
            return {true, {}, std::shared_ptr<ReplyWriter>(std::move(*writer))};
        auto text = whole_text(**writer);
        if (!text) return failure(text.error_text());
        return {true, std::move(*text)};
    }
    CommandResult result = entry.run(env, arguments, webview);
    if (!result) return failure(result.error_text());
    return {true, ascii ? json::write_ascii(std::move(*result)) : json::write(*result)};
}

}  // namespace

Reply run_command(const CommandEntry& entry, const Env& env, const json::Value& args, WebView* webview,
                  bool ascii, bool large_in_pieces) {
    try {
        Reply reply = run_and_write(entry, env, args, webview, ascii, large_in_pieces);
        // A reply handed over in pieces is large too: what its command read (the rows of a list)
        // lies freed in this thread's arena.
        if (reply.writer || reply.text.size() >= kLargeReply) allocator::release_free_memory();
        return reply;
    } catch (const std::exception& e) {
        return failure(e.what());
    } catch (...) {
        return failure("unexpected failure in command " + std::string(entry.name));
    }
}

bool Dispatcher::dispatch_command(Call call) {
    if (call.name.size() < kShortestName || call.name.size() > kLongestName) return false;
    const auto found = by_name_.find(call.name);
    if (found == by_name_.end()) return false;
    const CommandEntry* entry = found->second;
    if (entry->runs == Runs::inline_on_main_thread) {
        call.reply(run_command(*entry, env_, call.args, call.webview.get(), ascii_replies_, large_in_pieces_));
        return true;
    }
    // The task owns copies of what it uses, so it never depends on the dispatcher outliving it.
    runtime_.spawn([entry = *entry, env = env_, call = std::move(call), ascii = ascii_replies_,
                    pieces = large_in_pieces_]() mutable {
        call.reply(run_command(entry, env, call.args, call.webview.get(), ascii, pieces));
    });
    return true;
}

}  // namespace tovalin
