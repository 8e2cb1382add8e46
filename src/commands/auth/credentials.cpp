#include "commands/auth/credentials.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/base64.hpp"
#include "support/error_texts.hpp"

namespace tovalin::commands::auth {
namespace {

constexpr std::string_view kMissingFieldText = "password hash string missing field";
constexpr std::string_view kTrailingText = "password hash string contains trailing characters";
constexpr std::string_view kRandomSourceText = "system random source failed: ";

// The parameters every new hash is made with; the prefix below spells them.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kIterations = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kOutputBytes = 32;
constexpr std::string_view kHashPrefix = "$argon2id$v=19$m=19456,t=2,p=1$";

// What a stored text may ask of the hasher. The stored text sets the cost of every check, and a
// restored database is foreign input, so no check may cost more memory, passes or threads than
// the hashes written here; salt and output stay within the sizes the hasher and its users know.
constexpr std::size_t kMinSaltBytes = 8;
constexpr std::size_t kMaxSaltBytes = 64;
constexpr std::size_t kMinOutputBytes = 16;
constexpr std::size_t kMaxOutputBytes = 64;

constexpr std::size_t kTokenBytes = 16;
constexpr std::string_view kTokenPrefix = "session_";

// Fills `out` from getrandom(2), which blocks only until the kernel's pool is first seeded. Any
// other failure is reported, never replaced by a weaker source.
Result<void> random_bytes(std::span<unsigned char> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string(kRandomSourceText) + error_texts::os_errno(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

std::string_view as_chars(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The PHC string form's base64: the standard alphabet without "=" padding.
std::string phc_base64(std::span<const unsigned char> bytes) {
    std::string text = base64::encode(as_chars(bytes));
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::optional<std::string> phc_base64_decode(std::string_view text) {
    if (text.find('=') != std::string_view::npos) return std::nullopt;
    std::string padded(text);
    padded.append((4 - padded.size() % 4) % 4, '=');
    auto bytes = base64::decode(padded);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The pieces of "$id[$v=version][$param=value(,param=value)*][$salt[$hash]]", not yet checked.
struct PhcString {
    std::string_view algorithm;
    std::optional<std::string_view> version;
    std::optional<std::string_view> params;
    std::optional<std::string_view> salt;
    std::optional<std::string_view> hash;
};

Result<PhcString> read_phc(std::string_view text) {
    if (text.empty() || text.front() != '$') return fail(std::string(kMissingFieldText));
    std::vector<std::string_view> fields;
    for (std::size_t start = 1;;) {
        const std::size_t end = text.find('$', start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (fields.front().empty()) return fail(std::string(kMissingFieldText));

    PhcString phc;
    phc.algorithm = fields.front();
    std::size_t next = 1;
    const auto take_if = [&](bool wanted) -> std::optional<std::string_view> {
        if (next < fields.size() && wanted) return fields[next++];
        return std::nullopt;
    };
    const auto peek = [&] { return next < fields.size() ? fields[next] : std::string_view(); };
    phc.version = take_if(peek().starts_with("v=") && peek().find(',') == std::string_view::npos);
    phc.params = take_if(peek().find('=') != std::string_view::npos);
    phc.salt = take_if(true);
    phc.hash = take_if(true);
    if (next < fields.size()) return fail(std::string(kTrailingText));
    return phc;
}

std::optional<std::uint32_t> decimal(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Everything needed to hash again as the stored text did; none when the text names something
// this hasher cannot reproduce or a cost beyond the bounds above.
struct Argon2Setting {
    argon2_type type;
    argon2_version version;
    std::uint32_t memory_kib;
    std::uint32_t iterations;
    std::uint32_t lanes;
    std::string salt;
    std::string hash;
};

std::optional<Argon2Setting> argon2_setting(const PhcString& phc) {
    Argon2Setting s{};
    if (phc.algorithm == "argon2id") s.type = Argon2_id;
    else if (phc.algorithm == "argon2i") s.type = Argon2_i;
    else if (phc.algorithm == "argon2d") s.type = Argon2_d;
    else return std::nullopt;

    // Hashes written before the version field existed are version 1.0.
    const auto version = phc.version ? decimal(phc.version->substr(2)) : std::uint32_t{ARGON2_VERSION_10};
    if (version != std::uint32_t{ARGON2_VERSION_10} && version != std::uint32_t{ARGON2_VERSION_13}) return std::nullopt;
    s.version = static_cast<argon2_version>(*version);

    if (!phc.params) return std::nullopt;
    std::optional<std::uint32_t> m, t, p;
    for (std::string_view rest = *phc.params; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = pair.substr(0, equals);
        std::optional<std::uint32_t>* slot = name == "m" ? &m : name == "t" ? &t : name == "p" ? &p : nullptr;
        if (!slot || *slot) return std::nullopt;
        *slot = decimal(pair.substr(equals + 1));
        if (!*slot) return std::nullopt;
    }
    if (!m || !t || !p) return std::nullopt;
    if (*m > kMemoryKib || *t > kIterations || *p > kLanes) return std::nullopt;
    s.memory_kib = *m;
    s.iterations = *t;
    s.lanes = *p;

    if (!phc.salt || !phc.hash) return std::nullopt;
    auto salt = phc_base64_decode(*phc.salt);
    auto hash = phc_base64_decode(*phc.hash);
    if (!salt || !hash) return std::nullopt;
    if (salt->size() < kMinSaltBytes || salt->size() > kMaxSaltBytes || hash->size() < kMinOutputBytes ||
        hash->size() > kMaxOutputBytes)
        return std::nullopt;
    s.salt = std::move(*salt);
    s.hash = std::move(*hash);
    return s;
}

}  // namespace

Result<std::string> hash_password(std::string_view password) {
    std::array<unsigned char, kSaltBytes> salt;
    if (auto r = random_bytes(salt); !r) return r.error();
    std::array<unsigned char, kOutputBytes> output;
    const int rc = argon2_hash(kIterations, kMemoryKib, kLanes, password.data(), password.size(), salt.data(),
                               salt.size(), output.data(), output.size(), nullptr, 0, Argon2_id, ARGON2_VERSION_13);
    if (rc != ARGON2_OK) return fail(argon2_error_message(rc));
    return std::string(kHashPrefix) + phc_base64(salt) + "$" + phc_base64(output);
}

Result<bool> verify_password(std::string_view stored, std::string_view password) {
    auto phc = read_phc(stored);
    if (!phc) return phc.error();
    const auto setting = argon2_setting(*phc);
    if (!setting) return false;
    std::vector<unsigned char> output(setting->hash.size());
    // The hasher refuses what it cannot use (a short salt or output, too little memory): false.
    const int rc = argon2_hash(setting->iterations, setting->memory_kib, setting->lanes, password.data(),
                               password.size(), setting->salt.data(), setting->salt.size(), output.data(),
                               output.size(), nullptr, 0, setting->type, setting->version);
    if (rc != ARGON2_OK) return false;
    return CRYPTO_memcmp(output.data(), setting->hash.data(), output.size()) == 0;
}

std::string session_token_text(std::string_view hex_digits) { return std::string(kTokenPrefix) + std::string(hex_digits); }

Result<std::string> new_session_token() {
    std::array<unsigned char, kTokenBytes> bytes;
    if (auto r = random_bytes(bytes); !r) return r.error();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    digits.reserve(2 * bytes.size());
    for (unsigned char byte : bytes) {
        digits += kHex[byte >> 4];
        digits += kHex[byte & 0xF];
    }
    return session_token_text(digits);
}

}  // namespace tovalin::commands::auth
