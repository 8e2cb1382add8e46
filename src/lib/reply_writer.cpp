#include "lib/reply_writer.hpp"

#include <limits>

#include "support/memory.hpp"

namespace tovalin {

Result<std::string> whole_text(ReplyWriter& writer) {
    TextPiece piece;
    piece.text.reserve(writer.expected_size());
    memory::prefer_huge_pages(piece.text.data(), piece.text.capacity());
    for (;;) {
        auto done = writer.write(piece, std::numeric_limits<std::size_t>::max());
        if (!done) return done.error();
        if (*done) return std::move(piece.text);
    }
}

}  // namespace tovalin
