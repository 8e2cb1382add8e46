#include "shell/page_replies.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include "support/allocator.hpp"

namespace tovalin::shell {

namespace {
constexpr guint kSweepSeconds = 10;
}  // namespace

// Hands work from any thread to the window's thread: a queue under a lock, and a source of the
// window's context, woken when work comes, that runs what is queued. The work itself passes through
// the lock, so that what one thread wrote the other reads once it holds it.
//
// The source holds the mailbox, and stays in the context after the owner is gone: work handed on
// then is let go on the window's thread, unrun, and never on the thread that handed it. Both go
// with the context.
class PageReplies::Mailbox {
public:
    using Job = std::function<void(PageReplies&)>;

    // On the window's thread.
    static std::shared_ptr<Mailbox> open(GMainContext* context, PageReplies* owner) {
        static GSourceFuncs functions = [] {
            GSourceFuncs woken_by_ready_time{};
            woken_by_ready_time.dispatch = dispatch;
            return woken_by_ready_time;
        }();
        auto mailbox = std::shared_ptr<Mailbox>(new Mailbox(context, owner));
        mailbox->source_ = g_source_new(&functions, sizeof(GSource));
        g_source_set_callback(
            mailbox->source_, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, new std::shared_ptr<Mailbox>(mailbox),
            [](gpointer held) { delete static_cast<std::shared_ptr<Mailbox>*>(held); });
        g_source_attach(mailbox->source_, context);
        return mailbox;
    }

    ~Mailbox() { g_source_unref(source_); }

    // From any thread: `job` runs on the window's thread, given the owner, while it lives.
    void post(Job job) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = jobs_.empty();
            jobs_.push_back(std::move(job));
        }
        // Jobs already queued have woken the source, which takes them all with this one.
        if (wake) g_source_set_ready_time(source_, 0);
    }

    bool on_window_thread() const { return g_main_context_is_owner(context_); }

    // On the window's thread only: the owner, null once it is gone.
    PageReplies* owner() const { return owner_; }
    void close() { owner_ = nullptr; }

private:
    Mailbox(GMainContext* context, PageReplies* owner) : context_(context), owner_(owner) {}

    static gboolean dispatch(GSource* source, GSourceFunc, gpointer held) {
        g_source_set_ready_time(source, -1);
        static_cast<std::shared_ptr<Mailbox>*>(held)->get()->run();
        return G_SOURCE_CONTINUE;
    }

    void run() {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs)
            if (owner_) job(*owner_);
    }

    GMainContext* context_;  // held by the source, which is attached to it
    GSource* source_ = nullptr;
    PageReplies* owner_;
    std::mutex mutex_;
    std::deque<Job> jobs_;
};

// The state of a reply callback, shared by its copies. A call never answered (its task abandoned)
// is let go on the window's thread all the same.
struct PageReplies::PendingAnswer {
    std::shared_ptr<Mailbox> mailbox;
    std::shared_ptr<PageCall> call;

    ~PendingAnswer() {
        if (call) mailbox->post([call = std::move(call)](PageReplies&) {});
    }
};

PageReplies::PageReplies(GMainContext* context, KeptReplies::Limits limits)
    : context_(context), kept_(limits), mailbox_(Mailbox::open(context, this)) {}

PageReplies::~PageReplies() {
    mailbox_->close();
    if (sweeper_) {
        g_source_destroy(sweeper_);
        g_source_unref(sweeper_);
    }
}

void PageReplies::set_spawn(Spawn spawn) {
    spawn_ = std::move(spawn);
    start_tasks();
}

std::function<void(Reply)> PageReplies::answer_later(std::unique_ptr<PageCall> call) {
    std::shared_ptr<PendingAnswer> pending(new PendingAnswer{mailbox_, std::move(call)});
    return [pending](Reply reply) {
        std::shared_ptr<PageCall> call = std::move(pending->call);
        if (!call) return;  // answered already
        Mailbox& mailbox = *pending->mailbox;
        if (mailbox.on_window_thread()) {
            if (PageReplies* owner = mailbox.owner()) owner->answer_call(std::move(call), std::move(reply));
            return;
        }
        mailbox.post([call = std::move(call), reply = std::move(reply)](PageReplies& replies) mutable {
            replies.answer_call(std::move(call), std::move(reply));
        });
    };
}

void PageReplies::answer(std::unique_ptr<PageCall> call, Reply reply) { answer_call(std::move(call), std::move(reply)); }

void PageReplies::answer_call(std::shared_ptr<PageCall> call, Reply reply) {
    if (!reply.ok)
        call->fail(reply.text);
    else if (reply.writer)
        call->give_name(keep_and_sweep(kept_.keep(std::move(reply.writer), KeptReplies::Clock::now())));
    else if (reply.text.size() >= kLargeReply)
        call->give_name(keep_and_sweep(kept_.keep(std::move(reply.text), KeptReplies::Clock::now())));
    else
        call->give_text(reply.text);
}

void PageReplies::ask(std::unique_ptr<PageCall> call, const json::Value& args) {
    const auto id = args.find("id");
    const auto index = args.find("index");
    if (id == args.end() || !id->is_string() || index == args.end() || !index->is_number_unsigned()) {
        call->fail(std::string(kMalformedMessageText));
        return;
    }
    std::shared_ptr<PageCall> asker(std::move(call));
    kept_.ask(id->get_ref<const std::string&>(), index->get<std::size_t>(), KeptReplies::Clock::now(),
              [asker](KeptReplies::Answer answer) {
                  if (answer.failure)
                      asker->fail(*answer.failure);
                  else
                      asker->give_piece(answer.piece ? &*answer.piece : nullptr);
              });
    start_tasks();
}

KeptReplies::Name PageReplies::keep_and_sweep(KeptReplies::Name name) {
    if (!sweeper_) {
        sweeper_ = g_timeout_source_new_seconds(kSweepSeconds);
        g_source_set_callback(sweeper_, sweep, this, nullptr);
        g_source_attach(sweeper_, context_);
    }
    start_tasks();
    return name;
}

void PageReplies::start_tasks() {
    if (!spawn_) return;
    while (auto task = kept_.next_task()) {
        spawn_([mailbox = mailbox_, task = std::move(*task)] {
            KeptReplies::write_pieces(task, [&mailbox](KeptReplies::WrittenPiece written) {
                mailbox->post([written = std::move(written)](PageReplies& replies) mutable {
                    replies.add_written(std::move(written));
                });
            });
        });
    }
}

void PageReplies::add_written(KeptReplies::WrittenPiece written) {
    const bool ended = !written.piece || written.piece->last;
    kept_.add_written(std::move(written));
    start_tasks();
    // The writing threads' memory goes back to the system once a text is written.
    if (ended) allocator::release_free_memory();
}

gboolean PageReplies::sweep(gpointer self) {
    auto* replies = static_cast<PageReplies*>(self);
    if (replies->kept_.drop_idle(KeptReplies::Clock::now())) return G_SOURCE_CONTINUE;
    g_source_unref(replies->sweeper_);
    replies->sweeper_ = nullptr;
    return G_SOURCE_REMOVE;
}

}  // namespace tovalin::shell
