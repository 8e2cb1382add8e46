#include "support/staging.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

std::string refusal(const char* what, const fs::path& room) {
    return std::string("Le dossier de travail de l'application, « ") + room.string() + " », " + what;
}
constexpr const char* kNotAFolder =
    "n'est pas un dossier : un fichier ou un lien se trouve à sa place. Supprimez-le ; l'application recréera le "
    "dossier.";
constexpr const char* kOtherOwner =
    "appartient à un autre utilisateur : l'application n'y écrit rien. Supprimez-le ; l'application recréera le "
    "dossier.";

// The room is made private, or taken as found once narrowed; whatever else stands at its name is
// refused with a text that names it, and nothing is made or swept through it.
TEST(Staging, TheRoomIsAPrivateFolderOfThisUser) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& room, const fs::path& elsewhere)> prepare;
        std::string refused;  // the text's end, or "" when the room opens
    };
    const Case cases[] = {
        {"made", [](const fs::path&, const fs::path&) {}, ""},
        {"found private", [](const fs::path& room, const fs::path&) { fs::create_directory(room); }, ""},
        {"found open to all, narrowed",
         [](const fs::path& room, const fs::path&) {
             fs::create_directory(room);
             fs::permissions(room, fs::perms(0777));
         },
         ""},
        {"found without write permission, narrowed",
         [](const fs::path& room, const fs::path&) {
             fs::create_directory(room);
             fs::permissions(room, fs::perms(0500));
         },
         ""},
        {"a link to a folder", [](const fs::path& room, const fs::path& elsewhere) { fs::create_symlink(elsewhere, room); },
         kNotAFolder},
        {"a dangling link",
         [](const fs::path& room, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "gone", room); },
         kNotAFolder},
        {"a file", [](const fs::path& room, const fs::path&) { std::ofstream(room) << "x"; }, kNotAFolder},
        {"another user's folder",
         [](const fs::path& room, const fs::path&) {
             fs::create_directory(room);
             ASSERT_EQ(::chown(room.c_str(), 65534, 65534), 0);
         },
         kOtherOwner},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) == "another user's folder" && ::geteuid() != 0) continue;  // only root gives folders away
        testing::TempFolder folder;
        const fs::path data = folder.path() / "data";
        const fs::path elsewhere = folder.path() / "elsewhere";
        fs::create_directories(data);
        fs::create_directories(elsewhere);
        std::ofstream(elsewhere / "kept") << "x";
        const fs::path room = data / ".tovalin-staging";
        c.prepare(room, elsewhere);

        auto opened = staging::Room::open(data);
        auto file = staging::TemporaryDatabase::create(data);
        staging::sweep(data);
        if (c.refused.empty()) {
            ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error_text();
            ASSERT_TRUE(file.ok()) << c.name << ": " << file.error_text();
            EXPECT_EQ(mode_of(room), fs::perms(0700)) << c.name;
            EXPECT_EQ(names_in(room), std::vector<std::string>{file->file().name()}) << c.name;
        } else {
            EXPECT_EQ(opened.ok() ? "opened" : opened.error_text(), refusal(c.refused.c_str(), room)) << c.name;
            EXPECT_EQ(file.ok() ? "made" : file.error_text(), refusal(c.refused.c_str(), room)) << c.name;
        }
        EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"kept"}) << c.name;
    }
}

// Sets or clears the immutable flag of a folder, where its file system and this user's powers
// allow: nothing can then be made in it, not even by root. False when that cannot be done here.
bool set_immutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// A room that cannot be made, or that takes no file, is named in the refusal, with the system's
// reason.
TEST(Staging, ARoomThatCannotBeUsedIsNamed) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path& data, const fs::path& room)> prepare;  // false: not here
        std::function<void(const fs::path& data, const fs::path& room)> restore;
        const char* reason;
    };
    const Case cases[] = {
        {"a data folder that cannot be written",
         [](const fs::path& data, const fs::path&) {
             fs::permissions(data, fs::perms(0500));
             return true;
         },
         [](const fs::path& data, const fs::path&) { fs::permissions(data, fs::perms(0700)); },
         "Permission denied (os error 13)"},
        {"a room that takes no file",
         [](const fs::path&, const fs::path& room) {
             fs::create_directory(room);
             fs::permissions(room, fs::perms(0700));
             return set_immutable(room, true);
         },
         [](const fs::path&, const fs::path& room) { set_immutable(room, false); },
         "Operation not permitted (os error 1)"},
    };
    for (const auto& c : cases) {
        testing::TempFolder folder;
        const fs::path data = folder.path() / "data";
        const fs::path room = data / ".tovalin-staging";
        fs::create_directories(data);
        if (!c.prepare(data, room)) {
            std::cout << c.name << ": cannot be made here\n";
            continue;
        }
        std::string reply;
        {
            const testing::WithoutFilePowers as_any_user;
            auto file = staging::TemporaryDatabase::create(data);
            reply = file.ok() ? "made" : file.error_text();
        }
        c.restore(data, room);
        EXPECT_EQ(reply, refusal("ne peut pas être utilisé : ", room) + c.reason) << c.name;
    }
}

