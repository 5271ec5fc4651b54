/*
 * Runs an expression written as JSON text and hands back something a test can compare in one line.
 * The text goes through json and parse_expression, and the resulting tree is evaluated in an
 * EvalContext filled from Inputs. outcome and parse_errors turn failures into strings, so tests
 * can expect them, while value_of records a gtest failure instead because its callers count on
 * success.
 */
#pragma once
// Small helpers for expression tests: parse JSON text, evaluate it against a
// feature given as JSON properties, and describe the outcome as text.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas::testing {

// Malformed JSON makes nlohmann throw here, so a typo in a test's text shows up as an exception,
// not as an expression parse error.
inline nlohmann::json json(const std::string& text) { return nlohmann::json::parse(text); }

// ["all", ["==", "k", 0], ... ["==", "k", leaves - 1]] wrapped `depth` times
// in [wrapper, ...]: the shape old styles nest their filters in.
inline nlohmann::json nested_legacy_filter(const char* wrapper, std::size_t leaves, std::size_t depth) {
    nlohmann::json filter = nlohmann::json::array({"all"});
    for (std::size_t i = 0; i < leaves; ++i) filter.push_back(nlohmann::json::array({"==", "k", i}));
    for (std::size_t d = 0; d < depth; ++d) filter = nlohmann::json::array({wrapper, std::move(filter)});
    return filter;
}

// An unset optional becomes a null pointer in the context, which differs from a set but empty one.
// The texts are parsed anew on each call that uses them.
struct Inputs {
    std::string properties = "{}";
    double zoom = 0;
    bool has_feature = true;
    std::optional<ImageNames> images;
    std::optional<std::string> global_state;
    std::optional<std::string> feature_state;
};

// "error [key] message" for the first parse error or the evaluation error,
// otherwise the value's JSON text.
inline std::string outcome(const std::string& expression, const Inputs& inputs = {},
                           std::optional<ExprType> expected = std::nullopt,
                           TypeAnnotation annotation = TypeAnnotation::Assert) {
    auto tree = parse_expression(json(expression), expected, annotation);
    if (!tree) return "parse error " + tree.error().front().key + " " + tree.error().front().message;
    TileFeature feature;
    feature.properties = value_from_json(json(inputs.properties)).as_object();
    // The context only points at feature, global and state, so these locals must stay alive until
    // evaluate has returned.
    ExprValue global = inputs.global_state ? value_from_json(json(*inputs.global_state)) : ExprValue();
    ExprValue state = inputs.feature_state ? value_from_json(json(*inputs.feature_state)) : ExprValue();
    EvalContext context;
    context.zoom = inputs.zoom;
    context.feature = inputs.has_feature ? &feature : nullptr;
    context.available_images = inputs.images ? &*inputs.images : nullptr;
    context.global_state = inputs.global_state ? &global.as_object() : nullptr;
    context.feature_state = inputs.feature_state ? &state.as_object() : nullptr;
    EvalResult value = tree->evaluate(context);
    if (!value) return "error " + value.error().key + " " + value.error().message;
    return value_to_json_text(*value);
}

inline Inputs with_properties(std::string properties) {
    Inputs inputs;
    inputs.properties = std::move(properties);
    return inputs;
}

// Every parse error as "key message", joined with " | ".
inline std::string parse_errors(const std::string& expression, std::optional<ExprType> expected = std::nullopt) {
    auto tree = parse_expression(json(expression), expected);
    if (tree) return "parsed";
    std::string out;
    for (const ParseError& error : tree.error()) {
        if (!out.empty()) out += " | ";
        out += error.key + " " + error.message;
    }
    return out;
}

// Of the inputs, only properties and zoom are used here: a feature is set whatever has_feature
// says, and images and the two states are not passed on. Tests that need those go through outcome.
inline ExprValue value_of(const std::string& expression, const Inputs& inputs = {}) {
    auto tree = parse_expression(json(expression));
    EXPECT_TRUE(tree.ok()) << expression;
    // EXPECT lets the function go on, so this return keeps a failed parse from being evaluated;
    // the caller gets a null value.
    if (!tree) return {};
    TileFeature feature;
    feature.properties = value_from_json(json(inputs.properties)).as_object();
    EvalContext context;
    context.zoom = inputs.zoom;
    context.feature = &feature;
    EvalResult value = tree->evaluate(context);
    EXPECT_TRUE(value.ok()) << expression;
    return value ? *value : ExprValue();
}

struct Case {
    std::string expression;
    std::string expected;
    std::string properties = "{}";
};

}  // namespace vesk_piece_map_canvas::testing
