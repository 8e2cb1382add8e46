/*
 * Declares the payload records, the list filter and the handlers of the movement commands, with
 * the Shape tables that give the payload members their JSON names. A Shape pairs each name with a
 * member pointer, so a member added to a record has to be added to its Shape as well. The filter
 * has no Shape here and reaches its handler as a plain argument, next to the limit.
 */
#pragma once
// The movement ledger's commands and their payload records, for the area's command table.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.hpp"

namespace tovalin::commands {

// supplier_id, reference, location_id and comment may be absent. product_id and quantity have no
// initialiser, so code that declares a record without braces must set them before reading them.
struct MovementEntree {
    std::string token;
    std::int64_t product_id;
    double quantity;
    std::string movement_date;
    std::optional<std::int64_t> supplier_id;
    std::optional<std::string> reference;
    std::optional<std::int64_t> location_id;
    std::optional<std::string> comment;
};

// Unlike an entree, which may lack a supplier, a sortie has a plain beneficiary_id and motif: the
// type has no way to say that either is missing.
struct MovementSortie {
    std::string token;
    std::int64_t product_id;
    double quantity;
    std::string movement_date;
    std::int64_t beneficiary_id;
    std::string motif;
    std::optional<std::int64_t> location_id;
    std::optional<std::string> comment;
};

// Names the movement by its id alone; there is no room for a reason or a corrected quantity.
struct MovementInvalidate {
    std::string token;
    std::int64_t movement_id;
};

CommandResult movement_entree(const Env& env, const MovementEntree& payload);
CommandResult movement_sortie(const Env& env, const MovementSortie& payload);
CommandResult movement_invalidate(const Env& env, const MovementInvalidate& payload);
// The movements a list keeps; nothing given keeps them all. Dates compare as texts, both bounds
// inclusive, as the report's period does.
struct MovementListFilter {
    std::optional<std::int64_t> product_id;
    // Comparing as text follows the calendar only while both sides share one zero-padded,
    // year-first form: as texts, 9 sorts after 10.
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<std::string> movement_type;
};

// Takes no token, unlike the three commands above.
CommandResult movements_list(const Env& env, const MovementListFilter& filter, std::optional<std::int64_t> limit);

}  // namespace tovalin::commands

namespace tovalin::json {

template <>
struct Shape<commands::MovementEntree> {
    using R = commands::MovementEntree;
    static constexpr std::string_view name = "MovementEntree";
    // The strings are independent of the member names: renaming a member leaves the JSON name as
    // it was, while editing a string changes what callers must send.
    static constexpr auto fields =
        std::make_tuple(field("token", &R::token), field("product_id", &R::product_id), field("quantity", &R::quantity),
                        field("movement_date", &R::movement_date), field("supplier_id", &R::supplier_id),
                        field("reference", &R::reference), field("location_id", &R::location_id),
                        field("comment", &R::comment));
};

template <>
struct Shape<commands::MovementSortie> {
    using R = commands::MovementSortie;
    static constexpr std::string_view name = "MovementSortie";
    // beneficiary_id and motif stand where the entree has supplier_id and reference; the other
    // names are the same in both.
    static constexpr auto fields =
        std::make_tuple(field("token", &R::token), field("product_id", &R::product_id), field("quantity", &R::quantity),
                        field("movement_date", &R::movement_date), field("beneficiary_id", &R::beneficiary_id),
                        field("motif", &R::motif), field("location_id", &R::location_id),
                        field("comment", &R::comment));
};

template <>
struct Shape<commands::MovementInvalidate> {
    using R = commands::MovementInvalidate;
    static constexpr std::string_view name = "MovementInvalidate";
    static constexpr auto fields = std::make_tuple(field("token", &R::token), field("movement_id", &R::movement_id));
};

}  // namespace tovalin::json
