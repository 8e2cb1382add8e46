#include "support/error_texts.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovalin::error_texts {
namespace {

// The window's program asks the C library for French messages (LANGUAGE=fr over a UTF-8 message
// locale): the operating system's texts that commands pass on must not change with it.
TEST(ErrorTextsTest, OperatingSystemTextsStayTheLibrarysOwnUnderFrenchMessages) {
    const std::string before = std::setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(std::setlocale(LC_MESSAGES, "C.UTF-8"), nullptr);
    ::setenv("LANGUAGE", "fr", 1);
    const bool translated = std::string(std::strerror(ENOENT)) != "No such file or directory";

    EXPECT_EQ(os_errno(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os(std::error_code(EACCES, std::system_category())), "Permission denied (os error 13)");
    EXPECT_EQ(os_errno(EISDIR), "Is a directory (os error 21)");

    ::unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, before.c_str());
    // Without the C library's French messages installed the case shows nothing.
    if (!translated) GTEST_SKIP() << "the C library has no French messages here";
}

}  // namespace
}  // namespace tovalin::error_texts
