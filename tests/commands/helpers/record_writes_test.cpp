/*
 * Checks the helper that writes the present fields of a record, one UPDATE per field, on a product
 * in a real database. A single call mixes an absent field, a text, a real number, a value that
 * breaks a unique constraint and an integer placed after it, and the row is then read back to see
 * how far the run went.
 */
#include "commands/helpers/record_writes.hpp"

#include <gtest/gtest.h>

#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class RecordWritesTest : public testing::DatabaseTest {};

// Each kind of value binds as ?1; absent fields run nothing; the first failure stops the run.
TEST_F(RecordWritesTest, RunsPresentFieldsInOrderUntilTheFirstFailure) {
    const auto category = add_category("C");
    const auto id = add_product("P", category);
    // Owns the code that the fourth statement tries to give to the other product.
    add_product("TAKEN", category);
    // The three share one type but play different parts: one is written, one is refused, and one
    // holds no value, so its statement is skipped.
    const std::optional<std::string> name = "Ramette", taken = "TAKEN", absent;
    const std::optional<double> minimum = 2.5;
    const std::optional<std::int64_t> inactive = 0;

    auto r = write_present_fields(pool(), id, set_field("UPDATE products SET barcode = ?1 WHERE id = ?2", absent),
                                  set_field("UPDATE products SET name = ?1 WHERE id = ?2", name),
                                  set_field("UPDATE products SET stock_minimum = ?1 WHERE id = ?2", minimum),
                                  set_field("UPDATE products SET code = ?1 WHERE id = ?2", taken),
                                  set_field("UPDATE products SET is_active = ?1 WHERE id = ?2", inactive));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "error returned from database: (code: 2067) UNIQUE constraint failed: products.code");
    // The name and the minimum from before the failure stay written, while is_active keeps its 1
    // because its statement comes after. quote() turns the NULL barcode into the text NULL,
    // without which the joined string would itself be NULL.
    EXPECT_EQ(scalar("SELECT quote(barcode) || '|' || name || '|' || stock_minimum || '|' || code || '|' || is_active "
                     "FROM products WHERE id = " +
                     std::to_string(id)),
              "NULL|Ramette|2.5|P|1");
}

}  // namespace
}  // namespace tovalin::commands
