// Release velocities from the last 0.1 s of samples.

#include <gtest/gtest.h>

#include "vesk/piece_map_canvas/view/velocity_tracker.h"

using vesk_piece_map_canvas::Velocity;
using vesk_piece_map_canvas::VelocityTracker;

namespace {

TEST(VelocityTracker, UsesTheOldestAndNewestRecentSamples) {
    VelocityTracker tracker;
    EXPECT_EQ(tracker.velocity(0), (Velocity{0, 0})) << "no samples";
    tracker.push(0.00, 0, 0);
    tracker.push(0.05, 100, 0);  // the old sample still counts at 0.1
    tracker.push(0.10, 300, -50);
    EXPECT_EQ(tracker.velocity(0.10), (Velocity{3000, -500}));
    // At 0.16 only the samples from 0.06 on count: just one, so no velocity.
    EXPECT_EQ(tracker.velocity(0.16), (Velocity{0, 0}));
    EXPECT_EQ(tracker.velocity(0.15), (Velocity{4000, -1000}));

    tracker.clear();
    tracker.push(1.0, 0, 0);
    tracker.push(1.0005, 50, 0);
    EXPECT_EQ(tracker.velocity(1.0005), (Velocity{0, 0})) << "samples under 1 ms apart";

}

}  // namespace
