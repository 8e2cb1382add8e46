#pragma once
// The front end's files, compiled into the program brotli-compressed, and the rule by which a
// request under the private origin is answered from them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/result.hpp"

namespace tovalin::shell {

struct PageFile {
    std::string_view key;                   // "/index.html": the path inside the output folder
    std::span<const unsigned char> stored;  // one brotli stream
    std::size_t served_size;                // the file's own size
};

// The generated table, sorted by key.
std::span<const PageFile> embedded_page_files();

struct ServedPage {
    std::string_view key;  // the entry that answered
    std::string content_type;
    std::string body;  // decompressed for this request; nothing is cached
};

class PageTable {
public:
    explicit PageTable(std::span<const PageFile> files);

    // Answers a request path ("/", "/products", "/main-X.js/", "/chunk%2DX.js"): the path itself,
    // then with ".html", then with "/index.html", then the host page; "asset not found: PATH" when
    // none of them is in the table.
    Result<ServedPage> serve(std::string_view request_path) const;

    // The entry that serve() would answer with, without decompressing it.
    const PageFile* lookup(std::string_view request_path) const;

private:
    std::unordered_map<std::string_view, const PageFile*> by_key_;
};

// The content type of a file by the kind its key names.
std::string content_type_for(std::string_view key);

// Decodes %XX escapes; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tovalin::shell
