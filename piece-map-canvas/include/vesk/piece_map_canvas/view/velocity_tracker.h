#pragma once
// Release velocity of a gesture from its recent samples: a ring of
// (t, x, y) samples 0.2 s long, and the velocity over the last 0.1 s.

#include <deque>

namespace vesk_piece_map_canvas {

struct Velocity {
    double x = 0;
    double y = 0;
    friend bool operator==(const Velocity&, const Velocity&) = default;
};

class VelocityTracker {
public:
    // Appends, then drops samples more than 0.2 s older than this one.
    void push(double t, double x, double y);
    void clear() { samples_.clear(); }
    // From the oldest to the newest sample at most 0.1 s before `now`;
    // (0, 0) with none, or when they lie less than 1 ms apart.
    Velocity velocity(double now) const;
    bool empty() const { return samples_.empty(); }

private:
    struct Sample {
        double t;
        double x;
        double y;
    };
    std::deque<Sample> samples_;
};

}  // namespace vesk_piece_map_canvas