// The room is used through the descriptor it was opened by: put aside and replaced by a link
// while a copy is made there, it still receives the copy, the journals the engine writes beside it
// and their removal, and the link's folder receives nothing. The room is put where its name leads
// nowhere (a folder that cannot be searched), so that nothing reaches it but through the
// descriptor. The next use refuses the link.
TEST(Staging, ARoomSwappedForALinkKeepsItsFiles) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path room = data / ".tovalin-staging";
    const fs::path closed = data / "closed";
    const fs::path moved = closed / "room";
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(closed);
    fs::create_directories(elsewhere);
    auto source = db::Connection::open(data / "source.db");
    ASSERT_TRUE(source.ok()) << source.error_text();
    ASSERT_TRUE((*source)->execute("CREATE TABLE t (v TEXT)").ok());
    ASSERT_TRUE((*source)->execute("INSERT INTO t VALUES ('kept')").ok());
    std::vector<std::string> during;
    {
        auto copy = staging::TemporaryDatabase::create(data);
        ASSERT_TRUE(copy.ok()) << copy.error_text();
        fs::rename(room, moved);
        fs::create_symlink(elsewhere, room);
        fs::permissions(closed, fs::perms::none);
        {
            const testing::WithoutFilePowers as_any_user;
            auto vacuum = (*source)->prepare("VACUUM INTO ?1");
            ASSERT_TRUE(vacuum.ok()) << vacuum.error_text();
            vacuum->bind_all(copy->path().string());
            ASSERT_TRUE(vacuum->run().ok());
            auto opened = db::Connection::open(copy->path());
            ASSERT_TRUE(opened.ok()) << opened.error_text();
            // A write makes the engine's journal beside the copy.
            ASSERT_TRUE((*opened)->execute("BEGIN IMMEDIATE").ok());
            ASSERT_TRUE((*opened)->execute("INSERT INTO t VALUES ('more')").ok());
            ASSERT_TRUE(::faccessat(copy->file().folder().fd(), (copy->file().name() + "-journal").c_str(), F_OK, 0) == 0);
            ASSERT_TRUE((*opened)->execute("COMMIT").ok());
        }
        fs::permissions(closed, fs::perms::owner_all);
        during = names_in(moved);
        EXPECT_EQ(during, std::vector<std::string>{copy->file().name()});
        EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
        EXPECT_EQ(staging::Room::open(data).error_text(), refusal(kNotAFolder, room));
    }
    EXPECT_EQ(names_in(moved), std::vector<std::string>{}) << "the copy went with its object";
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
}

// The sweep empties the room of what killed writers left, journals with their file; a file a live
// writer holds stays with its journals; nothing outside the room is touched.
TEST(Staging, TheSweepEmptiesTheRoomButForHeldFiles) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    fs::create_directories(data);
    auto held = staging::TemporaryDatabase::create(data);
    ASSERT_TRUE(held.ok()) << held.error_text();
    const fs::path room = data / ".tovalin-staging";
    const std::string held_name = held->file().name();
    EXPECT_EQ(mode_of(room / held_name), fs::perms(0600));
    const auto put = [](const fs::path& file) { std::ofstream(file) << "x"; };
    put(room / (held_name + "-journal"));
    put(room / (held_name + "-wal"));
    for (const char* name : {"Ab12Cd", "Ab12Cd-journal", "Ab12Cd-shm", "Qq11Qq-wal", "anything at all", ".hidden"})
        put(room / name);
    fs::create_symlink(data / "outside", room / "link");
    ASSERT_EQ(::mkfifo((room / "pipe").c_str(), 0600), 0);
    // Names outside the room that look like what the program once staged there.
    for (const char* name : {"outside", "stock.db.restore-Ab12Cd", "company_logo.png.Qw12Er", ".partial-Xy34Zw",
                             ".report-0123abcd.tmp", ".tovalin-Ab12Cd.tmp"})
        put(data / name);

    staging::sweep(data);

    EXPECT_EQ(names_in(room), (std::vector<std::string>{held_name, held_name + "-journal", held_name + "-wal"}));
    EXPECT_EQ(names_in(data),
              (std::vector<std::string>{".partial-Xy34Zw", ".report-0123abcd.tmp", ".tovalin-Ab12Cd.tmp",
                                        ".tovalin-staging", "company_logo.png.Qw12Er", "outside",
                                        "stock.db.restore-Ab12Cd"}));
    testing::TempFolder empty;
    staging::sweep(empty.path());
    EXPECT_EQ(names_in(empty.path()), std::vector<std::string>{}) << "no room is made by the sweep";
}

// An output chosen inside the room, or in a folder under it, by any path, is refused; beside it
// it is not.
TEST(Staging, OutputsInsideTheRoomAreRefused) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path room = data / ".tovalin-staging";
    fs::create_directories(room / "sub");
    fs::create_directories(folder.path() / "other" / ".tovalin-staging");
    fs::create_symlink(room, folder.path() / "link-to-room");
    struct Case {
        const char* name;
        fs::path target;
        bool refused;
    };
    const Case cases[] = {
        {"in the room", room / "backup.sqlite", true},
        {"in a folder under it", room / "sub" / "report.csv", true},
        {"through a link to it", folder.path() / "link-to-room" / "report.csv", true},
        {"through ..", data / "images" / ".." / ".tovalin-staging" / "b.sqlite", true},
        {"beside it", data / "report.csv", false},
        {"in a folder of the same name elsewhere", folder.path() / "other" / ".tovalin-staging" / "r.csv", false},
    };
    fs::create_directories(data / "images");
    for (const auto& c : cases) {
        auto r = staging::refuse_inside_room(data, c.target);
        const std::string expected =
            c.refused ? "Ce fichier serait dans le dossier de travail de l'application, « " + room.string() +
                            " », qu'elle vide à chaque démarrage : choisissez un autre emplacement."
                      : "";
        EXPECT_EQ(r ? "" : r.error_text(), expected) << c.name;
    }
}

}  // namespace
}  // namespace tovalin
