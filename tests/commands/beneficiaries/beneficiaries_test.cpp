/*
 * Runs the shared reference-data suite against the beneficiary commands, then tests what is
 * particular to beneficiaries: their optional link to a location. The table of names and values
 * feeds the parameterised suite, while the fixture tests send JSON payloads and read back the
 * reply, the stored row and the audit log. Together they pin down how a foreign key failure
 * differs between a creation and an update.
 */
#include "../reference_area_test.hpp"

namespace tovalin::testing {
namespace {

// Each update_values entry gives a field, the JSON value sent for it and the SQL literal expected
// in the row, so text goes from double to single quotes. The update array adds the id near the
// front and is_active at the end.
const ReferenceArea kBeneficiaries{
    .table = "beneficiaries",
    .entity_type = "beneficiary",
    .list = "beneficiaries_list",
    .create = "beneficiary_create",
    .update = "beneficiary_update",
    .create_record = "BeneficiaryCreate",
    .update_record = "BeneficiaryUpdate",
    .create_extra = "",
    .create_array = {R"("")", R"("B1")", R"("Nom")", R"("service")", "1", R"("notes")"},
    .update_array = {R"("")", "1", R"("B1")", R"("Nom")", R"("service")", "1", R"("notes")", "1"},
    .update_values = {{"code", R"("Z9")", "'Z9'"},
                      {"name", R"("Nouveau nom")", "'Nouveau nom'"},
                      {"type", R"("agent")", "'agent'"},
                      {"location_id", "1", "1"},
                      {"notes", R"("à rappeler")", "'à rappeler'"},
                      {"is_active", "0", "0"}},
};

INSTANTIATE_TEST_SUITE_P(Beneficiaries, ReferenceAreaTest, ::testing::Values(kBeneficiaries));

// 787 is SQLite's extended code for a foreign key failure: 19 (constraint) + 3 * 256.
constexpr const char* kForeignKey = "error returned from database: (code: 787) FOREIGN KEY constraint failed";

class BeneficiaryTest : public ReferenceDataTest {};

TEST_F(BeneficiaryTest, ListedRecordsCarryTheirLocationAsANumber) {
    const std::int64_t location = add_location("L1");
    EXPECT_EQ(
        ok("beneficiary_create", signed_payload(R"("code":"B1","name":"Service RH","type":"service","location_id":)" +
                                                std::to_string(location) + R"(,"notes":"2e étage")")),
        "1");
    EXPECT_EQ(ok("beneficiary_create", signed_payload(R"("code":"B2","name":"Dupont")")), "2");
    // B2 was created without type, location or notes, so these come back as null, not as empty
    // text or 0.
    EXPECT_EQ(ok("beneficiaries_list", "{}"),
              R"([{"id":1,"code":"B1","name":"Service RH","type":"service","location_id":1,"notes":"2e étage",)"
              R"("is_active":1},{"id":2,"code":"B2","name":"Dupont","type":null,"location_id":null,"notes":null,)"
              R"("is_active":1}])");
}

TEST_F(BeneficiaryTest, MissingLocationFailsTheCreationOnItsForeignKey) {
    EXPECT_EQ(failure("beneficiary_create", signed_payload(R"("code":"B1","name":"N","location_id":999)")),
              kForeignKey);
    EXPECT_EQ(count("beneficiaries"), 0);
    EXPECT_EQ(count("audit_logs"), 0);
}

TEST_F(BeneficiaryTest, MissingLocationEndsTheUpdateAfterTheEarlierFields) {
    const std::int64_t id = std::stoll(ok("beneficiary_create", signed_payload(R"("code":"B1","name":"Avant")")));
    EXPECT_EQ(
        failure("beneficiary_update", signed_payload(R"("id":)" + std::to_string(id) +
                                                     R"(,"name":"Après","location_id":999,"notes":"n","is_active":0)")),
        kForeignKey);
    // The update is not atomic: the name written before the failing location_id stays, the later
    // notes and is_active keep their old values, and no audit entry is added.
    auto stored = row("beneficiaries", id);
    EXPECT_EQ(stored["name"], "'Après'");
    EXPECT_EQ(stored["location_id"], "NULL");
    EXPECT_EQ(stored["notes"], "NULL");
    EXPECT_EQ(stored["is_active"], "1");
    EXPECT_EQ(count("audit_logs WHERE action = 'beneficiary_update'"), 0);
}

TEST_F(BeneficiaryTest, SwitchedOffLocationMayStillBeNamed) {
    const std::int64_t location = add_location("L1");
    // The foreign key needs only an existing location row, whatever its is_active.
    exec("UPDATE locations SET is_active = 0");
    const std::string id =
        ok("beneficiary_create", signed_payload(R"("code":"B1","name":"N","location_id":)" + std::to_string(location)));
    EXPECT_EQ(
        ok("beneficiary_update", signed_payload(R"("id":)" + id + R"(,"location_id":)" + std::to_string(location))),
        "null");
    EXPECT_EQ(scalar("SELECT location_id FROM beneficiaries"), std::to_string(location));
}

}  // namespace
}  // namespace tovalin::testing
