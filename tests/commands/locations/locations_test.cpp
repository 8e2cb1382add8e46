/*
 * Tests the location commands in two parts. A description of the table, the commands and sample
 * values feeds the reference-area suite shared through the included header, and the tests below
 * cover what is particular to locations: the required type, the parent reference and the order in
 * which an update writes its fields. Replies are compared as exact text and stored rows are read
 * back from the database.
 */
#include "../reference_area_test.hpp"

namespace tovalin::testing {
namespace {

// The arrays give the fields by position and begin with an empty token; the update's has the id in
// second place. Each update value is a column, its JSON form and the SQL literal expected once
// stored, so a text has double quotes in one and single quotes in the other.
const ReferenceArea kLocations{
    .table = "locations",
    .entity_type = "location",
    .list = "locations_list",
    .create = "location_create",
    .update = "location_update",
    .create_record = "LocationCreate",
    .update_record = "LocationUpdate",
    .create_extra = R"(,"type":"depot")",
    .create_array = {R"("")", R"("D1")", R"("Nom")", R"("depot")", "1", R"("description")"},
    .update_array = {R"("")", "1", R"("D1")", R"("Nom")", R"("depot")", "1", R"("description")", "1"},
    .update_values = {{"code", R"("Z9")", "'Z9'"},
                      {"name", R"("Nouveau nom")", "'Nouveau nom'"},
                      {"type", R"("bureau")", "'bureau'"},
                      {"parent_id", "1", "1"},
                      {"description", R"("rez-de-chaussée")", "'rez-de-chaussée'"},
                      {"is_active", "0", "0"}},
};

INSTANTIATE_TEST_SUITE_P(Locations, ReferenceAreaTest, ::testing::Values(kLocations));

constexpr const char* kForeignKey = "error returned from database: (code: 787) FOREIGN KEY constraint failed";

class LocationTest : public ReferenceDataTest {
protected:
    // Returns the reply of a successful creation, the new id as text, which can be pasted into a
    // later payload.
    std::string create(const std::string& fields) { return ok("location_create", signed_payload(fields)); }
};

TEST_F(LocationTest, ListedRecordsKeepTheirKeysInOrder) {
    EXPECT_EQ(create(R"("code":"D1","name":"Dépôt central","type":"depot")"), "1");
    // An empty type is accepted and listed as such; a missing or null one is refused, as the next
    // test shows.
    EXPECT_EQ(create(R"("code":"D2","name":"Bureau 12","type":"","parent_id":1,"description":"étage 1")"), "2");
    EXPECT_EQ(ok("locations_list", "{}"),
              R"([{"id":1,"code":"D1","name":"Dépôt central","type":"depot","parent_id":null,"description":null,)"
              R"("is_active":1},{"id":2,"code":"D2","name":"Bureau 12","type":"","parent_id":1,)"
              R"("description":"étage 1","is_active":1}])");
}

// Absent and null are told apart in the message, and both are refused before a row is written.
TEST_F(LocationTest, TypeIsRequiredAtCreation) {
    const std::string wrap = "invalid args `payload` for command `location_create`: ";
    EXPECT_EQ(failure("location_create", signed_payload(R"("code":"D1","name":"N")")), wrap + "missing field `type`");
    EXPECT_EQ(failure("location_create", signed_payload(R"("code":"D1","name":"N","type":null)")),
              wrap + "invalid type: null, expected a string");
    EXPECT_EQ(count("locations"), 0);
}

TEST_F(LocationTest, MissingParentFailsTheCreationOnItsForeignKey) {
    EXPECT_EQ(failure("location_create", signed_payload(R"("code":"D1","name":"N","type":"depot","parent_id":999)")),
              kForeignKey);
    EXPECT_EQ(count("locations"), 0);
    // The refused creation leaves no audit row either.
    EXPECT_EQ(count("audit_logs"), 0);
}

// The walk goes through name, type, parent_id, description and is_active. Parent 999 has no row,
// so the first two stay written and the last two are not reached.
TEST_F(LocationTest, MissingParentEndsTheUpdateAfterTheEarlierFields) {
    const std::string id = create(R"("code":"D1","name":"Avant","type":"depot")");
    EXPECT_EQ(failure("location_update", signed_payload(R"("id":)" + id +
                                                        R"(,"name":"Après","type":"bureau","parent_id":999,)"
                                                        R"("description":"d","is_active":0)")),
              kForeignKey);
    // Values come back as SQL literals: texts in single quotes, and NULL as a word.
    auto stored = row("locations", std::stoll(id));
    EXPECT_EQ(stored["name"], "'Après'");
    EXPECT_EQ(stored["type"], "'bureau'");
    EXPECT_EQ(stored["parent_id"], "NULL");
    EXPECT_EQ(stored["description"], "NULL");
    EXPECT_EQ(stored["is_active"], "1");
    // The argument carries its own WHERE, as count pastes it after FROM. The filter is needed
    // because the creation above left an audit row of its own.
    EXPECT_EQ(count("audit_logs WHERE action = 'location_update'"), 0);
}

// Only the existence of the parent is enforced, by the foreign key. Code that follows parent_id
// upwards must therefore expect cycles and inactive parents.
TEST_F(LocationTest, HierarchyIsNotExamined) {
    const std::string a = create(R"("code":"A","name":"A","type":"depot")");
    const std::string b = create(R"("code":"B","name":"B","type":"depot","parent_id":)" + a);
    exec("UPDATE locations SET is_active = 0 WHERE id = " + b);
    // Its own parent; then two locations each other's parent, one of them switched off.
    EXPECT_EQ(ok("location_update", signed_payload(R"("id":)" + a + R"(,"parent_id":)" + a)), "null");
    // Replaces the self-reference written just before, closing the loop between the two locations.
    EXPECT_EQ(ok("location_update", signed_payload(R"("id":)" + a + R"(,"parent_id":)" + b)), "null");
    // One "id>parent" pair per location in id order; with ids 1 and 2 the text is "1>2 2>1".
    EXPECT_EQ(
        scalar(
            "SELECT group_concat(link, ' ') FROM (SELECT id || '>' || parent_id AS link FROM locations ORDER BY id)"),
        a + ">" + b + " " + b + ">" + a);
}

}  // namespace
}  // namespace tovalin::testing
