#include "shell/kept_replies.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/text_writer.hpp"
#include "support/result.hpp"

namespace tovalin::shell {
namespace {

using namespace std::chrono_literals;
using Clock = KeptReplies::Clock;

// Strings are never long enough to be given apart, but in the tests that say so.
constexpr KeptReplies::Limits kLimits{3, 100, 60s, 4, 1000, 2};

// The answer to an ask that is answered at once.
KeptReplies::Answer ask_now(KeptReplies& kept, const std::string& id, std::size_t index, Clock::time_point now) {
    std::optional<KeptReplies::Answer> answer;
    kept.ask(id, index, now, [&](KeptReplies::Answer given) { answer = std::move(given); });
    EXPECT_TRUE(answer) << "piece " << index << " not answered at once";
    return answer ? std::move(*answer) : KeptReplies::Answer{std::nullopt, "unanswered"};
}

// An answer as a text: a piece's runs joined ("|" after the last piece), "null" past the last
// piece, "!" and the text of a failure.
std::string text_of(const KeptReplies::Answer& answer) {
    if (answer.failure) return "!" + *answer.failure;
    if (!answer.piece) return "null";
    std::string text;
    for (const auto& run : answer.piece->runs) text += run.bytes;
    return answer.piece->last ? text + "|" : text;
}

// The piece `index` of the text kept under `id` at `now`, as text_of gives it; nullopt when the
// text is no longer kept.
std::optional<std::string> piece_of(KeptReplies& kept, const std::string& id, std::size_t index,
                                    Clock::time_point now) {
    const auto answer = ask_now(kept, id, index, now);
    if (answer.failure == std::string(kReplyNotKeptText)) return std::nullopt;
    return text_of(answer);
}

TEST(KeptReplies, GivesTheTextInNumberedPiecesThenDropsIt) {
    KeptReplies kept(kLimits);
    const Clock::time_point t0;
    const std::string text = R"({"name":"Crayon HB"})";
    const auto name = kept.keep(text, t0);
    EXPECT_EQ(name.id.size(), 32u);
    EXPECT_EQ(name.marker.size(), 32u);
    EXPECT_EQ(kept.bytes(), text.size());
    // Asked out of order, as pages asking several at a time may; each piece given once.
    EXPECT_EQ(piece_of(kept, name.id, 4, t0), R"(HB"}|)");
    EXPECT_EQ(piece_of(kept, name.id, 0, t0), R"({"na)");
    EXPECT_EQ(piece_of(kept, name.id, 0, t0), std::nullopt) << "asked again";
    EXPECT_EQ(piece_of(kept, name.id, 5, t0), "null") << "past the last piece";
    EXPECT_EQ(piece_of(kept, name.id, 1, t0), R"(me":)");
    EXPECT_EQ(piece_of(kept, name.id, 2, t0), R"("Cra)");
    // The last piece not given yet: it is still readable once the text is no longer kept.
    auto last = ask_now(kept, name.id, 3, t0);
    ASSERT_TRUE(last.piece);
    EXPECT_EQ(kept.count(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
    ASSERT_EQ(last.piece->runs.size(), 1u);
    EXPECT_EQ(last.piece->runs[0].bytes, "yon ");
    EXPECT_EQ(piece_of(kept, name.id, 0, t0), std::nullopt) << "each piece given: no longer kept";
    EXPECT_EQ(piece_of(kept, "0123456789abcdef0123456789abcdef", 0, t0), std::nullopt);
}

// A piece ends between two characters, so that each is a text of its own for the page.
TEST(KeptReplies, PiecesHoldWholeCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"ascii", R"(["ab"])", {R"(["ab)", R"("]|)"}},
        {"a two-byte character across a cut", R"(["Dé"])", {R"(["D)", R"(é"]|)"}},
        {"four bytes after one", "a\xF0\x9F\x98\x80" "b", {"a", "\xF0\x9F\x98\x80", "b|"}},
        {"four bytes after three", "abc\xF0\x9F\x98\x80" "de", {"abc", "\xF0\x9F\x98\x80", "de|"}},
    };
    for (const Case& c : cases) {
        KeptReplies kept(kLimits);
        const Clock::time_point t0;
        const auto name = kept.keep(c.text, t0);
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            pieces.push_back(piece_of(kept, name.id, i, t0).value_or("?"));
        EXPECT_EQ(pieces, c.pieces) << c.name;
        EXPECT_EQ(kept.count(), 0u) << c.name;
    }
}

// Long string values without escapes are segments of their own, so that the page takes them as
// they are; names of members, short strings and strings with escapes stay in the text around.
TEST(KeptReplies, GivesLongStringsApart) {
    const KeptReplies::Limits limits{3, 1000, 60s, 16, 10, 2};
    const std::string text =
        R"({"a":"0123456789","abcdefghijkl":"x","b":["short","ABCDEFGHIJ","es\"caped0123"],"longkeyname1" : )"
        R"("0123456789X","c":"\\","d":"9876543210"})";
    KeptReplies kept(limits);
    const auto name = kept.keep(text, Clock::time_point());
    std::vector<std::string> segments;
    std::string joined;
    bool last = false;
    for (std::size_t i = 0; !last; ++i) {
        const auto piece = ask_now(kept, name.id, i, Clock::time_point()).piece;
        ASSERT_TRUE(piece) << "piece " << i;
        last = piece->last;
        std::size_t size = 0;
        for (const auto& run : piece->runs) {
            ASSERT_LE(run.segment, segments.size()) << "piece " << i;
            if (run.segment == segments.size()) segments.emplace_back();
            segments[run.segment] += run.bytes;
            joined += run.bytes;
            size += run.bytes.size();
        }
        EXPECT_LE(size, limits.piece_bytes) << "piece " << i;
    }
    EXPECT_EQ(joined, text);
    const std::vector<std::string> expected = {
        R"({"a":")", "0123456789", R"(","abcdefghijkl":"x","b":["short",")", "ABCDEFGHIJ",
        R"(","es\"caped0123"],"longkeyname1" : ")", "0123456789X", R"(","c":"\\","d":")", "9876543210", R"("})"};
    EXPECT_EQ(segments, expected);
    EXPECT_EQ(kept.count(), 0u);
}

