// The right-to-left label walk that every matcher takes its labels from.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/part_http/public_suffix/label_iter.h"

namespace vesk_part_http {
namespace {

// An empty label is still a value, so the loop ends only on an empty optional. "a..b" therefore
// gives "b", "", "a" instead of stopping at the gap.
std::vector<std::string> all_labels(std::string_view text) {
    LabelIter labels(text);
    std::vector<std::string> out;
    while (auto label = labels.next_label()) out.emplace_back(*label);
    return out;
}

TEST(LabelIter, YieldsOneLabelMoreThanDotsFromTheRight) {
    struct Case {
        std::string_view text;
        std::vector<std::string> labels;
    };
    // n dots give n + 1 labels, so ".." gives three empty ones and a trailing dot puts an empty
    // label first. Bytes outside ASCII pass through unchanged.
    const Case cases[] = {
        {"www.example.com", {"com", "example", "www"}},
        {"com", {"com"}},
        {"", {""}},
        {"example.com.", {"", "com", "example"}},
        {".com", {"com", ""}},
        {"a..b", {"b", "", "a"}},
        {".", {"", ""}},
        {"..", {"", "", ""}},
        {"\xff\xfe.\xe4\xb8\xad", {"\xe4\xb8\xad", "\xff\xfe"}},
    };
    for (const Case& c : cases) EXPECT_EQ(all_labels(c.text), c.labels) << "text \"" << c.text << "\"";
}

TEST(LabelIter, KeepsRemainingWhenTheLeftmostLabelIsTakenAndStopsThere) {
    const std::string_view text = "ab.cd";
    LabelIter labels(text);
    EXPECT_EQ(labels.next_label(), "cd");
    // Taking "cd" from the five bytes leaves 2, the length of "ab" with the dot already dropped.
    EXPECT_EQ(labels.remaining, 2u);
    EXPECT_FALSE(labels.done);
    EXPECT_EQ(labels.next_label(), "ab");
    // Taking the leftmost label leaves the count at 2 rather than 0, so `done` is what marks the
    // end.
    EXPECT_EQ(labels.remaining, 2u);
    EXPECT_TRUE(labels.done);
    EXPECT_EQ(labels.next_label(), std::nullopt);
    // The iterator points at the caller's bytes, so the text must outlive it.
    EXPECT_EQ(labels.data, text.data());
}

TEST(LabelIter, NeverReadsPastRemaining) {
    // Only the first four bytes belong to the host; the dot after them must
    // not be seen.
    const char bytes[] = {'a', '.', 'b', 'c', '.', 'x'};
    // The view covers "a.bc" and the array has no terminator, so the length is the only bound.
    LabelIter labels(std::string_view(bytes, 4));
    EXPECT_EQ(labels.next_label(), "bc");
    EXPECT_EQ(labels.next_label(), "a");
    EXPECT_EQ(labels.next_label(), std::nullopt);
}

TEST(LabelIter, DefaultIteratorYieldsOneEmptyLabel) {
    LabelIter labels;
    EXPECT_EQ(labels.next_label(), "");
    EXPECT_EQ(labels.next_label(), std::nullopt);
}

}  // namespace
}  // namespace vesk_part_http
