#pragma once
// A reply text that its command writes itself, piece by piece: the product lists, whose pictures
// go from their files straight into the text. A reply for the page that is too large to go at once
// is written a few pieces ahead of the page reading it, so that it is never held whole; any other
// caller takes the whole text, reserved once at its size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tovalin {

// A piece of a reply's text. The characters of its long strings (pictures' data URLs, which hold no
// escape) are marked, so that the page can take them as they are instead of parsing them.
struct TextPiece {
    std::string text;
    // Offsets in `text` where the text goes from JSON text into a long string's characters or back,
    // in order. A piece starts as the one before ended, and the first in JSON text.
    std::vector<std::size_t> switches;
};

class ReplyWriter {
public:
    virtual ~ReplyWriter() = default;

    // The whole text's size, known before it is written: exact unless a file that it reads
    // changes meanwhile.
    virtual std::uint64_t expected_size() const = 0;

    // Appends the text's next part to `piece`, as far as `bytes` bytes in all (less where a
    // character or a group of base64 symbols would not fit), and true once the whole text is
    // written. A piece of 64 bytes or more always gains some. A failure may leave a part written;
    // the text is then not to be used.
    virtual Result<bool> write(TextPiece& piece, std::size_t bytes) = 0;
};

// The writer's whole text, reserved once at its expected size.
Result<std::string> whole_text(ReplyWriter& writer);

}  // namespace tovalin
