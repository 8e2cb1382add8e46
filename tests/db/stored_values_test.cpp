/*
 * Runs db::has_readable_values against in-memory SQLite databases and compares its verdict with
 * the expected one. The first test builds a new migrated database for each case, fills it, applies
 * that case's SQL and turns the outcome into one word. A failure to open, migrate or run the
 * script comes back as its own text in place of that word, so a broken set-up shows as a mismatch
 * carrying its message. The second test gives the check a bare table that no migration made.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/migrate.hpp"
#include "db/stored_values.hpp"

namespace tovalin {
namespace {

// A database of the shipped schema holding one row of each kind the program writes, changed by one
// statement: the values that the program's reads take are readable, any other is not.
TEST(HasReadableValues, ValuesOfTheTypeReadForTheirColumn) {
    const auto readable = [](const std::string& change) -> std::string {
        auto database = db::Connection::open(":memory:");
        if (!database) return database.error_text();
        if (auto r = db::run_migrations(**database); !r) return r.error_text();
        // The order matters: the product names category 1, and the movement names product 1 and
        // user 1, the first ids of a new database. The change goes last, so it finds every row in
        // place.
        const std::string script =
            "INSERT INTO users (username, password_hash) VALUES ('admin', 'x');"
            "INSERT INTO categories (code, name) VALUES ('C', 'Catégorie');"
            "INSERT INTO products (code, name, category_id, unit) VALUES ('P', 'Produit', 1, 'pièce');"
            "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id) "
            "VALUES (1, 'entree', 5, '2026-03-14', 1);"
            "INSERT INTO audit_logs (user_id, action, entity_type, entity_id) VALUES (1, 'create', 'product', 1);"
            "INSERT INTO app_settings (key, value) VALUES ('company_name', NULL);" +
            change;
        // sqlite3_exec allocates this text itself, so it is copied into a std::string before
        // sqlite3_free releases it.
        char* message = nullptr;
        if (sqlite3_exec((*database)->handle(), script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            return text;
        }
        auto result = db::has_readable_values(**database);
        // The outer result tells whether the check could run, the inner bool what it found; a
        // failed check gives its error text and so matches neither word.
        return result ? (*result ? "readable" : "unreadable") : result.error_text();
    };
    // Taken from the constant so that the cases follow it if it changes. The " + 1" of the cases
    // past the limit is part of the SQL, so SQLite does the addition.
    const std::string largest = std::to_string(db::kLargestStoredId);
    struct Case {
        const char* name;
        std::string change;
        const char* expected;
    };
    // SQLite converts by column affinity where it loses nothing: '2.5' in a REAL column is stored
    // as the number 2.5, while 'abc' stays text and 1.5 in an INTEGER column stays a real. Only
    // values left in the wrong type are unreadable.
    const Case cases[] = {
        {"as the program writes them", "", "readable"},
        {"a whole quantity, kept as a real", "UPDATE stock_movements SET quantity = 7", "readable"},
        {"a number given as text to a REAL column", "UPDATE products SET stock_minimum = '2.5'", "readable"},
        {"NULL where the column allows it", "UPDATE categories SET sort_order = NULL, description = NULL", "readable"},
        {"a text quantity", "UPDATE stock_movements SET quantity = 'abc'", "unreadable"},
        {"a blob for a product's name", "UPDATE products SET name = x'00ff'", "unreadable"},
        {"a real for an id it names", "UPDATE audit_logs SET entity_id = 1.5", "unreadable"},
        {"a text for an id it names", "UPDATE audit_logs SET entity_id = 'x'", "unreadable"},
        {"a NULL key of a setting", "UPDATE app_settings SET key = NULL", "unreadable"},
        {"a sequence at the limit", "UPDATE sqlite_sequence SET seq = " + largest, "readable"},
        {"a sequence past the limit", "UPDATE sqlite_sequence SET seq = " + largest + " + 1", "unreadable"},
        {"the largest integer as a sequence", "UPDATE sqlite_sequence SET seq = 9223372036854775807", "unreadable"},
        {"a negative sequence", "UPDATE sqlite_sequence SET seq = -1 WHERE name = 'products'", "unreadable"},
        {"a text sequence", "UPDATE sqlite_sequence SET seq = 'x' WHERE name = 'users'", "unreadable"},
        {"an id past the limit, the sequence left behind",
         "UPDATE categories SET id = " + largest + " + 1; UPDATE sqlite_sequence SET seq = 1 WHERE name = 'categories'",
         "unreadable"},
        {"a setting's rowid past the limit", "UPDATE app_settings SET rowid = 9223372036854775807", "unreadable"},
    };
    for (const auto& c : cases) EXPECT_EQ(readable("PRAGMA foreign_keys = OFF;" + c.change), c.expected) << c.name;
}

// The table holds no row, so a false verdict can't come from a stored value. The check must also
// answer false here rather than fail, which the assertion before the last line requires.
TEST(HasReadableValues, ColumnOfAnotherTypeIsNotTheProgramsOwn) {
    auto database = db::Connection::open(":memory:");
    ASSERT_TRUE(database.ok());
    ASSERT_TRUE((*database)->execute("CREATE TABLE t (a INTEGER, b BLOB)").ok());
    auto result = db::has_readable_values(**database);
    ASSERT_TRUE(result.ok()) << result.error_text();
    EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace tovalin
