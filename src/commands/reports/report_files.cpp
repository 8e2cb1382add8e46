#include "commands/reports/report_files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <variant>

#include "commands/reports/pdf/render_pdf.hpp"
#include "db/query.hpp"
#include "support/error_texts.hpp"
#include "support/files.hpp"
#include "support/number_text.hpp"
#include "support/text.hpp"

namespace tovalin::commands::reports {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProductsSql =
    "SELECT id, code, name, category_id, brand_manufacturer, unit, stock_minimum, is_active\n"
    "           FROM products\n"
    "           ORDER BY is_active DESC, updated_at DESC, created_at DESC, code";

constexpr std::string_view kMovementsBaseSql =
    "SELECT m.id, p.code AS product_code, p.name AS product_name, m.movement_type, m.quantity,\n"
    "                m.movement_date, s.name AS supplier_name, b.name AS beneficiary_name,\n"
    "                m.reference, m.motif\n"
    "         FROM stock_movements m\n"
    "         LEFT JOIN products p ON p.id = m.product_id\n"
    "         LEFT JOIN suppliers s ON s.id = m.supplier_id\n"
    "         LEFT JOIN beneficiaries b ON b.id = m.beneficiary_id\n"
    "         WHERE 1=1 AND m.cancelled_at IS NULL";
constexpr std::string_view kMovementsOrder = " ORDER BY m.movement_date DESC, m.id DESC";

constexpr std::string_view kHtmlEnd = "</tbody></table></body></html>";

template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 1> join(const char (&a)[A], const char (&b)[B]) {
    std::array<char, A + B - 1> out{};
    for (std::size_t i = 0; i + 1 < A; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out[A - 1 + i] = b[i];
    return out;
}

constexpr char kHtmlStyleText[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>\n"
    "        body { font-family: sans-serif; font-size: 10px; }\n"
    "        h1 { font-size: 14px; }\n"
    "        table { border-collapse: collapse; width: 100%; }\n"
    "        th, td { border: 1px solid #ccc; padding: 2px 4px; }\n"
    "        th { background-color: #f0f0f0; }\n";
constexpr auto kProductsHtmlHeadText = join(
    kHtmlStyleText,
    "        </style></head><body><h1>Produits</h1><table><thead><tr>\n"
    "        <th>ID</th><th>Code</th><th>Nom</th><th>Catégorie</th><th>Marque</th><th>Unité</th>"
    "<th>Stock min.</th><th>Actif</th>\n"
    "        </tr></thead><tbody>");
constexpr auto kMovementsHtmlHeadText = join(
    kHtmlStyleText,
    "        </style></head><body><h1>Mouvements de stock</h1><table><thead><tr>\n"
    "        <th>ID</th><th>Code produit</th><th>Nom produit</th><th>Type</th><th>Quantité</th><th>Date</th>"
    "<th>Fournisseur</th><th>Bénéficiaire</th><th>Référence</th><th>Motif</th>\n"
    "        </tr></thead><tbody>");
constexpr std::string_view kProductsHtmlHead(kProductsHtmlHeadText.data(), kProductsHtmlHeadText.size() - 1);
constexpr std::string_view kMovementsHtmlHead(kMovementsHtmlHeadText.data(), kMovementsHtmlHeadText.size() - 1);
static_assert(kProductsHtmlHead.size() == 529 && kMovementsHtmlHead.size() == 595);

// --- cells -------------------------------------------------------------------------------------

// An absent optional text is the empty text: both give an empty field and no XLSX cell.
using Cell = std::variant<std::int64_t, double, std::string_view>;

std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

std::string cell_text(const Cell& cell) {
    if (auto* i = std::get_if<std::int64_t>(&cell)) return std::to_string(*i);
    if (auto* r = std::get_if<double>(&cell)) return number_text::display(*r);
    return std::string(std::get<std::string_view>(cell));
}

template <typename Row, std::size_t N>
struct Report {
    std::array<std::string_view, N> headings;
    std::string_view html_head;
    std::array<Cell, N> (*cells)(const Row&);
};

constexpr Report<ProductReportRow, 8> kProducts{
    {"id", "code", "name", "category_id", "brand", "unit", "stock_minimum", "is_active"},
    kProductsHtmlHead,
    [](const ProductReportRow& r) {
        return std::array<Cell, 8>{r.id,   r.code,          r.name,       r.category_id, text_or_empty(r.brand_manufacturer),
                                   r.unit, r.stock_minimum, r.is_active};
    },
};

constexpr Report<MovementReportRow, 10> kMovements{
    {"id", "product_code", "product_name", "movement_type", "quantity", "movement_date", "supplier_name",
     "beneficiary_name", "reference", "motif"},
    kMovementsHtmlHead,
    [](const MovementReportRow& r) {
        return std::array<Cell, 10>{r.id,
                                    text_or_empty(r.product_code),
                                    text_or_empty(r.product_name),
                                    r.movement_type,
                                    r.quantity,
                                    r.movement_date,
                                    text_or_empty(r.supplier_name),
                                    text_or_empty(r.beneficiary_name),
                                    text_or_empty(r.reference),
                                    text_or_empty(r.motif)};
    },
};

// --- the file that replaces the target when complete ---------------------------------------------

// The report is written out of sight (files::OutputFile) and `commit` puts it over the target
// once complete: until then the target is untouched, and a failed or killed export leaves nothing.
using ReplacingFile = files::OutputFile;

// A file that replaces a report keeps the report's mode, so that one kept private stays so.
Result<ReplacingFile> create_report_file(const fs::path& target) {
    auto file = ReplacingFile::create(target, 0666);
    if (!file) return file.error();
    if (auto r = file->take_mode_of_target(); !r) return r.error();
    return file;
}

// --- CSV ---------------------------------------------------------------------------------------

// Comma-separated, a field quoted only when it holds a comma, a quote, CR or LF (inner quotes
// doubled), LF after each record, UTF-8 without byte-order mark. Written through one buffer.
class CsvWriter {
public:
    explicit CsvWriter(ReplacingFile& file) : file_(file) {}

    template <typename Fields>
    Result<void> write_record(const Fields& fields) {
        bool first = true;
        for (const auto& field : fields) {
            if (!first) buffer_ += ',';
            first = false;
            append_field(field);
        }
        buffer_ += '\n';
        if (buffer_.size() >= kBufferSize) return flush();
        return {};
    }

    Result<void> flush() {
        auto r = file_.write(buffer_);
        buffer_.clear();
        return r;
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    void append_field(std::string_view field) {
        if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
            buffer_ += field;
            return;
        }
        buffer_ += '"';
        for (char c : field) {
            if (c == '"') buffer_ += '"';
            buffer_ += c;
        }
        buffer_ += '"';
    }

    ReplacingFile& file_;
    std::string buffer_;
};

template <typename Row, std::size_t N, typename Fetch>
Result<void> write_csv(const fs::path& path, const Report<Row, N>& report, Fetch fetch_rows) {
    auto file = create_report_file(path);
    if (!file) return file.error();
    CsvWriter csv(*file);
    if (auto r = csv.write_record(report.headings); !r) return r;
    auto rows = fetch_rows();
    if (!rows) return rows.error();
    std::array<std::string, N> fields;
    for (const Row& row : *rows) {
        const auto cells = report.cells(row);
        // The data's bytes, but for ill-formed UTF-8, which becomes U+FFFD as in the other formats.
        for (std::size_t i = 0; i < N; ++i) fields[i] = text::lossy_utf8(cell_text(cells[i]));
        if (auto r = csv.write_record(fields); !r) return r;
    }
    if (auto r = csv.flush(); !r) return r;
    return file->commit();
}

// --- XLSX --------------------------------------------------------------------------------------

struct WorkbookDeleter {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

Result<void> xlsx_status(lxw_error error) {
    if (error != LXW_NO_ERROR) return fail(lxw_strerror(error));
    return {};
}

bool xlsx_escape_at(std::string_view text, std::size_t i) {
    if (text.size() - i < 7 || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
    return true;
}

// A character as spreadsheet files hold those that XML cannot: "_x" and four hexadecimal digits.
void append_xlsx_escape(std::string& out, char32_t c) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
    out += escape;
}

// The cell text as the workbook writer takes it: a C string of well-formed UTF-8 that XML can hold.
// Ill-formed bytes become U+FFFD, as in the replies. The writer itself escapes U+0001 to U+001F
// (but tab and line feed) as "_xHHHH_", which spreadsheet programs read back as the character;
// the rest is escaped here the same way: NUL (the C string's end), U+FFFE and U+FFFF. A text that
// already looks like such an escape keeps its underscore as "_x005F_", so it reads back unchanged.
std::string xlsx_text(std::string_view bytes) {
    std::string text = text::lossy_utf8(bytes);
    // Most texts hold no NUL, no underscore and no character of U+F000 to U+FFFF.
    if (text.find_first_of(std::string_view("\0_\xEF", 3)) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t len = text::decode_at(text, i, c);
        if (c == 0 || c == 0xFFFE || c == 0xFFFF) append_xlsx_escape(out, c);
        else if (xlsx_escape_at(text, i)) append_xlsx_escape(out, '_');
        else out.append(text, i, len);
        i += len;
    }
    return out;
}

Result<void> write_xlsx_cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const Cell& cell) {
    if (auto* i = std::get_if<std::int64_t>(&cell))
        return xlsx_status(worksheet_write_number(sheet, row, column, static_cast<double>(*i), nullptr));
    if (auto* r = std::get_if<double>(&cell)) return xlsx_status(worksheet_write_number(sheet, row, column, *r, nullptr));
    const std::string_view text = std::get<std::string_view>(cell);
    if (text.empty()) return {};
    return xlsx_status(worksheet_write_string(sheet, row, column, xlsx_text(text).c_str(), nullptr));
}

// A file in memory, closed when it leaves scope.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("report.xlsx", MFD_CLOEXEC)) {}
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool valid() const { return fd_ >= 0; }
    // A name by which another library can open it.
    std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

    Result<void> copy_to(ReplacingFile& file) const {
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(error_texts::os_errno(errno));
            if (n == 0) return {};
            if (auto r = file.write(std::string_view(buffer, static_cast<std::size_t>(n))); !r) return r;
            at += n;
        }
    }

private:
    int fd_;
};

// The workbook writer saves to a file that it opens by name, and tells any failure there only as a
// zip error. It saves into memory; the bytes then go to the file here, so that a full disk or a
// size limit is told in the system's words, "No space left on device (os error 28)".
template <typename Row, std::size_t N>
Result<void> write_xlsx(const fs::path& path, const Report<Row, N>& report, const std::vector<Row>& rows) {
    auto file = create_report_file(path);
    if (!file) return file.error();
    const MemoryFile saved;
    if (!saved.valid()) return fail(error_texts::os_errno(errno));
    Workbook workbook(workbook_new(saved.name().c_str()));
    if (!workbook) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
    if (!sheet) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    for (std::size_t c = 0; c < N; ++c)
        if (auto r = write_xlsx_cell(sheet, 0, static_cast<lxw_col_t>(c), report.headings[c]); !r) return r;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto cells = report.cells(rows[i]);
        for (std::size_t c = 0; c < N; ++c)
            if (auto r = write_xlsx_cell(sheet, static_cast<lxw_row_t>(i + 1), static_cast<lxw_col_t>(c), cells[c]); !r)
                return r;
    }
    // workbook_close saves and frees the workbook, whatever its outcome.
    if (auto r = xlsx_status(workbook_close(workbook.release())); !r) return r;
    if (auto r = saved.copy_to(*file); !r) return r;
    return file->commit();
}

