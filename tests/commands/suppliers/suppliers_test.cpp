#include "../reference_area_test.hpp"

namespace tovalin::testing {
namespace {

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
    EXPECT_EQ(ok("supplier_create", signed_payload(R"("code":"F2","name":"Beta","contact":null)")), "2");
    EXPECT_EQ(ok("suppliers_list", "{}"),
              R"([{"id":1,"code":"F1","name":"Alpha","contact":"Tél. 06","notes":"à voir","is_active":1},)"
              R"({"id":2,"code":"F2","name":"Beta","contact":null,"notes":null,"is_active":1}])");
}

}  // namespace
}  // namespace tovalin::testing
