#pragma once
// An animation: a curve run over a duration after a delay, repeated and
// optionally reversed on every second cycle.

#include <cstdint>
#include <limits>

#include "vesk/geometry/curve.h"

namespace vesk_geometry {

struct Progress {
    bool finished = false;
    double value = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};

struct Animation {
    // `repeat` value that never finishes.
    static constexpr std::uint32_t kRepeatForever = std::numeric_limits<std::uint32_t>::max();

    Curve curve;
    std::uint32_t duration_ms = 0;
    std::uint32_t delay_ms = 0;
    std::uint32_t repeat = 0;  // further cycles after the first
    bool autoreverse = false;  // every second cycle runs from 1 back to 0

    // Progress `elapsed` seconds after the animation was started. Before the
    // delay has passed (or for an elapsed time that is not finite) it is
    // (not finished, 0). A zero duration finishes at once with 1. After the
    // last cycle it is (finished, 1), or (finished, 0) when that cycle ran
    // backwards.
    Progress progress_at(double elapsed) const;

    friend bool operator==(const Animation&, const Animation&) = default;
};

}  // namespace vesk_geometry
