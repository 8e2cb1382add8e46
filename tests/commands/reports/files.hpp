#pragma once
// Reading the files that reports write, and the tools that check them (unzip, poppler-utils).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tovalin::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The standard output of a shell command.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The words of a PDF file with their horizontal extent on the page, as `pdftotext -bbox` reads them;
// `page_width` receives the width of the pages (points).
struct PdfWord {
    double x_min;
    double x_max;
    std::string text;
};

inline std::vector<PdfWord> pdf_words(const std::filesystem::path& file, double* page_width = nullptr) {
    const std::string html = run("pdftotext -bbox '" + file.string() + "' -");
    std::smatch page;
    if (page_width && std::regex_search(html, page, std::regex("<page width=\"([0-9.]+)\""))) *page_width = std::stod(page[1]);
    std::vector<PdfWord> words;
    const std::regex word("<word xMin=\"([0-9.-]+)\" yMin=\"[0-9.-]+\" xMax=\"([0-9.-]+)\" yMax=\"[0-9.-]+\">([^<]*)</word>");
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return words;
}

// The text without any white space: how a text broken over lines and pages is compared.
inline std::string without_spaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') out += c;
    return out;
}

// Pictures of the pages of a PDF file, kept for people to look at: build/report-artifacts/NAME-N.png.
inline void keep_page_pictures(const std::filesystem::path& file, const std::string& name) {
    const std::filesystem::path folder = TOVALIN_REPORT_ARTIFACTS;
    std::filesystem::create_directories(folder);
    run("pdftoppm -r 80 -png '" + file.string() + "' '" + (folder / name).string() + "'");
}

}  // namespace tovalin::testing
