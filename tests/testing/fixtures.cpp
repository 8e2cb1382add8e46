/*
 * Builds the surroundings that tests run in: temporary folders, awkward output paths, a thread
 * stripped of its file powers, a fixed clock and a database with rows. The database fixture opens
 * its environment under its own temporary folder, and its helpers then insert through that one
 * pool. A failed statement in these helpers is recorded as a test failure without ending the test.
 * Movements need a user row, so the movement helper signs one in when none exists yet.
 */
#include "testing/fixtures.hpp"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <random>

#include "commands/helpers/session.hpp"

namespace tovalin::testing {

namespace fs = std::filesystem;

OutputTraps make_output_traps(const std::filesystem::path& folder, const std::filesystem::path& data) {
    namespace fs = std::filesystem;
    fs::create_directories(folder / "folder.out");
    OutputTraps traps{folder / "link-to-journal.out", folder / "relative-link-to-log.out", folder / "pipe.out",
                      folder / "folder.out"};
    fs::create_symlink(data / "stock.db-journal", traps.link_to_journal);
    // A relative link is resolved from the folder that holds it, so the path is computed from
    // there: with /t/out and /t/data it reads ../data/stock.db-wal. Neither link needs its target
    // to exist.
    fs::create_symlink(fs::relative(data, folder) / "stock.db-wal", traps.relative_link_to_log);
    EXPECT_EQ(::mkfifo(traps.pipe.c_str(), 0600), 0);
    return traps;
}

namespace {
// The kernel's capability calls, made directly: they apply to the calling thread alone.
bool capabilities(bool set, __user_cap_data_struct (&data)[2]) {
    // Version 3 spreads the capability bits over two 32-bit entries, hence the array of two. A pid
    // of 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
// These capabilities let root pass over file permissions and ownership. All three numbers are
// below 32, so their bits belong to the first entry.
constexpr std::uint32_t kFilePowers = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
}  // namespace

WithoutFilePowers::WithoutFilePowers() {
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data)) return;
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    // Only the effective set is reduced. The permitted set keeps the bits, which is what lets the
    // destructor raise them again.
    data[0].effective &= ~kFilePowers;
    taken_ = capabilities(true, data);
}

// Must run on the thread that constructed the object, as the change applied to that thread alone.
// The sets are read afresh and only the effective ones put back, and nothing is done when the
// constructor took nothing away.
WithoutFilePowers::~WithoutFilePowers() {
    __user_cap_data_struct data[2] = {};
    if (!taken_ || !capabilities(false, data)) return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    capabilities(true, data);
}

TempFolder::TempFolder() {
    std::random_device random;
    for (;;) {
        path_ = fs::temp_directory_path() / ("tovalin-test-" + std::to_string(random()));
        // create_directory returns false when the folder already exists, so a name in use leads to
        // another draw and no two fixtures share a folder. Other errors throw and end the loop.
        if (fs::create_directory(path_)) break;
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

// Gives 14 March 2026, 09:26:53 in local time; months count from 0, so 2 is March. The wall clock
// reads the same in every time zone, while the instant itself differs. The -1 lets mktime work out
// daylight saving.
std::chrono::system_clock::time_point fixed_time() {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 26;
    local.tm_sec = 53;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

namespace {
Env open_env(const fs::path& folder) {
    AppHandle app(folder / "data", fixed_time);
    auto pool = db::init_database(app);
    // Throws because there is no Env to return without a pool.
    if (!pool) throw std::runtime_error(pool.error_text());
    return Env{*pool, app};
}
}  // namespace

// The folder has to be constructed before env, which opens its database inside it.
DatabaseTest::DatabaseTest() : env(open_env(folder.path())) {}

std::int64_t DatabaseTest::exec(const std::string& sql) {
    auto r = db::execute(pool(), sql);
    EXPECT_TRUE(r.ok()) << sql << ": " << (r ? "" : r.error_text());
    return r ? *r : 0;
}

// Gives an empty string for no row, for NULL and for a failed query alike; only the last marks the
// test as failed.
std::string DatabaseTest::scalar(const std::string& sql) {
    // Any value, as SQLite writes it as text: counts and ids too.
    auto r = db::fetch_optional(pool(), sql, [](const db::Statement& row) {
        const auto* text = sqlite3_column_text(row.handle(), 0);
        return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
    });
    EXPECT_TRUE(r.ok()) << sql << ": " << (r ? "" : r.error_text());
    return r && *r ? **r : "";
}

std::string DatabaseTest::sign_in(const std::string& username) {
    // Usernames are unique, so a token derived from one is too.
    const std::string token = "session_" + commands::session_token_digest(username).substr(0, 32);
    auto user = db::fetch_one(
        pool(), "INSERT INTO users (username, password_hash) VALUES (?1, 'x') RETURNING id",
        [](const db::Statement& row) { return row.int64(0); }, username);
    EXPECT_TRUE(user.ok()) << (user ? "" : user.error_text());
    // The table receives the digest of the token, while the caller gets the token itself.
    auto session = db::execute(pool(), "INSERT INTO sessions (user_id, token) VALUES (?1, ?2)", *user,
                               commands::session_token_digest(token));
    EXPECT_TRUE(session.ok()) << (session ? "" : session.error_text());
    return token;
}

namespace {
// The statement must return the new id as its first column, which the callers do with RETURNING
// id. The parameters are bound in the order given, from ?1.
std::int64_t inserted_id(db::Pool& pool, const std::string& sql, const auto&... params) {
    auto id = db::fetch_one(pool, sql, [](const db::Statement& row) { return row.int64(0); }, params...);
    EXPECT_TRUE(id.ok()) << sql << ": " << (id ? "" : id.error_text());
    return id ? *id : 0;
}
}  // namespace

std::int64_t DatabaseTest::add_category(const std::string& code) {
    return inserted_id(pool(), "INSERT INTO categories (code, name) VALUES (?1, ?1) RETURNING id", code);
}

std::int64_t DatabaseTest::add_product(const std::string& code, std::int64_t category_id, double stock_minimum,
                                       int is_active) {
    return inserted_id(pool(),
                       "INSERT INTO products (code, name, category_id, unit, stock_minimum, is_active) "
                       "VALUES (?1, ?1, ?2, 'pièce', ?3, ?4) RETURNING id",
                       code, category_id, stock_minimum, is_active);
}

std::int64_t DatabaseTest::add_movement(std::int64_t product_id, const std::string& type, double quantity,
                                        bool cancelled, const std::string& created_at) {
    // Takes the user with the lowest id, so a test that has already signed someone in gets no
    // extra user.
    std::string user = scalar("SELECT id FROM users ORDER BY id LIMIT 1");
    if (user.empty()) {
        sign_in("movement-author");
        user = scalar("SELECT id FROM users ORDER BY id LIMIT 1");
    }
    // The CASE has no ELSE, so a movement that is not cancelled gets NULL in cancelled_at. An
    // empty created_at becomes NULL through NULLIF, and COALESCE then puts the current time in its
    // place.
    return inserted_id(pool(),
                       "INSERT INTO stock_movements (product_id, movement_type, quantity, movement_date, user_id, "
                       "cancelled_at, created_at) VALUES (?1, ?2, ?3, '2026-03-14', ?4, "
                       "CASE WHEN ?5 THEN '2026-03-14T10:00:00' END, COALESCE(NULLIF(?6, ''), datetime('now'))) "
                       "RETURNING id",
                       product_id, type, quantity, std::stoll(user), std::int64_t{cancelled}, created_at);
}

}  // namespace tovalin::testing
