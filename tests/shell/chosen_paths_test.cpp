/*
 * Checks which file paths ChosenPaths lets a command's JSON arguments name. Each test builds a
 * ChosenPaths over a temporary folder tree, makes arguments with the small helpers and passes them
 * to admit, where an error means refusal. Paths inside the given folders are judged by table, and
 * a path outside them needs a matching dialog answer handed over through answered. That answer is
 * state inside the object, so the order of calls matters wherever answers are given.
 */
#include "shell/chosen_paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

namespace tovalin::shell {
namespace {

namespace fs = std::filesystem;

// Follows the quoted path in the refusal. The first test compares the whole message, so a change
// of wording has to be made here too.
const std::string kRefusal = " » n’a pas été choisi dans la fenêtre d’enregistrement et n’est pas dans les dossiers des "
                             "sauvegardes ou des exports du programme.";

// A data folder with its backups folder (the exports folder not made yet), a folder beside it, a
// link in the backups folder to that folder and one to a file of it.
class ChosenPathsTest : public ::testing::Test {
protected:
    ChosenPathsTest() {
        // mkdtemp replaces the six X in this buffer itself, so the string must be writable and end
        // with them.
        std::string name = (fs::temp_directory_path() / "tovalin-chosen-XXXXXX").string();
        root = ::mkdtemp(name.data());
        data = root / "data";
        elsewhere = root / "elsewhere";
        fs::create_directories(data / "backups");
        fs::create_directories(elsewhere);
        std::ofstream(elsewhere / "bashrc") << "alias ls='ls --color'\n";
        // Leads out of the backups folder through a directory, so a path such as
        // backups/away/bashrc looks inside by its text but lies in elsewhere.
        fs::create_directory_symlink(elsewhere, data / "backups" / "away");
        fs::create_symlink(elsewhere / "bashrc", data / "backups" / "linked.sqlite");
    }
    // remove_all deletes the links themselves without following them, and both folders lie under
    // root, so one call clears everything.
    ~ChosenPathsTest() override { fs::remove_all(root); }

