#pragma once
// Locations: depots, offices, services and storage places, optionally under a parent location.
// Rows are never deleted; `is_active` switches one off. The hierarchy is not examined: a location
// may be its own parent, and nothing looks for cycles.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.hpp"

namespace tovalin::commands {

struct LocationCreate {
    std::string token;
    std::string code;
    std::string name;
    std::string type;
    std::optional<std::int64_t> parent_id;
    std::optional<std::string> description;
};

// Absent and null fields keep the stored value.
struct LocationUpdate {
    std::string token;
    std::int64_t id = 0;
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::int64_t> parent_id;
    std::optional<std::string> description;
    std::optional<std::int64_t> is_active;
};

// Every location, active or not, by code in byte order; flat, children not grouped.
CommandResult locations_list(const Env& env);
// The new location's id.
CommandResult location_create(const Env& env, const LocationCreate& payload);
// Null; the fields before a failing one stay written.
CommandResult location_update(const Env& env, const LocationUpdate& payload);

}  // namespace tovalin::commands

namespace tovalin::json {

template <>
struct Shape<commands::LocationCreate> {
    using R = commands::LocationCreate;
    static constexpr std::string_view name = "LocationCreate";
    static constexpr auto fields = std::make_tuple(
        field("token", &R::token), field("code", &R::code), field("name", &R::name), field("type", &R::type),
        field("parent_id", &R::parent_id), field("description", &R::description));
};

template <>
struct Shape<commands::LocationUpdate> {
    using R = commands::LocationUpdate;
    static constexpr std::string_view name = "LocationUpdate";
    static constexpr auto fields =
        std::make_tuple(field("token", &R::token), field("id", &R::id), field("code", &R::code),
                        field("name", &R::name), field("type", &R::type), field("parent_id", &R::parent_id),
                        field("description", &R::description), field("is_active", &R::is_active));
};

}  // namespace tovalin::json
