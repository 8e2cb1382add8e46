/*
 * Drives whole_text and write_piece with a writer that can throw at a chosen write, and checks
 * what the caller gets. The same cases go through both: whole_text gathers the reply in one call,
 * while write_piece is called in a loop until it reports the end or a failure. Every run takes a
 * new writer, because a writer keeps its position and its count of writes.
 */
#include "lib/reply_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace tovalin {
namespace {

// Writes "[1,2,3]" two bytes a piece, then, on its `throwing_write`-th write, does what `escape`
// does instead.
class EscapingWriter final : public ReplyWriter {
public:
    // The count starts at 0, so 0 throws before anything is written and 2 throws after "[1,2". The
    // text needs four writes (2, 2, 2 and 1 bytes), so a number such as 99 is never reached.
    EscapingWriter(int throwing_write, std::function<void()> escape)
        : throwing_write_(throwing_write), escape_(std::move(escape)) {}

    std::uint64_t expected_size() const override { return kText.size(); }

    Result<bool> write(std::string& piece, std::size_t bytes) override {
        if (writes_++ == throwing_write_) escape_();
        // The limit `bytes` covers the whole piece, including what it already holds, so the piece
        // must not be longer than that on entry or the unsigned subtraction wraps.
        const std::size_t n = std::min({std::size_t{2}, bytes - piece.size(), kText.size() - at_});
        piece.append(kText, at_, n);
        at_ += n;
        return at_ == kText.size();
    }

private:
    static constexpr std::string_view kText = "[1,2,3]";
    int throwing_write_;
    std::function<void()> escape_;
    int writes_ = 0;
    std::size_t at_ = 0;
};

// Whatever a writer throws, of whatever type, is its own failure, in French; a writer that throws
// nothing gives its text.
TEST(WrittenReply, AnEscapeOfAnyTypeFailsOnlyItsText) {
    struct Case {
        const char* name;
        std::function<void()> escape;
        std::string failure;  // empty: the text is written
    };
    // The cause is added when the exception carries a text. Lack of memory has its own French
    // wording, a thrown number leaves only the general sentence, and the stray \xff is replaced by
    // U+FFFD.
    const Case cases[] = {
        {"nothing thrown", [] {}, ""},
        {"a standard exception", [] { throw std::runtime_error("disque plein"); },
         "La réponse du programme n’a pas pu être écrite : disque plein"},
        {"no memory", [] { throw std::bad_alloc(); },
         "La réponse du programme n’a pas pu être écrite : mémoire insuffisante."},
        {"a number", [] { throw 42; }, "La réponse du programme n’a pas pu être écrite."},
        {"a text not UTF-8", [] { throw std::runtime_error("fichier \xff"); },
         "La réponse du programme n’a pas pu être écrite : fichier \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        for (const int throwing_write : {0, 2}) {
            EscapingWriter whole(c.failure.empty() ? 99 : throwing_write, c.escape);
            const auto text = whole_text(whole);
            // After a throw at write 2 the expected text is the failure alone, so the "[1,2"
            // already written must not show in it.
            EXPECT_EQ(text ? *text : text.error_text(), c.failure.empty() ? "[1,2,3]" : c.failure)
                << c.name << ", write " << throwing_write;

            EscapingWriter in_pieces(c.failure.empty() ? 99 : throwing_write, c.escape);
            std::string written;
            Result<bool> finished = false;
            // Stops on a failure as well as on the end. On failure the pieces gathered so far are
            // left out of the comparison, which then takes the error text.
            while (finished && !*finished) {
                std::string piece;
                finished = write_piece(in_pieces, piece, 64);
                written += piece;
            }
            EXPECT_EQ(finished ? written : finished.error_text(), c.failure.empty() ? "[1,2,3]" : c.failure)
                << c.name << ", write " << throwing_write << ", in pieces";
        }
    }
}

}  // namespace
}  // namespace tovalin
