/*
 * Tests how passwords are hashed and checked and how session tokens are formed, without a
 * database. Hashes written by the code are read back by libargon2, and texts written by libargon2
 * are read by the code, so both directions are held against the reference. The tables of stored
 * texts then tell apart a match, a plain mismatch and an unreadable text, and show that excessive
 * cost parameters are turned down before any hashing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <variant>

#include "commands/auth/credentials.hpp"
#include "commands/auth/auth_testing.hpp"

namespace tovalin::commands::auth {
namespace {

using testing::encoded_hash;
using testing::reference_hash;

// The empty password is hashed twice: equal input must still give different texts, since the salt
// is drawn anew.
TEST(Credentials, HashIsArgon2idInPhcFormWithAFreshSalt) {
    const auto first = hash_password("");
    const auto second = hash_password("");
    ASSERT_TRUE(first.ok() && second.ok());
    const std::regex phc(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
    EXPECT_TRUE(std::regex_match(*first, phc)) << *first;
    // 31 characters of parameters, 22 of salt, a "$" and 43 of hash make 97. Unpadded base64 turns
    // 16 bytes into 22 characters and 32 bytes into 43.
    EXPECT_EQ(first->size(), 97u);
    EXPECT_NE(*first, *second);

    // The reference implementation reads our text and finds the same hash.
    EXPECT_EQ(argon2_verify(first->c_str(), "", 0, Argon2_id), ARGON2_OK);
    // Both texts verify although they differ, because the salt is read back from the stored text.
    EXPECT_EQ(verify_password(*first, "").value(), true);
    EXPECT_EQ(verify_password(*second, "").value(), true);
    EXPECT_EQ(verify_password(*first, " ").value(), false);
}

// A check has three outcomes: true, false, or a failure with a text. Most damaged or foreign
// hashes count as a mismatch; failure is left for texts with no algorithm name and for extra
// pieces after the hash.
TEST(Credentials, VerifyCases) {
    const std::string right = reference_hash("Motdepasse");
    // The explicit length keeps the NUL and what follows it; a plain literal would end at "ab".
    // The two rows using this hash show that the password is compared over its full length.
    const std::string with_nul = reference_hash(std::string_view("ab\0cd", 5));
    const std::string version_10 = reference_hash("Motdepasse", Argon2_id, ARGON2_VERSION_10);
    std::string tampered = right;
    // The new last character differs from the old one whichever it was, so the text is certain to
    // have changed.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    // "$salt$hash", the tail of a PHC string.
    const auto tail = [](const std::string& phc) { return phc.substr(phc.rfind('$', phc.rfind('$') - 1)); };
    // Salt and hash of the right password, to be put behind altered parameters: a row built from
    // it is turned down for its head, not for a wrong password.
    const std::string salt_and_hash = tail(right);

    struct Case {
        const char* name;
        std::string stored;
        std::string password;
        std::variant<bool, const char*> expected;  // the answer, or the failure text
    };
    // The version row without a v field borrows its tail from the version 16 hash. Argon2 versions
    // give different hashes, so it verifies only if a missing field is read as 16.
    const Case cases[] = {
        {"right", right, "Motdepasse", true},
        {"wrong", right, "motdepasse", false},
        {"trailing blank", right, "Motdepasse ", false},
        {"argon2i", reference_hash("Motdepasse", Argon2_i), "Motdepasse", true},
        {"argon2d", reference_hash("Motdepasse", Argon2_d), "Motdepasse", true},
        {"argon2i wrong", reference_hash("Motdepasse", Argon2_i), "x", false},
        {"version 16", version_10, "Motdepasse", true},
        {"no version field means 16", "$argon2id$m=8,t=1,p=1" + tail(version_10), "Motdepasse", true},
        {"nul byte, truncated password", with_nul, "ab", false},
        {"nul byte, whole password", with_nul, std::string("ab\0cd", 5), true},
        {"tampered hash", tampered, "Motdepasse", false},
        {"other algorithm", "$scrypt$ln=16,r=8,p=1" + salt_and_hash, "Motdepasse", false},
        {"too little memory", "$argon2id$v=19$m=1,t=1,p=1" + salt_and_hash, "Motdepasse", false},
        {"unreadable parameter", "$argon2id$v=19$m=eight,t=1,p=1" + salt_and_hash, "Motdepasse", false},
        {"missing parameter", "$argon2id$v=19$m=8,t=1" + salt_and_hash, "Motdepasse", false},
        {"unknown version", "$argon2id$v=20$m=8,t=1,p=1" + salt_and_hash, "Motdepasse", false},
        {"no hash", right.substr(0, right.rfind('$')), "Motdepasse", false},
        {"no salt", "$argon2id$v=19$m=8,t=1,p=1", "Motdepasse", false},
        {"bare word", "motdepasse", "motdepasse", "password hash string missing field"},
        {"empty", "", "", "password hash string missing field"},
        {"no algorithm", "$", "", "password hash string missing field"},
        {"piece after the hash", right + "$AAAA", "Motdepasse", "password hash string contains trailing characters"},
    };
    for (const auto& c : cases) {
        const auto r = verify_password(c.stored, c.password);
        // The type held by the variant picks the branch: a bool is an answer, a string the text of
        // a failure.
        if (const bool* expected = std::get_if<bool>(&c.expected)) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
            EXPECT_EQ(*r, *expected) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error_text(), std::get<const char*>(c.expected)) << c.name;
        }
    }
}

// A stored text sets what a check costs; anything beyond what hash_password writes is a wrong
// password, answered without running the hasher. Each row would verify (or run for hours) if the
// bounds were not checked.
TEST(Credentials, StoredCostsBeyondWhatIsWrittenAreRefused) {
    const std::string password = "Motdepasse";
    // The inner rfind finds the "$" before the hash, and the outer one, starting one place
    // earlier, finds the "$" before the salt. In "$a$m=8$S$H" the result is "$S$H".
    const auto tail = [](const std::string& phc) { return phc.substr(phc.rfind('$', phc.rfind('$') - 1)); };
    const std::string salt_and_hash = tail(reference_hash(password));

    struct Case {
        const char* name;
        std::string stored;
        bool expected;
    };
    // Several limits are tried at the value and one step past it: memory 19456 and 19457, passes 2
    // and 3, salt 64 and 65 bytes, hash 16 and 15. Argon2 needs 8 KiB for each lane, hence 16 for
    // two lanes and 134217720, which is 8 times 16777215, for the largest lane count.
    const Case cases[] = {
        {"the parameters written", encoded_hash(password, {.memory_kib = 19456, .iterations = 2}), true},
        {"salt and hash at their bounds", encoded_hash(password, {.salt_bytes = 64, .output_bytes = 16}), true},
        {"memory above", encoded_hash(password, {.memory_kib = 19457}), false},
        {"a third pass", encoded_hash(password, {.iterations = 3}), false},
        {"a second lane", encoded_hash(password, {.memory_kib = 16, .lanes = 2}), false},
        {"salt too long", encoded_hash(password, {.salt_bytes = 65}), false},
        {"hash too short", encoded_hash(password, {.output_bytes = 15}), false},
        {"hash too long", encoded_hash(password, {.output_bytes = 65}), false},
        {"salt too short", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNh" + salt_and_hash.substr(salt_and_hash.rfind('$')),
         false},
        {"time 2^32-1", "$argon2id$v=19$m=19456,t=4294967295,p=1" + salt_and_hash, false},
        {"memory 2^32-1", "$argon2id$v=19$m=4294967295,t=1,p=1" + salt_and_hash, false},
        {"lanes 2^24-1", "$argon2id$v=19$m=134217720,t=1,p=16777215" + salt_and_hash, false},
        {"time beyond 32 bits", "$argon2id$v=19$m=8,t=4294967296,p=1" + salt_and_hash, false},
        {"negative time", "$argon2id$v=19$m=8,t=-1,p=1" + salt_and_hash, false},
        {"repeated parameter", "$argon2id$v=19$m=8,t=1,t=1,p=1" + salt_and_hash, false},
        {"unknown parameter", "$argon2id$v=19$m=8,t=1,p=1,x=1" + salt_and_hash, false},
        {"version 16 with huge time", "$argon2i$v=16$m=8,t=4294967295,p=1" + salt_and_hash, false},
    };
    for (const auto& c : cases) {
        // The clock starts after the table is built, so the time libargon2 took to make the hashes
        // is not counted.
        const auto started = std::chrono::steady_clock::now();
        const auto r = verify_password(c.stored, password);
        // Going past a limit is a plain mismatch, not a failure, so a caller answers as it would
        // to any wrong password.
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
        EXPECT_EQ(*r, c.expected) << c.name;
        // A refusal runs no hasher: a second is ample however loaded the machine, where the rows
        // that do hash may take that long.
        if (!c.expected) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.name;
        }
    }
}

// 32 hex digits carry 128 bits. Two tokens in a row must differ, since a repeat would let two
// sessions share one key.
TEST(Credentials, SessionTokens) {
    const auto first = new_session_token();
    const auto second = new_session_token();
    ASSERT_TRUE(first.ok() && second.ok());
    const std::regex token("session_[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(*first, token)) << *first;
    EXPECT_TRUE(std::regex_match(*second, token)) << *second;
    EXPECT_NE(*first, *second);
    // The prefix is put before the digits as they are given; a short run is not padded to 32.
    EXPECT_EQ(session_token_text("00ff"), "session_00ff");
}

}  // namespace
}  // namespace tovalin::commands::auth