// --- PDF ---------------------------------------------------------------------------------------

void append_html_text(std::string& html, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            default: html += c;
        }
    }
}

template <typename Row, std::size_t N>
std::string report_html(const Report<Row, N>& report, const std::vector<Row>& rows) {
    std::string html(report.html_head);
    html.reserve(report.html_head.size() + rows.size() * N * 24 + kHtmlEnd.size());
    for (const Row& row : rows) {
        html += "<tr>";
        for (const Cell& cell : report.cells(row)) {
            html += "<td>";
            append_html_text(html, cell_text(cell));
            html += "</td>";
        }
        html += "</tr>";
    }
    html += kHtmlEnd;
    return html;
}

// --- queries -----------------------------------------------------------------------------------

ProductReportRow read_product_row(const db::Statement& row) {
    return {row.int64(0), row.text(1),          row.text(2), row.int64(3), row.optional_text(4),
            row.text(5),  row.real(6), row.int64(7)};
}

MovementReportRow read_movement_row(const db::Statement& row) {
    return {row.int64(0),         row.optional_text(1), row.optional_text(2), row.text(3),
            row.real(4),          row.text(5),          row.optional_text(6), row.optional_text(7),
            row.optional_text(8), row.optional_text(9)};
}

}  // namespace


std::string movements_report_sql(const MovementFilters& filters) {
    std::string sql(kMovementsBaseSql);
    int parameter = 0;
    if (filters.from_date) sql += " AND m.movement_date >= ?" + std::to_string(++parameter);
    if (filters.to_date) sql += " AND m.movement_date <= ?" + std::to_string(++parameter);
    if (filters.movement_type) sql += " AND m.movement_type = ?" + std::to_string(++parameter);
    sql += kMovementsOrder;
    return sql;
}

