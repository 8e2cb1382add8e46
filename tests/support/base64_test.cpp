/*
 * Checks the base64 helpers in both directions: encoding whole and piece by piece, strict decoding
 * with its exact failure texts, and taking the payload out of a picture's data URL. The piecewise
 * test uses the whole encoding as its reference, so it leans on the first test's fixed values. The
 * other tests are tables of independent cases.
 */
#include <gtest/gtest.h>

#include "support/base64.hpp"

namespace tovalin {
namespace {

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64::encode(""), "");
    EXPECT_EQ(base64::encode("f"), "Zg==");
    EXPECT_EQ(base64::encode("fo"), "Zm8=");
    EXPECT_EQ(base64::encode("foo"), "Zm9v");
    // The length is given because the bytes end in a NUL, which a plain C string would drop. The
    // 24 bits split into 63, 63, 56 and 0, which covers "/" and a zero group that must come out as
    // "A", not as padding.
    EXPECT_EQ(base64::encode(std::string("\xff\xfe\x00", 3)), "//4A");
    EXPECT_EQ(base64::png_data_url("foo"), "data:image/png;base64,Zm9v");
}

// Pictures are encoded piece by piece straight into a reply: pieces of a multiple of 3 bytes
// encode to their share of the whole encoding, and the last piece carries the padding.
TEST(Base64, EncodesPieceByPiece) {
    const std::string bytes = "Pictures stream, three bytes at a time.!";  // 40 bytes
    // The sizes must be multiples of 3, or padding would land in the middle. The 40 bytes leave a
    // last piece of 1 byte for sizes 3 and 39 and of 4 bytes for size 6, so the tail is encoded
    // from different remainders.
    for (const std::size_t piece : {3u, 6u, 39u}) {
        std::string out = "data:";
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            base64::encode_to(out, std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(out, "data:" + base64::encode(bytes)) << piece;
        // 40 bytes make 14 groups of 4 symbols, so 56 symbols follow the 5 bytes of "data:", which
        // encode_to must append to and not overwrite.
        EXPECT_EQ(out.size(), 5 + base64::encoded_size(bytes.size())) << piece;
    }
}

TEST(Base64, StrictDecoding) {
    struct Case {
        const char* name;
        std::string text;
        const char* decoded;  // nullptr when refused
        const char* failure;
    };
    // Symbols are named by their byte value, so "=" is 61, and offsets count from 0. In "Zh==" the
    // "h" stands for 33, binary 100001, but one decoded byte uses just its top two bits; the other
    // four must be zero, so the text is refused though its length is right. "Zg==" is the accepted
    // spelling of the same byte.
    const Case cases[] = {
        {"empty", "", "", nullptr},
        {"round group", "Zm9v", "foo", nullptr},
        {"two padding", "Zg==", "f", nullptr},
        {"one padding", "Zm8=", "fo", nullptr},
        {"no padding", "Zm8", nullptr, "Invalid padding"},
        {"incomplete padding", "Zg=", nullptr, "Invalid padding"},
        // "=" where no padding may stand is a symbol out of place, named at its offset.
        {"too much padding", "Zm8==", nullptr, "Invalid symbol 61, offset 4."},
        {"one pad too many after two", "QQ===", nullptr, "Invalid symbol 61, offset 4."},
        {"padding after a full group", "Zm9v====", nullptr, "Invalid symbol 61, offset 4."},
        {"one pad after a full group", "QUJD=", nullptr, "Invalid symbol 61, offset 4."},
        {"padding alone", "=", nullptr, "Invalid symbol 61, offset 0."},
        {"one symbol left over", "Zm9vZ", nullptr, "Invalid input length: 5"},
        {"padding after one symbol", "Zm9vZ===", nullptr, "Invalid symbol 61, offset 5."},
        {"line break inside", "Zm9v\nZm9v", nullptr, "Invalid symbol 10, offset 4."},
        {"blank inside", "Zm 9v", nullptr, "Invalid symbol 32, offset 2."},
        {"url alphabet", "Zm-v", nullptr, "Invalid symbol 45, offset 2."},
        {"padding in the middle", "Zg==Zm9v", nullptr, "Invalid symbol 61, offset 2."},
        {"nonzero unused bits", "Zh==", nullptr, "Invalid last symbol 104, offset 1."},
        {"nonzero unused bits, one pad", "Zm9=", nullptr, "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        auto r = base64::decode(c.text);
        if (c.decoded) {
            // An ASSERT stops the test here, before *r is read from a result that holds a failure.
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
            EXPECT_EQ(*r, c.decoded) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error_text(), c.failure) << c.name;
        }
    }
}

TEST(Base64, DataUrlPayload) {
    struct Case {
        const char* text;
        const char* payload;
    };
    // The prefix must match exactly, in lower case and for PNG or JPEG, and is taken off once: a
    // second ";base64," stays in the payload. Text with no such prefix comes back whole, so a bare
    // payload passes through unchanged.
    const Case cases[] = {
        {"data:image/png;base64,Zm9v", "Zm9v"},
        {"data:image/jpeg;base64,Zm9v;base64,x", "Zm9v;base64,x"},
        {"data:image/png;base64,", ""},
        {"data:image/png,Zm9v", "data:image/png,Zm9v"},
        {"DATA:IMAGE/PNG;BASE64,Zm9v", "DATA:IMAGE/PNG;BASE64,Zm9v"},
        {"data:text/plain;base64,Zm9v", "data:text/plain;base64,Zm9v"},
        {"Zm9v", "Zm9v"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64::data_url_payload(c.text), c.payload) << c.text;
}

}  // namespace
}  // namespace tovalin
