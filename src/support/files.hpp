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
#include <utility>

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
    // Hands the descriptor over: it is no longer closed here.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// An open folder, reached through its descriptor: what is made, renamed or removed through it
// stays in that folder, whatever later happens to its name (renamed, or replaced by a link).
class Folder {
public:
    // The folder at `path`, opened for reading; a link there is followed, unless `follow_link` is
    // false, when it fails as the system fails (ELOOP, or ENOTDIR for what is no folder). On
    // failure errno still holds the system's error number.
    static Result<Folder> open(const std::filesystem::path& path, bool follow_link = true);
    Folder(Folder&&) noexcept = default;
    Folder& operator=(Folder&&) = delete;

    int fd() const { return fd_.get(); }
    // The path it was opened by, for texts: the folder may have moved since.
    const std::filesystem::path& path() const { return path_; }
    // A second descriptor of the same folder, for an object that outlives this one.
    Result<Folder> duplicate() const;
    // A path that names `name` in this folder through its descriptor ("/proc/self/fd/N/name"), for
    // code that takes only paths (the database engine); it names that folder while this lives.
    std::filesystem::path held_path(std::string_view name) const;

private:
    Folder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    Descriptor fd_;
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
// owner's execute bit) off the file (a link to it followed) and off each journal that is a regular
// file in the database's folder (a link there is left alone, wherever it leads). Where the file
// system holds no modes, as on a FAT memory stick, that is no failure.
Result<void> keep_database_private(const std::filesystem::path& database);

// Gives the open file `fd` the permission bits `mode`. A file system that holds no modes (FAT and
// exFAT, some FUSE ones) refuses or ignores the change: no failure then, the file keeps what its
// mount gives every file. A refusal for a file of another owner is one.
Result<void> set_mode(int fd, mode_t mode);

// Writes the bytes as an OutputFile (mode 0600) and puts it over `file`: readers see the old
// content or the new one, and a failed write leaves the old file as it was. `fallback_folder` as
// for OutputFile::create.
Result<void> replace_with(const std::filesystem::path& file, std::string_view bytes,
                          const Folder* fallback_folder = nullptr);

// Flushes a file's content and the folder entry that names it to disk.
Result<void> sync_to_disk(const std::filesystem::path& file);

// Removes `path` when it still names the open file `fd` itself (not a link to it): a file the
// program placed there and must take back.
void remove_if_still(const std::filesystem::path& path, int fd);

// Whether `target` holds something that a new file must not replace: anything but an empty regular
// file, or an empty one that a live writer holds under its lock (a name taken for a file about to
// be put there, see rename_no_replace).
bool holds_something(const std::filesystem::path& target);

// A file that its writer holds under an exclusive advisory lock (flock) from its creation until
// this object goes: a process killed meanwhile loses the lock with its descriptors, so what it
// left can be told from what a live process still writes. The owner removes or renames the file
// before the object goes, so the name is never seen unlocked while in use. The file is reached
// through its folder's descriptor, so it stays in that folder whatever happens to the folder's name.
class LockedFile {
public:
    // A new file in `folder` at the first name given by `next_name` that is free and whose lock is
    // taken at once (a start-up sweep may have opened a file created an instant before, and then
    // removes it).
    static Result<LockedFile> create(const Folder& folder, const std::function<std::string()>& next_name,
                                     mode_t mode);
    LockedFile(LockedFile&&) noexcept = default;
    LockedFile& operator=(LockedFile&&) = delete;
    const Folder& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    // Its path as its folder was named, for texts.
    std::filesystem::path path() const { return folder_.path() / name_; }
    // A path that reaches it through its folder's descriptor (Folder::held_path).
    std::filesystem::path held_path() const { return folder_.held_path(name_); }
    int fd() const { return fd_.get(); }
    // Flushes the file's content and its folder entry to disk.
    Result<void> sync() const;

private:
    LockedFile(Folder folder, std::string name, int fd)
        : folder_(std::move(folder)), name_(std::move(name)), fd_(fd) {}
    Folder folder_;
    std::string name_;
    Descriptor fd_;
};

// A name made of `prefix`, six random letters or digits and `suffix`.
std::string random_name(std::string_view prefix, std::string_view suffix = {});

// Removes the database file `name` of `folder` and the journals the engine keeps beside it
// ("-journal", "-wal", "-shm"), the journals first, so that none outlives its file; what is not
// there is no failure.
void remove_database_files(const Folder& folder, const std::string& name);

// Gives the complete file `name` of `from` the path `to` unless something stands there: the check
// and the naming are one step of the file system (a rename that refuses to replace, or a hard link
// where that rename is not offered). Where neither is (FAT, exFAT), the name is taken by creating
// an empty file there exclusively, held under its writer lock, and the file is renamed over it: a
// kill in that instant leaves an empty file under the name, which holds nothing that a later file
// may not replace. 0, or the system's error number: EEXIST when something stands at `to`, EXDEV
// when it lies on another file system.
int rename_no_replace(const Folder& from, const std::string& name, const std::filesystem::path& to);

// A new file that takes the place of `target` only once it is complete, out of sight until then.
// Where the target's file system offers it, the file has no name at all (O_TMPFILE in the target's
// folder) until it is linked in, so a process killed while writing leaves nothing behind. Where it
// does not (a FAT memory stick, a network share), the file gets a hidden random name in
// `fallback_folder` when that lies on the target's file system, or beside the target otherwise,
// held under its writer lock and removed on every failure path; only a kill can leave that one.
class OutputFile {
public:
    // `mode` is that of a new file, less the umask.
    static Result<OutputFile> create(const std::filesystem::path& target, mode_t mode,
                                     const Folder* fallback_folder = nullptr);
    // The file under its hidden name at once, as where no unnamed file can be made.
    static Result<OutputFile> create_named(const std::filesystem::path& target, mode_t mode,
                                           const Folder* fallback_folder = nullptr);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    int fd() const { return fd_; }
    Result<void> write(std::string_view bytes);
    // Appends the whole content of the open file `source`, read from its start, without passing
    // it through memory.
    Result<void> copy_from(int source);
    // Gives the file the permission bits of the regular file now at the target (links followed),
    // if any, so that replacing it shows its content to no one new; set-user-ID, set-group-ID and
    // sticky bits are not taken. Where the file system holds no modes, nothing is taken.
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
