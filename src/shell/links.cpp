#include "shell/links.hpp"

#include <string>

namespace tovalin::shell {

namespace {

std::string lower_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme(uri.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

bool is_own_origin(std::string_view uri) {
    if (!uri.starts_with(kOrigin)) return false;
    const std::string_view rest = uri.substr(kOrigin.size());
    return rest.empty() || rest.front() == '/';
}

bool is_openable_link(std::string_view uri) {
    const std::string scheme = lower_scheme(uri);
    if (scheme == "mailto") return uri.size() > scheme.size() + 1;
    // A web address needs a host: "https:" or "https:/x" is no link.
    if (scheme == "http" || scheme == "https") return uri.substr(scheme.size()).starts_with("://") &&
                                                      uri.size() > scheme.size() + 3;
    return false;
}

}  // namespace tovalin::shell
