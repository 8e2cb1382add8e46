#include "shell/french_texts.hpp"

#include <gtest/gtest.h>
#include <libintl.h>
#include <locale.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovalin::shell {
namespace {

// GTK's translations, as Debian installs them with the toolkit.
constexpr const char* kToolkitDomain = "gtk30";
constexpr const char* kToolkitFrench = "/usr/share/locale/fr/LC_MESSAGES/gtk30.mo";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

// Whatever locale the user runs under, with its data on the system or not, the toolkit's words
// come out French, the C library's built-in UTF-8 locale standing in for the plain "C" one, and
// numbers stay in the C form.
TEST(FrenchTextsTest, ToolkitWordsAreFrenchUnderAnyLocale) {
    if (!std::filesystem::exists(kToolkitFrench)) GTEST_SKIP() << "no French translation of GTK here";
    bind_textdomain_codeset(kToolkitDomain, "UTF-8");
    struct Case {
        const char* name;
        const char* lang;
        const char* lc_all;
        const char* language;
        const char* expected_language;
    };
    const Case cases[] = {
        {"C.UTF-8", "C.UTF-8", nullptr, nullptr, "fr"},
        {"plain C", "C", nullptr, nullptr, "fr"},
        {"nothing set", nullptr, nullptr, nullptr, "fr"},
        {"LC_ALL=C over a UTF-8 LANG", "C.UTF-8", "C", nullptr, "fr"},
        {"English, maybe without its data", "en_US.UTF-8", nullptr, "en_US:en", "fr"},
        {"German without its data", "de_DE.UTF-8", nullptr, "de", "fr"},
        {"a French list of the user's is kept", "C.UTF-8", nullptr, "fr_CA:fr", "fr_CA:fr"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"LANG", "LC_ALL", "LANGUAGE", "LC_MESSAGES", "LC_TIME"}) unsetenv(name);
        if (c.lang) setenv("LANG", c.lang, 1);
        if (c.lc_all) setenv("LC_ALL", c.lc_all, 1);
        if (c.language) setenv("LANGUAGE", c.language, 1);
        setlocale(LC_ALL, "C");

        use_french_texts();

        EXPECT_EQ(env("LANGUAGE"), c.expected_language) << c.name;
        const std::string messages = setlocale(LC_MESSAGES, nullptr);
        EXPECT_TRUE(messages != "C" && messages != "POSIX") << c.name << ": " << messages;
        EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C") << c.name;
        EXPECT_STREQ(dgettext(kToolkitDomain, "_Cancel"), "A_nnuler") << c.name;
        EXPECT_STREQ(dgettext(kToolkitDomain, "Other Locations"), "Autres emplacements") << c.name;
    }
    for (const char* name : {"LANG", "LC_ALL", "LANGUAGE"}) unsetenv(name);
    setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace tovalin::shell
