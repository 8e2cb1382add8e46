#pragma once
// Password hashes and session tokens. The password column holds an Argon2id hash as a PHC string,
// never the password; tokens are 16 bytes from the kernel's random source.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::commands::auth {

// "$argon2id$v=19$m=19456,t=2,p=1$" + salt + "$" + hash (97 characters), with a fresh 16-byte salt.
// Fails with the random source's or the hasher's text; nothing else.
Result<std::string> hash_password(std::string_view password);

// Whether `password` matches `stored`, hashed again with the variant, version, parameters and salt
// that `stored` names and compared in constant time. Fails only when `stored` is no PHC string:
// "password hash string missing field" or "password hash string contains trailing characters";
// another algorithm, unusable parameters, or a missing salt or hash verify as false, and so do
// memory, passes or lanes above those hash_password writes (no stored text can make a check
// dearer than a sign-in normally is), a salt outside 8 to 64 bytes and a hash outside 16 to 64.
Result<bool> verify_password(std::string_view stored, std::string_view password);

// "session_" followed by the digits.
std::string session_token_text(std::string_view hex_digits);

// A new session token: "session_" and 32 lower-case hex digits of 16 random bytes.
Result<std::string> new_session_token();

}  // namespace tovalin::commands::auth
