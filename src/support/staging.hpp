#pragma once
// The staging room: one hidden folder of the program's own inside the data folder, where copies of
// the database are built and checked (backups, restores) and where files wait before they are
// renamed into place when the data folder cannot hold an unnamed file. Nothing but the program
// puts anything there, so start-up may empty it; no name outside it is ever taken for the
// program's own.
//
// The room is used through one descriptor, opened without following a link and checked once: every
// file is made, named and removed through it, so that the room put aside and a link put in its
// place meanwhile sends no file anywhere else.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "support/files.hpp"
#include "support/result.hpp"

namespace tovalin::staging {

// Hidden, and a name that no file of the user's takes.
inline constexpr std::string_view kRoomName = ".tovalin-staging";

class Room {
public:
    // The room of `data_folder`, created with mode 0700 when missing, opened without following a
    // link, owned by this user and narrowed to 0700 when found wider (where the file system holds
    // modes). A French text that names the room when it is no folder (a file, a link), belongs to
    // another user or cannot be opened.
    static Result<Room> open(const std::filesystem::path& data_folder);
    Room(Room&&) noexcept = default;
    Room& operator=(Room&&) = delete;

    const files::Folder& folder() const { return folder_; }
    // A new empty file in the room, held under its writer lock while the object lives.
    Result<files::LockedFile> create_file(mode_t mode) const;

private:
    explicit Room(files::Folder folder) : folder_(std::move(folder)) {}
    files::Folder folder_;
};

// A new empty file in the room of the data folder, for a database copy in the making, held under its
// writer lock while the object lives; removed, with the journals the engine may leave beside it,
// when it leaves scope. What a killed process left there is removed at the next start.
class TemporaryDatabase {
public:
    static Result<TemporaryDatabase> create(const std::filesystem::path& data_folder);
    TemporaryDatabase(TemporaryDatabase&& other) noexcept : file_(std::exchange(other.file_, std::nullopt)) {}
    TemporaryDatabase& operator=(TemporaryDatabase&&) = delete;
    ~TemporaryDatabase();

    // The file's path through the room's descriptor, for the database engine: the engine's journals
    // beside it land in the room too (files::Folder::held_path).
    std::filesystem::path path() const { return file_->held_path(); }
    const files::LockedFile& file() const { return *file_; }

private:
    explicit TemporaryDatabase(files::LockedFile file) : file_(std::move(file)) {}
    std::optional<files::LockedFile> file_;
};

// Refuses, with a French text that names the room, an output chosen at `target` that would lie in
// the room of `data_folder` or in a folder under it: start-up empties the room. Links are followed.
// Call it once the target's folder exists.
Result<void> refuse_inside_room(const std::filesystem::path& data_folder, const std::filesystem::path& target);

// Whether the file system of `data_folder` keeps what the database engine writes: a file written
// through one descriptor and made longer through another must read back whole (FUSE's FAT,
// fusefat, loses what the second descriptor adds, and would damage the database). Tried on a file
// of the room, which is made when missing; a French text that names the data folder when the bytes
// do not come back. A room that cannot be used is no failure here: the commands that use it say
// why.
Result<void> check_file_system(const std::filesystem::path& data_folder);

// Empties the room of `data_folder` of what killed processes left: every file whose writer lock
// can be taken, with the journals the database engine keeps beside it; a file that a live process
// holds stays, with its journals. Nothing outside the room is read or removed; failures are
// ignored, so that start-up goes on. A missing room is not made.
void sweep(const std::filesystem::path& data_folder);

}  // namespace tovalin::staging
