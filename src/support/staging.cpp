#include "support/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/error_texts.hpp"
#include "support/text.hpp"

namespace tovalin::staging {
namespace {

namespace fs = std::filesystem;

// The room named in its refusals, as the user finds it on disk.
std::string named(const fs::path& room) { return "« " + text::lossy_utf8(room.string()) + " »"; }

std::string not_a_folder_text(const fs::path& room) {
    return "Le dossier de travail de l'application, " + named(room) +
           ", n'est pas un dossier : un fichier ou un lien se trouve à sa place. Supprimez-le ; "
           "l'application recréera le dossier.";
}
std::string other_owner_text(const fs::path& room) {
    return "Le dossier de travail de l'application, " + named(room) +
           ", appartient à un autre utilisateur : l'application n'y écrit rien. Supprimez-le ; "
           "l'application recréera le dossier.";
}
std::string unusable_text(const fs::path& room, const std::string& why) {
    return "Le dossier de travail de l'application, " + named(room) + ", ne peut pas être utilisé : " + why;
}
std::string unusable_text(const fs::path& room, int error) { return unusable_text(room, error_texts::os_errno(error)); }
std::string inside_text(const fs::path& room) {
    return "Ce fichier serait dans le dossier de travail de l'application, " + named(room) +
           ", qu'elle vide à chaque démarrage : choisissez un autre emplacement.";
}

// The room of `data_folder` opened through one descriptor, without following a link, and checked:
// a folder of this user's, narrowed to 0700. Nothing when it is missing and `create` is false.
Result<std::optional<files::Folder>> open_room(const fs::path& data_folder, bool create) {
    const fs::path path = data_folder / kRoomName;
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(unusable_text(path, errno));
    auto folder = files::Folder::open(path, false);
    if (!folder) {
        const int error = errno;
        if (!create && error == ENOENT) return std::optional<files::Folder>();
        // O_NOFOLLOW answers ELOOP for a link; O_DIRECTORY ENOTDIR for a file, a pipe, a device.
        if (error == ELOOP || error == ENOTDIR) return fail(not_a_folder_text(path));
        return fail(unusable_text(path, folder.error_text()));
    }
    struct stat info {};
    if (::fstat(folder->fd(), &info) != 0) return fail(unusable_text(path, errno));
    if (info.st_uid != ::geteuid()) return fail(other_owner_text(path));
    if ((info.st_mode & 07777) != 0700) {
        if (auto r = files::set_mode(folder->fd(), 0700); !r) return fail(unusable_text(path, r.error_text()));
    }
    return std::optional<files::Folder>(std::move(*folder));
}

// The journals the database engine keeps beside a database file.
constexpr std::string_view kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// The names in the open folder `dir`, but "." and "..".
std::vector<std::string> names_in(int dir) {
    std::vector<std::string> names;
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) return names;
    std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(listing_fd));
    if (!listing) {
        ::close(listing_fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

// The journal's file, when `name` is a journal's name.
std::optional<std::string> journal_base(std::string_view name) {
    for (std::string_view suffix : kJournalSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return std::string(name.substr(0, name.size() - suffix.size()));
    return std::nullopt;
}

// Removes `name` of the open folder `dir`, with its journals, when its writer lock can be taken and
// the name still names the file that was locked; a file that a live process holds stays.
void remove_if_unlocked(int dir, const std::string& name) {
    files::Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0 || ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return;
    // The journals first, so that none outlives its file.
    for (std::string_view suffix : kJournalSuffixes) ::unlinkat(dir, (name + std::string(suffix)).c_str(), 0);
    ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

Result<Room> Room::open(const fs::path& data_folder) {
    auto folder = open_room(data_folder, true);
    if (!folder) return folder.error();
    return Room(std::move(**folder));
}

Result<files::LockedFile> Room::create_file(mode_t mode) const {
    auto file = files::LockedFile::create(folder_, [] { return files::random_name(""); }, mode);
    if (!file) return fail(unusable_text(folder_.path(), file.error_text()));
    return file;
}

Result<TemporaryDatabase> TemporaryDatabase::create(const fs::path& data_folder) {
    auto room = Room::open(data_folder);
    if (!room) return room.error();
    auto file = room->create_file(0600);
    if (!file) return file.error();
    return TemporaryDatabase(std::move(*file));
}

// The names go before the lock, so that no sweep finds them unlocked while they are in use.
TemporaryDatabase::~TemporaryDatabase() {
    if (file_) files::remove_database_files(file_->folder(), file_->name());
}

Result<void> refuse_inside_room(const fs::path& data_folder, const fs::path& target) {
    const fs::path room = data_folder / kRoomName;
    struct stat room_info {};
    // Only a folder is ever used as the room.
    if (::lstat(room.c_str(), &room_info) != 0 || !S_ISDIR(room_info.st_mode)) return {};
    std::error_code ec;
    fs::path folder = fs::canonical(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    if (ec) return fail(error_texts::os(ec));
    for (;;) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && info.st_dev == room_info.st_dev && info.st_ino == room_info.st_ino)
            return fail(inside_text(room));
        if (folder == folder.parent_path()) return {};
        folder = folder.parent_path();
    }
}

Result<void> check_file_system(const fs::path& data_folder) {
    auto room = Room::open(data_folder);
    if (!room) return {};
    auto file = room->create_file(0600);
    if (!file) return {};
    // The name goes before the lock, as for every file of the room.
    struct Remove {
        const files::LockedFile& file;
        ~Remove() { ::unlinkat(file.folder().fd(), file.name().c_str(), 0); }
    } remove{*file};
    // Each descriptor opened once the bytes before it are written, as the engine's connections do.
    const std::string first(8192, 'a'), added(4096, 'b');
    if (::pwrite(file->fd(), first.data(), first.size(), 0) != static_cast<ssize_t>(first.size())) return {};
    files::Descriptor second(::openat(room->folder().fd(), file->name().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!second.valid() ||
        ::pwrite(second.get(), added.data(), added.size(), static_cast<off_t>(first.size())) !=
            static_cast<ssize_t>(added.size()))
        return {};
    files::Descriptor reader(::openat(room->folder().fd(), file->name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!reader.valid()) return {};
    std::string back(first.size() + added.size() + 1, '\0');
    ssize_t got = 0;
    for (std::size_t at = 0; at < back.size(); at += static_cast<std::size_t>(got)) {
        got = ::pread(reader.get(), back.data() + at, back.size() - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            got = 0;
            continue;
        }
        if (got <= 0) {
            back.resize(at);
            break;
        }
    }
    if (back == first + added) return {};
    return fail("Le dossier de données " + named(data_folder) +
                " est sur un système de fichiers qui ne garde pas ce qu'on y écrit : un fichier agrandi après coup "
                "y perd ce qui a été ajouté, et la base de données s'y abîmerait. Placez le dossier de données sur "
                "un autre disque.");
}

void sweep(const fs::path& data_folder) {
    // Opened once, without following a link: what is removed lies in the room, whatever changes.
    auto room = open_room(data_folder, false);
    if (!room || !*room) return;
    const int dir = (*room)->fd();
    const std::vector<std::string> names = names_in(dir);
    const std::set<std::string> present(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
        if (!S_ISREG(info.st_mode)) {
            ::unlinkat(dir, name.c_str(), 0);
            continue;
        }
        // A journal goes with its file, and stays while its file is held.
        if (auto base = journal_base(name); base && present.contains(*base)) continue;
        remove_if_unlocked(dir, name);
    }
}

}  // namespace tovalin::staging
