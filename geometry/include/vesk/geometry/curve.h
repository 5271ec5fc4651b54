#pragma once
// Easing curves and springs: how an animated value moves from 0 to 1.
// Pure functions; the GTK backend evaluates them from its frame ticks
// through `Animation::progress_at` (animation.h).

#include <cstddef>
#include <variant>

namespace vesk_geometry {

class Curve {
public:
    struct Linear {
        friend bool operator==(Linear, Linear) = default;
    };
    struct EaseIn {
        friend bool operator==(EaseIn, EaseIn) = default;
    };
    struct EaseOut {
        friend bool operator==(EaseOut, EaseOut) = default;
    };
    struct EaseInOut {
        friend bool operator==(EaseInOut, EaseInOut) = default;
    };
    // A damped harmonic oscillator released from 0 towards 1 at rest.
    struct Spring {
        double response = 0.5;  // period of the undamped spring, seconds
        double damping = 1.0;   // damping ratio: 1 is critical, below 1 overshoots
        friend bool operator==(const Spring&, const Spring&) = default;
    };

    Curve() = default;
    Curve(Linear c) : value_(c) {}
    Curve(EaseIn c) : value_(c) {}
    Curve(EaseOut c) : value_(c) {}
    Curve(EaseInOut c) : value_(c) {}
    Curve(Spring c) : value_(c) {}

    // The case's tag, 0 to 4 in the order Linear, EaseIn, EaseOut,
    // EaseInOut, Spring.
    std::size_t tag() const { return value_.index(); }
    const Spring* spring() const { return std::get_if<Spring>(&value_); }

    // The curve's value at `t` seconds into a run of `duration` seconds.
    // Easing curves clamp t / duration to 0..1 (a duration of 0 or less is
    // already at its end) and stay within 0..1. A time that is not a number
    // is the start, 0, for every curve. A spring ignores the
    // duration: it is 0 at t <= 0 and moves towards 1, overshooting it when
    // under-damped (with damping 0 it swings between 0 and 2 for ever). A
    // spring without a usable period (a response of 0 or less, one so short
    // that its frequency overflows, or not a number) or whose damping is not
    // a number is at 1 at once; one of infinite response or damping never
    // leaves 0. A spring so stiff, or so late in its run, that its phase
    // overflows is at 1: it has settled.
    double value_at(double t, double duration) const;

    friend bool operator==(const Curve&, const Curve&) = default;

private:
    std::variant<Linear, EaseIn, EaseOut, EaseInOut, Spring> value_;
};

}  // namespace vesk_geometry
