#pragma once
// A reply text that its command writes itself, piece by piece: the product lists, whose pictures
// go from their files straight into the text. A caller that hands large replies on in pieces has
// each piece written as it goes, so that the text is never held whole; any other takes the whole
// text, reserved once at its size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin {

// The failure of a writer that threw instead of failing, followed by what it threw when that says
// anything.
inline constexpr std::string_view kReplyNotWrittenText = "La réponse du programme n’a pas pu être écrite";

class ReplyWriter {
public:
    virtual ~ReplyWriter() = default;

    // The whole text's size, known before it is written: exact unless a file that it reads
    // changes meanwhile, and never less than the text written.
    virtual std::uint64_t expected_size() const = 0;

    // Appends the text's next part to `piece`, as far as `bytes` bytes in all (less where a
    // character or a group of base64 symbols would not fit), and true once the whole text is
    // written: the text is finished. A piece of 64 bytes or more always gains some. A failure may
    // leave a part written; the text is then not to be used.
    virtual Result<bool> write(std::string& piece, std::size_t bytes) = 0;
};

// The writer's write, where anything it throws, of any type, is its failure (kReplyNotWrittenText).
Result<bool> write_piece(ReplyWriter& writer, std::string& piece, std::size_t bytes);

// The writer's whole text, reserved once at its expected size; written by write_piece.
Result<std::string> whole_text(ReplyWriter& writer);

}  // namespace tovalin
