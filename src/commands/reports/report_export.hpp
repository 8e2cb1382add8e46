/*
 * Declares the export command's entry point and its payload, with the Shape that maps JSON keys to
 * the payload's members.
 */
#pragma once
// report_export: writes the products or movements report as a CSV, XLSX or PDF file and answers
// its path.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "lib/command.hpp"

namespace tovalin::commands {

struct ReportExportPayload {
    std::string token;
    std::string kind;
    std::string format;
    // These four may be absent, unlike the three plain strings above; an empty string is still a
    // present value.
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<std::string> movement_type;
    std::optional<std::string> output_path;
};

CommandResult report_export(const Env& env, const ReportExportPayload& payload);

}  // namespace tovalin::commands

// Stands beside the struct because a specialisation must be declared before its first use would
// instantiate the primary template.
template <>
struct tovalin::json::Shape<tovalin::commands::ReportExportPayload> {
    using P = tovalin::commands::ReportExportPayload;
    static constexpr std::string_view name = "ReportExportPayload";
    // The strings are the keys callers send, so renaming a member leaves them unchanged; a new
    // member needs its own entry here.
    static constexpr auto fields =
        std::make_tuple(json::field("token", &P::token), json::field("kind", &P::kind),
                        json::field("format", &P::format), json::field("from_date", &P::from_date),
                        json::field("to_date", &P::to_date), json::field("movement_type", &P::movement_type),
                        json::field("output_path", &P::output_path));
};
