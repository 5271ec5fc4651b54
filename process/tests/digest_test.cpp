/*
 * Checks the SHA-256 and Base64 functions against fixed vectors. One table of messages and digests
 * drives the one-shot hash, the incremental hasher and the block-by-block protocol, so the three
 * must agree with the table and with one another. The Base64 tests cover encoding, lenient
 * decoding, refused input, and a round trip in which the decoder must undo the encoder.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/process/base64.h"
#include "vesk/process/sha256.h"

namespace vesk_process {
namespace {

struct DigestCase {
    const char* name;
    std::string message;
    const char* digest;
};

// Padding adds one byte and an eight-byte length, so 55 bytes fill a block exactly (55 + 1 + 8 =
// 64) while 56 spill into a second; 119 and 120 repeat that edge one block later.
std::vector<DigestCase> digest_cases() {
    return {
        // FIPS 180-4 example messages.
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"one million a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths where the padding needs one block or two.
        {"55 a", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"56 a", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"63 a", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"64 a", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"65 a", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"119 a", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"120 a", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
}

// The span points into the string and copies nothing, so the string must outlive it; a temporary
// passed here would leave it dangling after the full expression.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Passing the string itself goes through the string_view overload, which forwards to the byte-span
// one, so both are exercised.
TEST(Sha256, MatchesKnownDigests) {
    for (const DigestCase& c : digest_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_hex(sha256(c.message)), c.digest);
    }
}

TEST(Sha256, PiecewiseInputGivesTheSameDigest) {
    for (const DigestCase& c : digest_cases()) {
        SCOPED_TRACE(c.name);
        auto data = bytes_of(c.message);
        // Uneven pieces cross block boundaries at every offset.
        for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u}) {
            // A fresh hasher for each piece size, since finalize does not restore the starting
            // state.
            Sha256 hasher;
            // The last piece is cut to what remains, and an empty message makes no update call at
            // all, so finalize must also work on an untouched hasher.
            for (std::size_t at = 0; at < data.size(); at += piece)
                hasher.update(data.subspan(at, std::min(piece, data.size() - at)));
            EXPECT_EQ(to_hex(hasher.finalize()), c.digest) << "pieces of " << piece;
        }
        // The caller-driven protocol: whole blocks through sha256_compress,
        // the tail left in the buffer.
        Sha256 manual;
        // Rounds down to full blocks: 119 bytes give 64 here and a tail of 55, while 64 bytes
        // leave no tail.
        std::size_t whole = data.size() / 64 * 64;
        for (std::size_t at = 0; at < whole; at += 64)
            sha256_compress(manual.state, data.subspan(at).first<64>());
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(whole), data.end(), manual.buffer.begin());
        // Always below 64, because finalize expects a partial block in the buffer and pads from
        // this position.
        manual.buffered = data.size() - whole;
        // Counts the compressed blocks as well as the tail, in bytes: finalize derives the message
        // length in the padding from it, so counting only the tail would change the digest.
        manual.total = data.size();
        EXPECT_EQ(to_hex(manual.finalize()), c.digest);
    }
}

TEST(Base64, EncodesRfc4648Vectors) {
    // The input is a std::string, not a C string, so that the vector of three zero bytes keeps its
    // length.
    struct Case {
        std::string input;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xff\xfe", "//4="},
        {"\xfb\xff\xbf", "+/+/"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_encode(c.input), c.text);
        // The byte-span overload must agree with the text one, also for bytes of 0x80 and above,
        // where char may be signed.
        EXPECT_EQ(base64_encode(bytes_of(c.input)), c.text);
    }
}

TEST(Base64Decode, RfcVectorsReadBackWithAndWithoutWhiteSpace) {
    const std::pair<const char*, std::string> vectors[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"+/+/", "\xfb\xff\xbf"},
        {"AAAA", std::string("\0\0\0", 3)},
        // White space is skipped wherever it stands, padding included.
        {" Zm9v\r\nYmFy\t", "foobar"}, {"Zm9vYg= =", "foob"}, {"\n\n", ""},
        // Unpadded remainders 2 and 3 decode; left-over bits are dropped.
        {"Zg", "f"}, {"Zm8", "fo"}, {"Zh", "f"},
    };
    for (const auto& [text, bytes] : vectors) {
        SCOPED_TRACE(text);
        // Comparing with an engaged optional keeps a successful decode to nothing, as for "\n\n",
        // apart from a refusal.
        EXPECT_EQ(base64_decode(text), std::optional<std::string>(bytes));
    }
}

TEST(Base64Decode, RefusesBadPaddingAndForeignCharacters) {
    const char* refused[] = {
        "Z",         // one data character over a group
        "Zm9vY",     // remainder 1
        "Zg=",       // data plus padding not a multiple of four
        "Zg===",     // three "="
        "Zm9v====",  // padding of a whole group
        "Zg==Zg==",  // data after "="
        "Zm=9",      // "=" inside
        "=",
        "Zm9v!",
        "Zm9-",      // the URL-safe alphabet is another alphabet
        "Zm9_",
        "Zm9v\x80",
    };
    // Refusal is nullopt for the whole input; the valid group "Zm9v" ahead of a bad character must
    // not come back as a partial result.
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64_decode(text), std::nullopt);
    }
}

TEST(Base64Decode, ReadsBackWhatTheEncoderWrites) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    // Since 7 leaves 1 when divided by 3, successive lengths 0, 7, 14 leave remainders 0, 1, 2, so
    // unpadded, "==" and "=" endings all take turns. The longest prefix is 252 bytes.
    for (std::size_t n = 0; n < bytes.size(); n += 7) {
        const std::string prefix = bytes.substr(0, n);
        EXPECT_EQ(base64_decode(base64_encode(prefix)), prefix) << n;
    }
}

}  // namespace
}  // namespace vesk_process
