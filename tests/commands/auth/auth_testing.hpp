#pragma once
// Helpers for the sign-in tests: cheap reference hashes and calls through the command table.

#include <argon2.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/registry.hpp"

namespace tovalin::commands::auth::testing {

// A PHC string written by libargon2 itself with the smallest parameters (m=8,t=1,p=1), so the
// tests stay fast and the reader is checked against the reference encoder.
inline std::string reference_hash(std::string_view password, argon2_type type = Argon2_id,
                                  argon2_version version = ARGON2_VERSION_13) {
    constexpr std::string_view salt = "saltsaltsalt";
    std::string hash(32, '\0');
    std::string encoded(argon2_encodedlen(1, 8, 1, salt.size(), hash.size(), type), '\0');
    const int rc = argon2_hash(1, 8, 1, password.data(), password.size(), salt.data(), salt.size(), hash.data(),
                               hash.size(), encoded.data(), encoded.size(), type, version);
    if (rc != ARGON2_OK) throw std::runtime_error(argon2_error_message(rc));
    encoded.resize(encoded.find('\0'));
    return encoded;
}

// Runs a command by name through its table entry, reading `args` as the dispatcher would.
inline CommandResult call(const Env& env, std::string_view name, const json::Value& args = json::Value::object()) {
    for (const auto& entry : auth_commands())
        if (entry.name == name) return entry.run(env, json::Arguments(args, name), nullptr);
    throw std::logic_error("no command " + std::string(name));
}

}  // namespace tovalin::commands::auth::testing
