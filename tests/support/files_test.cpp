/*
 * Exercises the file helpers on real folders: replacing and reading whole files, output files that
 * stay hidden until committed, the modes they end up with, and the guards around a database and
 * its journals. Each test builds its own temporary folder, acts through the files functions and
 * then looks at the disk itself for names, contents and permission bits. Failure texts are
 * compared in full, error number included.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "testing/fixtures.hpp"

namespace tovalin {
namespace {

namespace fs = std::filesystem;

TEST(Files, ReplaceWritesWholeAndReadsBack) {
    testing::TempFolder folder;
    const fs::path file = folder.path() / "logo.png";
    ASSERT_TRUE(files::replace_with(file, "first").ok());
    // The explicit length, 8, keeps the leading NUL in the string. The second write goes over an
    // existing file and is shorter or longer without leaving old bytes behind.
    ASSERT_TRUE(files::replace_with(file, std::string("\0second\xff", 8)).ok());
    auto bytes = files::read_all(file);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, std::string("\0second\xff", 8));
    // One entry in the folder means that the replacement left no temporary file beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    ASSERT_TRUE(files::sync_to_disk(file).ok());
}

TEST(Files, FailedReplaceKeepsTheOldContentAndLeavesNoTemporaryFile) {
    testing::TempFolder folder;
    const fs::path target = folder.path() / "target";
    fs::create_directories(target / "inside");  // rename cannot put a file over a folder
    // The failure comes when the finished file should take the target's place, so this is the path
    // on which a temporary file would be left over.
    EXPECT_EQ(files::replace_with(target, "new").error_text(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // Here the parent folder is missing, so there is nowhere to put even a temporary file.
    EXPECT_EQ(files::replace_with(folder.path() / "gone" / "x", "new").error_text(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(files::read_all(folder.path() / "absent").error_text(), "No such file or directory (os error 2)");
}

// Gives the sorted names, each followed by a blank, so that a folder compares as one string: ""
// when empty, "report.csv " with one file. Hidden names are included, which is what lets the tests
// see temporary files.
std::string names_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    std::string out;
    for (const auto& name : found) out += name + " ";
    return out;
}

// Masks to the nine read, write and execute bits; a set-user-ID, set-group-ID or sticky bit does
// not show in the result.
fs::perms mode_of(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

// An output file stays out of sight until it is committed, on a disk and in memory alike, whether
// it has no name (where the file system offers that) or a hidden one (where it does not): a file
// dropped unfinished leaves the folder as it was, commit_new never replaces, commit does.
TEST(Files, OutputFilesAppearWholeOrNotAtAll) {
    testing::TempFolder disk;
    // /dev/shm is a file system held in memory on Linux. Borrowing the temporary folder's unique
    // name keeps runs at the same time apart.
    const fs::path memory = fs::path("/dev/shm") / disk.path().filename();
    fs::create_directories(memory);
    // The folder in memory lies outside the temporary folder, so it needs its own removal, and a
    // destructor also runs when an ASSERT leaves the test early.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { fs::remove_all(folder); }
    } cleanup{memory};
    const fs::path fallback = disk.path() / "room";
    fs::create_directories(fallback);
    struct Case {
        const char* name;
        fs::path folder;
        bool named;
        fs::path fallback;
    };
    auto fallback_folder = files::Folder::open(fallback);
    ASSERT_TRUE(fallback_folder.ok());
    // The cases cross two ways of making the file, unnamed and named, with two file systems, and
    // then add a fallback folder on disk. Every case has a target folder of its own, so names seen
    // in it come from that case alone.
    const Case cases[] = {
        {"unnamed, on disk", disk.path() / "a", false, {}},
        {"unnamed, in memory", memory / "a", false, {}},
        {"named beside the target, on disk", disk.path() / "b", true, {}},
        {"named beside the target, in memory", memory / "b", true, {}},
        {"named in a fallback folder", disk.path() / "c", true, fallback},
        {"named beside a target on another file system than the fallback", memory / "c", true, fallback},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.folder);
        const fs::path target = c.folder / "report.csv";
        // A null pointer stands for no fallback folder.
        const files::Folder* given = c.fallback.empty() ? nullptr : &*fallback_folder;
        const auto create = [&] {
            return c.named ? files::OutputFile::create_named(target, 0600, given)
                           : files::OutputFile::create(target, 0600, given);
        };
        {
            // The inner scope ends without a commit, so the destructor must clear away what was
            // written.
            auto dropped = create();
            ASSERT_TRUE(dropped.ok()) << c.name << ": " << dropped.error_text();
            ASSERT_TRUE(dropped->write("never shown").ok());
        }
        EXPECT_EQ(names_in(c.folder), "") << c.name;
        {
            auto first = create();
            ASSERT_TRUE(first.ok()) << c.name;
            ASSERT_TRUE(first->write("first").ok());
            const std::string during = names_in(c.folder);
            // A hidden name shows beside the target when there is no fallback, or when the target
            // is in memory: a rename cannot cross file systems, so the fallback on disk is of no
            // use there. With the target on the same disk as the fallback, the name stays out of
            // the target's folder. The blank in ".tmp " is the one names_in adds.
            if (c.named && (c.fallback.empty() || c.folder.string().starts_with(memory.string())))
                EXPECT_TRUE(during.starts_with(".tovalin-") && during.ends_with(".tmp ")) << c.name << ": " << during;
            else
                EXPECT_EQ(during, "") << c.name;
            // The result has two layers: a failure, or a flag that is true when the file was
            // placed and false when another already had the name.
            auto placed = first->commit_new();
            ASSERT_TRUE(placed.ok()) << c.name << ": " << placed.error_text();
            EXPECT_TRUE(*placed) << c.name;
        }
        {
            auto second = create();
            ASSERT_TRUE(second.ok()) << c.name;
            ASSERT_TRUE(second->write("second").ok());
            auto placed = second->commit_new();
            ASSERT_TRUE(placed.ok()) << c.name;
            EXPECT_FALSE(*placed) << c.name << ": a file stands there";
            EXPECT_EQ(*files::read_all(target), "first") << c.name;
            // A commit_new that found the name taken leaves the output file usable, so the same
            // bytes can still be put in place by commit.
            ASSERT_TRUE(second->commit().ok()) << c.name;
        }
        EXPECT_EQ(*files::read_all(target), "second") << c.name;
        EXPECT_EQ(mode_of(target), fs::perms(0600)) << c.name;
        EXPECT_EQ(names_in(c.folder), "report.csv ") << c.name;
    }
    // The fallback folder must end up empty too, after drops, refused placements and commits
    // alike.
    EXPECT_EQ(names_in(fallback), "");
}

// A file that replaces another takes its permission bits when asked, so that a private report stays
// private, and nothing more: no set-user-ID, set-group-ID or sticky bit. A new one has the mode
// asked, less the umask.
TEST(Files, AReplacingFileCanKeepTheModeOfTheFileItReplaces) {
    testing::TempFolder folder;
    // A fixed umask makes the "new" case predictable: 0666 less 022 is 0644. It belongs to the
    // whole process, so the old value is kept and put back at the end.
    const mode_t umask = ::umask(022);
    struct Case {
        const char* name;
        std::optional<fs::perms> before;
        fs::perms after;
    };
    // "open to all" keeps 0666 under a umask of 022, which shows that bits taken from the old file
    // are not cut by it. "set-user-ID" goes from 04755 to 0755: the ordinary bits stay and the
    // special one is dropped.
    const Case cases[] = {
        {"private", fs::perms(0600), fs::perms(0600)},
        {"shared with the group", fs::perms(0640), fs::perms(0640)},
        {"open to all", fs::perms(0666), fs::perms(0666)},
        {"set-user-ID", fs::perms(04755), fs::perms(0755)},
        {"set-group-ID", fs::perms(02750), fs::perms(0750)},
        {"sticky", fs::perms(01644), fs::perms(0644)},
        {"new", std::nullopt, fs::perms(0644)},
    };
    for (const auto& c : cases) {
        const fs::path target = folder.path() / c.name;
        if (c.before) {
            std::ofstream(target) << "old";
            // Set explicitly, since the umask would narrow the mode the stream creates the file
            // with.
            fs::permissions(target, *c.before);
        }
        auto file = files::OutputFile::create(target, 0666);
        ASSERT_TRUE(file.ok());
        // Comes before the commit, while the old file still stands at the target. With no file
        // there it succeeds and the mode from create holds.
        ASSERT_TRUE(file->take_mode_of_target().ok());
        ASSERT_TRUE(file->commit().ok());
        // Compares under perms::mask, not with mode_of, so that a special bit carried over would
        // show.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, c.after) << c.name;
    }
    ::umask(umask);
}

// The database and its journals are narrowed to their owner; a journal's name that is a link is
// left alone, whatever it leads to, so nothing elsewhere is narrowed through it.
TEST(Files, JournalLinksAreNotFollowedWhenTheDatabaseIsKeptPrivate) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path outside = folder.path() / "outside";
    fs::create_directories(data);
    fs::create_directories(outside);
    // Both files really exist with mode 0644, so narrowing through a link would succeed and be
    // seen below.
    for (const char* name : {"notes.txt", "shared.txt"}) {
        std::ofstream(outside / name) << "the user's";
        fs::permissions(outside / name, fs::perms(0644));
    }
    fs::create_symlink(outside / "notes.txt", data / "stock.db-wal");
    fs::create_symlink(outside / "shared.txt", data / "stock.db-shm");
    // These two are regular files, the database and its rollback journal, and start out readable
    // by others so that the change to 0600 is visible.
    for (const char* name : {"stock.db", "stock.db-journal"}) {
        std::ofstream(data / name) << "x";
        fs::permissions(data / name, fs::perms(0644));
    }
    // The links do not make the call fail: it passes over them and still narrows the rest.
    ASSERT_TRUE(files::keep_database_private(data / "stock.db").ok());
    EXPECT_EQ(mode_of(outside / "notes.txt"), fs::perms(0644));
    EXPECT_EQ(mode_of(outside / "shared.txt"), fs::perms(0644));
    EXPECT_EQ(mode_of(data / "stock.db"), fs::perms(0600));
    EXPECT_EQ(mode_of(data / "stock.db-journal"), fs::perms(0600));
}

TEST(Files, OnlyRegularFilesAreRead) {
    testing::TempFolder folder;
    // Opening a pipe that has no writer normally blocks, and /dev/zero never comes to an end, so
    // read_all has to refuse both without waiting for data. A hang here means that check was lost.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    fs::create_directories(folder.path() / "folder");
    std::ofstream(folder.path() / "file") << "bytes";
    fs::create_symlink(folder.path() / "file", folder.path() / "link");
    struct Case {
        const char* name;
        fs::path path;
        std::string read;  // the content, or the failure text
    };
    const Case cases[] = {
        {"a file", folder.path() / "file", "bytes"},
        {"a link to a file", folder.path() / "link", "bytes"},
        {"a pipe", folder.path() / "pipe", "Invalid argument (os error 22)"},
        {"a device", "/dev/zero", "Invalid argument (os error 22)"},
        {"a folder", folder.path() / "folder", "Is a directory (os error 21)"},
        {"nothing", folder.path() / "absent", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto bytes = files::read_all(c.path);
        // One column serves for content and failure text alike.
        EXPECT_EQ(bytes ? *bytes : bytes.error_text(), c.read) << c.name;
        auto regular = files::require_regular_or_absent(c.path);
        // This check accepts a missing path, unlike read_all, so the "nothing" case expects no
        // failure here. For a pipe, a device or a folder both calls must give the same text.
        EXPECT_EQ(regular ? "" : regular.error_text(), bytes || c.read.starts_with("No such") ? "" : c.read) << c.name;
    }
}

// Whether an output lands on the database or a journal is a matter of what the path names on disk,
// not of its text.
TEST(Files, OutputsThatLandOnTheDatabaseAreRecognised) {
    testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path other = folder.path() / "other";
    fs::create_directories(data / "sub");
    fs::create_directories(other);
    const fs::path database = data / "stock.db";
    std::ofstream(database) << "db";
    // The journal does not exist, so following this link must lead to the name it would create,
    // not stop because nothing is there.
    fs::create_symlink(data / "stock.db-journal", other / "dangling-journal");
    // A relative link counts from the folder it lies in: from "other", "../data/stock.db-wal" is
    // the log in "data".
    fs::create_symlink("../data/stock.db-wal", other / "relative-wal");
    fs::create_symlink(other / "dangling-journal", other / "link-to-link");
    fs::create_symlink(data, folder.path() / "data-link");
    // A hard link has a path of its own that resolves to nothing else, so it can be recognised
    // only by being the same file on disk.
    fs::create_hard_link(database, other / "hard");
    fs::create_symlink(other / "loop", other / "loop");
    fs::create_symlink(other / "elsewhere", other / "dangling-elsewhere");
    struct Case {
        const char* name;
        fs::path target;
        std::string lands;  // "yes", "no", or the failure text
    };
    // "stock.db.csv" shares the beginning of the database's name and is still free to use.
    // "missing/../stock.db" would shorten to the database as text, but on disk the path cannot be
    // walked because "missing" is not there, so the answer is "no". A loop of links gives a
    // failure, since no target can be named.
    const Case cases[] = {
        {"the database", database, "yes"},
        {"its journal, not there", data / "stock.db-journal", "yes"},
        {"its shared memory", data / "stock.db-shm", "yes"},
        {"through a folder and ..", data / "sub" / ".." / "stock.db", "yes"},
        {"through a linked folder", folder.path() / "data-link" / "stock.db-wal", "yes"},
        {"a dangling link to the journal", other / "dangling-journal", "yes"},
        {"a relative link to the log", other / "relative-wal", "yes"},
        {"a link to that link", other / "link-to-link", "yes"},
        {"a hard link", other / "hard", "yes"},
        {"another name beside it", data / "stock.db.csv", "no"},
        {"a journal's name elsewhere", other / "stock.db-journal", "no"},
        {"a dangling link elsewhere", other / "dangling-elsewhere", "no"},
        {"a folder that is missing", data / "missing" / ".." / "stock.db", "no"},
        {"a loop of links", other / "loop", "Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& c : cases) {
        auto lands = files::lands_on_database(c.target, database);
        EXPECT_EQ(lands ? (*lands ? "yes" : "no") : lands.error_text(), c.lands) << c.name;
    }
}

}  // namespace
}  // namespace tovalin