// The idle time counts from the last piece read, not from when the reply was kept.
TEST(KeptReplies, AReplyBeingReadLivesOnAndAnIdleOneIsDropped) {
    KeptReplies kept(kLimits);
    const Clock::time_point t0;
    const std::string read = kept.keep("0123456789", t0).id;
    const std::string idle = kept.keep("abcdefghij", t0).id;
    Clock::time_point now = t0;
    for (std::size_t index : {0, 1}) {
        now += 50s;
        EXPECT_EQ(piece_of(kept, read, index, now), std::string("0123456789").substr(index * 4, 4));
        EXPECT_TRUE(kept.drop_idle(now));
    }
    EXPECT_EQ(piece_of(kept, idle, 0, now), std::nullopt) << "not read for 100 s";
    EXPECT_EQ(kept.count(), 1u);
    EXPECT_FALSE(kept.drop_idle(now + 60s)) << "60 s after its last piece";
    EXPECT_EQ(piece_of(kept, read, 2, now + 60s), std::nullopt);
    EXPECT_EQ(kept.bytes(), 0u);
}

// Past the count or the total size the oldest go first; the newest stays whatever its size.
TEST(KeptReplies, BoundsWhatIsKept) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // kept in this order
        std::vector<bool> still_kept;
    };
    const Case cases[] = {
        {"within both limits", {10, 20, 30}, {true, true, true}},
        {"one more than the count", {10, 20, 30, 5}, {false, true, true, true}},
        {"past the total size", {40, 40, 30}, {false, true, true}},
        {"exactly the total size", {40, 60}, {true, true}},
        {"a new one larger than all", {10, 20, 150}, {false, false, true}},
    };
    for (const Case& c : cases) {
        KeptReplies kept(kLimits);
        Clock::time_point now;
        std::vector<std::string> ids;
        std::size_t total = 0;
        for (std::size_t size : c.sizes) ids.push_back(kept.keep(std::string(size, 'x'), now += 1s).id);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (c.still_kept[i]) total += c.sizes[i];
            EXPECT_EQ(ask_now(kept, ids[i], 0, now).piece.has_value(), c.still_kept[i]) << c.name << ", reply " << i;
        }
        EXPECT_EQ(kept.bytes(), total) << c.name;
    }
}

