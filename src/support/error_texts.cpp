#include "support/error_texts.hpp"

#include <locale.h>
#include <string.h>

namespace tovalin::error_texts {

std::string os(const std::error_code& ec) {
    // The "C" locale's messages are never translated, whatever LC_MESSAGES and LANGUAGE say. Made
    // once and never changed; should it fail, the message follows the program's locale.
    static const locale_t untranslated = newlocale(LC_ALL_MASK, "C", locale_t{});
    const bool errno_value = ec.category() == std::generic_category() || ec.category() == std::system_category();
    const std::string message = untranslated && errno_value ? ::strerror_l(ec.value(), untranslated) : ec.message();
    return message + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace tovalin::error_texts
