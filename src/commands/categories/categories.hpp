/*
 * Declares the commands that list, create and update categories, with the JSON layout of the two
 * payloads. Each payload struct has a Shape specialization that pairs JSON keys with its members,
 * so a member added to a struct needs an entry there as well.
 */
#pragma once
// The category commands and their payload records.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.hpp"

namespace tovalin::commands {

// Only token, code and name are plain members; the optional ones can be left empty.
struct CategoryCreate {
    std::string token;
    std::string code;
    std::string name;
    std::optional<std::string> description;
    // The id of another category, which makes the categories a tree; empty for one without a
    // parent.
    std::optional<std::int64_t> parent_id;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::int64_t> sort_order;
};

// Apart from token and id, each member is optional, so an empty one can be told from an empty
// string or a zero.
struct CategoryUpdate {
    std::string token;
    // Starts at 0 so that it never holds an indeterminate number before the payload is read.
    std::int64_t id = 0;
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::int64_t> parent_id;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::int64_t> sort_order;
    // Found only in the update: a creation payload cannot choose this state.
    std::optional<std::int64_t> is_active;
};

// Every category, active or not, by sort order then code.
CommandResult categories_list(const Env& env);
// The new category's id.
CommandResult category_create(const Env& env, const CategoryCreate& payload);
// Null; each present field written by its own statement.
CommandResult category_update(const Env& env, const CategoryUpdate& payload);

}  // namespace tovalin::commands

namespace tovalin::json {

template <>
struct Shape<commands::CategoryCreate> {
    using R = commands::CategoryCreate;
    static constexpr std::string_view name = "CategoryCreate";
    static constexpr auto fields =
        std::make_tuple(field("token", &R::token), field("code", &R::code), field("name", &R::name),
                        field("description", &R::description), field("parent_id", &R::parent_id),
                        field("icon", &R::icon), field("color", &R::color), field("sort_order", &R::sort_order));
};

template <>
struct Shape<commands::CategoryUpdate> {
    using R = commands::CategoryUpdate;
    static constexpr std::string_view name = "CategoryUpdate";
    static constexpr auto fields = std::make_tuple(
        field("token", &R::token), field("id", &R::id), field("code", &R::code), field("name", &R::name),
        field("description", &R::description), field("parent_id", &R::parent_id), field("icon", &R::icon),
        field("color", &R::color), field("sort_order", &R::sort_order), field("is_active", &R::is_active));
};

}  // namespace tovalin::json
