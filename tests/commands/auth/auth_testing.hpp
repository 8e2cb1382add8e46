#pragma once
// Helpers for the sign-in tests: cheap reference hashes and calls through the command table.

#include <argon2.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/registry.hpp"

namespace tovalin::commands::auth::testing {

// What a test hash is made with; the defaults are the smallest parameters (m=8,t=1,p=1), so the
// tests stay fast.
struct HashSetting {
    argon2_type type = Argon2_id;
    argon2_version version = ARGON2_VERSION_13;
    std::uint32_t memory_kib = 8;
    std::uint32_t iterations = 1;
    std::uint32_t lanes = 1;
    std::size_t salt_bytes = 12;
    std::size_t output_bytes = 32;
};

// A PHC string written by libargon2 itself, so the reader is checked against the reference encoder.
inline std::string encoded_hash(std::string_view password, const HashSetting& s) {
    const std::string salt(s.salt_bytes, 's');
    std::string hash(s.output_bytes, '\0');
    std::string encoded(argon2_encodedlen(s.iterations, s.memory_kib, s.lanes, salt.size(), hash.size(), s.type), '\0');
    const int rc =
        argon2_hash(s.iterations, s.memory_kib, s.lanes, password.data(), password.size(), salt.data(), salt.size(),
                    hash.data(), hash.size(), encoded.data(), encoded.size(), s.type, s.version);
    if (rc != ARGON2_OK) throw std::runtime_error(argon2_error_message(rc));
    encoded.resize(encoded.find('\0'));
    return encoded;
}

inline std::string reference_hash(std::string_view password, argon2_type type = Argon2_id,
                                  argon2_version version = ARGON2_VERSION_13) {
    return encoded_hash(password, {.type = type, .version = version});
}

// Runs a command by name through its table entry, reading `args` as the dispatcher would.
inline CommandResult call(const Env& env, std::string_view name, const json::Value& args = json::Value::object()) {
    for (const auto& entry : auth_commands())
        if (entry.name == name) return entry.run(env, json::Arguments(args, name), nullptr);
    throw std::logic_error("no command " + std::string(name));
}

}  // namespace tovalin::commands::auth::testing
