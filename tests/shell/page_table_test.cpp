/*
 * Checks how a table of brotli-compressed page files turns a request path into a key, a content
 * type and a decompressed body. The lookup tests compress a few short texts, build a table from
 * them and ask it for paths, including ones with no entry and one whose stream is damaged. The
 * embedded tests use the table compiled into the program and compare it with the folder named by
 * TOVALIN_PAGE_DIR, so that folder must still hold what the table was built from.
 */
#include "shell/page_table.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace tovalin::shell {
namespace {

namespace fs = std::filesystem;

// A small table built here, so each lookup step can be told apart from the next.
class LookupTest : public ::testing::Test {
protected:
    // Owns one file's key and compressed bytes; `size` is the length before compression, not that
    // of `bytes`.
    struct Stored {
        std::string key;
        std::vector<unsigned char> bytes;
        std::size_t size;
    };

    void add(const std::string& key, const std::string& content) {
        std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
        // Goes in as the room in `out` and comes back as the number of bytes written, to which
        // `out` is then cut.
        std::size_t size = out.size();
        // A failure here returns from add() only: the entry is left out and the calling test goes
        // on.
        ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data()));
        out.resize(size);
        stored_.push_back({key, std::move(out), content.size()});
    }

    // Rebuilds the list from `stored_`, so entries must be added or altered before this call. Both
    // vectors belong to the fixture and outlive a table local to a test.
    PageTable table() {
        files_.clear();
        for (const auto& s : stored_) files_.push_back({s.key, s.bytes, s.size});
        return PageTable(files_);
    }

    std::vector<Stored> stored_;
    std::vector<PageFile> files_;
};

TEST_F(LookupTest, AnswersByTheLookupRule) {
    add("/index.html", "<html>host</html>");
    add("/main-AB12.js", "export const main = 1;");
    add("/styles-CD34.css", "body{}");
    add("/favicon.ico", "ICO");
    add("/about.html", "<p>about</p>");
    add("/docs/index.html", "<p>docs</p>");
    add("/assets/app-icon.png", "PNG");
    const PageTable pages = table();

    struct Row {
        const char* name;
        const char* path;
        const char* key;
        const char* type;
    };
    // The type follows the key found, not the path asked for: "/chunk-NOPE.js" has no entry, falls
    // back to "/index.html" and is therefore "text/html".
    const Row rows[] = {
        {"root", "/", "/index.html", "text/html"},
        {"empty path", "", "/index.html", "text/html"},
        {"host page by name", "/index.html", "/index.html", "text/html"},
        {"route name", "/products", "/index.html", "text/html"},
        {"route with id", "/products/12", "/index.html", "text/html"},
        {"name plus .html", "/about", "/about.html", "text/html"},
        {"folder index", "/docs", "/docs/index.html", "text/html"},
        {"folder index with slash", "/docs/", "/docs/index.html", "text/html"},
        {"module", "/main-AB12.js", "/main-AB12.js", "text/javascript"},
        {"module with trailing slash", "/main-AB12.js/", "/main-AB12.js", "text/javascript"},
        {"percent-encoded hyphen", "/main%2DAB12.js", "/main-AB12.js", "text/javascript"},
        {"percent-encoded lower case", "/main%2dAB12.js", "/main-AB12.js", "text/javascript"},
        {"stylesheet", "/styles-CD34.css", "/styles-CD34.css", "text/css"},
        {"icon", "/favicon.ico", "/favicon.ico", "image/x-icon"},
        {"picture", "/assets/app-icon.png", "/assets/app-icon.png", "image/png"},
        {"unknown kind without entry", "/images/missing.webp", "/index.html", "text/html"},
        {"missing script gets the host page as html", "/chunk-NOPE.js", "/index.html", "text/html"},
        {"broken escape kept", "/a%zz", "/index.html", "text/html"},
    };
    for (const Row& row : rows) {
        auto page = pages.serve(row.path);
        ASSERT_TRUE(page) << row.name << ": " << page.error_text();
        EXPECT_EQ(page->key, row.key) << row.name;
        EXPECT_EQ(page->content_type, row.type) << row.name;
    }
    auto module = pages.serve("/main%2DAB12.js");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->body, "export const main = 1;");
}

TEST_F(LookupTest, WithoutHostPageAnUnknownPathIsNotFound) {
    add("/main.js", "x");
    const PageTable pages = table();
    // With no "/index.html" to fall back to, the lookup fails, and the error names the path
    // without its outer slashes.
    auto page = pages.serve("/products/");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error_text(), "asset not found: products");
}

TEST_F(LookupTest, CorruptStreamIsAnErrorNotGarbage) {
    add("/index.html", "<html>host</html>");
    // Brotli carries no checksum, so a flipped byte alone might still decode to other text;
    // dropping the last byte also leaves the stream short of its end.
    stored_[0].bytes[stored_[0].bytes.size() / 2] ^= 0xff;
    stored_[0].bytes.resize(stored_[0].bytes.size() - 1);
    const PageTable pages = table();
    auto page = pages.serve("/");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error_text(), "corrupt page file: /index.html");
}

TEST(PercentDecode, DecodesEscapesAsBytes) {
    EXPECT_EQ(percent_decode("/caf%C3%A9%20x"), "/café x");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    // The first % has no two hex digits after it and stays; reading resumes at the next character,
    // where %41 gives A.
    EXPECT_EQ(percent_decode("%%41"), "%A");
}

// The compiled-in table serves every file of the folder it was built from, byte for byte, and
// nothing else.
TEST(EmbeddedPages, EveryServedFileEqualsTheFolderFile) {
    const fs::path folder = TOVALIN_PAGE_DIR;
    const PageTable pages(embedded_page_files());
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string key = "/" + entry.path().lexically_relative(folder).generic_string();
        on_disk.insert(key);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        auto page = pages.serve(key);
        ASSERT_TRUE(page) << key;
        // An unknown path can be served as the host page, so success alone does not show that this
        // file was found.
        EXPECT_EQ(page->key, key);
        EXPECT_EQ(page->body.size(), expected.size()) << key;
        EXPECT_TRUE(page->body == expected) << key << " differs from the folder's file";
    }
    std::set<std::string> embedded;
    for (const auto& file : embedded_page_files()) embedded.insert(std::string(file.key));
    // The loop above covers files on disk; comparing the sets also catches an embedded file that
    // the folder lacks.
    EXPECT_EQ(embedded, on_disk);
    EXPECT_TRUE(embedded.contains("/index.html"));
}

// The host page's icon link names a file that the table holds.
TEST(EmbeddedPages, HostPageIconLinkPointsAtAnEmbeddedFile) {
    const PageTable pages(embedded_page_files());
    auto host = pages.serve("/");
    ASSERT_TRUE(host);
    const std::string& html = host->body;
    const auto link = html.find("rel=\"icon\"");
    ASSERT_NE(link, std::string::npos) << "no icon link in the host page";
    // Searches backwards from the rel attribute to its tag's start, so href is found whether it
    // stands before or after rel.
    const auto tag_start = html.rfind('<', link);
    const auto tag_end = html.find('>', link);
    const std::string tag = html.substr(tag_start, tag_end - tag_start);
    const auto href = tag.find("href=\"");
    ASSERT_NE(href, std::string::npos) << tag;
    // The 6 is the length of href=" and the value runs to the next quote.
    const std::string target = tag.substr(href + 6, tag.find('"', href + 6) - href - 6);
    const PageFile* file = pages.lookup("/" + target);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->key, "/" + target) << "the icon link falls back to another file";
}

}  // namespace
}  // namespace tovalin::shell
