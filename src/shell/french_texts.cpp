#include "shell/french_texts.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>

namespace tovalin::shell {

namespace {

// glibc's own UTF-8 locale, there with no locale data installed.
constexpr const char* kBuiltInUtf8 = "C.UTF-8";
// The first one the system has gives the dates' month and day names.
constexpr const char* kFrenchLocales[] = {"fr_FR.UTF-8", "fr_BE.UTF-8", "fr_CA.UTF-8", "fr_CH.UTF-8", "fr_LU.UTF-8"};

bool is_french(const char* name) { return name && std::string_view(name).starts_with("fr"); }

bool is_plain_c(const char* name) {
    const std::string_view locale = name ? name : "C";
    return locale == "C" || locale == "POSIX";
}

}  // namespace

void use_french_texts() {
    // A locale the system lacks (LANG=de_DE.UTF-8 without its data) leaves everything in "C".
    if (!setlocale(LC_ALL, "")) setlocale(LC_ALL, kBuiltInUtf8);
    if (is_plain_c(setlocale(LC_MESSAGES, nullptr))) setlocale(LC_MESSAGES, kBuiltInUtf8);
    if (!is_french(std::getenv("LANGUAGE"))) setenv("LANGUAGE", "fr", 1);
    // The names come out in the time locale's character set: only over UTF-8 text.
    if (!is_french(setlocale(LC_TIME, nullptr)) && std::string_view(nl_langinfo(CODESET)) == "UTF-8") {
        for (const char* french : kFrenchLocales)
            if (setlocale(LC_TIME, french)) break;
    }
    setlocale(LC_NUMERIC, "C");
}

}  // namespace tovalin::shell
