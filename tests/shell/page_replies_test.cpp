#include "shell/page_replies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/task_runtime.hpp"
#include "shell/text_writer.hpp"

namespace tovalin::shell {
namespace {

using namespace std::chrono_literals;
using testing::TextWriter;

// What the page's calls were answered with, and where; shared by the calls and the test.
struct CallLog {
    struct Entry {
        std::vector<std::string> answers;  // each answer as a text: "!failure", "text:", "name:", a piece
        std::optional<KeptReplies::Name> name;
        std::thread::id answered_on;
        std::optional<std::thread::id> released_on;
    };
    std::mutex mutex;
    std::map<std::string, Entry> calls;

    Entry get(const std::string& label) {
        std::lock_guard lock(mutex);
        return calls[label];
    }
    bool answered(const std::string& label) { return !get(label).answers.empty(); }
};

// A call of the page that notes what it is answered with, and where it is released.
class LoggedCall final : public PageCall {
public:
    LoggedCall(std::shared_ptr<CallLog> log, std::string label) : log_(std::move(log)), label_(std::move(label)) {}
    ~LoggedCall() override {
        std::lock_guard lock(log_->mutex);
        log_->calls[label_].released_on = std::this_thread::get_id();
    }
    void fail(const std::string& text) override { note("!" + text); }
    void give_text(std::string_view json) override { note("text:" + std::string(json)); }
    void give_name(const KeptReplies::Name& name) override {
        {
            std::lock_guard lock(log_->mutex);
            log_->calls[label_].name = name;
        }
        note("name:");
    }
    void give_piece(const KeptReplies::Piece* piece) override {
        std::string text = piece ? "" : "null";
        if (piece)
            for (const auto& run : piece->runs) text += run.bytes;
        note(piece && piece->last ? text + "|" : text);
    }

private:
    void note(std::string answer) {
        std::lock_guard lock(log_->mutex);
        auto& entry = log_->calls[label_];
        entry.answers.push_back(std::move(answer));
        entry.answered_on = std::this_thread::get_id();
    }
    std::shared_ptr<CallLog> log_;
    std::string label_;
};

// A writer that holds its first write until it is let go, so that a test can act meanwhile.
class HeldWriter final : public ReplyWriter {
public:
    explicit HeldWriter(std::string text) : text_(std::move(text)) {}
    std::uint64_t expected_size() const override { return text_.expected_size(); }
    Result<bool> write(std::string& piece, std::size_t bytes) override {
        {
            std::unique_lock lock(mutex_);
            writing_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return let_go_; });
        }
        return text_.write(piece, bytes);
    }
    void wait_writing() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return writing_; });
    }
    void let_go() {
        std::lock_guard lock(mutex_);
        let_go_ = true;
        changed_.notify_all();
    }
    int writes() const { return text_.writes(); }

private:
    TextWriter text_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool writing_ = false;
    bool let_go_ = false;
};

const KeptReplies::Limits kLimits{4, std::size_t{16} << 20, 60s, 256, 64, 6};

// A window's loop of its own on the test's thread, which owns its context.
class PageRepliesTest : public ::testing::Test {
protected:
    PageRepliesTest() : context_(g_main_context_new()) { g_main_context_acquire(context_); }

    ~PageRepliesTest() override {
        replies.reset();
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_release(context_);
        g_main_context_unref(context_);
    }

    // Runs the loop until `done` holds; false after 60 s.
    bool run_until(const std::function<bool()>& done) {
        GSource* tick = g_timeout_source_new(10);  // wakes the loop, so that `done` is asked again
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, context_);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool held = done();
        while (!held && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(context_, TRUE);
            held = done();
        }
        g_source_destroy(tick);
        g_source_unref(tick);
        return held;
    }

    std::unique_ptr<PageCall> call(const std::string& label) { return std::make_unique<LoggedCall>(log, label); }

    static json::Value piece_args(const std::string& id, std::size_t index) {
        return json::Value{{"id", id}, {"index", index}};
    }

    GMainContext* context_;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::unique_ptr<PageReplies> replies = std::make_unique<PageReplies>(context_, kLimits);
};

