/*
 * Renders small HTML documents to A4 PDFs and reads them back with pdfinfo and pdftotext, so the
 * checks rest on the finished file and not on the renderer's inner state. The table tests put
 * numbered markers or long words in the cells and trace them through the extracted text, to show
 * that no row is lost, repeated or cut. Further tests give the renderer references to outside
 * resources and characters that cannot be drawn. The last test uses no HTML: it drives cairo
 * directly and checks that finish_drawing turns a failed context or surface into an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <set>

#include "commands/reports/files.hpp"
#include "commands/reports/pdf/render_pdf.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands::reports {
namespace {

namespace fs = std::filesystem;

using testing::run;

// The text of each page of a PDF, as pdftotext reads it: one reading of the whole file, which
// ends each page with a form feed. (A reading a page would parse the whole file once a page: long
// tables took minutes on a loaded machine.)
std::vector<std::string> page_texts(const std::string& pdf, const fs::path& folder) {
    const fs::path file = folder / "page-texts.pdf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before pdfinfo opens it. The name is fixed, so a further call with the same folder
    // overwrites the previous file.
    std::ofstream(file, std::ios::binary) << pdf;
    const std::string info = run("pdfinfo '" + file.string() + "'");
    std::smatch pages;
    // Without a page count the function returns no pages, which the callers' assertions on the
    // size then report.
    if (!std::regex_search(info, pages, std::regex("Pages: +([0-9]+)"))) return {};
    const std::string text = run("pdftotext -raw '" + file.string() + "' -");
    std::vector<std::string> texts;
    // Text becomes a page once its form feed is found: "a", form feed, "b", form feed gives two
    // pages, and anything after the last form feed is dropped.
    for (std::size_t at = 0, end; (end = text.find('\f', at)) != std::string::npos; at = end + 1)
        texts.push_back(text.substr(at, end - at));
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(std::stoi(pages[1]))) << "pages read against the page count";
    return texts;
}

// Collects the first capture group of each match, so the pattern needs a pair of parentheses. The
// strings are copies and outlive a temporary regex. Repeats within one text collapse: "haut-7"
// twice on a page gives a single "7".
std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.insert((*it)[1]);
    return found;
}

// A report-like table: each row a two-line cell whose lines must stay on one page.
std::string table_html(int rows, const std::string& extra_row = "") {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { font-family: sans-serif; font-size: 10px; }"
        "table { border-collapse: collapse; width: 100%; } th, td { border: 1px solid #ccc; padding: 2px 4px; }"
        "</style></head><body><h1>Titre</h1><table><thead><tr><th>Numéro</th><th>Deux lignes</th><th>Texte</th>"
        "</tr></thead><tbody>";
    for (int i = 1; i <= rows; ++i) {
        html += "<tr><td>" + std::to_string(i) + "</td><td>haut-" + std::to_string(i) + "<br>bas-" +
                std::to_string(i) + "</td><td>" + (i % 7 == 0 ? std::string(60, 'w') : "court") + "</td></tr>";
        // The extra row follows the middle one: with 100 rows it comes after row 50. With a single
        // row, rows / 2 is 0, which i never equals, and the extra row is left out.
        if (i == rows / 2) html += extra_row;
    }
    return html + "</tbody></table><p>Fin du rapport</p></body></html>";
}

TEST(PdfRendererTest, LongTablesBreakBetweenRowsWithTheHeadingOnEveryPage) {
    testing::TempFolder folder;
    struct Case {
        std::string name;
        int rows;
        std::string extra_row;
        std::set<std::string> extra_lines;
    };
    // At 10px a line, 150 lines need at least 1500px, while 297 mm is about 1123px at CSS's 96
    // pixels an inch, so this row has to break across pages. It holds neither "haut-" nor "bas-",
    // so the row counts below still expect 100.
    std::string tall_row = "<tr><td>grande</td><td>";
    std::set<std::string> tall_lines;
    for (int i = 0; i < 150; ++i) {
        tall_row += "ligne-" + std::to_string(i) + "<br>";
        tall_lines.insert("ligne-" + std::to_string(i));
    }
    tall_row += "</td><td></td></tr>";
    const std::vector<Case> cases = {
        {"one document", 120, "", {}},
        {"several slices", 1500, "", {}},
        {"a row taller than a page", 100, tall_row, tall_lines},
    };
    for (const Case& c : cases) {
        auto pdf = render_pdf(table_html(c.rows, c.extra_row), 210, 297);
        ASSERT_TRUE(pdf.ok()) << c.name << ": " << pdf.error_text();
        const auto pages = page_texts(*pdf, folder.path());
        ASSERT_GT(pages.size(), 1u) << c.name;
        // Each page adds its own set to these multisets, so a row shown on two pages counts twice:
        // 120 rows with one repeated would give 121 tops.
        std::multiset<std::string> tops, bottoms, lines;
        std::size_t titles = 0, endings = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const auto page_tops = matches(pages[p], std::regex("haut-([0-9]+)"));
            const auto page_bottoms = matches(pages[p], std::regex("bas-([0-9]+)"));
            // If "haut-40" ended one page and "bas-40" began the next, the two sets would differ
            // on both pages.
            EXPECT_EQ(page_tops, page_bottoms) << c.name << ": a row is cut on page " << p + 1;
            EXPECT_THAT(pages[p], ::testing::HasSubstr("Deux lignes")) << c.name << ": page " << p + 1;
            tops.insert(page_tops.begin(), page_tops.end());
            bottoms.insert(page_bottoms.begin(), page_bottoms.end());
            for (const auto& line : matches(pages[p], std::regex("(ligne-[0-9]+)"))) lines.insert(line);
            titles += pages[p].find("Titre") != std::string::npos;
            endings += pages[p].find("Fin du rapport") != std::string::npos;
        }
        EXPECT_EQ(tops.size(), static_cast<std::size_t>(c.rows)) << c.name;
        EXPECT_EQ(std::set<std::string>(tops.begin(), tops.end()).size(), static_cast<std::size_t>(c.rows))
            << c.name << ": a row is shown twice";
        // Equal sets show that no line of the tall row was lost, and the equal sizes checked next
        // show that none came back on a second page. In the cases without a tall row both are
        // empty.
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), c.extra_lines) << c.name;
        EXPECT_EQ(lines.size(), c.extra_lines.size()) << c.name;
        EXPECT_EQ(titles, 1u) << c.name;
        EXPECT_EQ(endings, 1u) << c.name;
        EXPECT_THAT(pages.front(), ::testing::HasSubstr("Titre")) << c.name;
        EXPECT_THAT(pages.back(), ::testing::HasSubstr("Fin du rapport")) << c.name;
    }
}

TEST(PdfRendererTest, ColumnsShareThePageWidthAndNoTextIsLost) {
    testing::TempFolder folder;
    const std::string head =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { font-family: sans-serif; font-size: 10px; }"
        "table { border-collapse: collapse; width: 100%; } th, td { border: 1px solid #ccc; padding: 2px 4px; }"
        "</style></head><body><h1>Titre</h1><table><thead><tr>";
    std::string word;
    // 120 letters with no place to break. Because 120 is not a multiple of 26, the word ends in
    // "p" and the next copy starts again at "a", so a search begun one character into a copy can
    // match only at the next copy, never inside the same one.
    for (int i = 0; word.size() < 120; ++i) word += "abcdefghijklmnopqrstuvwxyz"[i % 26];
    struct Case {
        std::string name;
        std::vector<std::string> headings;
        std::vector<std::string> cells;  // one row
        std::string after;               // HTML after the table
        std::vector<std::string> shown;  // what the page must show of each row, in order
        std::string shown_after;
    };
    // The NUL is appended as a character because a string literal passed to std::string would end
    // at it. References are decoded once: "&amp;amp;" is shown as "&amp;" and "&#233;t&#xE9;" as
    // "été", while "&#0;" becomes U+FFFD like the raw NUL byte.
    const std::vector<Case> cases = {
        {"ten columns of words longer than the page",
         {"Un", "Deux", "Trois", "Quatre", "Cinq", "Six", "Sept", "Huit", "Neuf", "Dix"},
         std::vector<std::string>(10, word),
         "",
         std::vector<std::string>(10, word),
         ""},
        {"one long column beside short ones",
         {"N", "Libellé", "Date"},
         {"7", word + " " + word + "-" + word, "2026-03-01"},
         "<p>Fin</p>",
         {"7", word + word + "-" + word, "2026-03-01"},
         "Fin"},
        {"NUL bytes and references",
         {"A", "B"},
         {std::string("avant") + '\0' + "après", "x&#0;y &lt;b&gt; &amp;amp; &#233;t&#xE9;"},
         std::string("<p>suite") + '\0' + " du texte</p>",
         {"avant\uFFFDaprès", "x\uFFFDy<b>&amp;été"},
         "suite\uFFFDdutexte"},
    };
    for (const Case& c : cases) {
        std::string html = head;
        for (const auto& h : c.headings) html += "<th>" + h + "</th>";
        html += "</tr></thead><tbody>";
        for (int r = 0; r < 3; ++r) {
            html += "<tr>";
            for (const auto& cell : c.cells) html += "<td>" + cell + "</td>";
            html += "</tr>";
        }
        html += "</tbody></table>" + c.after + "</body></html>";
        auto pdf = render_pdf(html, 210, 297);
        ASSERT_TRUE(pdf.ok()) << c.name << ": " << pdf.error_text();
        const fs::path file = folder.path() / "table.pdf";
        testing::write_file(file, *pdf);
        // White space is dropped on both sides of the comparison, since a long word wrapped in a
        // narrow column comes back with line breaks inside it.
        const std::string text = testing::without_spaces(run("pdftotext -raw '" + file.string() + "' -"));
        std::size_t at = 0;
        for (const auto& h : c.headings) {
            at = text.find(h, at);
            ASSERT_NE(at, std::string::npos) << c.name << ": heading " << h;
        }
        for (int r = 0; r < 3; ++r) {
            for (const auto& shown : c.shown) {
                const std::size_t found = text.find(testing::without_spaces(shown), at);
                ASSERT_NE(found, std::string::npos) << c.name << ": row " << r << " misses " << shown;
                at = found + 1;
            }
        }
        EXPECT_NE(text.find(c.shown_after, at), std::string::npos) << c.name;
        double page_width = 0;
        const auto words = testing::pdf_words(file, &page_width);
        ASSERT_FALSE(words.empty()) << c.name;
        // The right margin of 10 mm is 10 / 25.4 * 72 = 28.35 points. On a page 595.28 points wide
        // a word may therefore reach 567.43, which includes half a point of tolerance.
        for (const auto& w : words) EXPECT_LE(w.x_max, page_width - 10 / 25.4 * 72 + 0.5) << c.name << ": " << w.text;
    }
}

TEST(PdfRendererTest, TheHtmlCannotReachFilesOrTheNetwork) {
    testing::TempFolder folder;
    const fs::path secret = folder.path() / "secret.css";
    std::ofstream(secret) << "body { display: none; }";
    // The style sheet would hide the whole body, so the visible paragraph shows that neither the
    // link nor the import was applied. The host is under ".invalid", a top-level domain reserved
    // never to resolve.
    const std::string html = "<html><head><link rel=\"stylesheet\" href=\"file://" + secret.string() +
                             "\"><style>@import url(\"" + secret.string() +
                             "\");</style></head><body><img src=\"http://example.invalid/x.png\"><script>"
                             "document.write('script')</script><p>visible &lt;b&gt;&amp;</p></body></html>";
    auto pdf = render_pdf(html, 210, 297);
    ASSERT_TRUE(pdf.ok()) << pdf.error_text();
    const auto pages = page_texts(*pdf, folder.path());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_THAT(pages[0], ::testing::HasSubstr("visible <b>&"));
    // Covers two failures at once: the word would appear if the script ran, and also if its source
    // were printed as text.
    EXPECT_THAT(pages[0], ::testing::Not(::testing::HasSubstr("script")));
}

// Outside the table litehtml decodes references itself, to characters cairo would refuse.
TEST(PdfRendererTest, ReferencesToCharactersThatCannotBeDrawnShowAsReplacements) {
    testing::TempFolder folder;
    auto pdf = render_pdf("<html><body><p>avant&#xFFFF;&#xFDD0;après</p><p>suite</p></body></html>", 210, 297);
    ASSERT_TRUE(pdf.ok()) << pdf.error_text();
    const auto pages = page_texts(*pdf, folder.path());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_THAT(pages[0], ::testing::HasSubstr("avant\uFFFD\uFFFDaprès"));
    EXPECT_THAT(pages[0], ::testing::HasSubstr("suite"));
}

// One glyph with its text, as the table's batches show them.
void show_text(cairo_t* cr, const char* utf8) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_glyph_t glyph{36, 10, 10};
    // One cluster maps all the bytes to the single glyph: U+FFFF takes three bytes in UTF-8, which
    // gives {3, 1}. cairo also checks that clusters cover the whole text, so a wrong length would
    // fail for another reason than the refused character.
    cairo_text_cluster_t cluster{static_cast<int>(std::strlen(utf8)), 1};
    cairo_show_text_glyphs(cr, utf8, -1, &glyph, 1, &cluster, 1, cairo_text_cluster_flags_t(0));
}

// A drawing that goes wrong anywhere fails the file: the context's errors are its own, and the
// surface would still report success for a page it never received.
TEST(PdfRendererTest, ADrawingErrorOfTheContextOrTheSurfaceFailsTheFile) {
    struct Case {
        std::string name;
        cairo_status_t (*write)(void*, const unsigned char*, unsigned int);
        void (*draw)(cairo_t*);
        std::string error;  // empty: success
    };
    auto kept = [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; };
    auto refused = [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_WRITE_ERROR; };
    const std::vector<Case> cases = {
        {"sound", kept, [](cairo_t* cr) { cairo_paint(cr); }, ""},
        {"a text the context refuses", kept, [](cairo_t* cr) { show_text(cr, "\uFFFF"); },
         cairo_status_to_string(CAIRO_STATUS_INVALID_STRING)},
        {"an unbalanced restore", kept, [](cairo_t* cr) { cairo_restore(cr); },
         cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE)},
        {"a write that fails", refused, [](cairo_t* cr) { cairo_paint(cr); },
         cairo_status_to_string(CAIRO_STATUS_WRITE_ERROR)},
    };
    for (const Case& c : cases) {
        // The surface is declared first so that the context is destroyed before it, and both are
        // alive when finish_drawing reads their state.
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
            cairo_pdf_surface_create_for_stream(c.write, nullptr, 595, 842), cairo_surface_destroy);
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
        c.draw(cr.get());
        cairo_show_page(cr.get());
        const auto r = pdf::finish_drawing(cr.get(), surface.get());
        EXPECT_EQ(r.ok() ? "" : r.error_text(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace tovalin::commands::reports
