#pragma once
// The display texts of underlying failures that commands pass on unchanged, built in one place.

#include <string>
#include <string_view>
#include <system_error>

namespace tovalin::error_texts {

// A database failure: "error returned from database: (code: 2067) UNIQUE constraint failed: ...".
inline std::string database(int extended_code, std::string_view message) {
    return "error returned from database: (code: " + std::to_string(extended_code) + ") " + std::string(message);
}

inline constexpr std::string_view kPoolTimedOut = "pool timed out while waiting for an open connection";
inline constexpr std::string_view kWriteTurnTimedOut = "pool timed out while waiting for its turn to write";
inline constexpr std::string_view kNoRows = "no rows returned by a query that expected to return at least one row";

inline std::string column_decode(std::string_view column, std::string_view reason) {
    return "error occurred while decoding column " + std::string(column) + ": " + std::string(reason);
}

// A file-system failure: the operating system's message and its code, "No such file or directory
// (os error 2)". The message is the C library's own, in English whatever the locale: the window's
// program has the toolkit speak French, and the back end's texts stay the same in every program.
std::string os(const std::error_code& ec);
inline std::string os_errno(int error_number) { return os(std::error_code(error_number, std::generic_category())); }

}  // namespace tovalin::error_texts