// A reply is answered on the window's thread: at once when it comes from there, once the loop runs
// when it comes from a command thread; a large one is kept and named.
TEST_F(PageRepliesTest, AnswersOnTheWindowsThread) {
    replies->answer_later(call("now"))(Reply{true, "[1]"});
    EXPECT_EQ(log->get("now").answers, (std::vector<std::string>{"text:[1]"}));

    struct Case {
        const char* label;
        Reply reply;
        std::string answer;
    };
    std::vector<Case> cases;
    cases.push_back({"failure", Reply{false, "Stock insuffisant."}, "!Stock insuffisant."});
    cases.push_back({"small", Reply{true, "null"}, "text:null"});
    cases.push_back({"large", Reply{true, std::string(kLargeReply, '1')}, "name:"});
    cases.push_back({"written", Reply{true, {}, std::make_shared<TextWriter>("[\"written\"]")}, "name:"});
    std::vector<std::function<void(Reply)>> callbacks;
    for (const auto& c : cases) callbacks.push_back(replies->answer_later(call(c.label)));
    std::thread([&] {
        for (std::size_t i = 0; i < cases.size(); ++i) callbacks[i](std::move(cases[i].reply));
    }).join();
    for (const auto& c : cases) EXPECT_FALSE(log->answered(c.label)) << c.label << ": answered off the loop";
    ASSERT_TRUE(run_until([&] { return log->answered("written"); }));
    for (const auto& c : cases) {
        const auto entry = log->get(c.label);
        EXPECT_EQ(entry.answers, (std::vector<std::string>{c.answer})) << c.label;
        EXPECT_EQ(entry.answered_on, std::this_thread::get_id()) << c.label;
    }
    EXPECT_EQ(replies->kept().count(), 2u);
    // The written text is written once a command thread runs its task, and read in pieces.
    TaskRuntime runtime(2);
    replies->set_spawn([&](std::function<void()> task) { runtime.spawn(std::move(task)); });
    replies->ask(call("piece"), piece_args(log->get("written").name->id, 0));
    ASSERT_TRUE(run_until([&] { return log->answered("piece"); }));
    EXPECT_EQ(log->get("piece").answers, (std::vector<std::string>{R"(["written"]|)"}));
    replies->ask(call("bad ask"), json::Value{{"id", 1}});
    EXPECT_EQ(log->get("bad ask").answers, (std::vector<std::string>{"!" + std::string(kMalformedMessageText)}));
}

// When nobody runs the window's loop (it has ended), a reply from a command thread is not answered
// on that thread: it waits for the loop, which never comes.
TEST_F(PageRepliesTest, NothingRunsOnACommandThreadOnceTheLoopHasEnded) {
    auto answer = replies->answer_later(call("late"));
    g_main_context_release(context_);  // the loop has ended
    std::thread([&] { answer(Reply{true, "[1]"}); }).join();
    EXPECT_FALSE(log->answered("late"));
    g_main_context_acquire(context_);
}

// Once the owner is gone nothing more runs: a task that has not begun writes nothing, one that is
// writing stops after its piece, what they hand on is let go unrun, and every call is released on
// the window's thread unanswered.
TEST_F(PageRepliesTest, NothingRunsOnceTheOwnerIsGone) {
    std::vector<std::function<void()>> tasks;
    replies->set_spawn([&](std::function<void()> task) { tasks.push_back(std::move(task)); });
    const std::string text = "[\"" + std::string(2000, 'x') + "\"]";
    auto unbegun = std::make_shared<TextWriter>(text);
    auto writing = std::make_shared<HeldWriter>(text);
    replies->answer(call("unbegun"), Reply{true, {}, unbegun});
    replies->answer(call("writing"), Reply{true, {}, writing});
    ASSERT_EQ(tasks.size(), 2u);
    replies->ask(call("unbegun piece"), piece_args(log->get("unbegun").name->id, 0));
    auto late = replies->answer_later(call("late"));
    std::thread writer_thread(tasks[1]);
    writing->wait_writing();

    replies.reset();
    EXPECT_EQ(log->get("unbegun piece").released_on, std::this_thread::get_id());
    std::thread(tasks[0]).join();
    EXPECT_EQ(unbegun->writes(), 0);
    writing->let_go();
    writer_thread.join();
    EXPECT_EQ(writing->writes(), 1);
    std::thread([&] { late(Reply{true, "[1]"}); }).join();
    EXPECT_FALSE(log->get("late").released_on) << "released on the command thread";
    while (g_main_context_iteration(context_, FALSE)) {
    }
    for (const char* label : {"unbegun", "writing", "unbegun piece", "late"}) {
        const auto entry = log->get(label);
        EXPECT_EQ(entry.released_on, std::this_thread::get_id()) << label;
    }
    EXPECT_TRUE(log->get("late").answers.empty());
    EXPECT_TRUE(log->get("unbegun piece").answers.empty());
}

