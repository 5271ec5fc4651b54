// Gzip members made by zlib, with every header flag, stored blocks, two
// members, damaged trailers and a bomb.

#include <gtest/gtest.h>

#include "map_data_support.h"
#include "vesk/piece_map_canvas/source/gzip.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::Bytes;
using map_data_testing::bytes_of;
using map_data_testing::gzip_member;
using map_data_testing::MemberHeader;

// Turns success into "ok", so an input that should fail but inflates shows up as a text mismatch.
std::string error_of(const Bytes& input) {
    auto result = gunzip(input);
    return result ? std::string("ok") : result.error().to_text();
}

TEST(Gunzip, HeaderFlagsAreWalked) {
    // The repeated phrase gives deflate something to refer back to at level 6, while level 0 puts
    // the same text in stored blocks.
    Bytes text = bytes_of("layers of roads and rivers, layers of roads and rivers");
    struct Case {
        const char* what;
        MemberHeader header;
        int level;
    };
    // The 300-byte extra field needs both length bytes: 300 is 0x012C, so a reader using the low
    // byte alone would skip 44 bytes and start inflating inside the field.
    const Case cases[] = {
        {"no flags", {}, 6},
        {"text flag and reserved bits ignored", {.flags = 1 | 32 | 64 | 128}, 6},
        {"extra field", {.flags = 4, .extra = Bytes(300, 7)}, 6},
        {"name", {.flags = 8, .name = "tile.mvt"}, 6},
        {"comment", {.flags = 16, .comment = "made for a test"}, 6},
        {"header crc", {.flags = 2}, 6},
        {"all four", {.flags = 2 | 4 | 8 | 16, .extra = {1, 2}, .name = "n", .comment = "c"}, 6},
        {"stored blocks", {.flags = 8, .name = "stored"}, 0},
    };
    for (const auto& c : cases) {
        auto result = gunzip(gzip_member(text, c.header, c.level));
        // Must be an ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(result) << c.what << ": " << result.error().to_text();
        EXPECT_EQ(*result, text) << c.what;
    }
}

TEST(Gunzip, MalformedMembersFailWithTheirText) {
    Bytes plain = bytes_of("abc");
    Bytes good = map_data_testing::gzip_of(plain);
    Bytes wrong_method = good;
    wrong_method[2] = 7;
    // Signature and method are right, so only the length can reject it: a ten-byte header and an
    // eight-byte trailer already need 18.
    Bytes short_member{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0};
    Bytes long_extra = gzip_member(plain, {.flags = 4, .extra = {1, 2}});
    long_extra[10] = 0xFF;  // XLEN 0x00FF + 12 runs past the end
    Bytes name_unterminated{0x1F, 0x8B, 8, 8, 0, 0, 0, 0, 0, 3};
    // The letters run through the last byte, so no zero ends the name even where the trailer would
    // be.
    name_unterminated.resize(30, 'a');
    // XLEN 40 puts the name at offset 12 + 40 = 52 of a 20-byte input, which must be reported
    // before any search for its end.
    Bytes name_beyond{0x1F, 0x8B, 8, 4 | 8, 0, 0, 0, 0, 0, 3, 40, 0};
    name_beyond.resize(20, 0);
    // The name ends at offset 12 and the header CRC at 14, but in 19 bytes the trailer already
    // starts at 11.
    Bytes crc_into_trailer{0x1F, 0x8B, 8, 2 | 8, 0, 0, 0, 0, 0, 3, 'a', 0};
    crc_into_trailer.resize(19, 0);
    Bytes bad_stream = good;
    bad_stream[10] = 0xFF;  // block type 3 is reserved
    Bytes cut_stream = gzip_member(bytes_of(std::string(5000, 'x') + "tail"), {}, 0);
    // Keeps the first 40 bytes and the trailer, so the header is whole but the 5004 stored bytes
    // cannot all be there.
    cut_stream.erase(cut_stream.begin() + 40, cut_stream.end() - 8);
    struct Case {
        const char* what;
        Bytes input;
        std::string text;
    };
    const Case cases[] = {
        {"empty", {}, "invalid: gzip: not a gzip member"},
        {"17 bytes", Bytes(short_member.begin(), short_member.end()), "invalid: gzip: not a gzip member"},
        {"bad signature", Bytes(20, 0x1F), "invalid: gzip: not a gzip member"},
        {"method", wrong_method, "invalid: gzip: compression method is not deflate"},
        {"extra past the end", long_extra, "invalid: gzip: truncated header"},
        {"name never ends", name_unterminated, "invalid: gzip: unterminated header string"},
        {"name starts past the end", name_beyond, "invalid: gzip: truncated header"},
        {"header reaches the trailer", crc_into_trailer, "invalid: gzip: truncated header"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.text) << c.what;
    // Only the prefix is compared for the two damaged streams; the inflater's own reason may
    // follow it.
    EXPECT_TRUE(error_of(bad_stream).starts_with("invalid: gzip: inflate failed: ")) << error_of(bad_stream);
    EXPECT_TRUE(error_of(cut_stream).starts_with("invalid: gzip: inflate failed: ")) << error_of(cut_stream);
}

TEST(Gunzip, EdgeMembers) {
    // The minimal member: an empty final fixed block and a zero trailer.
    Bytes minimal{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    // An empty result is a success here, not an error. In 0x03 the low bits are the final flag and
    // block type 1; the zero bits after them are the end-of-block code.
    auto empty = gunzip(minimal);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    Bytes first = bytes_of("first member");
    Bytes two = map_data_testing::gzip_of(first);
    Bytes second = map_data_testing::gzip_of(bytes_of("second member"));
    two.insert(two.end(), second.begin(), second.end());
    // Output ends with the first member; what follows it is neither appended nor an error.
    EXPECT_EQ(*gunzip(two), first);

    // The last eight bytes are CRC32, then ISIZE. With both changed the text still comes back, so
    // callers get no integrity check from the trailer.
    Bytes damaged = map_data_testing::gzip_of(first);
    damaged[damaged.size() - 8] ^= 0xFF;  // CRC32
    damaged[damaged.size() - 1] ^= 0xFF;  // ISIZE
    EXPECT_EQ(*gunzip(damaged), first);
}

TEST(Gunzip, OutputStopsAtSixtyFourMebibytes) {
    // The limit is inclusive: exactly this many bytes pass.
    Bytes exactly(kGunzipLimit, 0);
    auto at_limit = gunzip(map_data_testing::gzip_of(exactly));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->size(), kGunzipLimit);

    // One byte more fails the whole call instead of returning shortened output.
    Bytes over(kGunzipLimit + 1, 0);
    EXPECT_EQ(error_of(map_data_testing::gzip_of(over)), "invalid: gzip: inflate failed: output exceeds 64 MiB");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
