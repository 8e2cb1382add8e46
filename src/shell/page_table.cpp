#include "shell/page_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace tovalin::shell {

namespace {

constexpr std::string_view kHostPage = "index.html";

// The request path as a table path: one trailing "/" dropped, percent-decoded, the leading "/"
// dropped, and the host page for an empty path.
std::string normalised_path(std::string_view request_path) {
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = kHostPage;
    return path;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".ico", "image/x-icon"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain"},
    }};
    for (const auto& [extension, type] : kTypes)
        if (ends_with(key, extension)) return std::string(type);
    // The host page and every other kind: a path without an entry of its own gets the host page.
    return "text/html";
}

PageTable::PageTable(std::span<const PageFile> files) {
    for (const auto& file : files) by_key_.emplace(file.key, &file);
}

const PageFile* PageTable::lookup(std::string_view request_path) const {
    const std::string path = normalised_path(request_path);
    for (const std::string& candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                         "/" + std::string(kHostPage)}) {
        if (auto found = by_key_.find(candidate); found != by_key_.end()) return found->second;
    }
    return nullptr;
}

Result<ServedPage> PageTable::serve(std::string_view request_path) const {
    const PageFile* file = lookup(request_path);
    if (!file) return fail("asset not found: " + normalised_path(request_path));
    std::string body(file->served_size, '\0');
    std::size_t size = body.size();
    if (BrotliDecoderDecompress(file->stored.size(), file->stored.data(), &size,
                                reinterpret_cast<std::uint8_t*>(body.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != file->served_size)
        return fail("corrupt page file: " + std::string(file->key));
    // The type follows the file that answers, so a missing script answered by the host page is
    // typed as the page it is.
    return ServedPage{file->key, content_type_for(file->key), std::move(body)};
}

}  // namespace tovalin::shell
