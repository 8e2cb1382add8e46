#pragma once
// Addresses: which belong to the application's own origin, and which the system may open.

#include <string_view>

namespace tovalin::shell {

inline constexpr std::string_view kScheme = "tovalin";
inline constexpr std::string_view kOrigin = "tovalin://localhost";

// True for "tovalin://localhost" and every address under "tovalin://localhost/".
bool is_own_origin(std::string_view uri);

// True for http, https and mailto addresses (scheme in any case): the only ones handed to the
// system's default handler.
bool is_openable_link(std::string_view uri);

}  // namespace tovalin::shell
