#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "commands/backup/backup.hpp"
#include "commands/movements/commands.hpp"
#include "commands/products/products.hpp"
#include "db/stored_values.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotABackup = "error: Ce fichier n'est pas une sauvegarde valide de la base de stock.";
constexpr double kMax = std::numeric_limits<double>::max();

// A backup of a store that holds a row of every kind that the commands write, made by the commands
// themselves where they write the values checked: a product with its minimum, an entry, an exit and
// a cancelled entry.
class BackupRestoreValuesTest : public testing::DatabaseTest {
protected:
    BackupRestoreValuesTest() {
        exec("INSERT INTO locations (code, name, type) VALUES ('DEP', 'Dépôt', 'depot')");
        exec("INSERT INTO suppliers (code, name) VALUES ('F1', 'Fournisseur')");
        exec("INSERT INTO beneficiaries (code, name, type, location_id) VALUES ('B1', 'Service', 'service', 1)");
        const std::int64_t category = add_category("KEPT");
        ProductCreate product;
        product.token = token;
        product.code = "P1";
        product.name = "Stylo";
        product.category_id = category;
        product.unit = "pièce";
        product.stock_minimum = 2.5;
        EXPECT_EQ(reply(product_create(env, product)), "1");
        exec("INSERT INTO product_images (product_id, file_path, is_primary, sort_order) "
             "VALUES (1, '/data/images/product_1.png', 1, 0)");
        const MovementEntree entry{token, 1, 10, "2026-03-14", 1, "BL-1", 1, std::nullopt};
        EXPECT_EQ(reply(movement_entree(env, entry)), "1");
        EXPECT_EQ(reply(movement_sortie(env, {token, 1, 4, "2026-03-14", 1, "Dotation", std::nullopt, "ok"})), "2");
        EXPECT_EQ(reply(movement_entree(env, entry)), "3");
        EXPECT_EQ(reply(movement_invalidate(env, {token, 3})), "null");
        backup = folder.path() / "sound.sqlite";
        const auto made = backup_create(env, {token, backup.string()});
        EXPECT_TRUE(made.ok()) << made.error_text();
    }

    static std::string reply(const CommandResult& r) { return r ? json::write(*r) : "error: " + r.error_text(); }
    std::string codes() { return scalar("SELECT group_concat(code) FROM (SELECT code FROM categories ORDER BY code)"); }

    // A copy of `base` changed by one statement, run with ?1 bound to `value` when there is one, and
    // with nothing of the schema's own checks in the way.
    fs::path changed(const fs::path& base, const std::string& name, const std::string& sql,
                     std::optional<double> value) {
        const fs::path path = folder.path() / (name + ".sqlite");
        fs::copy_file(base, path);
        auto connection = db::Connection::open(path);
        EXPECT_TRUE(connection.ok()) << connection.error_text();
        if (!connection) return path;
        for (std::string_view pragma : {"PRAGMA foreign_keys = OFF", "PRAGMA ignore_check_constraints = ON"})
            EXPECT_TRUE((*connection)->execute(pragma).ok());
        auto r = value ? db::execute(**connection, sql, *value) : db::execute(**connection, sql);
        EXPECT_TRUE(r.ok()) << name << ": " << r.error_text();
        EXPECT_EQ(r ? *r : 0, 1) << name << ": one row changed";
        return path;
    }

    // The same backup as an earlier version of the program made it, before movements could be
    // cancelled: no cancelled_at column, and no stock index, which names that column.
    fs::path before_cancellation() {
        const fs::path path = folder.path() / "before-cancellation.sqlite";
        fs::copy_file(backup, path);
        auto connection = db::Connection::open(path);
        EXPECT_TRUE(connection.ok());
        for (std::string_view sql : {"DROP INDEX idx_stock_movements_stock",
                                     "ALTER TABLE stock_movements DROP COLUMN cancelled_at"})
            EXPECT_TRUE((*connection)->execute(sql).ok()) << sql;
        return path;
    }

    std::string token = sign_in();
    fs::path backup;
};

