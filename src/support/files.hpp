#pragma once
// Whole-file reads and writes of the files the program keeps or writes (logo, pictures, backups,
// reports), and the checks that an output file never replaces the database or anything but a
// plain file.
// Failures are the operating system's text, "No such file or directory (os error 2)".

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovalin::files {

// An open file descriptor, closed when it leaves scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The whole content of a regular file (or of what a link to one names). Opened without blocking and
// refused unless regular, so that a pipe or a device at the path cannot hold the caller: a folder
// fails with "Is a directory (os error 21)", any other kind with "Invalid argument (os error 22)".
Result<std::string> read_all(const std::filesystem::path& file);

// A regular file open for reading, closed when this goes.
class ReadableFile {
public:
    ReadableFile(ReadableFile&&) noexcept = default;
    ReadableFile& operator=(ReadableFile&&) = delete;

    // The size when it was opened; the file may have grown or shrunk since.
    std::uint64_t size() const { return size_; }

    // Reads the next bytes, at most `room`; 0 at the end of the file.
    Result<std::size_t> read(char* into, std::size_t room);

    int fd() const { return fd_.get(); }

private:
    friend Result<std::optional<ReadableFile>> open_regular_in(const std::filesystem::path&, std::string_view);
    explicit ReadableFile(int fd) : fd_(fd) {}
    Descriptor fd_;
    std::uint64_t size_ = 0;
};

// The regular file that `stored` names, open for reading, when that file stands directly in
// `folder`. `stored` is a path read back from the database, so nothing in it is trusted: its folder
// must be `folder` itself (compared by device and inode, whatever the spelling), its last name is
// opened inside the folder without following a link, and nothing is waited for. Nothing when
// `stored` holds a NUL byte or "..", lies elsewhere, or names nothing there or a link; the system's
// error for a folder ("Is a directory (os error 21)"), a device or pipe ("Invalid argument (os
// error 22)") or a failed open.
Result<std::optional<ReadableFile>> open_regular_in(const std::filesystem::path& folder, std::string_view stored);

// As open_regular_in, where a folder, a device, a pipe or a failed open are no file either.
std::optional<ReadableFile> open_file_in(const std::filesystem::path& folder, std::string_view stored);

// As open_regular_in, the whole content read, or the system's error of a failed read.
Result<std::optional<std::string>> read_regular_in(const std::filesystem::path& folder, std::string_view stored);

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

// Writes the bytes as an OutputFile (mode 0600) and puts it over `file`: readers see the old
// content or the new one, and a failed write leaves the old file as it was. `fallback_folder` as
// for OutputFile::create.
Result<void> replace_with(const std::filesystem::path& file, std::string_view bytes,
                          const std::filesystem::path& fallback_folder = {});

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
    LockedFile(LockedFile&&) noexcept = default;
    LockedFile& operator=(LockedFile&&) = delete;
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }

private:
    LockedFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    Descriptor fd_;
};

// A name made of `prefix`, six random letters or digits and `suffix`.
std::string random_name(std::string_view prefix, std::string_view suffix = {});

// Removes the database file `database` and the journals the engine keeps beside it ("-journal",
// "-wal", "-shm"), the journals first, so that none outlives its file; what is not there is no
// failure.
void remove_database_files(const std::filesystem::path& database);

// Gives the complete file at `from` the name `to` unless something stands there: the check and the
// naming are one step of the file system (a rename that refuses to replace, or a hard link where
// that rename is not offered). 0, or the system's error number: EEXIST when something stands at
// `to`, EXDEV when it lies on another file system.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A new file that takes the place of `target` only once it is complete, out of sight until then.
// Where the target's file system offers it, the file has no name at all (O_TMPFILE in the target's
// folder) until it is linked in, so a process killed while writing leaves nothing behind. Where it
// does not (a FAT memory stick, a network share), the file gets a hidden random name in
// `fallback_folder` (on the target's file system), or beside the target when none is given, held
// under its writer lock and removed on every failure path; only a kill can leave that one.
class OutputFile {
public:
    // `mode` is that of a new file, less the umask.
    static Result<OutputFile> create(const std::filesystem::path& target, mode_t mode,
                                     const std::filesystem::path& fallback_folder = {});
    // The file under its hidden name at once, as where no unnamed file can be made.
    static Result<OutputFile> create_named(const std::filesystem::path& target, mode_t mode,
                                           const std::filesystem::path& fallback_folder = {});
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    int fd() const { return fd_; }
    Result<void> write(std::string_view bytes);
    // Gives the file the mode of the regular file now at the target (links followed), if any, so
    // that replacing it shows its content to no one new.
    Result<void> take_mode_of_target();
    // Flushes the file to disk and puts it over the target, replacing what stood there.
    Result<void> commit();
    // Flushes the file to disk and names it as the target only if nothing stands there: false, and
    // the file stays out of sight, when something does.
    Result<bool> commit_new();

private:
    OutputFile(std::filesystem::path target, int fd, std::optional<LockedFile> named)
        : target_(std::move(target)), fd_(fd), named_(std::move(named)) {}
    int link_as(const std::filesystem::path& name) const;
    std::filesystem::path target_;
    int fd_;                           // the unnamed file's, or the named one's
    std::optional<LockedFile> named_;  // the file under its hidden name, where no unnamed file could be made
    bool placed_ = false;              // in place, or moved from
};

}  // namespace tovalin::files
