#pragma once
// Beneficiaries: those who receive what leaves the store, each optionally at a location. Rows are
// never deleted; `is_active` switches one off.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.hpp"

namespace tovalin::commands {

struct BeneficiaryCreate {
    std::string token;
    std::string code;
    std::string name;
    std::optional<std::string> type;
    std::optional<std::int64_t> location_id;
    std::optional<std::string> notes;
};

// Absent and null fields keep the stored value.
struct BeneficiaryUpdate {
    std::string token;
    std::int64_t id = 0;
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::int64_t> location_id;
    std::optional<std::string> notes;
    std::optional<std::int64_t> is_active;
};

// Every beneficiary, active or not, by code in byte order.
CommandResult beneficiaries_list(const Env& env);
// The new beneficiary's id.
CommandResult beneficiary_create(const Env& env, const BeneficiaryCreate& payload);
// Null; the fields before a failing one stay written.
CommandResult beneficiary_update(const Env& env, const BeneficiaryUpdate& payload);

}  // namespace tovalin::commands

namespace tovalin::json {

template <>
struct Shape<commands::BeneficiaryCreate> {
    using R = commands::BeneficiaryCreate;
    static constexpr std::string_view name = "BeneficiaryCreate";
    static constexpr auto fields =
        std::make_tuple(field("token", &R::token), field("code", &R::code), field("name", &R::name),
                        field("type", &R::type), field("location_id", &R::location_id), field("notes", &R::notes));
};

template <>
struct Shape<commands::BeneficiaryUpdate> {
    using R = commands::BeneficiaryUpdate;
    static constexpr std::string_view name = "BeneficiaryUpdate";
    static constexpr auto fields =
        std::make_tuple(field("token", &R::token), field("id", &R::id), field("code", &R::code),
                        field("name", &R::name), field("type", &R::type), field("location_id", &R::location_id),
                        field("notes", &R::notes), field("is_active", &R::is_active));
};

}  // namespace tovalin::json
