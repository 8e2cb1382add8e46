/*
 * Sorts addresses by prefix checks on their text alone, without parsing them; case is ignored only
 * in a link's scheme.
 */
#include "shell/links.hpp"

#include <string>

#include "support/text.hpp"

namespace tovalin::shell {

namespace {

std::string lower_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    // An empty scheme matches no case in is_openable_link, so the address is refused.
    if (colon == std::string_view::npos) return {};
    return text::ascii_lower(uri.substr(0, colon));
}

}  // namespace

bool is_own_origin(std::string_view uri) {
    if (!uri.starts_with(kOrigin)) return false;
    const std::string_view rest = uri.substr(kOrigin.size());
    return rest.empty() || rest.front() == '/';
}

bool is_openable_link(std::string_view uri) {
    const std::string scheme = lower_scheme(uri);
    // A bare "mailto:" has 7 characters, not more than 6 + 1, so it is refused.
    if (scheme == "mailto") return uri.size() > scheme.size() + 1;
    // A web address needs a host: "https:" or "https:/x" is no link.
    if (scheme == "http" || scheme == "https") return uri.substr(scheme.size()).starts_with("://") &&
                                                      uri.size() > scheme.size() + 3;
    return false;
}

}  // namespace tovalin::shell