using testing::TextWriter;

// Runs each Task there is now, as the command threads would, and adds what it hands on. The number
// of pieces written.
std::size_t run_tasks(KeptReplies& kept) {
    std::size_t written = 0;
    while (auto task = kept.next_task()) {
        std::vector<KeptReplies::WrittenPiece> handed;
        KeptReplies::write_pieces(*task, [&](KeptReplies::WrittenPiece w) { handed.push_back(std::move(w)); });
        written += handed.size();
        for (auto& w : handed) kept.add_written(std::move(w));
    }
    return written;
}

const std::string kList = R"([{"n":"Crayon","p":"data:image/png;base64,AAAA"},{"n":"Gomme","p":"data:image/png;base64,BBBBCCCC"}])";

// The text of a piece's runs.
std::string joined(const KeptReplies::Piece& piece) {
    std::string text;
    for (const auto& run : piece.runs) text += run.bytes;
    return text;
}

// A written text is written a few pieces ahead of the page, never more, and each piece given once;
// its segments are numbered on from piece to piece.
TEST(KeptReplies, WritesAWrittenTextAheadOfThePage) {
    const KeptReplies::Limits limits{3, 1000, 60s, 8, 1000, 2};
    KeptReplies kept(limits);
    const Clock::time_point t0;
    const auto name = kept.keep(std::make_shared<TextWriter>(kList), t0);
    EXPECT_EQ(run_tasks(kept), 2u) << "two pieces ahead of the page";
    EXPECT_EQ(kept.bytes(), 16u);
    EXPECT_EQ(run_tasks(kept), 0u) << "no more until the page reads";

    // The page asks three at a time, past what is written, until it has the last piece.
    std::vector<std::optional<KeptReplies::Answer>> got(64);
    std::size_t next = 0, last = got.size(), waited = 0;
    while (next <= last && next < got.size()) {
        for (int k = 0; k < 3 && next <= last; ++k, ++next) {
            kept.ask(name.id, next, t0, [&got, i = next](KeptReplies::Answer a) { got[i] = std::move(a); });
            if (!got[next]) ++waited;
        }
        EXPECT_LE(kept.bytes(), 2 * limits.piece_bytes);
        run_tasks(kept);
        for (std::size_t i = 0; i < next; ++i)
            if (got[i] && got[i]->piece && got[i]->piece->last) last = i;
    }
    EXPECT_GT(waited, 0u);
    ASSERT_LT(last, got.size());
    std::string text;
    std::size_t segment = 0;
    for (std::size_t i = 0; i <= last; ++i) {
        ASSERT_TRUE(got[i] && got[i]->piece) << i << ": " << (got[i] ? text_of(*got[i]) : "not answered");
        EXPECT_LE(got[i]->piece->text->size(), limits.piece_bytes);
        for (const auto& run : got[i]->piece->runs) {
            EXPECT_GE(run.segment, segment) << "piece " << i;
            segment = run.segment;
        }
        text += joined(*got[i]->piece);
    }
    EXPECT_EQ(text, kList);
    EXPECT_GT(segment, 0u) << "strings across pieces given apart";
    EXPECT_EQ(kept.count(), 0u) << "each piece given";
    EXPECT_EQ(kept.bytes(), 0u);
}