// A JSON text of `items` records, each a name with escapes and a string of random length (0 to
// 3,000 characters), so that pieces end anywhere in them.
std::string random_list(std::mt19937& random, int items) {
    std::string text = "[";
    for (int i = 0; i < items; ++i) {
        if (i > 0) text += ",";
        text += R"({"n":"Cl\u00e9 \"n\u00b0 )" + std::to_string(i) + R"(\"","p":")";
        text += std::string(random() % 3000, static_cast<char>('A' + random() % 26));
        text += R"("})";
    }
    return text + "]";
}

// One page reading a list in pieces, three asks at a time as the bridge's script does: to the end,
// or stopping after some pieces, or asking one piece twice at once and another far beyond the last.
struct Page {
    enum class Kind { reads, stops, asks_badly };
    std::string label;
    Kind kind = Kind::reads;
    std::string text;
    std::size_t stop_after = 0;
    std::optional<std::string> id;
    std::size_t next = 0;      // the next piece to ask for
    std::size_t asked = 0;     // asks sent
    std::size_t answered = 0;  // answers read
    std::optional<std::size_t> last;
    std::map<std::size_t, std::string> pieces;
    std::map<std::size_t, std::string> odd_answers;  // by ask, of a page that asks badly
    std::set<std::size_t> refused;                   // pieces told no longer kept
    std::set<std::string> read;  // the labels of the calls whose answers were read

    // A piece up to the last refused: the reply was dropped before the page had it. Asks past the
    // last piece may be refused once each piece has been given, and are let be, as the bridge's
    // script does.
    bool failed() const { return !refused.empty() && (!last || *refused.begin() <= *last); }

    // Whether the page has all it waits for; a page that asks badly waits on its far ask for ever.
    bool settled() const {
        if (!id) return false;
        if (kind == Kind::asks_badly) return odd_answers.count(0) && odd_answers.count(1);
        if (asked != answered) return false;
        return !refused.empty() || last || (kind == Kind::stops && pieces.size() >= stop_after);
    }
};

