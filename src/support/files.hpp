#pragma once
// Whole-file reads and writes of the files kept beside the database (logo, pictures, backups).
// Failures are the operating system's text, "No such file or directory (os error 2)".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::files {

// The whole content of a file.
Result<std::string> read_all(const std::filesystem::path& file);

// The whole content of a regular file, or nothing when it is missing, unreadable or anything but a
// regular file. Opened without blocking, so that a pipe standing at the path cannot hold the caller.
std::optional<std::string> read_regular_file(const std::filesystem::path& file);

// Writes the bytes to a new temporary file in the same folder, flushes it to disk and renames it
// over `file`: readers see the old content or the new one, and a failed write leaves the old file
// as it was (the temporary file is removed).
Result<void> replace_with(const std::filesystem::path& file, std::string_view bytes);

// Flushes a file's content and the folder entry that names it to disk.
Result<void> sync_to_disk(const std::filesystem::path& file);

}  // namespace tovalin::files
