#include "shell/kept_replies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>


namespace tovalin::shell {
namespace {

using namespace std::chrono_literals;
using Clock = KeptReplies::Clock;

constexpr KeptReplies::Limits kLimits{3, 100, 60s, 4};

// Reads the whole text kept under `id`, piece by piece, at `now`; nullopt when it is not kept.
std::optional<std::string> read_all(KeptReplies& kept, const std::string& id, Clock::time_point now) {
    std::string whole, piece;
    for (;;) {
        if (!kept.next_piece(id, now, piece)) return std::nullopt;
        if (piece.empty()) return whole;
        whole += piece;
    }
}

TEST(KeptReplies, GivesTheTextInPiecesThenDropsIt) {
    KeptReplies kept(kLimits);
    const Clock::time_point t0;
    const std::string text = R"({"name":"Crayon HB"})";
    const std::string id = kept.keep(text, t0);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(kept.bytes(), text.size());
    std::string piece;
    ASSERT_TRUE(kept.next_piece(id, t0, piece));
    EXPECT_EQ(piece, R"({"na)");
    EXPECT_EQ(read_all(kept, id, t0), R"(me":"Crayon HB"})");
    EXPECT_EQ(kept.count(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
    piece = "left over";
    EXPECT_FALSE(kept.next_piece(id, t0, piece)) << "read whole: no longer kept";
    EXPECT_TRUE(piece.empty());
    EXPECT_FALSE(kept.next_piece("0123456789abcdef0123456789abcdef", t0, piece));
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
    };
    for (const Case& c : cases) {
        KeptReplies kept(kLimits);
        const Clock::time_point t0;
        const std::string id = kept.keep(c.text, t0);
        std::vector<std::string> pieces;
        std::string piece;
        while (kept.next_piece(id, t0, piece) && !piece.empty()) pieces.push_back(piece);
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}

// The idle time counts from the last piece read, not from when the reply was kept.
TEST(KeptReplies, AReplyBeingReadLivesOnAndAnIdleOneIsDropped) {
    KeptReplies kept(kLimits);
    const Clock::time_point t0;
    const std::string read = kept.keep("0123456789", t0);
    const std::string idle = kept.keep("abcdefghij", t0);
    std::string piece;
    Clock::time_point now = t0;
    for (const std::string expected : {"0123", "4567"}) {
        now += 50s;
        ASSERT_TRUE(kept.next_piece(read, now, piece));
        EXPECT_EQ(piece, expected);
        EXPECT_TRUE(kept.drop_idle(now));
    }
    std::string ignored;
    EXPECT_FALSE(kept.next_piece(idle, now, ignored)) << "not read for 100 s";
    EXPECT_EQ(kept.count(), 1u);
    EXPECT_FALSE(kept.drop_idle(now + 60s)) << "60 s after its last piece";
    EXPECT_FALSE(kept.next_piece(read, now + 60s, ignored));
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
        for (std::size_t size : c.sizes) ids.push_back(kept.keep(std::string(size, 'x'), now += 1s));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (c.still_kept[i]) total += c.sizes[i];
            std::string piece;
            EXPECT_EQ(kept.next_piece(ids[i], now, piece), c.still_kept[i]) << c.name << ", reply " << i;
        }
        EXPECT_EQ(kept.bytes(), total) << c.name;
    }
}

}  // namespace
}  // namespace tovalin::shell
