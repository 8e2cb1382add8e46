#pragma once
// The two report queries and the writers that turn their rows into CSV, XLSX and PDF files.
//
// Every writer builds the file out of sight (an unnamed file in the target's folder where the file
// system offers one) and puts it over the target only once it is complete, so a failed export
// leaves any existing file as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "support/result.hpp"

namespace tovalin::commands::reports {

struct ProductReportRow {
    std::int64_t id;
    std::string code;
    std::string name;
    std::int64_t category_id;
    std::optional<std::string> brand_manufacturer;
    std::string unit;
    double stock_minimum;
    std::int64_t is_active;
};

struct MovementReportRow {
    std::int64_t id;
    std::optional<std::string> product_code;
    std::optional<std::string> product_name;
    std::string movement_type;
    double quantity;
    std::string movement_date;
    std::optional<std::string> supplier_name;
    std::optional<std::string> beneficiary_name;
    std::optional<std::string> reference;
    std::optional<std::string> motif;
};

// Used exactly as received: not trimmed, not tested; a present empty filter still takes part.
struct MovementFilters {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<std::string> movement_type;
};

// The movements statement for the present filters; the n-th present filter is parameter ?n.
std::string movements_report_sql(const MovementFilters& filters);

Result<std::vector<ProductReportRow>> products_report(db::Pool& pool);
Result<std::vector<MovementReportRow>> movements_report(db::Pool& pool, const MovementFilters& filters);

Result<void> export_products_csv(db::Pool& pool, const std::filesystem::path& path);
Result<void> export_products_xlsx(db::Pool& pool, const std::filesystem::path& path);
Result<void> export_products_pdf(db::Pool& pool, const std::filesystem::path& path);
Result<void> export_movements_csv(db::Pool& pool, const std::filesystem::path& path, const MovementFilters& filters);
Result<void> export_movements_xlsx(db::Pool& pool, const std::filesystem::path& path, const MovementFilters& filters);
Result<void> export_movements_pdf(db::Pool& pool, const std::filesystem::path& path, const MovementFilters& filters);

// Renders an HTML text on A4 pages and writes the PDF at the path.
Result<void> write_pdf_report(std::string_view html, const std::filesystem::path& path);

}  // namespace tovalin::commands::reports
