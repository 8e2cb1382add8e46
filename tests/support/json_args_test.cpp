/*
 * Checks how JSON text becomes typed records and command arguments, and how reply values become
 * JSON text. The two sample records get a json::Shape that names them and lists their fields;
 * json::read follows that list, and json::Arguments reads single keys by the same rules, putting
 * the command and key in front of a failure. The writer tests compare exact bytes, in UTF-8 and in
 * pure ASCII form. Failure texts are pinned word for word.
 */
#include <gtest/gtest.h>

#include "support/json_args.hpp"
#include "support/json_ascii.hpp"

#include <limits>

namespace tovalin {

namespace {
// The std::optional members are the ones that may be null or absent in an object; the plain ones
// are required.
struct Supplier {
    std::string token;
    std::string code;
    std::string name;
    std::optional<std::string> contact;
    std::optional<std::string> notes;
};
struct Exit {
    std::string token;
    std::int64_t product_id;
    double quantity;
    std::optional<std::int64_t> location_id;
};
}  // namespace

// The specialization has to stand in a named scope enclosing json, so the unnamed namespace is
// closed around it, and it must come before the first read of the type. `name` is what failure
// texts show, as in "expected struct SupplierCreate", whatever the C++ type is called. The order
// of the fields is the order in which an array payload is read.
template <>
struct json::Shape<Supplier> {
    static constexpr std::string_view name = "SupplierCreate";
    static constexpr auto fields =
        std::make_tuple(json::field("token", &Supplier::token), json::field("code", &Supplier::code),
                        json::field("name", &Supplier::name), json::field("contact", &Supplier::contact),
                        json::field("notes", &Supplier::notes));
};
// Mixes the field types the number tests need: an i64, an f64 and an optional i64.
template <>
struct json::Shape<Exit> {
    static constexpr std::string_view name = "MovementSortie";
    static constexpr auto fields =
        std::make_tuple(json::field("token", &Exit::token), json::field("product_id", &Exit::product_id),
                        json::field("quantity", &Exit::quantity), json::field("location_id", &Exit::location_id));
};

namespace {

struct ReadCase {
    const char* name;
    const char* payload;   // JSON text
    const char* failure;   // nullptr when the record reads
};

TEST(RecordReader, SupplierCases) {
    // Object keys are taken in byte order, not in the order written: in {"name":7,"code":5} "code"
    // comes first, so its 5 is reported, and a wrong type wins over the missing token. Missing
    // fields are looked for after that, in declared order. An array has no names to go by, so it
    // must hold all 5 elements, with null for an optional one; a wrong type met on the way is
    // reported before the length.
    const ReadCase cases[] = {
        {"object with an extra key", R"({"token":"t","code":"F1","name":"N","colour":5})", nullptr},
        {"optional null and absent alike", R"({"token":"t","code":"F1","name":"N","contact":null})", nullptr},
        {"key in another case is missing", R"({"token":"t","Code":"F1","name":"N"})", "missing field `code`"},
        {"first wrong type in byte order beats the missing token", R"({"name":7,"code":5})",
         "invalid type: integer `5`, expected a string"},
        {"empty object names the first required field", "{}", "missing field `token`"},
        {"required null is a wrong type", R"({"token":null,"code":"F1","name":"N"})",
         "invalid type: null, expected a string"},
        {"array in declared order", R"(["t","F1","N",null,"x"])", nullptr},
        {"array one short even when the last is optional", R"(["t","F1","N",null])",
         "invalid length 4, expected struct SupplierCreate with 5 elements"},
        {"array one long", R"(["t","F1","N",null,null,1])", "invalid length 6, expected fewer elements in array"},
        {"wrong type in array beats short length", R"(["t",5])", "invalid type: integer `5`, expected a string"},
        {"string payload", R"("hello")", "invalid type: string \"hello\", expected struct SupplierCreate"},
        {"number payload", "3.5", "invalid type: floating point `3.5`, expected struct SupplierCreate"},
        {"null payload", "null", "invalid type: null, expected struct SupplierCreate"},
        {"boolean field", R"({"token":true})", "invalid type: boolean `true`, expected a string"},
        {"map and sequence found", R"({"code":{},"token":[]})", "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = json::read<Supplier>(json::Value::parse(c.payload));
        if (c.failure) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error_text(), c.failure) << c.name;
        } else {
            // The failure text is fetched just when there is one, as a result that read well has
            // none to give.
            EXPECT_TRUE(r.ok()) << c.name << ": " << (r ? "" : r.error_text());
        }
    }
}

TEST(RecordReader, NumbersAndTheI64Range) {
    // Which message appears depends on how the number was parsed. From 2^63 to 2^64-1 it is still
    // an integer, so the value is at fault; at 2^64 or below -2^63 it has become a real, so the
    // type is, and the digits shown are rounded: 18446744073709551616 appears as
    // 18446744073709552000.0. A real is refused as an id even when whole, like 3.0, but an integer
    // is accepted for an f64.
    const ReadCase cases[] = {
        {"integer id", R"({"token":"t","product_id":3,"quantity":2})", nullptr},
        {"negative id", R"({"token":"t","product_id":-9223372036854775808,"quantity":2.5})", nullptr},
        {"id written 3.0", R"({"token":"t","product_id":3.0,"quantity":2})",
         "invalid type: floating point `3.0`, expected i64"},
        {"id from 2^63", R"({"token":"t","product_id":9223372036854775808,"quantity":1})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"id at 2^64-1", R"({"token":"t","product_id":18446744073709551615,"quantity":1})",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {"id beyond u64 reads as a real", R"({"token":"t","product_id":18446744073709551616,"quantity":1})",
         "invalid type: floating point `18446744073709552000.0`, expected i64"},
        {"id below -2^63 reads as a real", R"({"token":"t","product_id":-9223372036854775809,"quantity":1})",
         "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {"quantity as text", R"({"token":"t","product_id":1,"quantity":"5"})",
         "invalid type: string \"5\", expected f64"},
        {"found text quoted with escapes", R"({"token":"t","product_id":1,"quantity":"a\"b\n"})",
         R"(invalid type: string "a\"b\n", expected f64)"},
        {"optional id null", R"({"token":"t","product_id":1,"quantity":1,"location_id":null})", nullptr},
        {"optional id of the wrong type", R"({"token":"t","product_id":1,"quantity":1,"location_id":"2"})",
         "invalid type: string \"2\", expected i64"},
    };
    for (const auto& c : cases) {
        auto r = json::read<Exit>(json::Value::parse(c.payload));
        if (c.failure) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error_text(), c.failure) << c.name;
        } else {
            EXPECT_TRUE(r.ok()) << c.name << ": " << (r ? "" : r.error_text());
        }
    }
}