// Asks past the last piece get null; a failing writer fails the asks that wait on it, whatever it
// throws; a text dropped while written stops its writer.
TEST(KeptReplies, EndsFailsAndDropsWrittenTexts) {
    const KeptReplies::Limits limits{1, 1000, 60s, 8, 1000, 4};
    const Clock::time_point t0;
    {
        KeptReplies kept(limits);
        const auto name = kept.keep(std::make_shared<TextWriter>(kList), t0);
        std::vector<std::string> answers;
        for (std::size_t index : {20, 21})
            kept.ask(name.id, index, t0, [&](KeptReplies::Answer a) { answers.push_back(text_of(a)); });
        std::string read;
        for (std::size_t index = 0; !read.ends_with("|") && index < 20; ++index) {
            run_tasks(kept);
            read += piece_of(kept, name.id, index, t0).value_or("?");
        }
        EXPECT_EQ(read, kList + "|");
        EXPECT_EQ(answers, (std::vector<std::string>{"null", "null"})) << "once the last piece is there";
    }
    struct Failing {
        const char* name;
        std::function<Error()> failure;
        std::string text;
    };
    const Failing failings[] = {
        {"a failure", [] { return fail("Lecture d’une image impossible : Input/output error"); },
         "!Lecture d’une image impossible : Input/output error"},
        {"a standard exception", []() -> Error { throw std::runtime_error("disque plein"); },
         "!La réponse du programme n’a pas pu être écrite : disque plein"},
        {"a number thrown", []() -> Error { throw 7; }, "!La réponse du programme n’a pas pu être écrite."},
    };
    for (const auto& failing : failings) {
        KeptReplies kept(limits);
        const auto name = kept.keep(std::make_shared<TextWriter>(kList, 2, failing.failure), t0);
        std::vector<std::string> answers;
        kept.ask(name.id, 5, t0, [&](KeptReplies::Answer a) { answers.push_back(text_of(a)); });
        run_tasks(kept);
        EXPECT_EQ(answers, (std::vector<std::string>{failing.text})) << failing.name;
        EXPECT_EQ(kept.count(), 0u) << failing.name;
        EXPECT_EQ(kept.bytes(), 0u) << failing.name;
        const auto next = kept.keep("[1]", t0);
        EXPECT_EQ(piece_of(kept, next.id, 0, t0), "[1]|") << failing.name << ": the others are kept as ever";
    }
    {
        KeptReplies kept(limits);
        const auto first = kept.keep(std::make_shared<TextWriter>(kList), t0);
        auto task = kept.next_task();
        ASSERT_TRUE(task);
        std::vector<std::string> answers;
        kept.ask(first.id, 0, t0, [&](KeptReplies::Answer a) { answers.push_back(text_of(a)); });
        kept.keep("[]", t0 + 1s);  // one reply kept at most: the first goes
        EXPECT_EQ(answers, (std::vector<std::string>{"!" + std::string(kReplyNotKeptText)}));
        std::size_t handed = 0;
        KeptReplies::write_pieces(*task, [&](KeptReplies::WrittenPiece w) {
            ++handed;
            kept.add_written(std::move(w));
        });
        EXPECT_EQ(handed, 0u) << "the writer stops before writing";
        EXPECT_EQ(kept.count(), 1u);
        EXPECT_EQ(kept.bytes(), 2u);
    }
}