// One cell of a sound backup changed at a time: a value that no command writes in its column refuses
// the file with the invalid-backup text and leaves the live data as it was; the values at the edge of
// what the commands write, and those that they store as received, are taken.
TEST_F(BackupRestoreValuesTest, OneCellOutsideWhatTheCommandsWriteRefusesTheFile) {
    const double cap = db::kLargestQuantity;
    const fs::path earlier = before_cancellation();
    struct Case {
        const char* name;
        std::string sql;
        std::optional<double> value = std::nullopt;
        const char* expected = kNotABackup;  // or "null": restored
        const fs::path* base = nullptr;      // the current version's backup when none
    };
    const Case cases[] = {
        {"the backup as made", "UPDATE products SET code = 'P1' WHERE id = 1", std::nullopt, "null"},
        // The movement's type: the stock rule takes any type but "entree" for an exit.
        {"type 'vol' on an entry", "UPDATE stock_movements SET movement_type = 'vol' WHERE id = 1"},
        {"type in capitals", "UPDATE stock_movements SET movement_type = 'ENTREE' WHERE id = 1"},
        {"empty type", "UPDATE stock_movements SET movement_type = '' WHERE id = 2"},
        {"an entry made an exit", "UPDATE stock_movements SET movement_type = 'sortie' WHERE id = 1", std::nullopt,
         "null"},
        // The quantity: above 0 and at most the largest quantity.
        {"infinite quantity", "UPDATE stock_movements SET quantity = 9e999 WHERE id = 1"},
        {"the largest double", "UPDATE stock_movements SET quantity = ?1 WHERE id = 1", kMax},
        {"just over the largest quantity", "UPDATE stock_movements SET quantity = ?1 WHERE id = 1",
         std::nextafter(cap, kMax)},
        {"the largest quantity", "UPDATE stock_movements SET quantity = ?1 WHERE id = 1", cap, "null"},
        {"zero quantity", "UPDATE stock_movements SET quantity = 0 WHERE id = 2"},
        {"negative quantity", "UPDATE stock_movements SET quantity = -4 WHERE id = 2"},
        {"the smallest double", "UPDATE stock_movements SET quantity = ?1 WHERE id = 2",
         std::numeric_limits<double>::denorm_min(), "null"},
        {"a cancelled movement's infinite quantity", "UPDATE stock_movements SET quantity = 9e999 WHERE id = 3"},
        // The minimum: finite, of either sign.
        {"infinite minimum", "UPDATE products SET stock_minimum = 9e999 WHERE id = 1"},
        {"minus infinite minimum", "UPDATE products SET stock_minimum = -9e999 WHERE id = 1"},
        {"the largest double as minimum", "UPDATE products SET stock_minimum = ?1 WHERE id = 1", kMax, "null"},
        {"a negative minimum", "UPDATE products SET stock_minimum = ?1 WHERE id = 1", -kMax, "null"},
        // The flags that the commands set to 0 or 1 only, and those they store as given.
        {"user active 2", "UPDATE users SET is_active = 2 WHERE id = 1"},
        {"user active -1", "UPDATE users SET is_active = -1 WHERE id = 1"},
        {"user inactive", "UPDATE users SET is_active = 0 WHERE id = 1", std::nullopt, "null"},
        {"picture primary 2", "UPDATE product_images SET is_primary = 2 WHERE id = 1"},
        {"picture not primary", "UPDATE product_images SET is_primary = 0 WHERE id = 1", std::nullopt, "null"},
        {"product active 7, as its update stores", "UPDATE products SET is_active = 7 WHERE id = 1", std::nullopt,
         "null"},
        {"supplier active -3, as its update stores", "UPDATE suppliers SET is_active = -3 WHERE id = 1",
         std::nullopt, "null"},
        // Texts stored as received.
        {"any location type", "UPDATE locations SET type = 'hangar' WHERE id = 1", std::nullopt, "null"},
        {"any beneficiary type", "UPDATE beneficiaries SET type = '' WHERE id = 1", std::nullopt, "null"},
        {"any movement date", "UPDATE stock_movements SET movement_date = 'hier' WHERE id = 1", std::nullopt,
         "null"},
        // The recording time: the UTC text of datetime('now').
        {"recorded on a date alone", "UPDATE stock_movements SET created_at = '2026-03-14' WHERE id = 1"},
        {"recorded with a T", "UPDATE stock_movements SET created_at = '2026-03-14T09:26:53' WHERE id = 1"},
        {"recorded on 30 February", "UPDATE stock_movements SET created_at = '2026-02-30 09:26:53' WHERE id = 1"},
        {"recorded on 31 April", "UPDATE stock_movements SET created_at = '2026-04-31 09:26:53' WHERE id = 1"},
        {"recorded at 24:00", "UPDATE stock_movements SET created_at = '2026-03-14 24:00:00' WHERE id = 1"},
        {"recorded to the millisecond",
         "UPDATE stock_movements SET created_at = '2026-03-14 09:26:53.000' WHERE id = 1"},
        {"recorded at no time", "UPDATE stock_movements SET created_at = '' WHERE id = 1"},
        {"recorded on 29 February of a leap year",
         "UPDATE stock_movements SET created_at = '2024-02-29 23:59:59' WHERE id = 1", std::nullopt, "null"},
        // The cancel stamp: NULL, or local time with a T.
        {"cancelled with an empty stamp", "UPDATE stock_movements SET cancelled_at = '' WHERE id = 3"},
        {"cancelled with a blank", "UPDATE stock_movements SET cancelled_at = '2026-03-14 09:26:53' WHERE id = 3"},
        {"cancelled in UTC", "UPDATE stock_movements SET cancelled_at = '2026-03-14T09:26:53Z' WHERE id = 3"},
        {"cancelled on 30 February", "UPDATE stock_movements SET cancelled_at = '2026-02-30T09:26:53' WHERE id = 3"},
        {"cancelled with a word", "UPDATE stock_movements SET cancelled_at = 'oui' WHERE id = 1"},
        {"cancelled at midnight of a leap day",
         "UPDATE stock_movements SET cancelled_at = '2024-02-29T00:00:00' WHERE id = 1", std::nullopt, "null"},
        {"cancellation undone", "UPDATE stock_movements SET cancelled_at = NULL WHERE id = 3", std::nullopt, "null"},
        // A backup of the schema before cancellations: its values are checked alike.
        {"earlier schema as made", "UPDATE products SET code = 'P1' WHERE id = 1", std::nullopt, "null", &earlier},
        {"earlier schema, type 'vol'", "UPDATE stock_movements SET movement_type = 'vol' WHERE id = 1", std::nullopt,
         kNotABackup, &earlier},
        {"earlier schema, infinite quantity", "UPDATE stock_movements SET quantity = 9e999 WHERE id = 2",
         std::nullopt, kNotABackup, &earlier},
    };
    int index = 0;
    for (const auto& c : cases) {
        add_category("AFTER");
        const fs::path file = changed(c.base ? *c.base : backup, "case-" + std::to_string(++index), c.sql, c.value);
        EXPECT_EQ(reply(backup_restore(env, {token, file.string()})), c.expected) << c.name;
        // Refused: the live data as it was; restored: the backup's, without the category added since.
        EXPECT_EQ(codes(), std::string(c.expected) == "null" ? "KEPT" : "AFTER,KEPT") << c.name;
        exec("DELETE FROM categories WHERE code = 'AFTER'");
    }
}

}  // namespace
}  // namespace tovalin::commands
