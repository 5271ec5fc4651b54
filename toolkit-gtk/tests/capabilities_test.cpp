/*
 * Pins what fixed_support answers for a capability code, first for chosen codes and then as totals
 * over the whole range, so that a changed entry shows up even when its own row is not listed.
 */
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/capabilities.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;

TEST(Capabilities, FixedTable) {
    struct Case {
        std::uint8_t code;
        CapSupport expected;
    };
    // Codes run from 0 to 108, so 109 is the first one out of range and 255 the largest a byte can
    // hold; both must answer Unsupported.
    const Case cases[] = {
        {static_cast<std::uint8_t>(Cap::SearchField), CapSupport::Native},
        {static_cast<std::uint8_t>(Cap::Stepper), CapSupport::Native},
        {static_cast<std::uint8_t>(Cap::DateTimePicker), CapSupport::Partial},
        {static_cast<std::uint8_t>(Cap::Cover), CapSupport::Partial},
        {static_cast<std::uint8_t>(Cap::ListSections), CapSupport::Partial},
        {static_cast<std::uint8_t>(Cap::CoverSheet), CapSupport::Unsupported},
        {static_cast<std::uint8_t>(Cap::DragFilePromises), CapSupport::Unsupported},
        {static_cast<std::uint8_t>(Cap::FormTrailing), CapSupport::Unsupported},
        {static_cast<std::uint8_t>(Cap::NavLargeTitle), CapSupport::Unsupported},
        {static_cast<std::uint8_t>(Cap::HitSlop), CapSupport::Native},
        {static_cast<std::uint8_t>(Cap::KeyPhases), CapSupport::Native},
        {static_cast<std::uint8_t>(Cap::Toolbar), CapSupport::Native},
        {109, CapSupport::Unsupported},
        {255, CapSupport::Unsupported},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed_support(c.code), c.expected) << int(c.code);
}

TEST(Capabilities, CountsOfEachAnswer) {
    // 10 partial, 38 unsupported (and the three probed ones, Unsupported
    // without their probe), 58 native over the 109 codes.
    int counts[3] = {0, 0, 0};
    // The enum value is the index, with 0 for Native, 1 for Partial and 2 for Unsupported. The
    // totals 58 + 10 + 41 make 109, so a new code has to raise one of them.
    for (int code = 0; code < vesk_core::kCapCount; ++code)
        ++counts[static_cast<int>(fixed_support(static_cast<std::uint8_t>(code)))];
    EXPECT_EQ(counts[1], 10);
    EXPECT_EQ(counts[2], 38 + 3);
    EXPECT_EQ(counts[0], 58);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