    fs::path root, data, elsewhere;
};

// A discarded value stands for an absent output_path, which JSON null cannot express: null is
// written into the payload as a member.
json::Value export_to(const json::Value& path) {
    json::Value payload = {{"token", "t"}, {"kind", "movements"}, {"format", "csv"}};
    if (!path.is_discarded()) payload["output_path"] = path;
    return {{"payload", payload}};
}
json::Value backup_to(const json::Value& path) { return {{"payload", {{"token", "t"}, {"output_path", path}}}}; }
json::Value restore_from(const json::Value& path) { return {{"payload", {{"token", "t"}, {"path", path}}}}; }

// An empty text when admitted, else the refusal.
std::string outcome(ChosenPaths& paths, std::string_view command, const json::Value& args) {
    // admit can use up a dialog answer, so calling this twice with the same arguments may give two
    // different outcomes.
    auto admitted = paths.admit(command, args);
    return admitted ? std::string() : admitted.error_text();
}

TEST_F(ChosenPathsTest, PathsInsideTheProgramsFolders) {
    // No dialog answer is given in this test, so admission rests on the folders alone and the rows
    // don't depend on their order.
    ChosenPaths paths({data / "backups", data / "exports"});
    const std::string b = (data / "backups").string();
    const std::string x = (data / "exports").string();
    struct Row {
        const char* name;
        std::string command;
        json::Value args;
        bool admitted;
    };
    // Dots are judged after links to folders are followed: backups/new/../b.sqlite stays inside,
    // backups/new/../../r.csv comes out at data/r.csv, and backups/away/../b.sqlite is really
    // root/b.sqlite, because away leads to elsewhere. A link as the last name is not followed,
    // hence linked.sqlite passes. backups-old shares only leading characters with the folder, so a
    // plain text prefix would not do. Blanks around an export path are ignored, while a restore
    // path with a leading blank is refused. Payloads without a usable path pass here.
    const Row rows[] = {
        {"another command", "products_list", {{"payload", {{"output_path", "/etc/passwd"}}}}, true},
        {"export without a path", "report_export", export_to(json::Value(json::Value::value_t::discarded)), true},
        {"export to null", "report_export", export_to(nullptr), true},
        {"export to blanks", "report_export", export_to(" \t "), true},
        {"backup to null", "backup_create", backup_to(nullptr), true},
        {"backup into backups", "backup_create", backup_to(b + "/b.sqlite"), true},
        {"backup into a new sub-folder", "backup_create", backup_to(b + "/new/sub/b.sqlite"), true},
        {"export into exports, not made yet", "report_export", export_to(x + "/r.csv"), true},
        {"export with blanks around", "report_export", export_to("  " + x + "/r.csv\n"), true},
        {"restore from backups", "backup_restore", restore_from(b + "/backup-20260101-120000.sqlite"), true},
        {"restore from exports", "backup_restore", restore_from(x + "/r.sqlite"), true},
        {"a link of the folder counts as its own file", "backup_restore", restore_from(b + "/linked.sqlite"), true},
        {"a folder made and left at once", "backup_create", backup_to(b + "/new/../b.sqlite"), true},
        {"the user's file", "report_export", export_to((elsewhere / "bashrc").string()), false},
        {"backup elsewhere", "backup_create", backup_to((elsewhere / "b.sqlite").string()), false},
        {"restore from elsewhere", "backup_restore", restore_from((elsewhere / "b.sqlite").string()), false},
        {"out of backups by ..", "backup_create", backup_to(b + "/../stock.db"), false},
        {"out of backups by .. after a new folder", "report_export", export_to(b + "/new/../../r.csv"), false},
        {"out through a link to a folder", "report_export", export_to(b + "/away/bashrc"), false},
        {"out through a link then ..", "backup_create", backup_to(b + "/away/../b.sqlite"), false},
        {"the folder itself", "backup_restore", restore_from(b), false},
        {"the folder with a slash", "backup_create", backup_to(b + "/"), false},
        {"the folder's dot", "backup_create", backup_to(b + "/."), false},
        {"a name that begins like the folder", "backup_create", backup_to(b + "-old/b.sqlite"), false},
        {"the data folder", "backup_create", backup_to((data / "b.sqlite").string()), false},
        {"a relative path", "backup_create", backup_to("b.sqlite"), false},
        {"a NUL inside", "backup_create", backup_to(b + "/b.sqlite" + std::string(1, '\0') + "x"), false},
        {"restore with blanks around", "backup_restore", restore_from(" " + b + "/b.sqlite"), false},
        {"the array form", "backup_create", {{"payload", {"t", (elsewhere / "b.sqlite").string()}}}, false},
        {"the array form inside", "backup_create", {{"payload", {"t", b + "/b.sqlite"}}}, true},
        {"a payload its command refuses", "backup_create", {{"payload", 5}}, true},
        {"no payload", "backup_restore", json::Value::object(), true},
    };
    for (const Row& row : rows) {
        const std::string got = outcome(paths, row.command, row.args);
        EXPECT_EQ(got.empty(), row.admitted) << row.name << ": " << got;
    }
    // The message quotes the path as it was asked for.
    EXPECT_EQ(outcome(paths, "report_export", export_to((elsewhere / "bashrc").string())),
              "Chemin refusé : « " + (elsewhere / "bashrc").string() + kRefusal);
}

TEST_F(ChosenPathsTest, TheDialogsAnswerServesOnce) {
    ChosenPaths paths({data / "backups", data / "exports"});
    const std::string a = (elsewhere / "a.csv").string();
    const std::string c = (elsewhere / "c.sqlite").string();
    struct Step {
        const char* name;
        // Two levels tell three cases apart: outer empty means no dialog before this step, inner
        // empty means the dialog was cancelled, and a string is the path chosen.
        std::optional<std::optional<std::string>> answer;  // set: the dialog answers this first
        std::string command;
        json::Value args;
        bool admitted;
    };
    // The steps share one object and must stay in this order. An answer survives a refused call
    // for another path: a is chosen, restoring c fails, then a backup to a still passes, whichever
    // command comes. A new answer or a cancel replaces the pending one, so after a then c, only c
    // is admitted. The match is exact, so a chosen with a trailing blank does not admit a. A call
    // with a null path needs no answer and leaves the pending one for later.
    const Step steps[] = {
        {"not chosen yet", std::nullopt, "report_export", export_to(a), false},
        {"chosen", a, "report_export", export_to(a), true},
        {"used up", std::nullopt, "report_export", export_to(a), false},
        {"chosen, then another call", a, "backup_restore", restore_from(c), false},
        {"still good for its call", std::nullopt, "backup_create", backup_to(a), true},
        {"chosen as the user wrote it", a + " ", "report_export", export_to(a), false},
        {"replaced by a cancel", std::optional<std::string>(), "report_export", export_to(a + " "), false},
        {"chosen again", a, "backup_restore", restore_from(c), false},
        {"replaced by the next answer", c, "backup_create", backup_to(a), false},
        {"which serves", std::nullopt, "backup_create", backup_to(c), true},
        {"a restore from a chosen file", c, "backup_restore", restore_from(c), true},
        {"a call inside its folders leaves the answer", a, "backup_create", backup_to(nullptr), true},
        {"for its own call", std::nullopt, "report_export", export_to(a), true},
    };
    for (const Step& step : steps) {
        // The answer has to arrive before admit, as it would from a dialog closed before the
        // command is sent.
        if (step.answer) paths.answered(*step.answer);
        const std::string got = outcome(paths, step.command, step.args);
        EXPECT_EQ(got.empty(), step.admitted) << step.name << ": " << got;
    }
}

TEST_F(ChosenPathsTest, WithoutTheDataFolderOnlyChoicesServe) {
    // Without a data folder the same backups path that would pass by its place is refused until it
    // is chosen.
    ChosenPaths paths(ChosenPaths::program_folders(AppHandle(std::nullopt)));
    const std::string inside = (data / "backups" / "b.sqlite").string();
    EXPECT_FALSE(paths.admit("backup_create", backup_to(inside)));
    paths.answered(inside);
    EXPECT_TRUE(paths.admit("backup_create", backup_to(inside)));
    // The answer was spent by the call above, so this passes because a null path needs no choice.
    EXPECT_TRUE(paths.admit("backup_create", backup_to(nullptr)));

    // Vector equality also fixes the order, backups before exports, and exports is listed although
    // it does not exist on disk.
    EXPECT_EQ(ChosenPaths::program_folders(AppHandle(data)),
              (std::vector<fs::path>{data / "backups", data / "exports"}));
}

}  // namespace
}  // namespace tovalin::shell
