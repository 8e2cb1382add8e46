// report_export: checks the session, chooses the report and the file format, places the file (the
// chosen path, or a time-stamped name in the exports folder) and writes it.
// Success: the path of the written file as text. Failure: one error text; an existing file at
// the path is left as it was.

#include "commands/reports/report_export.hpp"

#include <cerrno>
#include <filesystem>

#include "commands/helpers/session.hpp"
#include "commands/reports/report_files.hpp"
#include "support/error_texts.hpp"
#include "support/files.hpp"
#include "support/staging.hpp"
#include "support/text.hpp"

namespace tovalin::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnknownReportText = "Type de rapport ou format non encore implémenté.";
constexpr std::string_view kDatabasePathText =
    "Ce fichier est la base de données de l'application : choisissez un autre emplacement pour le rapport.";
constexpr const char* kStampPattern = "%Y%m%d-%H%M%S";

enum class Kind { products, movements };
enum class Format { csv, xlsx, pdf };

std::optional<Kind> report_kind(std::string_view kind) {
    if (kind == "products") return Kind::products;
    if (kind == "movements") return Kind::movements;
    return std::nullopt;
}

std::optional<Format> report_format(std::string_view format) {
    if (format == "csv") return Format::csv;
    if (format == "excel") return Format::xlsx;
    if (format == "pdf") return Format::pdf;
    return std::nullopt;
}

std::string_view extension(Format format) {
    switch (format) {
        case Format::csv: return "csv";
        case Format::xlsx: return "xlsx";
        case Format::pdf: return "pdf";
    }
    return "csv";
}

// The exports folder of the platform's data folder, created; no fallback under HOME.
Result<fs::path> exports_dir(const AppHandle& app) {
    auto base = app.app_data_dir();
    if (!base) return base.error();
    fs::path folder = *base / "exports";
    if (auto r = create_private_folder(folder); !r) return r.error();
    return folder;
}

Result<void> run_export(db::Pool& pool, Kind kind, Format format, const fs::path& path,
                        const reports::MovementFilters& filters) {
    using namespace reports;
    if (kind == Kind::products) {
        switch (format) {
            case Format::csv: return export_products_csv(pool, path);
            case Format::xlsx: return export_products_xlsx(pool, path);
            case Format::pdf: return export_products_pdf(pool, path);
        }
    }
    switch (format) {
        case Format::csv: return export_movements_csv(pool, path, filters);
        case Format::xlsx: return export_movements_xlsx(pool, path, filters);
        case Format::pdf: return export_movements_pdf(pool, path, filters);
    }
    return {};
}

}  // namespace

CommandResult report_export(const Env& env, const ReportExportPayload& payload) {
    if (auto user = require_session(env.db(), payload.token); !user) return user.error();

    // Checked before any folder is made, so a refused request leaves nothing behind.
    const auto kind = report_kind(payload.kind);
    const auto format = report_format(payload.format);
    if (!kind || !format) return fail(std::string(kUnknownReportText));

    const std::string stamp = local_time_text(env.app.now(), kStampPattern);
    const std::string default_name = "report-" + payload.kind + "-" + stamp + "." + std::string(extension(*format));

    const std::string_view chosen = payload.output_path ? text::trim(*payload.output_path) : std::string_view();
    fs::path target;
    if (!chosen.empty()) {
        // The system cuts a path at its first NUL byte: "stock.db\0.csv" would name the database.
        if (chosen.find('\0') != std::string_view::npos) return fail(error_texts::os_errno(EINVAL));
        target = fs::path(std::string(chosen));
        if (auto r = create_private_folder(target.parent_path()); !r) return r.error();
    } else {
        auto folder = exports_dir(env.app);
        if (!folder) return folder.error();
        target = *folder / default_name;
    }
    // Once the folder exists, so that "missing/../stock.db" is seen for what it names.
    auto on_database = files::lands_on_database(target, env.db().file());
    if (!on_database) return on_database.error();
    if (*on_database) return fail(std::string(kDatabasePathText));
    if (auto r = staging::refuse_inside_room(env.db().file().parent_path(), target); !r) return r.error();
    if (auto r = files::require_regular_or_absent(target); !r) return r.error();

    const reports::MovementFilters filters{payload.from_date, payload.to_date, payload.movement_type};
    if (auto r = run_export(env.db(), *kind, *format, target, filters); !r) return r.error();

    return json::Reply(chosen.empty() ? text::lossy_utf8(target.string()) : std::string(chosen));
}

}  // namespace tovalin::commands
