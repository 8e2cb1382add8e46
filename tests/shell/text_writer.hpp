#pragma once
// A reply writer over a text given whole, for the tests of what takes written replies: it writes as
// much of the text as a piece holds, ending between whole UTF-8 characters, and can fail or throw
// on a write of the test's choosing.

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "lib/reply_writer.hpp"

namespace tovalin::shell::testing {

class TextWriter final : public ReplyWriter {
public:
    // On the write `failing_write` (counted from 0), `failure` runs: it throws, or gives the failure
    // that the write returns.
    explicit TextWriter(std::string text, std::optional<int> failing_write = std::nullopt,
                        std::function<Error()> failure = {})
        : text_(std::move(text)), failing_write_(failing_write), failure_(std::move(failure)) {}

    std::uint64_t expected_size() const override { return text_.size(); }

    Result<bool> write(std::string& piece, std::size_t bytes) override {
        if (writes_++ == failing_write_) return failure_();
        std::size_t n = std::min(bytes - std::min(bytes, piece.size()), text_.size() - at_);
        while (n > 0 && at_ + n < text_.size() && (static_cast<unsigned char>(text_[at_ + n]) & 0xC0) == 0x80) --n;
        piece.append(text_, at_, n);
        at_ += n;
        return at_ == text_.size();
    }

    // Writes so far, from any thread.
    int writes() const { return writes_.load(); }

private:
    std::string text_;
    std::optional<int> failing_write_;
    std::function<Error()> failure_;
    std::atomic<int> writes_{0};
    std::size_t at_ = 0;
};

}  // namespace tovalin::shell::testing