Result<std::vector<ProductReportRow>> products_report(db::Pool& pool) {
    return db::fetch_all(pool, kProductsSql, read_product_row);
}

Result<std::vector<MovementReportRow>> movements_report(db::Pool& pool, const MovementFilters& filters) {
    auto lease = pool.acquire();
    if (!lease) return lease.error();
    auto statement = (*lease)->prepare(movements_report_sql(filters));
    if (!statement) return statement.error();
    int parameter = 0;
    for (const auto* filter : {&filters.from_date, &filters.to_date, &filters.movement_type})
        if (*filter) statement->bind(++parameter, **filter);
    std::vector<MovementReportRow> rows;
    for (;;) {
        auto has_row = statement->step();
        if (!has_row) return has_row.error();
        if (!*has_row) return rows;
        rows.push_back(read_movement_row(*statement));
        if (auto misfit = statement->take_decode_failure()) return *misfit;
    }
}

Result<void> export_products_csv(db::Pool& pool, const fs::path& path) {
    return write_csv(path, kProducts, [&] { return products_report(pool); });
}

Result<void> export_movements_csv(db::Pool& pool, const fs::path& path, const MovementFilters& filters) {
    return write_csv(path, kMovements, [&] { return movements_report(pool, filters); });
}

Result<void> export_products_xlsx(db::Pool& pool, const fs::path& path) {
    auto rows = products_report(pool);
    if (!rows) return rows.error();
    return write_xlsx(path, kProducts, *rows);
}

Result<void> export_movements_xlsx(db::Pool& pool, const fs::path& path, const MovementFilters& filters) {
    auto rows = movements_report(pool, filters);
    if (!rows) return rows.error();
    return write_xlsx(path, kMovements, *rows);
}

Result<void> export_products_pdf(db::Pool& pool, const fs::path& path) {
    auto rows = products_report(pool);
    if (!rows) return rows.error();
    return write_pdf_report(report_html(kProducts, *rows), path);
}

Result<void> export_movements_pdf(db::Pool& pool, const fs::path& path, const MovementFilters& filters) {
    auto rows = movements_report(pool, filters);
    if (!rows) return rows.error();
    return write_pdf_report(report_html(kMovements, *rows), path);
}

// The file is touched only once rendering has succeeded.
Result<void> write_pdf_report(std::string_view html, const fs::path& path) {
    auto pdf = render_pdf(html, 210.0, 297.0);
    if (!pdf) return pdf.error();
    auto file = create_report_file(path);
    if (!file) return file.error();
    if (auto r = file->write(*pdf); !r) return r;
    return file->commit();
}

}  // namespace tovalin::commands::reports
