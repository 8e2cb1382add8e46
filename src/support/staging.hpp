#pragma once
// The staging room: one hidden folder of the program's own inside the data folder, where copies of
// the database are built and checked (backups, restores) and where files wait before they are
// renamed into place when the data folder cannot hold an unnamed file. Nothing but the program
// puts anything there, so start-up may empty it; no name outside it is ever taken for the
// program's own.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "support/files.hpp"
#include "support/result.hpp"

namespace tovalin::staging {

// Hidden, and a name that no file of the user's takes.
inline constexpr std::string_view kRoomName = ".tovalin-staging";

// The room of `data_folder`, created with mode 0700 when missing. Anything but a folder at that
// name (a link to one included) fails with "Not a directory (os error 20)".
Result<std::filesystem::path> room(const std::filesystem::path& data_folder);

// A new empty file in the room, held under its writer lock while the object lives.
Result<files::LockedFile> create_file(const std::filesystem::path& data_folder, mode_t mode);

// Empties the room of `data_folder` of what killed processes left: every file whose writer lock
// can be taken, with the journals the database engine keeps beside it; a file that a live process
// holds stays, with its journals. Nothing outside the room is read or removed; failures are
// ignored, so that start-up goes on.
void sweep(const std::filesystem::path& data_folder);

}  // namespace tovalin::staging
