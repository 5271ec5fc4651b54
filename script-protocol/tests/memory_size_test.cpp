// Memory sizes: the grammar, exact arithmetic and the bounds of 64 bits.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk/script_protocol/memory/memory_size.h"

namespace vesk_script_protocol {
namespace {

TEST(ParseMemorySize, ReadsWholeByteCounts) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    // "18446744073.709551615GB" is exactly the largest 64-bit number, since nine fraction digits
    // cancel the factor of a billion; one more in the last place is refused. The long "1.000..."
    // is a whole number but has too many digits for the 128-bit scale. "1 000" fails because "000"
    // is taken for the unit. The literal before "3mB" is split because the hexadecimal escape
    // would otherwise swallow the 3.
    for (const Case& c : {
             Case{"500MB", 500'000'000}, Case{"1G", 1'000'000'000}, Case{"512MiB", 536'870'912},
             Case{"1.5KB", 1'500}, Case{"0.5KiB", 512}, Case{"1.50kb", 1'500},
             Case{" 2 gib ", 2'147'483'648}, Case{"\xE2\x80\x83" "3mB\xC2\xA0", 3'000'000},
             Case{"0", 0}, Case{"007b", 7}, Case{"1TiB", 1'099'511'627'776},
             Case{"18446744073709551615", UINT64_MAX}, Case{"16EiB", std::nullopt},
             Case{"18446744073709551616", std::nullopt}, Case{"20000000TB", std::nullopt},
             Case{"18446744073.709551615GB", UINT64_MAX}, Case{"18446744073.709551616GB", std::nullopt},
             Case{"1.5B", std::nullopt}, Case{"1.0001KB", std::nullopt},
             Case{"0.00000000000000000000000000000000000001TB", std::nullopt},
             Case{"1.000000000000000000000000000000000000000", std::nullopt},
             Case{"1.2.3MB", std::nullopt}, Case{".5G", std::nullopt}, Case{"5.", std::nullopt},
             Case{"5.GB", std::nullopt}, Case{"+1G", std::nullopt}, Case{"-1G", std::nullopt},
             Case{"1 000", std::nullopt}, Case{"1e3", std::nullopt}, Case{"", std::nullopt},
             Case{"MB", std::nullopt}, Case{"12 parsecs", std::nullopt},
         }) {
        EXPECT_EQ(parse_memory_size(c.text), c.bytes) << c.text;
    }
}

TEST(MemorySizeInput, TakesIntegersAndSizeTextsOnly) {
    using nlohmann::json;
    // The literal is an int, so this takes the signed path; UINT64_MAX below takes the unsigned
    // one.
    EXPECT_EQ(memory_size_from_json(1048576).value(), 1048576u);
    EXPECT_EQ(memory_size_from_json("1MiB").value(), 1048576u);
    EXPECT_EQ(memory_size_from_json(json(UINT64_MAX)).value(), UINT64_MAX);
    // Neither true nor 1.5 is converted to a number of bytes: a value must be an integer or a text
    // by its JSON type.
    for (const json& bad : {json(-1), json(1.5), json(true), json::array(), json::object(), json(nullptr)})
        EXPECT_EQ(memory_size_from_json(bad).error(), kMemorySizeKindError) << bad.dump();
    // A string is the right kind, so a bad one reports the text error and not the kind error.
    EXPECT_EQ(memory_size_from_json("many").error(), kMemorySizeTextError);
}

}  // namespace
}  // namespace vesk_script_protocol
