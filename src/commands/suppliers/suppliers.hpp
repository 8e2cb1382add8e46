#pragma once
// Suppliers: those from whom the store receives products. Rows are never deleted; `is_active`
// switches one off.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.hpp"

namespace tovalin::commands {

struct SupplierCreate {
    std::string token;
    std::string code;
    std::string name;
    std::optional<std::string> contact;
    std::optional<std::string> notes;
};

// Absent and null fields keep the stored value.
struct SupplierUpdate {
    std::string token;
    std::int64_t id = 0;
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> contact;
    std::optional<std::string> notes;
    std::optional<std::int64_t> is_active;
};

// Every supplier, active or not, by code in byte order.
CommandResult suppliers_list(const Env& env);
// The new supplier's id.
CommandResult supplier_create(const Env& env, const SupplierCreate& payload);
// Null; the fields before a failing one stay written.
CommandResult supplier_update(const Env& env, const SupplierUpdate& payload);

}  // namespace tovalin::commands

namespace tovalin::json {

template <>
struct Shape<commands::SupplierCreate> {
    using R = commands::SupplierCreate;
    static constexpr std::string_view name = "SupplierCreate";
    static constexpr auto fields =
        std::make_tuple(field("token", &R::token), field("code", &R::code), field("name", &R::name),
                        field("contact", &R::contact), field("notes", &R::notes));
};

template <>
struct Shape<commands::SupplierUpdate> {
    using R = commands::SupplierUpdate;
    static constexpr std::string_view name = "SupplierUpdate";
    static constexpr auto fields = std::make_tuple(
        field("token", &R::token), field("id", &R::id), field("code", &R::code), field("name", &R::name),
        field("contact", &R::contact), field("notes", &R::notes), field("is_active", &R::is_active));
};

}  // namespace tovalin::json
