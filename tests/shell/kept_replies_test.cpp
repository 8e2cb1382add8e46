#include "shell/kept_replies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>


namespace tovalin::shell {
namespace {

using namespace std::chrono_literals;
using Clock = KeptReplies::Clock;

// Strings are never long enough to be given apart, but in the test that says so.
constexpr KeptReplies::Limits kLimits{3, 100, 60s, 4, 1000};

// The piece `index` of the text kept under `id` at `now`, as a text (its runs joined, "?" if one
// is not of the first segment); nullopt when not given.
std::optional<std::string> piece_of(KeptReplies& kept, const std::string& id, std::size_t index,
                                    Clock::time_point now) {
    auto piece = kept.piece(id, index, now);
    if (!piece) return std::nullopt;
    std::string text;
    for (const auto& run : piece->runs) text += run.segment == 0 ? std::string(run.bytes) : "?";
    return text;
}

TEST(KeptReplies, GivesTheTextInNumberedPiecesThenDropsIt) {
    KeptReplies kept(kLimits);
    const Clock::time_point t0;
    const std::string text = R"({"name":"Crayon HB"})";
    const auto name = kept.keep(text, t0);
    EXPECT_EQ(name.id.size(), 32u);
    EXPECT_EQ(name.pieces, 5u);
    EXPECT_EQ(kept.bytes(), text.size());
    // Asked out of order and one of them twice, as pages asking several at a time may.
    EXPECT_EQ(piece_of(kept, name.id, 4, t0), R"(HB"})");
    EXPECT_EQ(piece_of(kept, name.id, 0, t0), R"({"na)");
    EXPECT_EQ(piece_of(kept, name.id, 0, t0), R"({"na)");
    EXPECT_EQ(piece_of(kept, name.id, 5, t0), std::nullopt) << "past the last piece";
    EXPECT_EQ(piece_of(kept, name.id, 1, t0), R"(me":)");
    EXPECT_EQ(piece_of(kept, name.id, 2, t0), R"("Cra)");
    // The last piece not given yet: it is still readable once the text is no longer kept.
    auto last = kept.piece(name.id, 3, t0);
    ASSERT_TRUE(last);
    EXPECT_EQ(kept.count(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
    ASSERT_EQ(last->runs.size(), 1u);
    EXPECT_EQ(last->runs[0].bytes, "yon ");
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
        {"ascii", R"(["ab"])", {R"(["ab)", R"("])"}},
        {"a two-byte character across a cut", R"(["Dé"])", {R"(["D)", R"(é"])"}},
        {"four bytes after one", "a\xF0\x9F\x98\x80" "b", {"a", "\xF0\x9F\x98\x80", "b"}},
        {"four bytes after three", "abc\xF0\x9F\x98\x80" "de", {"abc", "\xF0\x9F\x98\x80", "de"}},
    };
    for (const Case& c : cases) {
        KeptReplies kept(kLimits);
        const Clock::time_point t0;
        const auto name = kept.keep(c.text, t0);
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < name.pieces; ++i) pieces.push_back(piece_of(kept, name.id, i, t0).value_or("?"));
        EXPECT_EQ(pieces, c.pieces) << c.name;
        EXPECT_EQ(kept.count(), 0u) << c.name;
    }
}

// Long string values without escapes are segments of their own, so that the page takes them as
// they are; names of members, short strings and strings with escapes stay in the text around.
TEST(KeptReplies, GivesLongStringsApart) {
    const KeptReplies::Limits limits{3, 1000, 60s, 16, 10};
    const std::string text =
        R"({"a":"0123456789","abcdefghijkl":"x","b":["short","ABCDEFGHIJ","es\"caped0123"],"longkeyname1" : )"
        R"("0123456789X","c":"\\","d":"9876543210"})";
    KeptReplies kept(limits);
    const auto name = kept.keep(text, Clock::time_point());
    EXPECT_EQ(name.marker.size(), 32u);
    EXPECT_EQ(text.find(name.marker), std::string::npos);
    std::vector<std::string> segments;
    std::string joined;
    for (std::size_t i = 0; i < name.pieces; ++i) {
        const auto piece = kept.piece(name.id, i, Clock::time_point());
        ASSERT_TRUE(piece) << "piece " << i;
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
            EXPECT_EQ(kept.piece(ids[i], 0, now).has_value(), c.still_kept[i]) << c.name << ", reply " << i;
        }
        EXPECT_EQ(kept.bytes(), total) << c.name;
    }
}

}  // namespace
}  // namespace tovalin::shell
