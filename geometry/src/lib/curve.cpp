#include "vesk/geometry/curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vesk/geometry/animation.h"

namespace vesk_geometry {

namespace {

double spring_value(const Curve::Spring& spring, double t) {
    if (t <= 0) return 0;
    if (spring.response <= 0) return 1;
    const double zeta = std::max(spring.damping, 0.0);
    const double omega = 2 * std::numbers::pi / spring.response;
    if (std::abs(zeta - 1) < 0.001) return 1 - (1 + omega * t) * std::exp(-omega * t);
    if (zeta < 1) {
        const double omega_d = omega * std::sqrt(1 - zeta * zeta);
        return 1
            - std::exp(-zeta * omega * t)
            * (std::cos(omega_d * t) + (zeta * omega / omega_d) * std::sin(omega_d * t));
    }
    const double s = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - s);
    const double r2 = -omega * (zeta + s);
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

}  // namespace

double Curve::value_at(double t, double duration) const {
    if (const Spring* s = spring()) return spring_value(*s, t);
    const double p = duration > 0 ? std::clamp(t / duration, 0.0, 1.0) : 1.0;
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
