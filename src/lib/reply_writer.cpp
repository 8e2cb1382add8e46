/*
 * Runs a ReplyWriter and turns whatever it throws into a failure text: whole_text repeats
 * write_piece on one string until the writer reports the end.
 */
#include "lib/reply_writer.hpp"

#include <exception>
#include <limits>
#include <new>

#include "support/allocator.hpp"
#include "support/text.hpp"

namespace tovalin {

namespace {

// The failure text of the exception being handled.
std::string thrown_text() {
    try {
        // Rethrows the exception in flight to sort it by type, so call this only inside a catch
        // block: with nothing in flight, the bare throw ends the program.
        throw;
    } catch (const std::bad_alloc&) {
        return std::string(kReplyNotWrittenText) + " : mémoire insuffisante.";
    } catch (const std::exception& e) {
        return std::string(kReplyNotWrittenText) + " : " + text::lossy_utf8(e.what());
    } catch (...) {
        return std::string(kReplyNotWrittenText) + ".";
    }
}

}  // namespace

Result<bool> write_piece(ReplyWriter& writer, std::string& piece, std::size_t bytes) {
    try {
        return writer.write(piece, bytes);
    } catch (...) {
        return fail(thrown_text());
    }
}

Result<std::string> whole_text(ReplyWriter& writer) {
    try {
        std::string text;
        text.reserve(writer.expected_size());
        allocator::prefer_huge_pages(text.data(), text.capacity());
        for (;;) {
            // Each round appends to the same text; false means more is to come, even with no bound
            // on the piece.
            auto finished = write_piece(writer, text, std::numeric_limits<std::size_t>::max());
            if (!finished) return finished.error();
            if (*finished) return text;
        }
    } catch (...) {  // the text's memory not taken
        return fail(thrown_text());
    }
}

}  // namespace tovalin
