/*
 * Tests the functions between the web page and the program: reading a bridge message, making the
 * nonce and the page script, sorting links, and reading the options of a save dialog. They are
 * called directly with text or JSON, without a window, and most tests are tables of inputs with
 * the exact French or English error expected. Only the folder test touches the disk, through a
 * temporary data folder that it removes.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "shell/links.hpp"
#include "shell/save_options.hpp"

namespace tovalin::shell {
namespace {

// The messages below spell out the same 32 characters inside raw strings, so they have to change
// together with it.
constexpr const char* kNonce = "0123456789abcdef0123456789abcdef";

// A call whose argument object holds `levels` arrays one inside the other, and `text` as a string.
std::string nested_call(std::size_t levels, const std::string& text = "") {
    // `text` is pasted in as it is, so a caller must already have escaped it for JSON. The message
    // and its args object add two levels to the `levels` arrays.
    return R"({"nonce":"0123456789abcdef0123456789abcdef","cmd":"login","args":{"t":")" + text + R"(","a":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}}";
}

TEST(BridgeMessage, ReadsAndChecks) {
    struct Row {
        const char* name;
        std::string message;
        const char* error;  // nullptr: accepted
    };
    const char* const refused = "Appel refusé : il ne vient pas de la page de l’application.";
    const char* const too_deep = "Appel refusé : ses arguments sont imbriqués sur plus de 256 niveaux.";
    // 254 arrays plus the two outer levels make 256 and pass; 255 make 257 and are refused. The
    // row of 300 unclosed brackets has no nonce and isn't valid JSON, yet expects the depth error,
    // so depth is checked before both. In the last row the brackets and the escaped quote are
    // inside a string and add no level.
    const Row rows[] = {
        {"plain call", R"({"nonce":"0123456789abcdef0123456789abcdef","cmd":"dashboard_stats","args":{}})", nullptr},
        {"no nonce", R"({"cmd":"dashboard_stats","args":{}})", refused},
        {"wrong nonce", R"({"nonce":"0123456789abcdef0123456789abcdee","cmd":"x","args":{}})", refused},
        {"short nonce", R"({"nonce":"0123","cmd":"x","args":{}})", refused},
        {"not json", "dashboard_stats", "Appel au programme mal formé."},
        {"no command", R"({"nonce":"0123456789abcdef0123456789abcdef","args":{}})", "Appel au programme mal formé."},
        {"array args", R"({"nonce":"0123456789abcdef0123456789abcdef","cmd":"login","args":[1]})",
         "Arguments invalides pour la commande login : un objet JSON est attendu."},
        // The message itself and its argument object are two of the 256 levels.
        {"nested to the limit", nested_call(254), nullptr},
        {"one level deeper", nested_call(255), too_deep},
        {"100,000 levels, refused unparsed", nested_call(100'000), too_deep},
        {"deeper without its nonce", R"({"cmd":"x","args":)" + std::string(300, '[') + "}", too_deep},
        {"brackets inside a string", nested_call(1, std::string(1000, '[') + "\\\"" + std::string(1000, '{')), nullptr},
    };
    for (const Row& row : rows) {
        auto call = read_bridge_message(row.message, kNonce);
        if (!row.error) {
            EXPECT_TRUE(call) << row.name << ": " << (call ? "" : call.error_text());
        } else {
            // Has to stop the test on an accepted message, since the next line reads an error that
            // would not exist.
            ASSERT_FALSE(call) << row.name;
            EXPECT_EQ(call.error_text(), row.error) << row.name;
        }
    }
}

TEST(BridgeScript, CarriesTheNonceAsAStringLiteral) {
    const std::string nonce = new_bridge_nonce();
    EXPECT_EQ(nonce.size(), 32u);
    // Each call must give a new value; a constant of the right length would pass the line above
    // but not this one.
    EXPECT_NE(nonce, new_bridge_nonce());
    const std::string script = bridge_script(nonce);
    // The search is for the exact statement, so rewording that line of the script breaks this test
    // even if the script still works.
    EXPECT_NE(script.find("const nonce = \"" + nonce + "\";"), std::string::npos);
    EXPECT_NE(script.find("__TOVALIN_INTERNALS__"), std::string::npos);
}

TEST(Links, OwnOriginAndOpenableLinks) {
    struct Row {
        const char* uri;
        bool own;
        bool openable;
    };
    // The host must be exactly localhost, followed by a slash or the end. In "localhost@evil" the
    // part before the @ is user information and the host is evil. A link can be opened when its
    // scheme, in either case, is http, https or mailto and something follows it: "mailto:" and
    // "https:" alone are refused. The program's own pages are not openable links.
    const Row rows[] = {
        {"tovalin://localhost/index.html", true, false},
        {"tovalin://localhost", true, false},
        {"tovalin://localhost.evil/", false, false},
        {"tovalin://localhost@evil/", false, false},
        {"tovalin://other/", false, false},
        {"http://example.org/", false, true},
        {"HTTPS://example.org/a?b", false, true},
        {"mailto:someone@example.org", false, true},
        {"mailto:", false, false},
        {"https:", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"ftp://example.org/", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_own_origin(row.uri), row.own) << row.uri;
        EXPECT_EQ(is_openable_link(row.uri), row.openable) << row.uri;
    }
}

TEST(SaveOptions, ReadsWhatTheReportsScreenSends) {
    const auto args = json::Value::parse(R"({"options":{"defaultPath":"report-movements-20260101120000.xlsx",
        "filters":[{"name":"Excel","extensions":["xlsx"]}],"title":"Enregistrer l’export"}})");
    auto options = read_save_options(args);
    ASSERT_TRUE(options) << options.error_text();
    EXPECT_EQ(options->title, "Enregistrer l’export");
    EXPECT_EQ(options->default_path, "report-movements-20260101120000.xlsx");
    ASSERT_EQ(options->filters.size(), 1u);
    EXPECT_EQ(options->filters[0].name, "Excel");
    EXPECT_EQ(options->filters[0].extensions, std::vector<std::string>{"xlsx"});

    // Without an "options" key the reading still succeeds and leaves the title unset and the
    // filters empty.
    auto bare = read_save_options(json::Value::object());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->title);
    EXPECT_TRUE(bare->filters.empty());
}

TEST(SaveOptions, RefusesValuesOfTheWrongType) {
    struct Row {
        const char* args;
        const char* error;
    };
    // The first part of each error names the argument and the command, the second the field that
    // failed. Nothing is converted: the number 5 is not taken as a title, nor a single string as a
    // list of one extension.
    const Row rows[] = {
        {R"({"options":"x"})",
         "invalid args `options` for command `plugin:dialog|save`: options: invalid type: string \"x\", expected an object"},
        {R"({"options":{"title":5}})",
         "invalid args `options` for command `plugin:dialog|save`: title: invalid type: integer `5`, expected a string"},
        {R"({"options":{"filters":[{"name":"A","extensions":"sqlite"}]}})",
         "invalid args `options` for command `plugin:dialog|save`: filter extensions: invalid type: string "
         "\"sqlite\", expected a list of strings"},
    };
    for (const Row& row : rows) {
        auto options = read_save_options(json::Value::parse(row.args));
        ASSERT_FALSE(options) << row.args;
        EXPECT_EQ(options.error_text(), row.error) << row.args;
    }
}

// A data folder of its own, removed with its content.
struct DataFolder {
    std::filesystem::path path;
    DataFolder() {
        // mkdtemp writes the final name over the six X's, so it needs a string of its own that it
        // can change.
        std::string name = (std::filesystem::temp_directory_path() / "tovalin-save-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~DataFolder() {
        // With an error_code, remove_all reports a failed removal there instead of throwing, which
        // a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Each dialog opens where the program keeps such files; the folder is only named here.
TEST(SaveOptions, ABackupDialogOpensInTheBackupsFolderAReportsInTheExportsFolder) {
    DataFolder data;
    const AppHandle app(data.path);
    struct Row {
        const char* name;
        const char* args;
        std::optional<std::filesystem::path> folder;
    };
    // The extensions in the filters decide the folder, not the suggested name: "backup.sqlite"
    // without filters gives none, while a PDF filter without any name gives the exports folder.
    const Row rows[] = {
        {"backup", R"({"options":{"defaultPath":"backup-20260314-092653.sqlite",
            "filters":[{"name":"Base SQLite","extensions":["sqlite","db"]}],"title":"Enregistrer la sauvegarde"}})",
         data.path / "backups"},
        {"CSV report", R"({"options":{"defaultPath":"report-movements-20260314092653.csv",
            "filters":[{"name":"CSV","extensions":["csv"]}],"title":"Enregistrer l’export"}})", data.path / "exports"},
        {"Excel report", R"({"options":{"defaultPath":"report-products-20260314092653.xlsx",
            "filters":[{"name":"Excel","extensions":["xlsx"]}],"title":"Enregistrer l’export"}})",
         data.path / "exports"},
        {"PDF report", R"({"options":{"filters":[{"name":"PDF","extensions":["pdf"]}]}})", data.path / "exports"},
        {"another kind of file", R"({"options":{"filters":[{"name":"Texte","extensions":["txt"]}]}})",
         std::nullopt},
        {"no filters", R"({"options":{"defaultPath":"backup.sqlite"}})", std::nullopt},
    };
    for (const Row& row : rows) {
        auto options = read_save_options(json::Value::parse(row.args));
        ASSERT_TRUE(options) << row.name;
        EXPECT_EQ(save_dialog_folder(*options, app), row.folder) << row.name;
        // No platform folder: the toolkit's own choice, as for any other dialog.
        EXPECT_EQ(save_dialog_folder(*options, AppHandle(std::nullopt)), std::nullopt) << row.name;
    }
    // Checked after all the rows, so no lookup of "backups" or "exports" may have created its
    // folder on the way.
    EXPECT_TRUE(std::filesystem::is_empty(data.path)) << "choosing the folder made one";
}

}  // namespace
}  // namespace tovalin::shell
