/*
 * Runs the report export command from its payload to the file on disk, against a database with two
 * products and one movement and with a fixed clock. The tests follow the command's decisions:
 * session, kind and format first, then the choice between the default exports folder and a chosen
 * path, then what that path names on disk, and last the written file and the reply. Most refusals
 * are checked twice, by their exact text and by what is left on disk, so a command that fails but
 * still creates or changes something does not pass.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "commands/helpers/session.hpp"
#include "commands/reports/files.hpp"
#include "commands/reports/report_export.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using testing::read_file;

class ReportExportTest : public testing::DatabaseTest {
protected:
    // Every test starts signed in with this data. The single movement belongs to P-2, which is
    // enough to tell a filtered movements report from an unfiltered one.
    ReportExportTest() : token(sign_in()) {
        const auto category = add_category("C");
        add_product("P-1", category, 5);
        add_movement(add_product("P-2", category, 2.5), "entree", 3);
    }

    ReportExportPayload payload(std::string kind, std::string format,
                                std::optional<std::string> output_path = std::nullopt) const {
        // The payload is filled by position, here and in the literal payloads of the tests, so
        // reordering the members of ReportExportPayload would silently change their meaning. The
        // three empty optionals before the path are the movement filters.
        return {token, std::move(kind), std::move(format), std::nullopt, std::nullopt, std::nullopt,
                std::move(output_path)};
    }

    // Names the folder without making it, so that tests can check that a refused export did not
    // create it.
    fs::path exports() const { return folder.path() / "data" / "exports"; }

    std::string token;
};

TEST_F(ReportExportTest, RefusalsComeBeforeAnyFolderIsMade) {
    struct Case {
        std::string name;
        ReportExportPayload payload;
        std::string text;
    };
    const std::string unknown = "Type de rapport ou format non encore implémenté.";
    // The parent folder "new" does not exist beforehand. Its absence after each case shows that
    // the refusal came before the folder for the file was made.
    const fs::path chosen = folder.path() / "new" / "r.csv";
    // Kinds and formats are matched exactly, capitals included, and the Excel format is called
    // "excel" although its files end in ".xlsx". The cases with a chosen path show that naming one
    // does not skip the earlier checks.
    const std::vector<Case> cases = {
        {"empty token", {"", "products", "csv", {}, {}, {}, {}}, std::string(kSessionMissingText)},
        {"closed session", {"session_00000000000000000000000000000000", "products", "csv", {}, {}, {}, {}},
         std::string(kSessionUnknownText)},
        {"capital kind", payload("Products", "csv"), unknown},
        {"other kind", payload("alerts", "pdf"), unknown},
        {"xlsx is not a format name", payload("movements", "xlsx"), unknown},
        {"capital format", payload("products", "CSV"), unknown},
        {"other kind to a chosen path", payload("stock", "csv", chosen.string()), unknown},
        {"empty token to a chosen path", {"", "products", "csv", {}, {}, {}, chosen.string()},
         std::string(kSessionMissingText)},
    };
    for (const Case& c : cases) {
        auto reply = report_export(env, c.payload);
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error_text(), c.text) << c.name;
        EXPECT_FALSE(fs::exists(exports())) << c.name;
        EXPECT_FALSE(fs::exists(chosen.parent_path())) << c.name;
    }
}

TEST_F(ReportExportTest, DefaultPlaceIsTheExportsFolderUnderATimeStampedName) {
    struct Case {
        std::string name;
        ReportExportPayload payload;
        std::string file;
    };
    // The stamp is the fixed time, 2026-03-14 09:26:53. A path that is empty or holds nothing but
    // white space, the no-break space U+00A0 included, counts as no path at all.
    const std::vector<Case> cases = {
        {"products csv", payload("products", "csv"), "report-products-20260314-092653.csv"},
        {"movements excel", payload("movements", "excel"), "report-movements-20260314-092653.xlsx"},
        {"products pdf, blank path", payload("products", "pdf", " \t\u00a0"), "report-products-20260314-092653.pdf"},
        {"empty path", payload("movements", "csv", ""), "report-movements-20260314-092653.csv"},
    };
    for (const Case& c : cases) {
        auto reply = report_export(env, c.payload);
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error_text();
        EXPECT_EQ(*reply, json::Reply((exports() / c.file).string())) << c.name;
        EXPECT_GT(fs::file_size(exports() / c.file), 0u) << c.name;
    }
    // A second export in the same second replaces the first.
    ASSERT_TRUE(report_export(env, payload("products", "csv")).ok());
    // Five exports leave four files, since the two CSV reports of the products share one name.
    EXPECT_EQ(std::distance(fs::directory_iterator(exports()), fs::directory_iterator()), 4);
}

TEST_F(ReportExportTest, AChosenPathIsTrimmedAndItsFolderMade) {
    const fs::path file = folder.path() / "a" / "b" / "rapport.txt";
    // The spaces in front and the line break behind are not part of the file name, and the reply
    // gives the trimmed path. The extension ".txt" is kept although the format is CSV.
    auto reply = report_export(env, payload("products", "csv", "  " + file.string() + "\n"));
    ASSERT_TRUE(reply.ok()) << reply.error_text();
    EXPECT_EQ(*reply, json::Reply(file.string()));
    EXPECT_EQ(read_file(file).substr(0, 8), "id,code,");
    EXPECT_FALSE(fs::exists(exports()));
}

TEST_F(ReportExportTest, TheProductsReportIgnoresTheMovementFilters) {
    const fs::path file = folder.path() / "products.csv";
    ReportExportPayload p = payload("products", "csv", file.string());
    // Either filter alone would empty a movements report: no movement has an empty type, and none
    // is dated 2099 or later. Both products must be listed all the same.
    p.movement_type = "";
    p.from_date = "2099-01-01";
    ASSERT_TRUE(report_export(env, p).ok());
    EXPECT_THAT(read_file(file), HasSubstr("P-1"));
    EXPECT_THAT(read_file(file), HasSubstr("P-2"));

    // The same payload with the other kind shows that the filters do work there: the heading line
    // is all that remains, and it replaces the products report in the same file.
    p.kind = "movements";
    ASSERT_TRUE(report_export(env, p).ok());
    EXPECT_EQ(read_file(file), "id,product_code,product_name,movement_type,quantity,movement_date,supplier_name,"
                               "beneficiary_name,reference,motif\n");
}

TEST_F(ReportExportTest, TheLiveDatabaseFilesAreRefused) {
    const fs::path data = folder.path() / "data";
    const std::string before = read_file(data / "stock.db");
    // Besides the database itself, its log and journal names are refused, and so are a spelling
    // that goes through ".." and one padded with spaces, so the comparison cannot be on the raw
    // text.
    for (const std::string& path :
         {(data / "stock.db").string(), (data / "stock.db-wal").string(), (data / "stock.db-journal").string(),
          (folder.path() / "data" / ".." / "data" / "stock.db").string(), " " + (data / "stock.db").string() + " "}) {
        auto reply = report_export(env, payload("products", "csv", path));
        ASSERT_FALSE(reply.ok()) << path;
        EXPECT_THAT(reply.error_text(), HasSubstr("base de données")) << path;
    }
    EXPECT_EQ(read_file(data / "stock.db"), before);
    // The log did not exist before, so a refusal that came after opening the target would have
    // left it here.
    EXPECT_FALSE(fs::exists(data / "stock.db-wal"));
    // Other names in the data folder are ordinary files.
    EXPECT_TRUE(report_export(env, payload("products", "csv", (data / "stock.db.csv").string())).ok());
}

// The target is judged by what it names on disk once its folder exists: links are followed (also
// to a journal that is not there yet) and folders compared by identity; only a new or regular
// file is replaced, under a temporary name short enough for any legal target name.
TEST_F(ReportExportTest, TargetsThatAreTheLiveDatabaseOrNoPlainFileAreRefused) {
    const fs::path data = folder.path() / "data";
    const fs::path other = folder.path() / "elsewhere";
    const auto traps = testing::make_output_traps(other, data);
    const std::string database_text =
        "Ce fichier est la base de données de l'application : choisissez un autre emplacement pour le rapport.";
    const std::string before = read_file(data / "stock.db");
    struct Case {
        const char* name;
        fs::path target;
        std::string failure;  // empty when the report is written
    };
    // The long names count their extension: 246 + 4 = 250 and 251 + 4 = 255 bytes are accepted,
    // while 252 + 4 = 256 passes the limit of 255 bytes that Linux file systems commonly set and
    // gives error 36.
    const Case cases[] = {
        {"a dangling link to the journal", traps.link_to_journal, database_text},
        {"a relative link to the log", traps.relative_link_to_log, database_text},
        {"a missing folder and ..", data / "nothere" / ".." / "stock.db", database_text},
        {"a missing folder and .. to the journal", data / "gone" / ".." / "stock.db-journal", database_text},
        {"a pipe", traps.pipe, "Invalid argument (os error 22)"},
        {"a device that is always full", "/dev/full", "Invalid argument (os error 22)"},
        {"a folder", traps.folder, "Is a directory (os error 21)"},
        {"inside the staging room", data / ".tovalin-staging" / "r.csv",
         "Ce fichier serait dans le dossier de travail de l'application, « " + (data / ".tovalin-staging").string() +
             " », qu'elle vide à chaque démarrage : choisissez un autre emplacement."},
        {"a name of 250 bytes", other / (std::string(246, 'r') + ".csv"), ""},
        {"a name of 255 bytes", other / (std::string(251, 'r') + ".csv"), ""},
        {"a name of 256 bytes", other / (std::string(252, 'r') + ".csv"), "File name too long (os error 36)"},
    };
    // The targets are shared by the three formats, so the accepted long names are new files for
    // CSV and existing ones for the other two.
    for (const char* format : {"csv", "excel", "pdf"}) {
        for (const auto& c : cases) {
            auto reply = report_export(env, payload("products", format, c.target.string()));
            EXPECT_EQ(reply ? "" : reply.error_text(), c.failure) << format << ", " << c.name;
            if (c.failure.empty()) {
                EXPECT_GT(fs::file_size(c.target), 0u) << format << ", " << c.name;
            }
        }
    }
    EXPECT_EQ(read_file(data / "stock.db"), before);
    EXPECT_FALSE(fs::exists(data / "stock.db-journal"));
    // The link must still be a link: renaming a finished report over it would have replaced it
    // with a regular file.
    EXPECT_TRUE(fs::is_symlink(traps.link_to_journal));
    EXPECT_TRUE(fs::is_fifo(traps.pipe));
    EXPECT_TRUE(fs::is_empty(traps.folder));
    // Nothing but the targets is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 6);
}

TEST_F(ReportExportTest, ChosenPathsHoldingANulByteAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::string name;
        std::string path;
    };
    const fs::path data = folder.path() / "data";
    const std::string before = read_file(data / "stock.db");
    // A system call reads a path up to its first NUL byte, so these would name the database, a
    // folder "new" or the database again. The error is the one for an invalid argument in all
    // three, even where the cut name is the database's.
    const std::vector<Case> cases = {
        {"cut to the database's name", (data / "stock.db").string() + std::string(1, '\0') + ".csv"},
        {"cut to a new folder", (folder.path() / "new").string() + std::string(1, '\0') + "x/r.csv"},
        {"cut to an existing file", (data / "stock.db").string() + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        auto reply = report_export(env, payload("products", "csv", c.path));
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error_text(), "Invalid argument (os error 22)") << c.name;
    }
    EXPECT_EQ(read_file(data / "stock.db"), before);
    EXPECT_FALSE(fs::exists(folder.path() / "new"));
    EXPECT_FALSE(fs::exists(exports()));
}

TEST_F(ReportExportTest, WithoutAnApplicationFolderTheDefaultPlaceFails) {
    // The pool is the fixture's own, so the token still holds and the failure concerns the place
    // and not the session.
    const Env without_folder{env.pool, AppHandle(std::nullopt, testing::fixed_time)};
    auto reply = report_export(without_folder, payload("products", "csv"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), "unknown path");
}

TEST_F(ReportExportTest, PathBytesThatAreNotUtf8AreRepliedAsReplacementCharacters) {
    struct Case {
        const char* name;
        std::string folder;
        std::string replied;
    };
    const std::string r = "\uFFFD";
    // The replacement follows the longest valid beginning of a sequence: E2 82 could still become
    // a character and gives one U+FFFD, while ED A0 can never begin one, so ED A0 80 gives three.
    const Case cases[] = {
        {"latin-1 byte", "caf\xe9", "caf" + r},
        {"utf-8 surrogate, one per byte", "\xed\xa0\x80", r + r + r},
        {"truncated three-byte sequence, one in all", "x\xe2\x82", "x" + r},
    };
    for (const Case& c : cases) {
        const fs::path odd = folder.path() / c.folder;
        const Env odd_env{env.pool, AppHandle(odd, testing::fixed_time)};
        auto reply = report_export(odd_env, payload("products", "csv"));
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error_text();
        EXPECT_EQ(*reply, json::Reply(folder.path().string() + "/" + c.replied +
                                      "/exports/report-products-20260314-092653.csv"))
            << c.name;
        // Only the reply is changed. The folder on disk keeps its raw bytes, so the replied path
        // does not name it.
        EXPECT_TRUE(fs::exists(odd / "exports" / "report-products-20260314-092653.csv")) << c.name;
    }
}

// A report written over a file keeps that file's permission bits, in every format: one kept private
// stays private; a set-user-ID or set-group-ID bit is not kept. The folders an export makes are
// private, as the program's others are; a folder that was there keeps its mode.
TEST_F(ReportExportTest, AReplacedReportKeepsItsModeAndNewFoldersArePrivate) {
    // The mask covers the set-user-ID and set-group-ID bits too, so one left on a file would show
    // in the comparison.
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
    const fs::path made = folder.path() / "made" / "deeper";
    const fs::path open = folder.path() / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms(0755));
    for (const char* format : {"csv", "excel", "pdf"}) {
        for (const auto& [name, before, after] :
             {std::tuple{"private", fs::perms(0600), fs::perms(0600)}, std::tuple{"group", fs::perms(0640), fs::perms(0640)},
              std::tuple{"set-id", fs::perms(06750), fs::perms(0750)}}) {
            const fs::path file = open / (std::string(name) + "-" + format);
            std::ofstream(file) << "old";
            // The mode is set after the old content is written, because Linux clears the
            // set-user-ID and set-group-ID bits when an ordinary user writes to the file. From
            // 06750 the export must leave 0750.
            fs::permissions(file, before);
            ASSERT_TRUE(report_export(env, payload("products", format, file.string())).ok()) << file;
            EXPECT_NE(read_file(file), "old") << file;
            EXPECT_EQ(mode(file), after) << file;
        }
        ASSERT_TRUE(report_export(env, payload("products", format, (made / format).string())).ok()) << format;
    }
    // Both levels were made by the first export into them, so the private mode has to apply to the
    // parents as well as to the last folder.
    EXPECT_EQ(mode(folder.path() / "made"), fs::perms(0700));
    EXPECT_EQ(mode(made), fs::perms(0700));
    EXPECT_EQ(mode(open), fs::perms(0755));
    ASSERT_TRUE(report_export(env, payload("products", "csv")).ok());
    EXPECT_EQ(mode(exports()), fs::perms(0700));
    // Nothing but the reports in the folders: no file in the making was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(open), fs::directory_iterator()), 9);
    EXPECT_EQ(std::distance(fs::directory_iterator(made), fs::directory_iterator()), 3);
}

TEST_F(ReportExportTest, AnExportsFolderThatCannotBeMadeGivesTheSystemText) {
    // A regular file takes the place of the folder, so creating the folder fails with the system's
    // own error.
    std::ofstream(folder.path() / "data" / "exports") << "a file, not a folder";
    auto reply = report_export(env, payload("products", "csv"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), "File exists (os error 17)");
}

}  // namespace
}  // namespace tovalin::commands
