#pragma once
// Whole-file reads and writes of the files kept beside the database (logo, pictures, backups), and
// the checks that an output file never replaces the database or anything but a plain file.
// Failures are the operating system's text, "No such file or directory (os error 2)".

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::files {

// The whole content of a regular file (or of what a link to one names). Opened without blocking and
// refused unless regular, so that a pipe or a device at the path cannot hold the caller: a folder
// fails with "Is a directory (os error 21)", any other kind with "Invalid argument (os error 22)".
Result<std::string> read_all(const std::filesystem::path& file);

// A regular file open for reading, closed when this goes.
class ReadableFile {
public:
    ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    ReadableFile& operator=(ReadableFile&&) = delete;
    ~ReadableFile();

    // The size when it was opened; the file may have grown or shrunk since.
    std::uint64_t size() const { return size_; }

    // Reads the next bytes, at most `room`; 0 at the end of the file.
    Result<std::size_t> read(char* into, std::size_t room);

private:
    friend std::optional<ReadableFile> open_file_in(const std::filesystem::path&, std::string_view);
    explicit ReadableFile(int fd) : fd_(fd) {}
    int fd_;
    std::uint64_t size_ = 0;
};

// The regular file that `stored` names, open for reading, when that file stands directly in
// `folder`; nothing otherwise, and nothing is waited for. `stored` is a path read back from the
// database, so nothing in it is trusted: its folder must be `folder` itself (compared by device
// and inode, whatever the spelling), its last name is opened inside the folder without following
// a link, and a NUL byte, "..", a link, a device, a pipe or a folder all give nothing.
std::optional<ReadableFile> open_file_in(const std::filesystem::path& folder, std::string_view stored);

// For an output about to be written at `target`: nothing may stand there but a regular file (or a
// link to one), which the output replaces. A folder fails with "Is a directory (os error 21)", a
// pipe, device or socket with "Invalid argument (os error 22)"; nothing there is fine.
Result<void> require_regular_or_absent(const std::filesystem::path& target);

// Whether an output written at `target` would land on the database file `database` or one of its
// journals ("-journal", "-wal", "-shm"). Files and folders are compared by identity (device and
// inode), not by path text, so that "missing/../stock.db" (once "missing" exists), a hard link and
// a symbolic link are caught; links are followed, also one that names a journal not yet there.
// Call it once the target's folder exists.
Result<bool> lands_on_database(const std::filesystem::path& target, const std::filesystem::path& database);

// Keeps the database file `database` and its journals readable by their owner alone: creates the
// file empty with mode 0600 when it is missing, and takes group and other permissions (and the
// owner's execute bit) off the file and off each journal that is there.
Result<void> keep_database_private(const std::filesystem::path& database);

// Writes the bytes to a new temporary file in the same folder, flushes it to disk and renames it
// over `file`: readers see the old content or the new one, and a failed write leaves the old file
// as it was (the temporary file is removed).
Result<void> replace_with(const std::filesystem::path& file, std::string_view bytes);

// Flushes a file's content and the folder entry that names it to disk.
Result<void> sync_to_disk(const std::filesystem::path& file);

// A file that its writer holds under an exclusive advisory lock (flock) from its creation until
// this object goes: a process killed meanwhile loses the lock with its descriptors, so what it
// left can be told from what a live process still writes. The owner removes or renames the file
// before the object goes, so the name is never seen unlocked while in use.
class LockedFile {
public:
    // A new file at the first name given by `next_name` that is free and whose lock is taken at once
    // (a start-up sweep may have opened a file created an instant before, and then removes it).
    static Result<LockedFile> create(const std::function<std::string()>& next_name, mode_t mode);
    LockedFile(LockedFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
    LockedFile& operator=(LockedFile&&) = delete;
    ~LockedFile();
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

private:
    LockedFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_;
};

// A name made of `prefix`, six random letters or digits and `suffix`.
std::string random_name(std::string_view prefix, std::string_view suffix = {});

// Removes the database file `database` and the journals the engine keeps beside it ("-journal",
// "-wal", "-shm"), the journals first, so that none outlives its file; what is not there is no
// failure.
void remove_database_files(const std::filesystem::path& database);

// Removes from `folder` the regular files whose names `is_leftover` accepts, each with the
// journals that the database engine keeps beside a file ("-journal", "-wal", "-shm"), but only
// when the file's writer lock can be taken: a file that a live process holds is kept. Journals
// whose file is gone are removed too. Folders, links and other names are never touched; a folder
// that cannot be read is left as it is.
void remove_leftovers(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_leftover);

// A new file written whole beside `target` under a temporary name, "<target>.XXXXXX", and held
// under an exclusive advisory lock (flock) while this object lives, so that a cleaner can tell it
// from one left by a killed process. put_in_place() renames it over `target`; until then readers
// of `target` see its old content, and leaving scope removes the temporary file.
class StagedFile {
public:
    // The bytes are written and flushed to disk before this answers.
    static Result<StagedFile> write(const std::filesystem::path& target, std::string_view bytes);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    // Renames the file over `target` and flushes the folder entry.
    Result<void> put_in_place();

private:
    StagedFile(std::filesystem::path target, LockedFile file) : target_(std::move(target)), file_(std::move(file)) {}
    std::filesystem::path target_;
    LockedFile file_;
    bool placed_ = false;  // renamed over the target, or moved from
};

// Removes from `folder` the temporary files of StagedFile for targets whose names begin with
// `prefix` ("<target>.XXXXXX", regular files) that no live writer holds locked: what killed
// writers left. Failures are ignored.
void remove_stale_staged_files(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace tovalin::files
