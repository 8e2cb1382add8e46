// libFuzzer target for the argument reader and the reply writer: any bytes that parse as JSON are
// read as a payload record and as top-level arguments, and written back as a reply. Nothing may
// crash, and a written reply must parse back to an equal value (reals compared by their bits).
//
// Build and run: scripts/fuzz.sh [SECONDS]

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "support/json_args.hpp"

namespace {

struct Sample {
    std::string token;
    std::int64_t id;
    double quantity;
    std::optional<std::string> note;
    std::optional<std::int64_t> parent;
    std::optional<bool> flag;
};

}  // namespace

template <>
struct tovalin::json::Shape<Sample> {
    static constexpr std::string_view name = "Sample";
    static constexpr auto fields = std::make_tuple(
        json::field("token", &Sample::token), json::field("id", &Sample::id), json::field("quantity", &Sample::quantity),
        json::field("note", &Sample::note), json::field("parent", &Sample::parent), json::field("flag", &Sample::flag));
};

namespace {

using tovalin::json::Reply;
using tovalin::json::Value;

bool same(const Reply& written, const Value& read) {
    if (written.is_number_float()) {
        const double a = written.get<double>();
        if (!std::isfinite(a)) return read.is_null();
        if (!read.is_number()) return false;
        const double b = read.get<double>();
        return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0 && b == 0);
    }
    if (written.is_array()) {
        if (!read.is_array() || read.size() != written.size()) return false;
        for (std::size_t i = 0; i < written.size(); ++i)
            if (!same(written[i], read[i])) return false;
        return true;
    }
    if (written.is_object()) {
        if (!read.is_object() || read.size() != written.size()) return false;
        for (auto it = written.begin(); it != written.end(); ++it)
            if (!read.contains(it.key()) || !same(it.value(), read[it.key()])) return false;
        return true;
    }
    return Value::parse(Reply(written).dump()) == read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Value value = Value::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;

    (void)tovalin::json::read<Sample>(value);
    const Value args = Value{{"payload", value}, {"id", value}, {"token", value}};
    const tovalin::json::Arguments arguments(args, "fuzz_command");
    (void)arguments.required<Sample>("payload");
    (void)arguments.optional<std::int64_t>("id");
    (void)arguments.optional<double>("id");
    (void)arguments.optional<bool>("token");
    (void)arguments.required<std::string>("token");

    // Replies keep insertion order; a parsed value round-trips through the writer.
    const Reply reply = Reply::parse(text, nullptr, false);
    const std::string written = tovalin::json::write(reply);
    const Value back = Value::parse(written, nullptr, false);
    if (back.is_discarded() || !same(reply, back)) __builtin_trap();
    return 0;
}
