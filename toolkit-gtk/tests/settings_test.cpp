// Values the backend reads from its environment and its command line.
#include <cmath>

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/capture_scale.h"
#include "vesk/toolkit_gtk/run_arguments.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(CaptureScale, AcceptsFiniteScalesWithinRange) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"2", 2.0},        {"  2 \t", 2.0},     {"0.5", 0.5},     {"4", 4.0},     {"1.25", 1.25},
        {"0.49", {}},      {"4.01", {}},        {"inf", {}},      {"infinity", {}}, {"nan", {}},
        {"NaN", {}},       {"two", {}},         {"", {}},         {"   ", {}},    {"2x", {}},
        {"-2", {}},        {"1e999", {}},       {"2,0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_capture_scale(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RunArguments, DocumentsFollowADoubleDash) {
    EXPECT_EQ(run_arguments({}), (std::vector<std::string>{"vesk"}));
    EXPECT_EQ(run_arguments({"a.txt", "https://x.test/"}),
              (std::vector<std::string>{"vesk", "--", "a.txt", "https://x.test/"}));
    // A document that looks like an option stays a document.
    EXPECT_EQ(run_arguments({"--help"}), (std::vector<std::string>{"vesk", "--", "--help"}));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