// An ask far beyond the pieces written waits without having the text written ahead; once the reply
// is idle, it is dropped and the ask told so. An ask within reach is answered as the page reads.
TEST(KeptReplies, AnAskBeyondTheWindowWaitsWithoutWritingAhead) {
    const KeptReplies::Limits limits{4, 1000, 60s, 8, 1000, 2};
    const Clock::time_point t0;
    KeptReplies kept(limits);
    auto writer = std::make_shared<TextWriter>(kList);
    const auto name = kept.keep(writer, t0);
    std::vector<std::string> far;
    for (std::size_t index : {std::size_t{1} << 40, std::size_t{2}})
        kept.ask(name.id, index, t0, [&](KeptReplies::Answer a) { far.push_back(text_of(a)); });
    EXPECT_EQ(run_tasks(kept), 2u) << "the pieces ahead of the page, no more";
    EXPECT_EQ(writer->writes(), 2);
    EXPECT_TRUE(far.empty());
    EXPECT_EQ(piece_of(kept, name.id, 0, t0), kList.substr(0, 8));
    run_tasks(kept);
    EXPECT_EQ(far, (std::vector<std::string>{kList.substr(16, 8)})) << "piece 2, once the page read piece 0";
    EXPECT_LE(kept.bytes(), 2 * limits.piece_bytes);
    EXPECT_FALSE(kept.drop_idle(t0 + 60s)) << "idle, though asked far ahead";
    EXPECT_EQ(far.back(), "!" + std::string(kReplyNotKeptText));
    EXPECT_EQ(writer->writes(), 4);
}

// A reply whose page waits on a piece being written is not idle, however long the writing takes.
TEST(KeptReplies, AReplyWaitedOnIsNotIdle) {
    const KeptReplies::Limits limits{4, 1000, 60s, 8, 1000, 2};
    const Clock::time_point t0;
    KeptReplies kept(limits);
    const auto name = kept.keep(std::make_shared<TextWriter>(kList), t0);
    const auto task = kept.next_task();  // a writer that takes its time
    ASSERT_TRUE(task);
    std::vector<std::string> answers;
    kept.ask(name.id, 0, t0, [&](KeptReplies::Answer a) { answers.push_back(text_of(a)); });
    EXPECT_TRUE(kept.drop_idle(t0 + 120s));
    KeptReplies::write_pieces(*task, [&](KeptReplies::WrittenPiece w) { kept.add_written(std::move(w)); });
    EXPECT_EQ(answers, (std::vector<std::string>{kList.substr(0, 8)}));
}

// The total is held as written pieces come, not only when a reply is kept: past it the oldest go.
TEST(KeptReplies, TheTotalIsHeldWhileWriting) {
    const KeptReplies::Limits limits{4, 20, 60s, 8, 1000, 2};
    const Clock::time_point t0;
    KeptReplies kept(limits);
    const auto whole = kept.keep(std::string(12, '1'), t0);
    const auto written = kept.keep(std::make_shared<TextWriter>(kList), t0 + 1s);
    EXPECT_EQ(kept.count(), 2u);
    EXPECT_EQ(run_tasks(kept), 2u);
    EXPECT_LE(kept.bytes(), limits.bytes);
    EXPECT_EQ(piece_of(kept, whole.id, 0, t0 + 1s), std::nullopt) << "the oldest goes";
    EXPECT_EQ(piece_of(kept, written.id, 0, t0 + 1s), kList.substr(0, 8));
}

// A piece asked twice, at once or once given, is given once: the other ask is refused as no longer
// kept, never answered with an empty piece.
TEST(KeptReplies, APieceAskedTwiceIsGivenOnce) {
    const KeptReplies::Limits limits{4, 1000, 60s, 8, 1000, 2};
    const Clock::time_point t0;
    for (const bool written : {true, false}) {
        KeptReplies kept(limits);
        const auto name = written ? kept.keep(std::make_shared<TextWriter>(kList), t0) : kept.keep(kList, t0);
        std::vector<std::string> answers;
        for (int twice = 0; twice < 2; ++twice)
            kept.ask(name.id, 1, t0, [&](KeptReplies::Answer a) { answers.push_back(text_of(a)); });
        run_tasks(kept);
        EXPECT_EQ(answers, (std::vector<std::string>{kList.substr(8, 8), "!" + std::string(kReplyNotKeptText)}))
            << (written ? "written" : "whole");
        EXPECT_EQ(piece_of(kept, name.id, 1, t0), std::nullopt) << (written ? "written" : "whole") << ", asked again";
        EXPECT_EQ(piece_of(kept, name.id, 0, t0), kList.substr(0, 8)) << (written ? "written" : "whole");
    }
}

}  // namespace
}  // namespace tovalin::shell
