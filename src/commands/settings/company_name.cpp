#include "db/query.hpp"
#include "commands/settings/settings.hpp"
#include "support/text.hpp"

namespace tovalin::commands {
namespace {

constexpr std::string_view kNameKey = "company_name";

// Run before every read or write, so that the commands work even where the table has gone.
constexpr std::string_view kEnsureTableSql = "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT)";
constexpr std::string_view kSelectSql = "SELECT value FROM app_settings WHERE key = ?1";
constexpr std::string_view kUpsertSql =
    "INSERT INTO app_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

}  // namespace

// The stored name as a string (the empty one included), or null when none is stored.
CommandResult get_company_name(const Env& env) {
    if (auto r = db::execute(env.db(), kEnsureTableSql); !r) return r.error();
    auto name = db::fetch_optional(
        env.db(), kSelectSql, [](const db::Statement& row) { return row.optional_text(0); }, kNameKey);
    if (!name) return name.error();
    if (!*name) return json::Reply(nullptr);
    return json::nullable(**name);
}

// Stores the trimmed name in one upsert, so a failure leaves the previous name in place.
CommandResult set_company_name(const Env& env, const SetCompanyNamePayload& payload) {
    const std::string_view name = text::trim(payload.name);
    if (auto r = db::execute(env.db(), kEnsureTableSql); !r) return r.error();
    if (auto r = db::execute(env.db(), kUpsertSql, kNameKey, name); !r) return r.error();
    return json::Reply(nullptr);
}

}  // namespace tovalin::commands
