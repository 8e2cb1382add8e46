#pragma once
// The answers to the page's calls, given on the window's thread: replies that come from the
// command threads, large ones kept for the page to read in pieces (kept_replies.hpp), and those
// pieces, written on the command threads while the page reads them.
//
// Whatever answers the page or touches the kept replies runs on the thread of the window's main
// context, inside its loop: work done on other threads is handed there. Once the owner is gone,
// nothing more runs: the tasks writing pieces stop after the piece at hand, what they hand on
// afterwards is let go unrun, and calls still waiting are let go unanswered. Once the loop has
// ended, what is handed to it never runs.

#include <glib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"
#include "shell/bridge.hpp"
#include "shell/kept_replies.hpp"
#include "support/json_args.hpp"

namespace tovalin::shell {

// Large replies do not go to the page as one script value: turning a text of hundreds of megabytes
// into one and sending it to the page's process makes four or five whole copies of it here. Nor
// are they fetched from an address of the program's own: WebKit reads such a response in pieces of
// 8 KB and the page's process takes seconds to gather them. The page asks for the reply's numbered
// pieces instead, several at a time so that this process makes the next while the page's takes in
// the last, each piece a script value of a megabyte at most (its long strings given apart, see
// reply_segments.hpp): pieces of a megabyte, twelve asked at a time, carried a list of 223 MB sooner
// than pieces of 4 MB three at a time (1.3-1.5 s against 1.7 s), or of 256 KB twenty-four. A text
// that its command writes itself is written on the command threads twice as many pieces ahead of
// the page, and never held whole; any other is kept as its text. A reply none of whose pieces is
// asked for within a minute is dropped, and so are the oldest beyond four replies or 512 MiB
// together.
inline constexpr KeptReplies::Limits kPageReplyLimits{4,
                                                      std::size_t{512} << 20,
                                                      std::chrono::seconds(60),
                                                      kReplyPieceBytes,
                                                      std::size_t{32} << 10,
                                                      2 * kPiecesAhead};

// One call of the page, waiting for its answer. Answered at most once, and released, on the
// window's thread.
class PageCall {
public:
    virtual ~PageCall() = default;
    virtual void fail(const std::string& text) = 0;
    // A reply small enough to go as one value: its JSON text.
    virtual void give_text(std::string_view json) = 0;
    // A large reply, kept for the page to read in pieces under that name.
    virtual void give_name(const KeptReplies::Name& name) = 0;
    // A piece of a kept reply; null past its last piece.
    virtual void give_piece(const KeptReplies::Piece* piece) = 0;
};

class PageReplies {
public:
    // Starts a task on a command thread.
    using Spawn = std::function<void(std::function<void()>)>;

    // Answers on the thread that runs `context`'s loop, the window's. Built on that thread.
    explicit PageReplies(GMainContext* context, KeptReplies::Limits limits = kPageReplyLimits);
    // On the window's thread.
    ~PageReplies();
    PageReplies(const PageReplies&) = delete;
    PageReplies& operator=(const PageReplies&) = delete;

    // Until set, written replies wait unwritten.
    void set_spawn(Spawn spawn);

    // The reply callback of a call: it may be called once, from any thread; the call is answered
    // on the window's thread, at once when called there.
    std::function<void(Reply)> answer_later(std::unique_ptr<PageCall> call);

    // Answers the call now, on the window's thread: a failure as its text, a success as its JSON
    // text, a large one kept and named instead.
    void answer(std::unique_ptr<PageCall> call, Reply reply);

    // The page asks for a piece of a kept reply (arguments `id` and `index`); answered now, or once
    // that piece is written. On the window's thread.
    void ask(std::unique_ptr<PageCall> call, const json::Value& args);

    const KeptReplies& kept() const { return kept_; }

private:
    class Mailbox;
    struct PendingAnswer;

    void answer_call(std::shared_ptr<PageCall> call, Reply reply);
    // The idle replies' sweep runs while any is kept.
    KeptReplies::Name keep_and_sweep(KeptReplies::Name name);
    // Each written reply that the page waits on, or reads near enough, gets its next pieces written.
    void start_tasks();
    void add_written(KeptReplies::WrittenPiece written);
    static gboolean sweep(gpointer self);

    GMainContext* context_;
    KeptReplies kept_;
    std::shared_ptr<Mailbox> mailbox_;
    GSource* sweeper_ = nullptr;
    Spawn spawn_;
};

}  // namespace tovalin::shell
