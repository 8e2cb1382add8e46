/*
 * Builds the product area's command entries: the two reads unpack their arguments by hand and pass
 * on the reply form, while the three writes go through payload_command, given their record type
 * and handler.
 */
#include "commands/products/products.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> product_commands() {
    return {
        {"products_list", Runs::task, nullptr,
         [](const Env& env, const json::Arguments& args, json::Form form) -> WrittenResult {
             // The test below is on the reading of the argument, not on its value, so an absent
             // category or, further down, an activeOnly of false is passed on as it stands.
             auto category_id = args.optional<std::int64_t>("categoryId");
             if (!category_id) return category_id.error();
             auto active_only = args.optional<bool>("activeOnly");
             if (!active_only) return active_only.error();
             return products_list(env, *category_id, *active_only, form);
         }},
        {"product_get", Runs::task, nullptr,
         [](const Env& env, const json::Arguments& args, json::Form form) -> WrittenResult {
             auto id = args.required<std::int64_t>("id");
             if (!id) return id.error();
             return product_get(env, *id, form);
         }},
        payload_command<ProductCreate>("product_create", Runs::task, &product_create),
        payload_command<ProductUpdate>("product_update", Runs::task, &product_update),
        payload_command<ProductImageSetPayload>("product_set_image", Runs::task, &product_set_image),
    };
}

}  // namespace tovalin::commands
