#include <gtest/gtest.h>

#include "db/known_schema.hpp"
#include "db/migrate.hpp"

namespace tovalin {
namespace {

TEST(NormaliseSql, Cases) {
    struct Case {
        const char* name;
        std::string sql;
        std::string expected;
    };
    const Case cases[] = {
        {"line ends and indentation", "CREATE TABLE t (\r\n    a TEXT,\r\n    b INTEGER\r\n)",
         "create table t(a text,b integer)"},
        {"comments are white space", "CREATE TABLE t ( -- the key\n a /* one */ INTEGER)", "create table t(a integer)"},
        {"quoted texts and names keep case and spaces", "CREATE TABLE \"My  T\" (a TEXT DEFAULT 'It''s  X')",
         "create table \"My  T\"(a text default 'It''s  X')"},
        {"brackets and back quotes", "CREATE INDEX [Idx A] ON `T B` (c)", "create index [Idx A] on `T B`(c)"},
        {"a comment mark inside a text stays", "CHECK (a <> '--x')", "check(a <> '--x')"},
        {"operators keep their spaces", "CHECK (quantity > 0)", "check(quantity > 0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(db::normalise_sql(c.sql), c.expected) << c.name;
}

// The schema after any prefix of the scripts is known; one that no prefix leaves, or one with a
// statement of its own, is not.
TEST(HasKnownSchema, PrefixesOfTheScripts) {
    const auto known = [](std::size_t count, const char* extra) -> std::string {
        auto database = db::Connection::open(":memory:");
        if (!database) return database.error_text();
        if (auto r = db::run_migrations(**database, std::span(db::kMigrations).first(count)); !r) return r.error_text();
        if (auto r = (*database)->execute(extra); !r) return r.error_text();
        auto result = db::has_known_schema(**database);
        return result ? (*result ? "known" : "unknown") : result.error_text();
    };
    EXPECT_EQ(known(0, ""), "unknown");
    for (std::size_t count = 1; count <= std::size(db::kMigrations); ++count) {
        EXPECT_EQ(known(count, ""), "known") << count;
        EXPECT_EQ(known(count, "ANALYZE"), "known") << count;
        EXPECT_EQ(known(count, "CREATE TABLE extra (a)"), "unknown") << count;
        EXPECT_EQ(known(count, "CREATE TEMP TABLE scratch (a)"), "known") << count;  // not in the file
        EXPECT_EQ(known(count, "DROP INDEX idx_users_username"), "unknown") << count;
    }
    // A column of its own, however added, is not the schema of any version.
    EXPECT_EQ(known(1, "ALTER TABLE users ADD COLUMN note TEXT"), "unknown");
}

}  // namespace
}  // namespace tovalin