TEST(RecordReader, ReadsValuesIntoFields) {
    // An array fills the fields by position, and the integer 2 turns into the real 2.0.
    auto r = json::read<Exit>(json::Value::parse(R"(["tok", 7, 2, 4])"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->token, "tok");
    EXPECT_EQ(r->product_id, 7);
    EXPECT_EQ(r->quantity, 2.0);
    // Comparing an optional with a number also fails when it is empty, so this checks presence
    // too.
    EXPECT_EQ(r->location_id, 4);
}

TEST(RecordReader, RepeatedKeyKeepsItsLastValue) {
    auto r = json::read<Exit>(json::Value::parse(R"({"token":"a","token":"b","product_id":1,"quantity":1})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->token, "b");
}

TEST(Arguments, TopLevelKeys) {
    // The keys cover a wrong type, a null, a key whose spelling differs from the one asked for,
    // and a nested record with a field missing.
    const auto object = json::Value::parse(R"({"id":"5","limit":null,"category_id":3,"payload":{"token":"t"}})");
    const json::Arguments args(object, "product_get");

    auto id = args.required<std::int64_t>("id");
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error_text(), "invalid args `id` for command `product_get`: invalid type: string \"5\", expected i64");

    // A missing required key has its own wording, which repeats the command and the key after the
    // usual beginning.
    auto missing = args.required<std::string>("url");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error_text(),
              "invalid args `url` for command `product_get`: command product_get missing required key url");

    // Null counts as absent for an optional argument: the read succeeds and holds no value.
    auto limit = args.optional<std::int64_t>("limit");
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(limit->has_value());

    // A key in another form names no parameter.
    auto category = args.optional<std::int64_t>("categoryId");
    ASSERT_TRUE(category.ok());
    EXPECT_FALSE(category->has_value());

    // A record inside the arguments is read by the same rules as a whole payload: the token is
    // present, so the next required field, `code`, is the one named.
    auto payload = args.required<Supplier>("payload");
    ASSERT_FALSE(payload.ok());
    EXPECT_EQ(payload.error_text(), "invalid args `payload` for command `product_get`: missing field `code`");

    // For a required record, null is a value of the wrong type, not a missing key, so the text
    // differs from the one for `url`.
    const auto with_null = json::Value::parse(R"({"payload":null})");
    auto null_payload = json::Arguments(with_null, "supplier_create").required<Supplier>("payload");
    EXPECT_EQ(null_payload.error_text(),
              "invalid args `payload` for command `supplier_create`: invalid type: null, expected struct SupplierCreate");

    // Being optional does not loosen the type: a number is not taken for a boolean.
    const auto with_flag = json::Value::parse(R"({"activeOnly":1})");
    auto flag = json::Arguments(with_flag, "products_list").optional<bool>("activeOnly");
    EXPECT_EQ(flag.error_text(),
              "invalid args `activeOnly` for command `products_list`: invalid type: integer `1`, expected a boolean");
}

// Strings go out in runs between escapes: the cases put escapes and ill-formed bytes at the ends,
// side by side and alone, where a run's bounds are easy to get wrong.
TEST(ReplyWriter, StringsAndIntegers) {
    // The replacement character, which the writer puts in place of bytes that are not valid UTF-8.
    const std::string r = "\uFFFD";
    struct Case {
        const char* name;
        json::Reply value;
        std::string text;
    };
    // The control string is split into short literals because a hex escape takes in as many hex
    // digits as follow, and "b" and "c" are hex digits; its length, 6, keeps the NUL. 0x7f goes
    // out as it is. The cut-off sequence of two bytes, e2 82, becomes one replacement character,
    // not two. The smallest integer is a case of its own because its magnitude does not fit in a
    // signed 64-bit number.
    const Case cases[] = {
        {"empty", "", R"("")"},
        {"plain", "Produit 12", R"("Produit 12")"},
        {"escape first and last", "\"mid\\", R"("\"mid\\")"},
        {"escapes side by side", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"other controls", std::string("a\x00" "b\x1f" "c\x7f", 6), "\"a\\u0000b\\u001fc\x7f\""},
        {"accents kept", "Dépôt n°3 – été", "\"Dépôt n°3 – été\""},
        {"ill-formed beside an escape", "\xff\"\xc3", "\"" + r + "\\\"" + r + "\""},
        {"truncated sequence at the end", "ab\xe2\x82", "\"ab" + r + "\""},
        {"smallest integer", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"largest unsigned", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {"zero", 0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(c.value), c.text) << c.name;
}

// The page's form: nothing beyond ASCII goes out, and the text reads back as the same value.
TEST(ReplyWriter, AsciiFormEscapesEveryOtherCharacter) {
    struct Case {
        const char* name;
        json::Reply value;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "Produit 12", R"("Produit 12")"},
        {"two-byte sequences", "Dépôt n°3", R"("D\u00e9p\u00f4t n\u00b03")"},
        {"three bytes beside an escape", "–\"€", R"("\u2013\"\u20ac")"},
        {"beyond U+FFFF as a surrogate pair", "a\xF0\x9F\x98\x80" "b", R"("a\ud83d\ude00b")"},
        {"ill-formed made U+FFFD", "x\xffy\xe2\x82", R"("x\ufffdy\ufffd")"},
        {"controls as before", std::string("\x01\n\x7f"), "\"\\u0001\\n\x7f\""},
        {"keys too", json::Record(1).add("unité", "pièce").reply(), R"({"unit\u00e9":"pi\u00e8ce"})"},
    };
    for (const auto& c : cases) {
        const std::string text = json::write_ascii(json::Reply(c.value));
        EXPECT_EQ(text, c.text) << c.name;
        // Parsing both forms and comparing the values shows that the escapes change the spelling
        // and not the content. It holds for ill-formed input too, since both writers replace the
        // same bytes.
        EXPECT_EQ(json::Value::parse(text), json::Value::parse(json::write(c.value))) << c.name;
    }
}

TEST(ReplyWriter, RecordKeepsTheOrderAndBytesOfTheInitializerForm) {
    // The two optionals show both outcomes: an empty one is written as null and its key is kept, a
    // filled one is written as its plain value.
    const std::optional<std::string> none;
    const std::optional<std::int64_t> some = 4;
    // The number given to Record equals the fields added, 5 outside and 1 in the nested record.
    // The first key would sort last, so a container that orders its keys would be noticed.
    const json::Reply built = json::Record(5)
                                  .add("z_last_is_first", 1)
                                  .add("name", "Stylo \"bleu\"")
                                  .add("none", none)
                                  .add("some", some)
                                  .add("nested", json::Record(1).add("stock", 2.5).reply())
                                  .reply();
    const json::Reply listed = {{"z_last_is_first", 1},     {"name", "Stylo \"bleu\""}, {"none", nullptr},
                                {"some", 4},                {"nested", {{"stock", 2.5}}}};
    // The written texts are compared, not the values, because the order of the keys is part of
    // what must match.
    EXPECT_EQ(json::write(built), json::write(listed));
    EXPECT_EQ(json::write(built), R"({"z_last_is_first":1,"name":"Stylo \"bleu\"","none":null,"some":4,"nested":{"stock":2.5}})");
    EXPECT_EQ(built["some"], 4);
}

}  // namespace
}  // namespace tovalin
