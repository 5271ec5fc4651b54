// Pixel samples of elements inside a scroll view, end to end: the fixture's
// "shots" view under the real server, run and GTK backend, driven by the
// command-line client. A sample looks where the element is shown, which a
// scrolled scroll view moves away from its laid-out place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client_support.h"

namespace {

using client_support::Outcome;
using client_support::replies;

struct Sample {
    const char* id;
    double x;
    double y;
    const char* color;
};

std::string sample_step(const Sample& s) {
    return fmt::format(R"({{"op":"sample_pixel","id":"{}","x":{},"y":{},"color":"{}","tolerance":4}})", s.id, s.x,
                       s.y, s.color);
}

TEST(ShotsView, SamplesFollowAScrolledScrollView) {
    // The scroll view is 200 points high over a column of 760: scrolled to
    // the far box, that box shows at the view's bottom and the top box has
    // left the window above.
    const std::vector<Sample> before = {{"shots_top", 0.5, 0.5, "#33cc66"}, {"shots_top", 0.02, 0.98, "#33cc66"}};
    const std::vector<Sample> after = {{"shots_far", 0.5, 0.5, "#cc3366"},
                                       {"shots_far", 0.02, 0.02, "#cc3366"},
                                       {"shots_far", 0.98, 0.98, "#cc3366"},
                                       {"shots_far", 0.98, 0.02, "#cc3366"}};
    std::vector<std::string> steps = {R"({"op":"wait_for","id":"shots_far","timeout_secs":30})",
                                      R"({"op":"pause","secs":0.5})"};
    for (const Sample& s : before) steps.push_back(sample_step(s));
    steps.push_back(R"({"op":"scroll_to","id":"shots_far"})");
    steps.push_back(R"({"op":"pause","secs":0.5})");
    for (const Sample& s : after) steps.push_back(sample_step(s));
    steps.push_back(sample_step({"shots_top", 0.5, 0.5, "#33cc66"}));

    const Outcome run = client_support::launch_and_send("shots", steps);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::vector<nlohmann::json> answers = replies(run.output);
    ASSERT_EQ(answers.size(), steps.size()) << run.output;
    for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
        EXPECT_TRUE(answers[i].value("ok", false)) << steps[i] << "\n" << answers[i].dump();
    }
    EXPECT_EQ(answers.back().value("error", std::string()), R"("shots_top": (60, -520) is outside the capture)")
        << answers.back().dump();
}

}  // namespace
