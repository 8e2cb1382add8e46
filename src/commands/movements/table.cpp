/*
 * Binds the movement command names to their handlers. The list reads its named arguments one by
 * one and stops at the first unreadable one; the others are wrapped by payload_command around
 * their payload type.
 */
#include "commands/movements/commands.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

namespace {

CommandResult run_movements_list(const Env& env, const json::Arguments& args, WebView*) {
    auto product_id = args.optional<std::int64_t>("productId");
    // Fails only when the argument cannot be read; one not given passes as an empty optional,
    // meaning no filter.
    if (!product_id) return product_id.error();
    auto from_date = args.optional<std::string>("fromDate");
    if (!from_date) return from_date.error();
    auto to_date = args.optional<std::string>("toDate");
    if (!to_date) return to_date.error();
    auto movement_type = args.optional<std::string>("movementType");
    if (!movement_type) return movement_type.error();
    auto limit = args.optional<std::int64_t>("limit");
    if (!limit) return limit.error();
    // Filled by position: the last three are all texts, so a swap would compile and filter
    // wrongly.
    return movements_list(env, {*product_id, std::move(*from_date), std::move(*to_date), std::move(*movement_type)},
                          *limit);
}

}  // namespace

std::vector<CommandEntry> movement_commands() {
    return {
        {"movements_list", Runs::task, &run_movements_list},
        payload_command<MovementEntree>("movement_entree", Runs::task, &movement_entree),
        payload_command<MovementSortie>("movement_sortie", Runs::task, &movement_sortie),
        payload_command<MovementInvalidate>("movement_invalidate", Runs::task, &movement_invalidate),
    };
}

}  // namespace tovalin::commands
