#include "vesk/geometry/curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vesk/geometry/animation.h"

namespace vesk_geometry {

namespace {

double spring_value(const Curve::Spring& spring, double t) {
    // Not yet started, and a time that is no number counts as not started.
    if (!(t > 0)) return 0;
    // No period that a double can hold (none, one too short for its
    // frequency to be finite, or not a number) and no usable damping: the
    // spring is at its end at once.
    const double omega = 2 * std::numbers::pi / spring.response;
    if (!(spring.response > 0) || !std::isfinite(omega) || std::isnan(spring.damping)) return 1;
    // An infinitely long period: the spring never starts to move.
    if (omega == 0) return 0;
    const double zeta = std::max(spring.damping, 0.0);
    const double wt = omega * t;
    // A phase past what a double holds (a very stiff spring late in a long
    // run): the formulas below would multiply a vanished envelope by an
    // infinite one or by the cosine of infinity. A damped spring has long
    // settled at 1 and an undamped one is taken at the middle of its swing;
    // only an infinite damping still holds it at 0.
    if (std::isinf(wt)) return std::isinf(zeta) ? 0 : 1;
    if (std::abs(zeta - 1) < 0.001) return 1 - (1 + wt) * std::exp(-wt);
    if (zeta < 1) {
        const double root = std::sqrt(1 - zeta * zeta);
        const double wdt = wt * root;
        return 1 - std::exp(-zeta * wt) * (std::cos(wdt) + (zeta / root) * std::sin(wdt));
    }
    // Over-damped: the rates -omega (zeta -+ s) with s = sqrt(zeta^2 - 1).
    // Written with their ratio q = 1 / (zeta + s)^2 and without squaring
    // zeta: a large damping would otherwise overflow zeta^2 into infinity
    // (and the value into NaN), and zeta - s cancels to zero long before.
    const double s = zeta * std::sqrt((1 - 1 / zeta) * (1 + 1 / zeta));
    const double sum = zeta + s;
    const double q = 1 / (sum * sum);
    const double slow = std::exp(-wt / sum);
    const double fast = q > 0 ? q * std::exp(-wt * sum) : 0.0;
    return 1 - (slow - fast) / (1 - q);
}

}  // namespace

double Curve::value_at(double t, double duration) const {
    if (const Spring* s = spring()) return spring_value(*s, t);
    // fmax before fmin: a time that is no number (or an infinite time over
    // an infinite duration) is at the start, never a NaN the caller would
    // animate with.
    const double p = duration > 0 ? std::fmin(std::fmax(t / duration, 0.0), 1.0) : 1.0;
    if (std::holds_alternative<EaseIn>(value_)) return p * p;
    if (std::holds_alternative<EaseOut>(value_)) return 1 - (1 - p) * (1 - p);
    if (std::holds_alternative<EaseInOut>(value_)) return p * p * (3 - 2 * p);
    return p;
}

Progress Animation::progress_at(double elapsed) const {
    const double local = elapsed - delay_ms / 1000.0;
    if (!(local >= 0) || std::isinf(local)) return {false, 0};
    const double d = duration_ms / 1000.0;
    if (d == 0) return {true, 1};
    const double cycle = std::floor(local / d);
    if (repeat != kRepeatForever && cycle >= static_cast<double>(repeat) + 1) {
        const bool ended_backwards = autoreverse && repeat % 2 == 1;
        return {true, ended_backwards ? 0.0 : 1.0};
    }
    double phase = local - d * cycle;
    if (autoreverse && std::fmod(cycle, 2.0) == 1.0) phase = d - phase;
    const double f = phase / d;
    if (f >= 1) return {false, 1};
    return {false, curve.value_at(std::max(f, 0.0) * d, d)};
}

}  // namespace vesk_geometry
