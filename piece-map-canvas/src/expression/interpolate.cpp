// "interpolate", "interpolate-hcl" and "interpolate-lab", and the stop lists
// they share with "step".

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "detail/operators.h"
#include "vesk/piece_map_canvas/expression/color.h"

namespace vesk_piece_map_canvas::detail {

using vesk_process::Err;

namespace {

// array<number> with no length.
bool is_number_list(const ExprType& type) {
    return type.is_array() && !type.length() && type.item() != nullptr && type.item()->is(ExprType::Tag::Number);
}

}  // namespace

std::optional<Stops> parse_stops(ParseContext& context, std::string_view name, const Json& array,
                                 std::size_t first_index, OptType& output_type, bool fix_list_length) {
    Stops stops;
    const std::size_t pairs = array.size() > first_index ? (array.size() - first_index + 1) / 2 : 0;
    if (!context.room_for_nodes(pairs)) return std::nullopt;
    stops.labels.reserve(pairs);
    stops.outputs.reserve(pairs);
    for (std::size_t i = first_index; i < array.size(); i += 2) {
        double label = -std::numeric_limits<double>::infinity();
        if (!(name == "step" && i == 1)) {
            std::optional<double> number = json_number(array[i]);
            if (!number) {
                context.error(fmt::format("Input/output pairs for \"{}\" expressions must be defined using literal numeric values (not computed expressions) for the input values.",
                                          name),
                              {i});
                return std::nullopt;
            }
            label = *number;
        }
        if (!stops.labels.empty() && stops.labels.back() >= label) {
            context.error(fmt::format("Input/output pairs for \"{}\" expressions must be arranged with input values in strictly ascending order.",
                                      name),
                          {i});
            return std::nullopt;
        }
        if (i + 1 >= array.size()) break;
        Parsed output = context.parse_argument(array[i + 1], i + 1, output_type);
        if (!output) return std::nullopt;
        if (!output_type) {
            output_type = output->type;
        } else if (fix_list_length && stops.outputs.empty() && is_number_list(*output_type) && output->type.length()) {
            // The output was checked against the list type: its own type,
            // with its length, is the narrower one the others must have.
            output_type = output->type;
        }
        stops.labels.push_back(label);
        stops.outputs.push_back(std::move(*output));
    }
    return stops;
}

Parsed parse_interpolate(ParseContext& context, std::string_view name, const Json& array, const OptType& expected) {
    if (array.size() < 2 || !array[1].is_array() || array[1].empty()) {
        context.error("Expected an interpolation type expression.", {1});
        return std::nullopt;
    }
    const Json& type = array[1];
    std::string type_name = type[0].is_string() ? type[0].get<std::string>() : std::string("undefined");
    InterpolationKind kind = InterpolationKind::Linear;
    std::array<double, 4> parameters{0, 0, 0, 0};
    if (type_name == "linear") {
        kind = InterpolationKind::Linear;
    } else if (type_name == "exponential") {
        std::optional<double> base = type.size() > 1 ? json_number(type[1]) : std::nullopt;
        if (!base) {
            context.error("Exponential interpolation requires a numeric base.", {1, 1});
            return std::nullopt;
        }
        kind = InterpolationKind::Exponential;
        parameters[0] = *base;
    } else if (type_name == "cubic-bezier") {
        std::vector<double> numbers;
        for (std::size_t i = 1; i < type.size(); ++i) {
            if (std::optional<double> number = json_number(type[i])) numbers.push_back(*number);
        }
        bool valid = type.size() == 5 && numbers.size() == 4;
        for (double number : numbers) valid = valid && number >= 0 && number <= 1;
        if (!valid) {
            context.error("Cubic bezier interpolation requires four numeric arguments with values between 0 and 1.", {1});
            return std::nullopt;
        }
        kind = InterpolationKind::CubicBezier;
        for (std::size_t i = 0; i < 4; ++i) parameters[i] = numbers[i];
    } else {
        context.error(fmt::format("Unknown interpolation type {}", type_name), {1, 0});
        return std::nullopt;
    }
    std::size_t n = array.size() - 1;
    if (!context.expect_paired_arguments(n)) return std::nullopt;
    Parsed input = context.parse_argument(array[2], 2, ExprType::number());
    if (!input) return std::nullopt;
    OptType output;
    ColorSpace space = ColorSpace::Rgb;
    if (name == "interpolate-hcl" || name == "interpolate-lab") {
        output = ExprType::color();
        space = name == "interpolate-hcl" ? ColorSpace::Hcl : ColorSpace::Lab;
    } else if (expected && !expected->is(ExprType::Tag::Value)) {
        output = expected;
    }
    // Lists blend element by element, so at one length only: where a list
    // of numbers of any length is expected (a property of number lists),
    // the first output gives the length the others must have.
    std::optional<Stops> stops = parse_stops(context, "interpolate", array, 3, output, true);
    if (!stops) return std::nullopt;
    const ExprType& out = *output;
    bool interpolatable = out.is(ExprType::Tag::Number) || out.is(ExprType::Tag::Color) ||
                          (out.is_array() && out.item() != nullptr && out.item()->is(ExprType::Tag::Number) &&
                           out.length());
    if (!interpolatable) {
        context.error(fmt::format("Type {} is not interpolatable.", ExprType::to_text(out)));
        return std::nullopt;
    }
    return make_node(context, out,
                     ExpressionKind::Interpolate{kind, parameters, std::move(stops->labels), std::move(stops->outputs),
                                                 std::move(*input), space});
}

vesk_process::Result<std::size_t, EvalError> find_stop_index(const std::vector<double>& labels, double value,
                                                             const std::string& key) {
    if (labels.empty()) return std::size_t{0};
    std::size_t low = 0;
    std::size_t high = labels.size() - 1;
    while (low <= high) {
        std::size_t mid = (low + high) / 2;
        if (value >= labels[mid]) {
            if (mid == labels.size() - 1 || value < labels[mid + 1]) return mid;
            low = mid + 1;
        } else if (value < labels[mid]) {
            if (mid == 0) break;
            high = mid - 1;
        } else {
            return Err(EvalError{key, "Input is not a number."});
        }
    }
    return std::size_t{0};
}

namespace {

double cubic_bezier(const std::array<double, 4>& p, double progress) {
    double cx = 3 * p[0];
    double bx = 3 * (p[2] - p[0]) - cx;
    double ax = 1 - cx - bx;
    double cy = 3 * p[1];
    double by = 3 * (p[3] - p[1]) - cy;
    double ay = 1 - cy - by;
    auto x_of = [&](double s) { return ((ax * s + bx) * s + cx) * s; };
    auto y_of = [&](double s) { return ((ay * s + by) * s + cy) * s; };
    auto dx_of = [&](double s) { return (3 * ax * s + 2 * bx) * s + cx; };
    double s = progress;
    for (int i = 0; i < 8; ++i) {
        double x = x_of(s) - progress;
        if (std::fabs(x) < 1e-6) return y_of(s);
        double d = dx_of(s);
        if (std::fabs(d) < 1e-6) break;
        s -= x / d;
    }
    if (progress < 0) return y_of(0);
    if (progress > 1) return y_of(1);
    double low = 0;
    double high = 1;
    s = progress;
    // Bisection halves the interval each round, so it ends within 64 rounds
    // for any double; the bound also makes a NaN progress terminate.
    for (int round = 0; round < 200 && low < high; ++round) {
        double x = x_of(s);
        if (std::fabs(x - progress) < 1e-6) break;
        if (progress > x) {
            low = s;
        } else {
            high = s;
        }
        s = (high - low) * 0.5 + low;
    }
    return y_of(s);
}

// (base^d - 1) / (base^range - 1) for a positive base, 0 < d < range, where
// the two powers overflow (a base of 1e20 over zooms 0 to 22, a base of 1.5
// over a population of a million) or both round to 1 (a base within a few
// ulps of 1 over a tiny range): the quotient of the powers as written is then
// inf / inf or 0 / 0, a NaN that drew the feature not at all, while the
// curve itself lies between 0 and 1 there.
double exponential_factor_far(double base, double d, double range) {
    const double log_base = std::log(base);
    // Above 1 the powers are taken relative to base^range, so none exceeds 1:
    // base^(d - range) (1 - base^-d) / (1 - base^-range).
    double t = log_base > 0 ? std::exp((d - range) * log_base) * std::expm1(-d * log_base) /
                                  std::expm1(-range * log_base)
                            : std::expm1(d * log_base) / std::expm1(range * log_base);
    // A base so near 1 that range * log(base) underflows to 0: linear, the
    // curve's limit there.
    return std::isfinite(t) ? t : d / range;
}

}  // namespace

double interpolation_factor(InterpolationKind kind, const std::array<double, 4>& parameters, double value,
                            double lower, double upper) {
    double d = value - lower;
    double range = upper - lower;
    switch (kind) {
    case InterpolationKind::Linear: return range == 0 ? 0 : d / range;
    case InterpolationKind::Exponential: {
        if (range == 0) return 0;
        double base = parameters[0];
        if (base == 1) return d / range;
        double t = (std::pow(base, d) - 1) / (std::pow(base, range) - 1);
        // A negative base has no real power between whole numbers; it keeps
        // the formula's result.
        if (std::isfinite(t) || !(base > 0)) return t;
        return exponential_factor_far(base, d, range);
    }
    case InterpolationKind::CubicBezier: return cubic_bezier(parameters, range == 0 ? 0 : d / range);
    }
    return 0;
}

EvalResult evaluate_interpolate(const Expression& node, const ExpressionKind::Interpolate& interpolate,
                                const EvalContext& context) {
    const auto& labels = interpolate.labels;
    const auto& outputs = interpolate.outputs;
    if (outputs.size() == 1) return outputs.front().evaluate(context);
    EvalResult input = interpolate.input->evaluate(context);
    if (!input) return input;
    double value = input->number_or_nan();
    if (labels.front() >= value) return outputs.front().evaluate(context);
    if (value >= labels.back()) return outputs.back().evaluate(context);
    auto index = find_stop_index(labels, value, node.key);
    if (!index) return Err(std::move(index).error());
    std::size_t i = *index;
    double t = interpolation_factor(interpolate.interpolation, interpolate.parameters, value, labels[i], labels[i + 1]);
    EvalResult lower = outputs[i].evaluate(context);
    if (!lower) return lower;
    EvalResult upper = outputs[i + 1].evaluate(context);
    if (!upper) return upper;
    if (lower->is_number() && upper->is_number()) {
        double l = lower->as_number();
        return ExprValue(l + (upper->as_number() - l) * t);
    }
    if (lower->is_color() && upper->is_color()) {
        return ExprValue(interpolate_color(lower->as_color(), upper->as_color(), interpolate.color_space, t));
    }
    if (lower->is_array() && upper->is_array()) {
        const auto& a = lower->as_array();
        const auto& b = upper->as_array();
        ExprValue::Array out;
        std::size_t count = std::min(a.size(), b.size());
        out.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            double x = a[k].number_or_nan();
            out.emplace_back(x + (b[k].number_or_nan() - x) * t);
        }
        return ExprValue(std::move(out));
    }
    return lower;
}

}  // namespace vesk_piece_map_canvas::detail
