// The capture mailbox, host frame probes, named records, the stepper value
// text and the temporary directory.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/process/fatal.h"
#include "vesk/spec/capture/capture_slot.h"
#include "vesk/spec/capture/host_frames.h"
#include "vesk/spec/controls/stepper/stepper_value_text.h"
#include "vesk/spec/named_records.h"
#include "vesk/spec/temp_dir.h"

namespace vesk_spec {
namespace {

// Tells "no answer yet" apart from a delivery without bytes, which is a different alternative of
// the variant.
bool is_pending(const CaptureState& state) { return std::holds_alternative<CapturePending>(state); }

TEST(CaptureSlot, BeginDeliverTakeProtocol) {
    CaptureSlot slot;
    EXPECT_EQ(slot.request(), std::nullopt);
    EXPECT_TRUE(is_pending(slot.take()));

    EXPECT_TRUE(slot.begin(7));
    EXPECT_TRUE(is_pending(slot.take()));
    // A delivery without a payload still settles the request: the state becomes CaptureDelivered
    // with an empty optional and is no longer pending.
    slot.deliver(7, std::nullopt);
    EXPECT_EQ(slot.take(), CaptureState(CaptureDelivered{}));

    EXPECT_FALSE(slot.begin(7));  // same request: nothing changes
    EXPECT_EQ(slot.take(), CaptureState(CaptureDelivered{}));

    // A different id starts over, so the answer given for 7 no longer shows and the slot waits for
    // 8.
    EXPECT_TRUE(slot.begin(8));
    EXPECT_TRUE(is_pending(slot.take()));
    EXPECT_EQ(slot.request(), 8u);
}

TEST(CaptureSlot, StaleOrSecondDeliveriesAreDropped) {
    CaptureSlot slot;
    ASSERT_TRUE(slot.begin(7));
    // The open request is 7, so bytes that arrive for 8 are ignored and the slot stays pending.
    slot.deliver(8, std::vector<std::uint8_t>{1, 2});
    EXPECT_TRUE(is_pending(slot.take()));

    slot.deliver(7, std::vector<std::uint8_t>{3});
    slot.deliver(7, std::vector<std::uint8_t>{4});  // already delivered
    const auto expected = CaptureState(CaptureDelivered{std::vector<std::uint8_t>{3}});
    EXPECT_EQ(slot.take(), expected);
    EXPECT_EQ(slot.take(), expected);  // asking does not consume

    ASSERT_TRUE(slot.begin(9));  // a new request drops the payload
    EXPECT_TRUE(is_pending(slot.take()));
}

// The probe list is process-wide and only grows: one test, in order.
TEST(HostFrames, ProbesRunInOrderAndStopAtTheFirstUnsettled) {
    // With no probe registered the answer is true. This has to be asked before the first
    // registration below.
    EXPECT_TRUE(host_frames_settled());
    std::vector<int> calls;
    bool second_settled = false;
    add_host_frame_probe([&] { calls.push_back(1); return true; });
    // Reads second_settled by reference, so the test can change this probe's answer later without
    // adding another probe.
    add_host_frame_probe([&] { calls.push_back(2); return second_settled; });
    add_host_frame_probe([&] { calls.push_back(3); return true; });
    EXPECT_FALSE(host_frames_settled());
    // The second probe answered false, so the third was not called.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    calls.clear();
    second_settled = true;
    EXPECT_TRUE(host_frames_settled());
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

// The id tells the two records named "A" apart, which the name alone could not.
struct HeaderItem {
    std::string name;
    int id = 0;
};

TEST(NamedRecords, TakesTheFirstMatchAndKeepsTheOthersInOrder) {
    std::vector<HeaderItem> items = {{"A", 1}, {"B", 2}, {"A", 3}};
    auto taken = take_registered_by_name(items, "A");
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->id, 1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 2);
    EXPECT_EQ(items[1].id, 3);

    EXPECT_EQ(take_registered_by_name(items, "a"), std::nullopt);  // byte for byte
    EXPECT_EQ(take_registered_by_name(items, "C"), std::nullopt);
    EXPECT_EQ(items.size(), 2u);
}

TEST(StepperValueText, RoundsExactTiesToEven) {
    struct Case {
        std::size_t decimals;
        double value;
        const char* text;
    };
    // 2.5, 3.5 and 0.25 are exact in binary, so they are true ties and go to the even digit: 2, 4
    // and 0.2. The double nearest 0.35 lies slightly below it, so it is no tie and rounds down to
    // 0.3. 1e21 is written out in full, without an exponent.
    const Case cases[] = {
        {2, 1.0, "1.00"},   {0, 2.5, "2"},     {0, 3.5, "4"},       {1, 0.25, "0.2"},
        {1, 0.35, "0.3"},   {3, -1.5, "-1.500"}, {0, 0.0, "0"},     {2, 1234.5, "1234.50"},
        {0, 1e21, "1000000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepper_value_text(c.decimals, c.value), c.text) << c.decimals << " " << c.value;
}

TEST(StepperValueText, LargeDecimalCountsArePaddedExactly) {
    // 65535 is the largest count these tests accept. The double nearest 1/3 has a finite decimal
    // expansion of 54 places, so the places after it are zeros; the 2 in the size is for "0.".
    const std::string text = stepper_value_text(65535, 1.0 / 3.0);
    EXPECT_EQ(text.size(), 2u + 65535u);
    EXPECT_EQ(text.substr(0, 12), "0.3333333333");
    EXPECT_EQ(text.back(), '0');
}

TEST(StepperValueText, TooManyDecimalsIsFatal) {
    try {
        (void)stepper_value_text(65536, 1.0);
        FAIL() << "65536 decimals were accepted";
    } catch (const vesk_process::FatalError& error) {
        EXPECT_STREQ(error.what(), "Formatting argument out of range");
    }
}

TEST(SpecTempDir, FollowsTmpdirOnEveryCall) {
    const char* saved = std::getenv("TMPDIR");
    // Copied before the environment changes, since setenv and unsetenv may invalidate the pointer
    // getenv gave.
    const std::string saved_value = saved ? saved : "";
    ::unsetenv("TMPDIR");
    EXPECT_EQ(spec_temp_dir(), "/tmp");
    ::setenv("TMPDIR", "/var/tmp/vesk", 1);
    EXPECT_EQ(spec_temp_dir(), "/var/tmp/vesk");
    // The pointer serves here as a null test only: a variable that was unset must be unset again,
    // not set to an empty string.
    if (saved) ::setenv("TMPDIR", saved_value.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace vesk_spec