// Pages asking, stopping and dropping: pages come in waves, each reading its list through the kept
// replies, whose bounds drop the oldest replies as new ones come. Every ask is answered once, on
// the window's thread, never with an empty piece; every page that reads to the end has its text
// whole; the owner then goes with replies kept, asks waiting and maybe tasks writing, and every
// call is released on the window's thread.
TEST_F(PageRepliesTest, PagesAskingStoppingAndDropping) {
    const char* rounds_text = std::getenv("TOVALIN_STRESS_ROUNDS");
    const int rounds = rounds_text ? std::atoi(rounds_text) : 10;
    const std::string not_kept = "!" + std::string(kReplyNotKeptText);
    std::mt19937 random(20261218);
    for (int round = 0; round < rounds; ++round) {
        log = std::make_shared<CallLog>();
        std::size_t whole = 0;
        {
            TaskRuntime runtime(4);
            replies = std::make_unique<PageReplies>(context_, kLimits);
            replies->set_spawn([&](std::function<void()> task) { runtime.spawn(std::move(task)); });
            const auto ask = [&](Page& page, std::size_t index) {
                replies->ask(call(page.label + " #" + std::to_string(page.asked++) + " " + std::to_string(index)),
                             piece_args(*page.id, index));
            };
            // What a page does once the loop has run: it reads its answers, then asks further.
            const auto step = [&](Page& page) {
                if (!page.id) {
                    const auto entry = log->get(page.label);
                    if (entry.answers.empty()) return;
                    page.id = entry.name->id;
                    if (page.kind == Page::Kind::asks_badly) {
                        ask(page, 1);
                        ask(page, 1);
                        ask(page, std::size_t{1} << 40);
                        return;
                    }
                }
                std::vector<std::pair<std::string, std::string>> answers;
                {
                    std::lock_guard lock(log->mutex);
                    for (const auto& [label, entry] : log->calls)
                        if (label.starts_with(page.label + " #") && !entry.answers.empty() && !page.read.count(label)) {
                            EXPECT_EQ(entry.answers.size(), 1u) << label;
                            EXPECT_EQ(entry.answered_on, std::this_thread::get_id()) << label;
                            answers.emplace_back(label, entry.answers.front());
                        }
                }
                for (const auto& [label, got] : answers) {
                    page.read.insert(label);
                    ++page.answered;
                    EXPECT_NE(got, "") << label << ": an empty piece";
                    const auto ask_number = std::stoul(label.substr(label.rfind('#') + 1));
                    const auto index = std::stoul(label.substr(label.rfind(' ') + 1));
                    if (page.kind == Page::Kind::asks_badly) {
                        page.odd_answers[ask_number] = got;
                        continue;
                    }
                    if (got.starts_with("!")) {
                        EXPECT_EQ(got, not_kept) << label;
                        page.refused.insert(index);
                    } else if (got != "null") {
                        const bool last = got.ends_with("|");
                        page.pieces[index] = last ? got.substr(0, got.size() - 1) : got;
                        if (last) page.last = index;
                    }
                }
                const bool stopped = page.kind == Page::Kind::stops && page.pieces.size() >= page.stop_after;
                if (page.kind == Page::Kind::asks_badly) return;
                while (page.refused.empty() && !stopped && (!page.last || page.next <= *page.last) &&
                       page.asked - page.answered < 3)
                    ask(page, page.next++);
            };
            for (int wave = 0; wave < 3; ++wave) {
                std::vector<Page> pages;
                for (const auto kind : {Page::Kind::reads, Page::Kind::stops, Page::Kind::asks_badly}) {
                    Page page;
                    page.label = "round " + std::to_string(round) + " page " + std::to_string(wave * 3 + pages.size());
                    page.kind = kind;
                    page.text = random_list(random, 1 + static_cast<int>(random() % 40));
                    page.stop_after = random() % 6;
                    pages.push_back(std::move(page));
                }
                // Each list comes from a command thread, as the dispatcher's replies do.
                for (auto& page : pages) {
                    auto answer = replies->answer_later(call(page.label));
                    runtime.spawn([answer, writer = std::make_shared<TextWriter>(page.text)] {
                        answer(Reply{true, {}, writer});
                    });
                }
                ASSERT_TRUE(run_until([&] {
                    bool all = true;
                    for (auto& page : pages) {
                        step(page);
                        all = all && page.settled();
                    }
                    return all;
                })) << "round " << round << ", wave " << wave;
                for (const auto& page : pages) {
                    if (page.kind == Page::Kind::asks_badly) {
                        // Of the two asks for piece 1, one is given it and the other refused; or
                        // both are refused, the reply dropped; or both get null, past the last
                        // piece. The far ask waits, or is refused, or gets null with them.
                        const std::vector<std::string> twice{page.odd_answers.at(0), page.odd_answers.at(1)};
                        const auto refusals = std::count(twice.begin(), twice.end(), not_kept);
                        const auto nulls = std::count(twice.begin(), twice.end(), "null");
                        const std::string& other = twice[0] == not_kept ? twice[1] : twice[0];
                        const bool given_once =
                            refusals == 1 && other != "null" && !other.empty() && !other.starts_with("!");
                        const bool both_refused = refusals == 2;
                        const bool both_past = nulls == 2;
                        EXPECT_TRUE(given_once || both_refused || both_past)
                            << page.label << ": " << ::testing::PrintToString(twice);
                        if (page.odd_answers.count(2)) {
                            EXPECT_TRUE(page.odd_answers.at(2) == not_kept || page.odd_answers.at(2) == "null")
                                << page.label;
                        }
                    } else if (page.kind == Page::Kind::reads && !page.failed()) {
                        std::string text;
                        for (std::size_t i = 0; i <= *page.last; ++i) text += page.pieces.at(i);
                        EXPECT_EQ(text, page.text) << page.label;
                        ++whole;
                    }
                }
                EXPECT_LE(replies->kept().count(), kLimits.count);
            }
            // The owner goes with replies kept, asks waiting and maybe tasks writing.
            replies.reset();
        }
        while (g_main_context_iteration(context_, FALSE)) {
        }
        EXPECT_GT(whole, 0u) << "round " << round << ": no page read its list to the end";
        std::lock_guard lock(log->mutex);
        for (const auto& [label, entry] : log->calls) {
            EXPECT_LE(entry.answers.size(), 1u) << label;
            EXPECT_EQ(entry.released_on, std::this_thread::get_id()) << label;
        }
    }
}

}  // namespace
}  // namespace tovalin::shell
