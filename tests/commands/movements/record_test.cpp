/*
 * Covers recording and cancelling of stock movements: which check answers first and with what
 * text, what the stored row holds, the audit row beside it, and that both are kept or neither.
 * Commands are called directly with typed payloads and their results turned into text by reply;
 * the last test goes through run_command to reach the JSON reading that comes before them. Several
 * tests compare the counts from rows, since an error reply must leave both tables as they were.
 * The ids written as literals rely on a fresh database for each test.
 */
#include <gtest/gtest.h>

#include <limits>

#include "commands/helpers/stock.hpp"
#include "commands/movements/commands.hpp"
#include "commands/registry.hpp"
#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {
namespace {

class MovementRecordTest : public testing::DatabaseTest {
protected:
    // The id is read back through the code, so the code has to pick out one row.
    std::int64_t add_beneficiary(const std::string& code) {
        exec("INSERT INTO beneficiaries (code, name) VALUES ('" + code + "', 'Service " + code + "')");
        return std::stoll(scalar("SELECT id FROM beneficiaries WHERE code = '" + code + "'"));
    }
    // The four optional fields are left empty; a test that needs one sets it by name.
    MovementEntree entry(std::int64_t product, double quantity) {
        return {token, product, quantity, "2026-03-14", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
    // The defaults pass the reason and beneficiary checks, so a case can vary one field and know
    // which check answered.
    MovementSortie exit(std::int64_t product, double quantity, const std::string& motif = "Dotation") {
        return {token, product, quantity, "2026-03-14", beneficiary, motif, std::nullopt, std::nullopt};
    }
    double stock(std::int64_t product) {
        auto lease = pool().acquire();
        return *product_stock(**lease, product);
    }
    std::string rows() {
        return scalar("SELECT (SELECT COUNT(*) FROM stock_movements) || '/' || (SELECT COUNT(*) FROM audit_logs)");
    }
    template <typename Payload>
    struct Case {
        const char* name;
        Payload payload;
        const char* expected;
    };
    template <typename Payload>
    static Payload with_token(Payload payload, std::string other) {
        payload.token = std::move(other);
        return payload;
    }
    // The reply as the bridge carries it: the value's JSON text, or the error text.
    static std::string reply(const CommandResult& r) { return r ? json::write(*r) : "error: " + r.error_text(); }

    // Initialised in this order before the test body runs. None of the three adds a movement or an
    // audit row: tests that start from here expect "0/0".
    const std::string token = sign_in();
    const std::int64_t category = add_category("C");
    const std::int64_t beneficiary = add_beneficiary("B1");
};

TEST_F(MovementRecordTest, ExitChecksInOrderWithTheirTexts) {
    const auto three = add_product("THREE", category);
    const auto two_and_a_half = add_product("TWO5", category);
    const auto empty = add_product("EMPTY", category);
    const auto only_cancelled = add_product("CANCELLED", category);
    add_movement(three, "entree", 3);
    add_movement(two_and_a_half, "entree", 2.5);
    add_movement(only_cancelled, "entree", 8, /*cancelled=*/true);
    // Taken after the set-up movements, so a difference later comes from a refused command.
    const std::string before = rows();

    auto with_beneficiary = [&](MovementSortie p, std::int64_t id) {
        p.beneficiary_id = id;
        return p;
    };
    // Several payloads break more than one rule, and the text shows which check came first: token,
    // then quantity, then reason, then stock. Product 999 has no movements and so a stock of 0,
    // which refuses the exit before the foreign key is reached; beneficiary 999 passes with 1 out
    // of 3 and fails at the insert. 3.0000000000000004 is the next double after 3, so the
    // comparison has no tolerance. The no-break and ideographic spaces count as white space.
    const Case<MovementSortie> cases[] = {
        {"empty token before everything", with_token(exit(three, 0, ""), ""),
         "Session invalide. Veuillez vous reconnecter."},
        {"unknown token before everything", with_token(exit(three, 0, ""), "session_0000"),
         "Session expirée ou invalide."},
        {"quantity 0 with an empty reason", exit(three, 0, ""), "La quantité doit être strictement positive."},
        {"negative quantity", exit(three, -1), "La quantité doit être strictement positive."},
        {"smallest negative", exit(three, -std::numeric_limits<double>::denorm_min()),
         "La quantité doit être strictement positive."},
        {"empty reason", exit(three, 1, ""), "Le motif est obligatoire pour une sortie."},
        {"reason of white space only", exit(three, 1, " \t\r\n\u00a0\u3000"),
         "Le motif est obligatoire pour une sortie."},
        {"reason checked before the stock", exit(empty, 1, "  "), "Le motif est obligatoire pour une sortie."},
        {"shortage, whole figures", exit(three, 5), "Stock insuffisant. Disponible : 3, demandé : 5."},
        {"shortage, fractional stock", exit(two_and_a_half, 3), "Stock insuffisant. Disponible : 2.5, demandé : 3."},
        {"shortage, fractional request", exit(three, 3.25), "Stock insuffisant. Disponible : 3, demandé : 3.25."},
        {"the smallest amount over the stock", exit(three, 3.0000000000000004),
         "Stock insuffisant. Disponible : 3, demandé : 3.0000000000000004."},
        {"no movement", exit(empty, 1), "Stock insuffisant. Disponible : 0, demandé : 1."},
        {"only cancelled movements", exit(only_cancelled, 1), "Stock insuffisant. Disponible : 0, demandé : 1."},
        {"no such product", exit(999, 0.5), "Stock insuffisant. Disponible : 0, demandé : 0.5."},
        {"no such beneficiary", with_beneficiary(exit(three, 1), 999),
         "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
    };
    // As nothing is written, each case meets the same stock whatever its place in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(reply(movement_sortie(env, c.payload)), std::string("error: ") + c.expected) << c.name;
        EXPECT_EQ(rows(), before) << c.name << ": nothing may be written";
    }

    // Exactly the available stock passes and leaves 0.
    EXPECT_TRUE(movement_sortie(env, exit(two_and_a_half, 2.5)).ok());
    // 2.5 is exact in binary, so the difference is exactly 0 and needs no tolerance.
    EXPECT_EQ(stock(two_and_a_half), 0.0);
}

TEST_F(MovementRecordTest, EntryChecksInOrderWithTheirTexts) {
    const auto product = add_product("P", category);
    auto with_supplier = [&](MovementEntree p) {
        p.supplier_id = 999;
        return p;
    };
    // An entry has no stock check, so the unknown product gets as far as the insert and is refused
    // by the foreign key, where an exit reports a shortage. 787 is SQLite's extended code for that
    // constraint.
    const Case<MovementEntree> cases[] = {
        {"empty token", with_token(entry(product, 0), ""), "Session invalide. Veuillez vous reconnecter."},
        {"unknown token", with_token(entry(product, 0), "session_0000"), "Session expirée ou invalide."},
        {"quantity 0", entry(product, 0), "La quantité doit être strictement positive."},
        {"negative quantity", entry(product, -2.5), "La quantité doit être strictement positive."},
        {"no such product", entry(999, 1), "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
        {"no such supplier", with_supplier(entry(product, 1)),
         "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply(movement_entree(env, c.payload)), std::string("error: ") + c.expected) << c.name;
        EXPECT_EQ(rows(), "0/0") << c.name << ": nothing may be written";
    }
}

TEST_F(MovementRecordTest, RowsAsStored) {
    const auto product = add_product("P", category, 0, /*is_active=*/0);  // inactive products take movements too
    exec("INSERT INTO suppliers (code, name) VALUES ('S1', 'Fournisseur')");
    exec("INSERT INTO locations (code, name, type) VALUES ('L1', 'Dépôt', 'depot')");
    // The stray spaces and the incomplete date set below show that an entry's texts are stored as
    // given.
    MovementEntree in = entry(product, 12.5);
    in.movement_date = " 14/03 ";
    in.supplier_id = 1;
    in.reference = " BL-7 ";
    in.location_id = 1;
    in.comment = "  livré  ";
    ASSERT_EQ(reply(movement_entree(env, in)), "1");
    // Of the exit's texts the reason is trimmed, at both ends and with the no-break space, while
    // its inner double space and the comment stay as they are.
    MovementSortie out = exit(product, 2, " \u00a0Pour  le service\n");
    out.comment = " ok ";
    ASSERT_EQ(reply(movement_sortie(env, out)), "2");

    const std::string user = scalar("SELECT id FROM users");
    // In SQL, || with a NULL gives NULL, so one empty column read without IFNULL would blank the
    // whole text.
    EXPECT_EQ(scalar("SELECT product_id || '|' || movement_type || '|' || quantity || '|' || movement_date || '|' || "
                     "supplier_id || '|' || reference || '|' || IFNULL(beneficiary_id, 'null') || '|' || "
                     "IFNULL(motif, 'null') || '|' || location_id || '|' || user_id || '|' || comment || '|' || "
                     "IFNULL(cancelled_at, 'null') FROM stock_movements WHERE id = 1"),
              std::to_string(product) + "|entree|12.5| 14/03 |1| BL-7 |null|null|1|" + user + "|  livré  |null");
    EXPECT_EQ(scalar("SELECT product_id || '|' || movement_type || '|' || quantity || '|' || movement_date || '|' || "
                     "IFNULL(supplier_id, 'null') || '|' || IFNULL(reference, 'null') || '|' || beneficiary_id || "
                     "'|' || motif || '|' || IFNULL(location_id, 'null') || '|' || comment FROM stock_movements "
                     "WHERE id = 2"),
              std::to_string(product) + "|sortie|2.0|2026-03-14|null|null|" + std::to_string(beneficiary) +
                  "|Pour  le service|null| ok ");
    // The recording time has a space between date and time, whereas cancelled_at is written with a
    // T. Both rows must match the pattern.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM stock_movements WHERE created_at GLOB "
                     "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
              "2");
}

TEST_F(MovementRecordTest, EntryExitCancelThenStockWithTheAuditTrail) {
    const auto product = add_product("P", category);
    const auto user = scalar("SELECT id FROM users");
    // The replies fix the ids 1 and 2 that the cancels below use, hence ASSERT.
    ASSERT_EQ(reply(movement_entree(env, entry(product, 10))), "1");
    ASSERT_EQ(reply(movement_sortie(env, exit(product, 4))), "2");
    EXPECT_EQ(stock(product), 6.0);

    // Cancelling the exit gives its 4 back; the stamp is the injected clock's local time.
    ASSERT_EQ(reply(movement_invalidate(env, {token, 2})), "null");
    EXPECT_EQ(stock(product), 10.0);
    EXPECT_EQ(scalar("SELECT cancelled_at FROM stock_movements WHERE id = 2"),
              local_time_text(testing::fixed_time(), "%Y-%m-%dT%H:%M:%S"));
    // The literal is checked as well, since the comparison above would follow any mistake in
    // local_time_text.
    EXPECT_EQ(scalar("SELECT cancelled_at FROM stock_movements WHERE id = 2"), "2026-03-14T09:26:53");

    // A second cancel, or a cancel of nothing, changes nothing.
    EXPECT_EQ(reply(movement_invalidate(env, {token, 2})), "error: Mouvement introuvable ou déjà annulé.");
    EXPECT_EQ(reply(movement_invalidate(env, {token, 999})), "error: Mouvement introuvable ou déjà annulé.");
    EXPECT_EQ(reply(movement_invalidate(env, {"", 1})), "error: Session invalide. Veuillez vous reconnecter.");

    // Exit of 4 again, then cancelling the entry of 10 takes the stock below zero: exits are refused.
    ASSERT_EQ(reply(movement_sortie(env, exit(product, 4))), "3");
    ASSERT_EQ(reply(movement_invalidate(env, {token, 1})), "null");
    // Movements 1 and 2 are cancelled and movement 3 alone counts: 0 - 4 = -4. A cancel is thus
    // not held back by the stock it takes away.
    EXPECT_EQ(stock(product), -4.0);
    EXPECT_EQ(reply(movement_sortie(env, exit(product, 1))), "error: Stock insuffisant. Disponible : -4, demandé : 1.");

    // Five accepted calls give five lines in the order of their ids. The refused cancels and the
    // refused exit leave none, and the lines for a cancel carry the same stamp as the movement.
    EXPECT_EQ(scalar("SELECT group_concat(user_id || ' ' || action || ' ' || entity_type || ' ' || entity_id || ' ' || "
                     "details, '\n') FROM (SELECT * FROM audit_logs ORDER BY id)"),
              user + " movement_entree stock_movement 1 product_id=" + std::to_string(product) + " qty=10\n" +
                  user + " movement_sortie stock_movement 2 product_id=" + std::to_string(product) +
                  " qty=4 beneficiary_id=" + std::to_string(beneficiary) + "\n" + user +
                  " movement_invalidate stock_movement 2 cancelled_at=2026-03-14T09:26:53\n" + user +
                  " movement_sortie stock_movement 3 product_id=" + std::to_string(product) +
                  " qty=4 beneficiary_id=" + std::to_string(beneficiary) + "\n" + user +
                  " movement_invalidate stock_movement 1 cancelled_at=2026-03-14T09:26:53");
}

TEST_F(MovementRecordTest, AuditDetailsUseTheShortestDisplay) {
    const auto product = add_product("P", category);
    // Quantities are written in the audit details as plain decimals, without exponent or padding:
    // 1e21 becomes a 1 with 21 zeros and 1e-7 becomes 0.0000001.
    ASSERT_TRUE(movement_entree(env, entry(product, 0.1)).ok());
    ASSERT_TRUE(movement_entree(env, entry(product, 1e21)).ok());
    ASSERT_TRUE(movement_sortie(env, exit(product, 1e-7)).ok());
    EXPECT_EQ(scalar("SELECT group_concat(details, ';') FROM (SELECT details FROM audit_logs ORDER BY id)"),
              "product_id=1 qty=0.1;product_id=1 qty=1000000000000000000000;product_id=1 qty=0.0000001 "
              "beneficiary_id=" + std::to_string(beneficiary));
}

// A failed audit row leaves no movement behind an error reply, so the user's retry records it once.
TEST_F(MovementRecordTest, MovementAndAuditRowAreCommittedTogether) {
    const auto product = add_product("P", category);
    add_movement(product, "entree", 5);
    // Aborts an insert into the audit log whatever the command, while the movement's own statement
    // is valid. 1811 in the expected text is SQLite's extended code for a constraint raised by a
    // trigger.
    exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    const std::string refused = "error: error returned from database: (code: 1811) audit refused";
    EXPECT_EQ(reply(movement_entree(env, entry(product, 1))), refused);
    EXPECT_EQ(reply(movement_sortie(env, exit(product, 1))), refused);
    // Movement 1 is the one set up above, so this cancel would succeed but for the trigger.
    EXPECT_EQ(reply(movement_invalidate(env, {token, 1})), refused);
    // One row means neither the entry nor the exit stayed; a null maximum means the cancel did not
    // stay either.
    EXPECT_EQ(scalar("SELECT COUNT(*) || ' ' || IFNULL(MAX(cancelled_at), 'null') FROM stock_movements"), "1 null");
    EXPECT_EQ(stock(product), 5.0);
    // After the failures a connection from the pool must not still be inside the transaction of a
    // refused call.
    auto lease = pool().acquire();
    EXPECT_FALSE((*lease)->in_transaction());
}

TEST_F(MovementRecordTest, PayloadReading) {
    struct Reading {
        const char* name;
        const char* command;
        json::Value payload;
        const char* expected;
    };
    // These payloads fail while being read, so the token "t" does not matter: the replies name the
    // payload and not the session. Missing fields are reported one at a time, beneficiary_id
    // before motif, and the missing reason wins over the quantity of 0. An array must have 8
    // elements. The infinite and NaN quantities can be built in memory although JSON text has no
    // way to write them.
    const Reading cases[] = {
        {"entry as text", "movement_entree", "x",
         "invalid args `payload` for command `movement_entree`: invalid type: string \"x\", expected struct "
         "MovementEntree"},
        {"exit as a short array", "movement_sortie", json::Value::array(),
         "invalid args `payload` for command `movement_sortie`: invalid length 0, expected struct MovementSortie with "
         "8 elements"},
        {"exit missing its beneficiary and reason", "movement_sortie",
         {{"token", "t"}, {"product_id", 1}, {"quantity", 1}, {"movement_date", "d"}},
         "invalid args `payload` for command `movement_sortie`: missing field `beneficiary_id`"},
        {"exit missing its reason", "movement_sortie",
         {{"token", "t"}, {"product_id", 1}, {"quantity", 0}, {"movement_date", "d"}, {"beneficiary_id", 1}},
         "invalid args `payload` for command `movement_sortie`: missing field `motif`"},
        {"cancel missing its id", "movement_invalidate", {{"token", "t"}},
         "invalid args `payload` for command `movement_invalidate`: missing field `movement_id`"},
        {"infinite quantity", "movement_entree",
         {{"token", "t"}, {"product_id", 1}, {"quantity", std::numeric_limits<double>::infinity()},
          {"movement_date", "d"}},
         "invalid args `payload` for command `movement_entree`: invalid value: floating point `inf`, expected f64"},
        {"NaN quantity", "movement_sortie",
         {{"token", "t"}, {"product_id", 1}, {"quantity", std::numeric_limits<double>::quiet_NaN()},
          {"movement_date", "d"}, {"beneficiary_id", 1}, {"motif", "m"}},
         "invalid args `payload` for command `movement_sortie`: invalid value: floating point `NaN`, expected f64"},
    };
    for (const auto& c : cases) {
        const auto entries = movement_commands();
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == c.command; });
        ASSERT_NE(entry, entries.end()) << c.name;
        const Reply r = run_command(*entry, env, json::Value{{"payload", c.payload}}, nullptr);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.text, c.expected) << c.name;
    }
    EXPECT_EQ(rows(), "0/0");
}

}  // namespace
}  // namespace tovalin::commands
