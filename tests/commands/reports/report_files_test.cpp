/*
 * Exports the products and movements reports as CSV, XLSX and PDF and compares each file with what
 * the database holds. Fixture helpers fill the tables, an exporter writes into a temporary folder,
 * and the file is read back directly or through unzip, poppler and a Python reader. The PDF checks
 * walk forward through the extracted text with one moving position, so they prove the order of the
 * cells as well as their presence. Later tests store texts that are hard to encode, then make
 * exports fail and check that an existing file and its folder stay as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "commands/reports/files.hpp"
#include "commands/reports/report_files.hpp"
#include "support/number_text.hpp"
#include "support/text.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands::reports {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using testing::pdf_words;
using testing::read_file;
using testing::without_spaces;
using testing::run;
using testing::write_file;

// Wraps the path for the shell, so spaces in it are kept. A path holding a single quote would end
// the quoting early, so test file names must not contain one.
std::string quoted_path(const fs::path& path) { return "'" + path.string() + "'"; }

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The part must not be empty,
// because the search would then stay at the same place and never end.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The cells of the first worksheet of an XLSX file: reference -> (type, value), shared strings
// resolved, so "E2" -> {"s", "Bic"}.
std::map<std::string, std::pair<std::string, std::string>> xlsx_cells(const fs::path& file) {
    const std::string sheet = run("unzip -p " + quoted_path(file) + " xl/worksheets/sheet1.xml");
    const std::string shared = run("unzip -p " + quoted_path(file) + " xl/sharedStrings.xml");
    std::vector<std::string> strings;
    // The position of an entry in this list is the index that cells refer to, so each entry has to
    // match. Attributes on the text element are allowed, but an entry made of several formatted
    // runs would be skipped and shift the ones after it.
    const std::regex si("<si><t(?: [^>]*)?>([^<]*)</t></si>");
    for (std::sregex_iterator it(shared.begin(), shared.end(), si), end; it != end; ++it) strings.push_back((*it)[1]);
    std::map<std::string, std::pair<std::string, std::string>> cells;
    // A cell matches when it has a reference, at most a type, and a value. XML escapes are left as
    // they stand, so "<b>" is read as "&lt;b&gt;".
    const std::regex cell("<c r=\"([A-Z]+[0-9]+)\"(?: t=\"([a-z]+)\")?><v>([^<]*)</v></c>");
    for (std::sregex_iterator it(sheet.begin(), sheet.end(), cell), end; it != end; ++it) {
        // Cells without a type attribute are numbers by the format's default and are recorded as
        // "n". For type "s" the value is an index into the shared strings, and at() throws if it
        // lies outside them.
        const std::string type = (*it)[2];
        std::string value = (*it)[3];
        if (type == "s") value = strings.at(std::stoul(value));
        cells[(*it)[1]] = {type.empty() ? "n" : type, value};
    }
    return cells;
}

// Lists every entry, folders included, which is why the expected lists contain "data". The names
// are sorted because a directory iterator gives them in no defined order.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReportFilesTest : public testing::DatabaseTest {
protected:
    // Two active products and an inactive one, in a known report order, with the texts that CSV
    // must quote and HTML must escape.
    void add_catalogue() {
        category = add_category("C");
        // P-3 has the latest update but is inactive, and the reports list it last, after P-1 and
        // P-2, which come newest first. Its brand is an empty text while P-1 has none at all, so
        // both kinds of absence are covered, and its minimum of 0.00001 shows how each format
        // writes a very small number.
        exec("INSERT INTO products (code, name, category_id, brand_manufacturer, unit, stock_minimum, is_active, "
             "created_at, updated_at) VALUES "
             "('P-1', 'Stylo, bleu', " + std::to_string(category) + ", NULL, 'pièce', 5, 1, '2026-01-01', '2026-03-01'),"
             "('P-2', 'Cahier \"A4\"', " + std::to_string(category) + ", 'Clairefontaine', 'paquet', 2.5, 1, '2026-01-01', '2026-02-01'),"
             "('P-3', '<b>&', " + std::to_string(category) + ", '', 'boîte', 0.00001, 0, '2026-01-01', '2026-04-01')");
    }

    // The code goes into the statement as it is, so it must not contain a quote.
    std::int64_t product_id(const std::string& code) {
        return std::stoll(scalar("SELECT id FROM products WHERE code = '" + code + "'"));
    }

    // The product, type and date are plain text. The quantity, supplier, beneficiary, reference
    // and motif are pasted in as SQL, so a text brings its own quotes, as in "'BL, 42'", and an
    // absent value is the word NULL.
    std::int64_t movement(const std::string& product, const std::string& type, const std::string& quantity,
                          const std::string& date, const std::string& supplier, const std::string& beneficiary,
                          const std::string& reference, const std::string& motif, bool cancelled = false) {
        // The row is first made with a quantity of 1 and then overwritten, which lets the quantity
        // be given as SQL, such as "2.5", and adds the columns that add_movement() is not given
        // here.
        const std::int64_t id = add_movement(product_id(product), type, 1, cancelled);
        exec("UPDATE stock_movements SET quantity = " + quantity + ", movement_date = '" + date +
             "', supplier_id = " + supplier + ", beneficiary_id = " + beneficiary + ", reference = " + reference +
             ", motif = " + motif + " WHERE id = " + std::to_string(id));
        return id;
    }

    // Movements as movement() makes them, all in one statement. A statement a row would commit,
    // and so sync the database to the disk, once a row: minutes where other writers keep the disk
    // busy.
    struct Movement {
        // The same convention as the arguments of movement(): product, type and date are bare, and
        // the other fields are SQL fragments.
        std::string product, type, quantity, date, supplier, beneficiary, reference, motif;
    };
    void movements(const std::vector<Movement>& rows) {
        // Each movement row is given a user, so one is signed in when the table is still empty.
        if (scalar("SELECT count(*) FROM users") == "0") sign_in("movement-author");
        const std::string user = scalar("SELECT id FROM users ORDER BY id LIMIT 1");
        std::string sql =
            "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id, supplier_id, "
            "beneficiary_id, reference, motif, created_at) VALUES ";
        // The list must not be empty, since VALUES would then be followed by nothing. Rows after
        // the first are preceded by a comma, and the product is looked up by its code within the
        // statement.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Movement& m = rows[i];
            sql += std::string(i ? ", " : "") + "((SELECT id FROM products WHERE code = '" + m.product + "'), '" +
                   m.type + "', " + m.quantity + ", '" + m.date + "', " + user + ", " + m.supplier + ", " +
                   m.beneficiary + ", " + m.reference + ", " + m.motif + ", datetime('now'))";
        }
        exec(sql);
    }

    // Movements of three days, one cancelled, with and without supplier and beneficiary.
    void add_ledger() {
        add_catalogue();
        exec("INSERT INTO suppliers (code, name) VALUES ('S', 'Papeterie Martin')");
        exec("INSERT INTO beneficiaries (code, name) VALUES ('B', 'Service \"Accueil\"')");
        // The supplier and beneficiary are given as id 1, which holds because they are the first
        // rows of their tables. m2 and m3 share a day so that the order within a day is tested,
        // and the cancelled movement lies on that same day so that no date filter can hide it by
        // chance.
        m1 = movement("P-1", "entree", "10", "2026-03-01", "1", "NULL", "'BL, 42'", "NULL");
        m2 = movement("P-2", "sortie", "2.5", "2026-03-02", "NULL", "1", "NULL", "'Réunion\nannuelle'");
        m3 = movement("P-1", "sortie", "5", "2026-03-02", "NULL", "NULL", "''", "''");
        m4 = movement("P-3", "entree", "1", "2026-03-03", "1", "NULL", "NULL", "NULL");
        cancelled = movement("P-1", "sortie", "1", "2026-03-02", "NULL", "NULL", "NULL", "NULL", true);
    }

    // Set by add_catalogue(), and so by add_ledger() too. It stays 0 in tests that make their own
    // category.
    std::int64_t category = 0;
    // Set by add_ledger() to the ids of its movements, in the order they were made, and 0 before
    // that.
    std::int64_t m1 = 0, m2 = 0, m3 = 0, m4 = 0, cancelled = 0;
};

TEST_F(ReportFilesTest, ProductsCsvIsTheGoldenText) {
    add_catalogue();
    const fs::path file = folder.path() / "products.csv";
    ASSERT_TRUE(export_products_csv(pool(), file).ok());
    const std::string c = std::to_string(category);
    // A field with a comma or a quote is quoted, with inner quotes doubled, while "<b>&" needs
    // nothing in CSV. A missing brand and an empty one both give an empty field. The small minimum
    // is written out as 0.00001, without an exponent.
    EXPECT_EQ(read_file(file),
              "id,code,name,category_id,brand,unit,stock_minimum,is_active\n"
              "1,P-1,\"Stylo, bleu\"," + c + ",,pièce,5,1\n"
              "2,P-2,\"Cahier \"\"A4\"\"\"," + c + ",Clairefontaine,paquet,2.5,1\n"
              "3,P-3,<b>&," + c + ",,boîte,0.00001,0\n");
}

TEST_F(ReportFilesTest, MovementsCsvIsTheGoldenTextWithoutCancelledMovements) {
    add_ledger();
    const fs::path file = folder.path() / "movements.csv";
    ASSERT_TRUE(export_movements_csv(pool(), file, {}).ok());
    auto id = [](std::int64_t v) { return std::to_string(v); };
    // Days run from the newest back and, within a day, the higher id comes first, so m3 stands
    // before m2. The line break in the motif stays inside its quotes, which makes that record span
    // two lines.
    EXPECT_EQ(read_file(file),
              "id,product_code,product_name,movement_type,quantity,movement_date,supplier_name,beneficiary_name,"
              "reference,motif\n" +
                  id(m4) + ",P-3,<b>&,entree,1,2026-03-03,Papeterie Martin,,,\n" +
                  id(m3) + ",P-1,\"Stylo, bleu\",sortie,5,2026-03-02,,,,\n" +
                  id(m2) + ",P-2,\"Cahier \"\"A4\"\"\",sortie,2.5,2026-03-02,,\"Service \"\"Accueil\"\"\",,\"Réunion\nannuelle\"\n" +
                  id(m1) + ",P-1,\"Stylo, bleu\",entree,10,2026-03-01,Papeterie Martin,,\"BL, 42\",\n");
}

TEST_F(ReportFilesTest, MovementFiltersAreNumberedInOrderAndUsedAsGiven) {
    add_ledger();
    using F = MovementFilters;
    const std::optional<std::string> none;
    struct Case {
        std::string name;
        MovementFilters filters;
        std::string conditions;  // what the statement adds after the cancelled test
        std::vector<std::int64_t> ids;
    };
    // Dates are compared as texts. An empty text sorts before every date, so as a start it keeps
    // all rows and as an end it keeps none. Types must be equal to the letter, so a leading space
    // matches nothing.
    const std::vector<Case> cases = {
        {"none", F{none, none, none}, "", {m4, m3, m2, m1}},
        {"from", F{"2026-03-02", none, none}, " AND m.movement_date >= ?1", {m4, m3, m2}},
        {"to", F{none, "2026-03-02", none}, " AND m.movement_date <= ?1", {m3, m2, m1}},
        {"type", F{none, none, "sortie"}, " AND m.movement_type = ?1", {m3, m2}},
        {"from and to, one day", F{"2026-03-02", "2026-03-02", none},
         " AND m.movement_date >= ?1 AND m.movement_date <= ?2", {m3, m2}},
        {"from and type", F{"2026-03-02", none, "entree"}, " AND m.movement_date >= ?1 AND m.movement_type = ?2", {m4}},
        {"to and type", F{none, "2026-03-02", "entree"}, " AND m.movement_date <= ?1 AND m.movement_type = ?2", {m1}},
        {"all three", F{"2026-03-01", "2026-03-02", "entree"},
         " AND m.movement_date >= ?1 AND m.movement_date <= ?2 AND m.movement_type = ?3", {m1}},
        {"empty from keeps every row", F{"", none, none}, " AND m.movement_date >= ?1", {m4, m3, m2, m1}},
        {"empty type keeps none", F{none, none, ""}, " AND m.movement_type = ?1", {}},
        {"empty to keeps none", F{"2026-03-01", "", none}, " AND m.movement_date >= ?1 AND m.movement_date <= ?2", {}},
        {"untrimmed type keeps none", F{none, none, " sortie"}, " AND m.movement_type = ?1", {}},
    };
    for (const Case& c : cases) {
        // The parameter numbers count the filters that are present and not fixed places: with a
        // start date and a type, the type is ?2, but with a type alone it is ?1. The values must
        // be bound in that same order.
        EXPECT_THAT(movements_report_sql(c.filters),
                    ::testing::EndsWith("WHERE 1=1 AND m.cancelled_at IS NULL" + c.conditions +
                                        " ORDER BY m.movement_date DESC, m.id DESC"))
            << c.name;
        // Running the query as well shows that the numbers and the bound values agree, which the
        // text alone cannot show.
        auto rows = movements_report(pool(), c.filters);
        ASSERT_TRUE(rows.ok()) << c.name << ": " << rows.error_text();
        std::vector<std::int64_t> ids;
        for (const auto& row : *rows) ids.push_back(row.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_F(ReportFilesTest, MovementsOfMissingNamesStillAppear) {
    add_ledger();
    // A product row can go only with the foreign keys off, as an old database might hold.
    {
        // The foreign key setting belongs to one connection, so all three statements use the same
        // lease. The setting is turned on again because the connection goes back to the pool, and
        // the block ends the lease before the report asks for a connection.
        auto lease = pool().acquire();
        ASSERT_TRUE(lease.ok());
        ASSERT_TRUE((*lease)->execute("PRAGMA foreign_keys = OFF").ok());
        ASSERT_TRUE((*lease)->execute("DELETE FROM products WHERE code = 'P-3'").ok());
        ASSERT_TRUE((*lease)->execute("PRAGMA foreign_keys = ON").ok());
    }
    auto rows = movements_report(pool(), {});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ((*rows)[0].id, m4);
    // The movement keeps its place at the top of the report and only its product texts are absent.
    // An inner join to the products would have dropped the row.
    EXPECT_FALSE((*rows)[0].product_code);
    EXPECT_FALSE((*rows)[0].product_name);
}

TEST_F(ReportFilesTest, XlsxHoldsHeadingsNumbersAndTextsWithNoCellForEmptyTexts) {
    add_catalogue();
    const fs::path file = folder.path() / "products.xlsx";
    ASSERT_TRUE(export_products_xlsx(pool(), file).ok());
    EXPECT_THAT(run("unzip -p " + quoted_path(file) + " xl/workbook.xml"), HasSubstr("<sheet name=\"Sheet1\""));
    const auto cells = xlsx_cells(file);
    using Cell = std::pair<std::string, std::string>;
    // The whole map is compared, so a cell too many fails as well as a missing one. Numbers carry
    // type "n", and the minimum of 0.00001 is stored as "1E-05", the same value that the CSV
    // writes out in full.
    const std::map<std::string, Cell> expected = {
        {"A1", {"s", "id"}},    {"B1", {"s", "code"}},          {"C1", {"s", "name"}},
        {"D1", {"s", "category_id"}}, {"E1", {"s", "brand"}},   {"F1", {"s", "unit"}},
        {"G1", {"s", "stock_minimum"}}, {"H1", {"s", "is_active"}},
        {"A2", {"n", "1"}},     {"B2", {"s", "P-1"}},           {"C2", {"s", "Stylo, bleu"}},
        {"D2", {"n", std::to_string(category)}}, {"F2", {"s", "pièce"}}, {"G2", {"n", "5"}}, {"H2", {"n", "1"}},
        {"A3", {"n", "2"}},     {"B3", {"s", "P-2"}},           {"C3", {"s", "Cahier \"A4\""}},
        {"D3", {"n", std::to_string(category)}}, {"E3", {"s", "Clairefontaine"}}, {"F3", {"s", "paquet"}},
        {"G3", {"n", "2.5"}},   {"H3", {"n", "1"}},
        {"A4", {"n", "3"}},     {"B4", {"s", "P-3"}},           {"C4", {"s", "&lt;b&gt;&amp;"}},
        {"D4", {"n", std::to_string(category)}}, {"F4", {"s", "boîte"}}, {"G4", {"n", "1E-05"}},
        {"H4", {"n", "0"}},
    };
    // E2 (no brand) and E4 (empty brand) have no cell; the XML escapes are the file's own.
    EXPECT_EQ(cells, expected);
}

TEST_F(ReportFilesTest, XlsxOfMovementsLeavesAbsentNamesWithoutCells) {
    add_ledger();
    const fs::path file = folder.path() / "movements.xlsx";
    ASSERT_TRUE(export_movements_xlsx(pool(), file, {std::nullopt, std::nullopt, "sortie"}).ok());
    const auto cells = xlsx_cells(file);
    EXPECT_EQ(cells.at("J1").second, "motif");
    EXPECT_EQ(cells.at("A2"), std::make_pair(std::string("n"), std::to_string(m3)));
    EXPECT_EQ(cells.at("E2"), std::make_pair(std::string("n"), std::string("5")));
    EXPECT_EQ(cells.at("E3"), std::make_pair(std::string("n"), std::string("2.5")));
    // Row 2 is m3, which has no supplier or beneficiary and whose reference and motif are empty
    // texts. Row 3 is m2, with no supplier or reference. A4 would exist if the type filter had let
    // a third movement through.
    for (const char* absent : {"G2", "H2", "I2", "J2", "G3", "I3", "A4"}) EXPECT_EQ(cells.count(absent), 0u) << absent;
    EXPECT_EQ(cells.at("H3").second, "Service \"Accueil\"");
}

TEST_F(ReportFilesTest, PdfOfThreeHundredMovementsIsA4PagesWithEveryRowOnce) {
    add_catalogue();
    std::vector<Movement> rows;
    // Odd numbers go to P-3 and even ones to P-1, which gives 150 rows each. The name of P-3 is
    // "<b>&", so its count below also shows that markup in a name is printed and not interpreted.
    for (int i = 1; i <= 300; ++i)
        rows.push_back({i % 2 ? "P-3" : "P-1", "entree", "1", "2026-03-01", "NULL", "NULL",
                        "'REF-" + std::to_string(i) + "'", "NULL"});
    movements(rows);
    const fs::path file = folder.path() / "movements.pdf";
    ASSERT_TRUE(export_movements_pdf(pool(), file, {}).ok());

    const std::string info = run("pdfinfo " + quoted_path(file));
    // A4 is 210 by 297 mm, and 210 / 25.4 * 72 = 595.276 points.
    EXPECT_THAT(info, HasSubstr("595.276 x 841.89 pts (A4)"));
    std::smatch pages;
    ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages: +([0-9]+)")));
    EXPECT_GT(std::stoi(pages[1]), 1);

    const std::string text = run("pdftotext -raw " + quoted_path(file) + " -");
    for (const char* heading : {"Mouvements de stock", "ID", "Code produit", "Nom produit", "Type", "Quantité", "Date",
                                "Fournisseur", "Bénéficiaire", "Référence", "Motif"})
        EXPECT_THAT(text, HasSubstr(heading)) << heading;
    EXPECT_EQ(count_of(text, "Mouvements de stock"), 1u);
    // No movement here has a beneficiary, so the word can come from the heading row alone and its
    // count must equal the number of pages.
    EXPECT_EQ(count_of(text, "Bénéficiaire"), static_cast<std::size_t>(std::stoi(pages[1])))
        << "the heading row repeats on every page";
    EXPECT_EQ(count_of(text, "<b>&"), 150u);
    // The character after the number belongs to the search, because "REF-1" alone would also be
    // found in "REF-10" and "REF-100".
    for (int i = 1; i <= 300; ++i)
        EXPECT_EQ(count_of(text, "REF-" + std::to_string(i) + "\n") + count_of(text, "REF-" + std::to_string(i) + " "), 1u)
            << "REF-" << i;
}

// The cells of a report's rows as the PDF must show them, row after row.
std::vector<std::string> pdf_cells(const std::vector<ProductReportRow>& rows) {
    // The headings come first and once, and the cells of each row follow in column order. Absent
    // texts are added as empty cells, which the search in expect_whole_cells_within_the_page()
    // finds at its current position without moving on.
    std::vector<std::string> cells = {"ID", "Code", "Nom", "Catégorie", "Marque", "Unité", "Stock min.", "Actif"};
    for (const auto& r : rows)
        for (const std::string& cell : {std::to_string(r.id), r.code, r.name, std::to_string(r.category_id),
                                        r.brand_manufacturer.value_or(""), r.unit, number_text::display(r.stock_minimum),
                                        std::to_string(r.is_active)})
            cells.push_back(cell);
    return cells;
}

// The movements' version has ten columns. Quantities go through number_text::display(), so the
// expected text is formatted by that function and not by this test.
std::vector<std::string> pdf_cells(const std::vector<MovementReportRow>& rows) {
    std::vector<std::string> cells = {"ID",   "Code produit", "Nom produit",  "Type",      "Quantité",
                                      "Date", "Fournisseur",  "Bénéficiaire", "Référence", "Motif"};
    for (const auto& r : rows)
        for (const std::string& cell :
             {std::to_string(r.id), r.product_code.value_or(""), r.product_name.value_or(""), r.movement_type,
              number_text::display(r.quantity), r.movement_date, r.supplier_name.value_or(""),
              r.beneficiary_name.value_or(""), r.reference.value_or(""), r.motif.value_or("")})
            cells.push_back(cell);
    return cells;
}

// Every character of every cell is in the file, in the rows' order, and no word lies outside the
// page's content area (10 mm margins).
void expect_whole_cells_within_the_page(const fs::path& file, const std::vector<std::string>& cells) {
    // White space is removed from the file's text and from each cell, since long cells are wrapped
    // at places the test cannot predict. A failed assertion in this function ends the function and
    // not the test that called it, so the caller's later checks still run.
    const std::string text = without_spaces(run("pdftotext -raw " + quoted_path(file) + " -"));
    std::size_t at = 0;
    for (const std::string& cell : cells) {
        const std::size_t found = text.find(without_spaces(cell), at);
        ASSERT_NE(found, std::string::npos) << file.filename() << ": missing or out of order: " << cell;
        // The search goes on after the end of the cell, so two equal cells in a row need two
        // separate places in the text. Headings repeated on later pages are simply passed over.
        at = found + without_spaces(cell).size();
    }
    double page_width = 0;
    const auto words = pdf_words(file, &page_width);
    ASSERT_NEAR(page_width, 595.276, 0.01);
    ASSERT_FALSE(words.empty());
    // 10 mm is 28.35 points, so with half a point of tolerance a word must lie between 27.85 and
    // 567.43 on a page 595.276 points wide.
    const double margin = 10 / 25.4 * 72;
    for (const auto& word : words) {
        EXPECT_GE(word.x_min, margin - 0.5) << word.text;
        EXPECT_LE(word.x_max, page_width - margin + 0.5) << word.text;
    }
}

TEST_F(ReportFilesTest, PdfShowsEveryCharacterOfLongTextsWithinThePageWidth) {
    const std::int64_t c = add_category("C");
    std::string long_name;
    // Builds "Classeur0 levier1 dos-large2 Classeur3" and so on, which mixes spaces, hyphens and
    // plain words as places to break. The letters are ASCII, so the size in bytes is the number of
    // characters, and the text is then cut to exactly 400.
    for (int i = 0; long_name.size() < 400; ++i)
        long_name += std::string(i ? " " : "") + (i % 3 == 0 ? "Classeur" : i % 3 == 1 ? "levier" : "dos-large") + std::to_string(i);
    long_name.resize(400);
    // Eleven copies of eleven letters make 121 characters, which are cut to 120. With no space or
    // hyphen in it, the word has to be broken inside to fit its column.
    std::string unbroken;
    while (unbroken.size() < 120) unbroken += "Sanscoupure";
    unbroken.resize(120);
    const std::string hyphenated = "Distribution-trimestrielle-service-comptabilite-annuelle";
    const std::string reference = "REF-2026-COMPTABILITE-ANNUELLE-001";
    ASSERT_EQ(long_name.size(), 400u);
    ASSERT_EQ(reference.size(), 34u);
    exec("INSERT INTO products (code, name, category_id, brand_manufacturer, unit, stock_minimum) VALUES "
         "('P-LONG', '" + long_name + "', " + std::to_string(c) + ", 'Marque', 'pièce', 3),"
         "('P-WORD', '" + unbroken + "', " + std::to_string(c) + ", '" + unbroken + "', 'boîte', 1),"
         "('P-3', 'Stylo', " + std::to_string(c) + ", NULL, 'pièce', 0)");
    exec("INSERT INTO beneficiaries (code, name) VALUES ('B', 'Service comptabilité')");
    exec("INSERT INTO suppliers (code, name) VALUES ('S', 'Papeterie Martin')");
    std::vector<Movement> rows;
    for (int i = 0; i < 40; ++i) {
        // The day runs from 01 to 28 and starts again: i = 8 gives "09", i = 9 gives "10" and i =
        // 28 gives "01". Even rows have a supplier and odd ones a beneficiary, so both columns
        // hold texts and gaps.
        rows.push_back({i % 3 == 0 ? "P-LONG" : i % 3 == 1 ? "P-WORD" : "P-3", i % 2 ? "sortie" : "entree", "2.5",
                        "2026-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1),
                        i % 2 ? "NULL" : "1", i % 2 ? "1" : "NULL", "'" + reference + "'",
                        i % 2 ? "'" + hyphenated + "'" : "NULL"});
    }
    movements(rows);

    const fs::path movements_file = folder.path() / "movements.pdf";
    ASSERT_TRUE(export_movements_pdf(pool(), movements_file, {}).ok());
    testing::keep_page_pictures(movements_file, "long-texts-movements");
    // The expected cells come from the same query as the file, in the same order. From here on
    // this name hides the fixture's movements(), so the rows have to be inserted above.
    auto movements = movements_report(pool(), {});
    ASSERT_TRUE(movements.ok());
    expect_whole_cells_within_the_page(movements_file, pdf_cells(*movements));

    const fs::path products_file = folder.path() / "products.pdf";
    ASSERT_TRUE(export_products_pdf(pool(), products_file).ok());
    testing::keep_page_pictures(products_file, "long-texts-products");
    auto products = products_report(pool());
    ASSERT_TRUE(products.ok());
    expect_whole_cells_within_the_page(products_file, pdf_cells(*products));
}

TEST_F(ReportFilesTest, ANulByteInANameKeepsTheRestOfTheReport) {
    const std::int64_t c = add_category("C");
    // Newest first: the product with the NUL byte comes first, the others after it.
    exec("INSERT INTO products (code, name, category_id, unit, stock_minimum, updated_at) VALUES "
         "('P-NUL', 'Avant' || char(0) || 'Après', " + std::to_string(c) + ", 'pièce', 1, '2026-05-01'),"
         "('P-ESC', 'Code _x0041_ tel quel', " + std::to_string(c) + ", 'pièce', 1, '2026-04-01'),"
         "('P-2', 'Cahier', " + std::to_string(c) + ", 'paquet', 2, '2026-03-01'),"
         "('P-3', 'Agrafeuse', " + std::to_string(c) + ", 'boîte', 3, '2026-02-01')");
    // Checks that the NUL really was stored: 5 bytes for "Avant", 1 for the NUL and 6 for "Après",
    // whose "è" takes two. The cast is needed because SQLite's length() of a text stops at the
    // first NUL.
    ASSERT_EQ(scalar("SELECT length(CAST(name AS BLOB)) FROM products WHERE code = 'P-NUL'"), "12");

    const fs::path pdf = folder.path() / "products.pdf";
    ASSERT_TRUE(export_products_pdf(pool(), pdf).ok());
    testing::keep_page_pictures(pdf, "nul-byte-products");
    const std::string text = run("pdftotext -raw " + quoted_path(pdf) + " -");
    EXPECT_THAT(text, HasSubstr("Avant\uFFFDAprès"));
    // These all come after the NUL in the report, so a renderer that took it for the end of the
    // document would lose them.
    for (const char* later : {"P-ESC", "Code _x0041_ tel quel", "P-2", "Cahier", "P-3", "Agrafeuse", "boîte"})
        EXPECT_THAT(text, HasSubstr(later)) << later;

    const fs::path xlsx = folder.path() / "products.xlsx";
    ASSERT_TRUE(export_products_xlsx(pool(), xlsx).ok());
    const auto cells = xlsx_cells(xlsx);
    // Spreadsheet programs read "_x0000_" back as the NUL character, "_x005F_" as "_".
    EXPECT_EQ(cells.at("C2").second, "Avant_x0000_Après");
    // A name that already looks like an escape has its first underscore escaped, since "_x0041_"
    // would otherwise be read back as "A".
    EXPECT_EQ(cells.at("C3").second, "Code _x005F_x0041_ tel quel");
    EXPECT_EQ(cells.at("C4").second, "Cahier");
    EXPECT_EQ(cells.at("C5").second, "Agrafeuse");
    EXPECT_EQ(cells.at("F5").second, "boîte");
}

// A report file read by tests/commands/reports/report_reader.py, as the programs that open it
// would: the XLSX's cells or the CSV's records, or nothing when the file does not parse.
std::optional<nlohmann::json> read_report(const std::string& kind, const fs::path& file) {
    // Named by the build: the build maps the source folder out of __FILE__.
    const fs::path reader = TOVALIN_REPORT_READER;
    const std::string out = run("python3 " + quoted_path(reader) + " " + kind + " " + quoted_path(file));
    // No output means that the reader gave up on the file, and the caller asserts on that. Output
    // that is not JSON makes parse() throw instead.
    if (out.empty()) return std::nullopt;
    return nlohmann::json::parse(out);
}

// SQL for a text of any bytes, ill-formed UTF-8 included, as a restored file may hold.
std::string sql_text(const std::string& bytes) {
    std::string hex;
    // The bytes are taken as unsigned because a negative char would be widened with its sign: FF
    // would print as FFFFFFFF and be cut by the buffer, which has room for two digits and the
    // final NUL. "é" becomes C3A9.
    for (unsigned char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    return "CAST(X'" + hex + "' AS TEXT)";
}

// The text as a reader sees it on the page: no white space (lines and pages break anywhere) and
// none of the characters that take no room (byte-order marks, direction marks and overrides, line
// and paragraph separators), which text extraction keeps or drops as it pleases.
std::string visible(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        // The position moves by the length that decode_at() returns, and the bytes of a visible
        // character are copied from the input and not encoded again, so the comparison is made on
        // the original bytes.
        const std::size_t length = tovalin::text::decode_at(text, i, c);
        const bool invisible = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
                               (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
                               (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
        if (!invisible) out.append(text, i, length);
        i += length;
    }
    return out;
}

// Texts that programs paste or restored files carry, each the name of one product; `read_back` is
// what CSV and XLSX give back, `drawn` what the PDF shows.
struct Hostile {
    std::string name;
    std::string stored;
    std::string read_back;
    std::string drawn;
};

std::vector<Hostile> hostile_texts() {
    const std::string r = "\uFFFD";
    std::string c0 = "C0:", c0_drawn = "C0:";
    // Covers U+0000 to U+001F, which is 32 characters. Tab, line feed, form feed and carriage
    // return are white space and stay, and the other 28 are expected as U+FFFD in the PDF.
    for (char c = 0; c < 0x20; ++c) {
        c0 += c;
        c0_drawn += c == '\t' || c == '\n' || c == '\f' || c == '\r' ? std::string(1, c) : r;
    }
    std::string c1 = "C1:\x7F", c1_drawn = "C1:" + r;
    // In UTF-8 the characters U+0080 to U+009F are the byte C2 followed by the code itself. With
    // DEL in front, 33 replacements are expected.
    for (char32_t c = 0x80; c <= 0x9F; ++c) {
        c1 += static_cast<char>(0xC2);
        c1 += static_cast<char>(c);
        c1_drawn += r;
    }
    // The letter takes two bytes in UTF-8, so 20,000 bytes are 10,000 characters. That is below
    // the 32,767 that a workbook cell can hold.
    std::string long_name;
    while (long_name.size() < 20000) long_name += "Ж";
    // In the ill-formed text FF and the C3 before "(" give one U+FFFD each, the surrogate ED A0 80
    // gives three, and the cut F0 9F 98 gives one. The strings are split after an escape where the
    // next letter would otherwise be read as another hexadecimal digit.
    return {
        {"U+FDD0 to U+FDEF", "a\uFDD0b\uFDEFc", "a\uFDD0b\uFDEFc", "a" + r + "b" + r + "c"},
        {"end of the first plane", "a\uFFFEb\uFFFFc", "a\uFFFEb\uFFFFc", "a" + r + "b" + r + "c"},
        {"ends of the other planes", "a\U0001FFFEb\U0010FFFFc", "a\U0001FFFEb\U0010FFFFc", "a" + r + "b" + r + "c"},
        {"every C0 control", c0, c0, c0_drawn},
        {"DEL and the C1 controls", c1, c1, c1_drawn},
        {"line and paragraph separators", "avant\u2028milieu\u2029après", "avant\u2028milieu\u2029après",
         "avant\u2028milieu\u2029après"},
        {"byte-order marks", "\uFEFFdébut\uFEFFfin", "\uFEFFdébut\uFEFFfin", "\uFEFFdébut\uFEFFfin"},
        {"right-to-left override", "abc\u202Edef\u202Cghi", "abc\u202Edef\u202Cghi", "abc\u202Edef\u202Cghi"},
        {"combining marks", "e\u0301te\u0300 a\u0308\u0323 \u0301seul", "e\u0301te\u0300 a\u0308\u0323 \u0301seul",
         "e\u0301te\u0300 a\u0308\u0323 \u0301seul"},
        {"written escapes", "Code _x0041_ _x005F_ _xFFFF_", "Code _x0041_ _x005F_ _xFFFF_", "Code _x0041_ _x005F_ _xFFFF_"},
        {"ill-formed UTF-8", "a\xFF" "b\xC3(c\xED\xA0\x80" "d\xF0\x9F\x98", "a" + r + "b" + r + "(c" + r + r + r + "d" + r,
         "a" + r + "b" + r + "(c" + r + r + r + "d" + r},
        // Drawn as U+FFFD; its text, which search and copy give, stays what it is.
        {"a character no font has", "a\U0010FFFDb", "a\U0010FFFDb", "a\U0010FFFDb"},
        {"10,000 characters", long_name, long_name, long_name},
    };
}

TEST_F(ReportFilesTest, EveryFormatHoldsEveryCharacterOfHostileTextsWithOnlyItsReplacements) {
    const std::string c = std::to_string(add_category("C"));
    const auto hostile = hostile_texts();
    // In the order of the codes; plain products after them, so that every later page is seen.
    auto code = [](std::size_t i) { return (i < 10 ? "H-0" : "H-") + std::to_string(i); };
    // One statement: one commit (see movements()).
    std::string insert = "INSERT INTO products (code, name, category_id, unit, stock_minimum, created_at, updated_at) VALUES ";
    // Each of these rows can end with a comma because the 150 plain rows always follow. Only the
    // last of those leaves it out.
    for (std::size_t i = 0; i < hostile.size(); ++i)
        insert += "('" + code(i) + "', " + sql_text(hostile[i].stored) + ", " + c + ", 'pièce', 1, '2026-01-01', '2026-01-01'), ";
    for (int i = 0; i < 150; ++i)
        insert += "('Z-" + std::to_string(1000 + i) + "', 'Produit ordinaire " + std::to_string(i) + "', " + c +
                  ", 'pièce', 1, '2026-01-01', '2026-01-01')" + (i < 149 ? ", " : "");
    exec(insert);
    const std::size_t rows = hostile.size() + 150;

    const fs::path pdf = folder.path() / "products.pdf";
    auto written = export_products_pdf(pool(), pdf);
    ASSERT_TRUE(written.ok()) << written.error_text();
    testing::keep_page_pictures(pdf, "hostile-texts-products");
    const std::string text = visible(run("pdftotext -raw " + quoted_path(pdf) + " -"));
    std::size_t at = 0;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        at = text.find(code(i), at);
        ASSERT_NE(at, std::string::npos) << hostile[i].name << ": the row is missing or out of order";
        // The long name runs over pages, each beginning with the heading row: its characters are counted.
        if (hostile[i].name == "10,000 characters") {
            EXPECT_EQ(count_of(text, "Ж"), 10000u);
            continue;
        }
        const std::size_t found = text.find(visible(hostile[i].drawn), at);
        // The text must begin right behind its code, not merely somewhere later. A character lost
        // or added in front of it would shift the position and fail here.
        EXPECT_EQ(found, at + code(i).size()) << hostile[i].name << ": " << text.substr(at, 200);
    }
    for (int i = 0; i < 150; ++i) {
        // The code, name and category are searched as one run, so the cells must stand next to
        // each other. Starting from the last position also proves the order.
        at = text.find("Z-" + std::to_string(1000 + i) + "Produitordinaire" + std::to_string(i) + c, at);
        ASSERT_NE(at, std::string::npos) << "plain row " << i << " is missing or out of order";
    }

    const fs::path xlsx = folder.path() / "products.xlsx";
    written = export_products_xlsx(pool(), xlsx);
    ASSERT_TRUE(written.ok()) << written.error_text();
    const auto cells = read_report("xlsx", xlsx);
    ASSERT_TRUE(cells) << "the workbook does not parse";
    // Eight headings and seven cells for each of the 163 products make 1149. A control character
    // that broke the sheet or added a cell would change the number.
    EXPECT_EQ(cells->size(), 8 + rows * 7) << "one cell a column, but for the empty brands";
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        // Worksheet rows count from 1 and the first holds the headings, so product 0 is in row 2.
        const std::string row = std::to_string(i + 2);
        EXPECT_EQ(cells->at("B" + row).at(1).get<std::string>(), code(i)) << hostile[i].name;
        EXPECT_EQ(cells->at("C" + row), nlohmann::json::array({"s", hostile[i].read_back})) << hostile[i].name;
    }

    const fs::path csv = folder.path() / "products.csv";
    written = export_products_csv(pool(), csv);
    ASSERT_TRUE(written.ok()) << written.error_text();
    const auto records = read_report("csv", csv);
    ASSERT_TRUE(records) << "the CSV file does not parse";
    ASSERT_EQ(records->size(), 1 + rows);
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        // The texts contain line breaks, so eight fields in each record show that these stayed
        // inside their quotes and did not split it.
        EXPECT_EQ(records->at(i + 1).size(), 8u) << hostile[i].name;
        EXPECT_EQ(records->at(i + 1).at(2).get<std::string>(), hostile[i].read_back) << hostile[i].name;
    }
}

TEST_F(ReportFilesTest, PdfOfNoProductsHoldsTheTitleAndHeadings) {
    const fs::path file = folder.path() / "products.pdf";
    ASSERT_TRUE(export_products_pdf(pool(), file).ok());
    // The line break after the number belongs to the pattern, since "Pages: 1" would also match a
    // count of 10 or more.
    EXPECT_THAT(run("pdfinfo " + quoted_path(file)), ::testing::ContainsRegex("Pages: +1\n"));
    const std::string text = run("pdftotext -raw " + quoted_path(file) + " -");
    EXPECT_THAT(text, HasSubstr("Produits"));
    for (const char* heading : {"Catégorie", "Marque", "Unité", "Stock min.", "Actif"})
        EXPECT_THAT(text, HasSubstr(heading)) << heading;
}

TEST_F(ReportFilesTest, AnExistingFileIsReplacedByTheNewReport) {
    add_catalogue();
    const fs::path file = folder.path() / "report.csv";
    // The old content is far longer than the report and begins with other characters, so the start
    // of the file shows which of the two is there.
    write_file(file, std::string(100000, 'x'));
    ASSERT_TRUE(export_products_csv(pool(), file).ok());
    EXPECT_EQ(read_file(file).substr(0, 3), "id,");
    // Lists the whole folder to show that the export left no temporary file beside the report.
    // "data" comes from the fixture.
    EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{"data", "report.csv"}));
}

TEST_F(ReportFilesTest, AFailedExportLeavesTheExistingFileUnchanged) {
    add_ledger();
    const fs::path file = folder.path() / "report.bin";
    const std::string previous = "previous report\n\x01\x02";
    struct Case {
        std::string name;
        std::function<Result<void>()> export_file;
    };
    const std::vector<Case> query_fails = {
        {"csv", [&] { return export_movements_csv(pool(), file, {}); }},
        {"xlsx", [&] { return export_movements_xlsx(pool(), file, {}); }},
        {"pdf", [&] { return export_movements_pdf(pool(), file, {}); }},
    };
    // Renaming the table makes the query fail in all three formats, so these cases cover a failure
    // while the rows are being read.
    exec("ALTER TABLE stock_movements RENAME TO stock_movements_away");
    for (const Case& c : query_fails) {
        // The file is written again before each case, so a format that damaged it cannot make the
        // next one fail too.
        write_file(file, previous);
        auto r = c.export_file();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_THAT(r.error_text(), HasSubstr("no such table: stock_movements")) << c.name;
        EXPECT_EQ(read_file(file), previous) << c.name;
        EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{"data", "report.bin"})) << c.name;
    }
    // The table gets its name back so that the query succeeds below and the failure comes from
    // building the workbook.
    exec("ALTER TABLE stock_movements_away RENAME TO stock_movements");

    // The workbook writer refuses a text past 32,767 characters before anything is saved.
    exec("UPDATE stock_movements SET motif = '" + std::string(40000, 'm') + "' WHERE id = " + std::to_string(m1));
    write_file(file, previous);
    auto r = export_movements_xlsx(pool(), file, {});
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error_text(), HasSubstr("32,767"));
    EXPECT_EQ(read_file(file), previous);
    EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{"data", "report.bin"}));
}

TEST_F(ReportFilesTest, APathHoldingANulByteIsRefusedWithoutTouchingTheFileItIsCutTo) {
    add_catalogue();
    const fs::path cut_to = folder.path() / "kept.txt";
    // The path is built from a std::string, which keeps the NUL. A system call would read it as
    // far as "kept.txt", so that is the file to watch.
    const fs::path file = cut_to.string() + std::string(1, '\0') + ".report";
    struct Case {
        std::string name;
        std::function<Result<void>()> export_file;
    };
    const std::vector<Case> cases = {
        {"csv", [&] { return export_products_csv(pool(), file); }},
        {"xlsx", [&] { return export_products_xlsx(pool(), file); }},
        {"pdf", [&] { return export_products_pdf(pool(), file); }},
    };
    write_file(cut_to, "kept");
    for (const Case& c : cases) {
        auto r = c.export_file();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error_text(), "Invalid argument (os error 22)") << c.name;
        EXPECT_EQ(read_file(cut_to), "kept") << c.name;
        // No file may appear under the cut name or any other, temporary ones included.
        EXPECT_EQ(files_in(folder.path()), (std::vector<std::string>{"data", "kept.txt"})) << c.name;
    }
}

TEST_F(ReportFilesTest, AFileThatCannotBeCreatedGivesTheSystemText) {
    add_catalogue();
    // The exporters do not make folders. The command that calls them does so for a chosen path, so
    // here the system's error for the absent folder comes through unchanged.
    const fs::path file = folder.path() / "missing-folder" / "report.csv";
    auto r = export_products_csv(pool(), file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovalin::commands::reports
