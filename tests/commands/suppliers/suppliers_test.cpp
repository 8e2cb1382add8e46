/*
 * Describes the supplier table and its commands as data for the shared ReferenceAreaTest suite,
 * then adds tests with suppliers' own rows: the exact JSON of the list, and stored values that do
 * not fit their column.
 */
#include "../reference_area_test.hpp"

namespace tovalin::testing {
namespace {

// Each entry of update_values gives a field, its new value as JSON and the same value as an SQL
// literal: "Z9" becomes 'Z9', while 0 is written alike in both.
const ReferenceArea kSuppliers{
    .table = "suppliers",
    .entity_type = "supplier",
    .list = "suppliers_list",
    .create = "supplier_create",
    .update = "supplier_update",
    .create_record = "SupplierCreate",
    .update_record = "SupplierUpdate",
    .create_extra = "",
    .create_array = {R"("")", R"("F1")", R"("Nom")", R"("Tél.")", R"("notes")"},
    .update_array = {R"("")", "1", R"("F1")", R"("Nom")", R"("Tél.")", R"("notes")", "1"},
    .update_values = {{"code", R"("Z9")", "'Z9'"},
                      {"name", R"("Nouveau nom")", "'Nouveau nom'"},
                      {"contact", R"("06 12")", "'06 12'"},
                      {"notes", R"("à rappeler")", "'à rappeler'"},
                      {"is_active", "0", "0"}},
};

INSTANTIATE_TEST_SUITE_P(Suppliers, ReferenceAreaTest, ::testing::Values(kSuppliers));

class SupplierTest : public ReferenceDataTest {};

TEST_F(SupplierTest, ListedRecordsKeepTheirKeysInOrderWithNulls) {
    EXPECT_EQ(
        ok("supplier_create", signed_payload(R"("code":"F1","name":"Alpha","contact":"Tél. 06","notes":"à voir")")),
        "1");
    // Notes is left out and contact is an explicit null; the list shows both as null.
    EXPECT_EQ(ok("supplier_create", signed_payload(R"("code":"F2","name":"Beta","contact":null)")), "2");
    EXPECT_EQ(ok("suppliers_list", "{}"),
              R"([{"id":1,"code":"F1","name":"Alpha","contact":"Tél. 06","notes":"à voir","is_active":1},)"
              R"({"id":2,"code":"F2","name":"Beta","contact":null,"notes":null,"is_active":1}])");
}

// Rows of a restored file may hold bytes that are not UTF-8, or values of another type than their
// column's: the list answers valid JSON, or the decoding text of the first misfit.
TEST_F(SupplierTest, ForeignRowsGiveValidJsonOrTheDecodingText) {
    // The CAST keeps the bytes and only changes the type. FF can stand nowhere in UTF-8 and C3
    // lacks its second byte, so each becomes one U+FFFD in the list.
    exec("INSERT INTO suppliers (code, name, contact) VALUES ('F1', CAST(X'41FF42' AS TEXT), CAST(X'C3' AS TEXT))");
    const std::string list = ok("suppliers_list", "{}");
    EXPECT_EQ(list,
              "[{\"id\":1,\"code\":\"F1\",\"name\":\"A\uFFFDB\",\"contact\":\"\uFFFD\",\"notes\":null,"
              "\"is_active\":1}]");
    EXPECT_FALSE(json::Value::parse(list, nullptr, false).is_discarded());

    // Without the CAST the value stays a BLOB, because a TEXT column does not convert blobs.
    // Columns count from 0, so name, after id and code, is column 2.
    exec("UPDATE suppliers SET name = X'41FF42'");
    EXPECT_EQ(failure("suppliers_list", "{}"),
              "error occurred while decoding column 2: mismatched types; expected TEXT, found BLOB");
}

}  // namespace
}  // namespace tovalin::testing
