/*
 * Runs one conformance case held as JSON and reports how its result departs from the expected one.
 * judge_case is the main path: it rejects cases with the wrong shape, has run_case compile the
 * expression and evaluate it on the case's inputs, then compares the JSON produced with the
 * expectation through find_difference. Expressions written as objects take a separate route
 * through compile_property, but both routes build their result with with_outputs. Compile and
 * evaluation errors become part of the result JSON, so a case can expect them. No mutable state is
 * kept between cases.
 */
#include "runner.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vesk/piece_map_canvas/expression/analysis.h"
#include "vesk/piece_map_canvas/expression/color.h"
#include "vesk/piece_map_canvas/expression/expression.h"
#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas::conformance {

using Json = nlohmann::json;

namespace {

// The cases name the property an expression was compiled for in their error
// texts; this is the fixed name they use.
constexpr const char* kPropertyPrefix = "layers[0].paint.some-property";

// An unknown name gives no type here, which spec_type turns into an array of unrestricted values
// rather than rejecting the spec.
std::optional<ExprType> item_type(const std::string& name) {
    if (name == "string") return ExprType::string();
    if (name == "number") return ExprType::number();
    if (name == "boolean") return ExprType::boolean();
    if (name == "color") return ExprType::color();
    return std::nullopt;
}

// The expected type of a property spec; absent for types this system's
// property specifications do not have (they compile with no expected type).
std::string text_member(const Json& object, const char* key) {
    // A missing member, a member that is not a text and an argument that is not an object all read
    // as the empty string, because find returns end() on anything but an object. Callers can
    // therefore compare the result directly.
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An enum counts as a plain string here, without its words; property_spec_of keeps them for the
// older syntax.
std::optional<ExprType> spec_type(const Json& spec) {
    std::string type = text_member(spec, "type");
    if (type == "string" || type == "enum") return ExprType::string();
    if (type == "number") return ExprType::number();
    if (type == "boolean") return ExprType::boolean();
    if (type == "color") return ExprType::color();
    if (type == "formatted") return ExprType::formatted();
    if (type == "resolvedImage") return ExprType::resolved_image();
    if (type == "array") {
        std::optional<ExprType> item = item_type(text_member(spec, "value"));
        std::optional<std::uint64_t> length;
        // Only a non-negative whole number sets a length: 2 gives an array type of length 2, while
        // -1, 2.5 or "2" leave the length open.
        if (spec.contains("length") && spec["length"].is_number_unsigned()) length = spec["length"].get<std::uint64_t>();
        return ExprType::array(item ? *item : ExprType::value(), length);
    }
    return std::nullopt;
}

// Errors keep the order in which they were given, and that order matters because difference_at
// compares arrays position by position.
Json compile_error(const std::vector<ParseError>& errors) {
    Json list = Json::array();
    for (const ParseError& error : errors) list.push_back({{"key", error.key}, {"error", error.message}});
    return {{"result", "error"}, {"errors", list}};
}

// Red 1 at alpha 0.5 becomes [0.5, 0, 0, 0.5]; alpha itself is written as it is.
Json color_json(const StyleColor& c) {
    // The cases write colours premultiplied by alpha.
    return Json::array({c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha, c.alpha});
}

// Turns an evaluated value into the form the cases use, calling itself for array elements and
// object members. Kinds with no branch of their own fall through to value_to_json at the end.
Json output_json(const ExprValue& value, const std::vector<std::string>& available_images) {
    if (value.is_color()) return color_json(value.as_color());
    if (value.is_number()) {
        double number = value.as_number();
        // JSON numbers cannot hold these values, so they are written as texts. That also lets
        // difference_at compare them by equality, where a NaN would fail its tolerance test even
        // against another NaN.
        if (std::isnan(number)) return "NaN";
        if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
        return number;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const ExprValue& element : value.as_array()) out.push_back(output_json(element, available_images));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : value.as_object()) out[key] = output_json(member, available_images);
        return out;
    }
    if (value.is_image()) return {{"name", value.as_image().name}, {"available", value.as_image().available}};
    if (value.is_formatted()) {
        Json sections = Json::array();
        for (const FormattedSection& section : value.as_formatted().sections) {
            Json s;
            s["text"] = section.text;
            if (section.image) {
                // A section keeps only the image name; its availability is
                // what the image value said for the same inputs.
                bool available = std::find(available_images.begin(), available_images.end(), *section.image) !=
                                 available_images.end();
                s["image"] = {{"name", *section.image}, {"available", available}};
            } else {
                // Absent parts of a section are written as null instead of being left out, since
                // difference_at reports a member present on only one side as a difference.
                s["image"] = nullptr;
            }
            s["scale"] = section.font_scale ? Json(*section.font_scale) : Json(nullptr);
            if (section.text_font) {
                // The font names become one text with commas and no spaces: "A" and "B" give
                // "A,B".
                std::string joined;
                for (std::size_t i = 0; i < section.text_font->size(); ++i) {
                    if (i > 0) joined += ',';
                    joined += (*section.text_font)[i];
                }
                s["fontStack"] = joined;
            } else {
                s["fontStack"] = nullptr;
            }
            if (section.text_color) {
                const StyleColor& c = *section.text_color;
                // Multiplied by alpha as in color_json, but written as an object with named
                // channels instead of an array.
                s["textColor"] = {{"r", c.red * c.alpha}, {"g", c.green * c.alpha}, {"b", c.blue * c.alpha}, {"a", c.alpha}};
            } else {
                s["textColor"] = nullptr;
            }
            s["verticalAlign"] = section.vertical_align ? Json(*section.vertical_align) : Json(nullptr);
            sections.push_back(std::move(s));
        }
        return {{"sections", sections}};
    }
    return value_to_json(value);
}

// Anything that does not convert to an object counts as an empty one, so a malformed properties or
// state member does not stop the case.
ExprValue::Object object_of(const Json& json) {
    ExprValue value = value_from_json(json);
    return value.is_object() ? value.as_object() : ExprValue::Object{};
}

// The Multi forms share the code of their single form. A missing geometry or any other type, such
// as GeometryCollection, gives 0.
std::uint8_t geometry_code(const Json& feature) {
    if (!feature.contains("geometry") || !feature["geometry"].is_object()) return 0;
    std::string type = text_member(feature["geometry"], "type");
    if (type == "Point" || type == "MultiPoint") return 1;
    if (type == "LineString" || type == "MultiLineString") return 2;
    if (type == "Polygon" || type == "MultiPolygon") return 3;
    return 0;
}

// An input is an array of the globals followed by the feature, and either may be missing. Failures
// are returned as an object with an "error" member, so one bad input still fills its place in the
// outputs.
Json evaluate_input(const Expression& tree, const Json& input, const Json& test) {
    if (!input.is_array()) return {{"error", "malformed input: not an array"}};
    // One branch is a temporary, so the whole conditional yields a copy, and binding it to the
    // const reference keeps it alive to the end of the function. The same holds for the feature
    // below.
    const Json& globals = input.size() > 0 ? input[0] : Json::object();
    const Json& feature_json = input.size() > 1 ? input[1] : Json::object();
    TileFeature feature;
    if (feature_json.contains("properties")) feature.properties = object_of(feature_json["properties"]);
    if (feature_json.contains("id")) feature.id = value_from_json(feature_json["id"]);
    feature.geometry_type = geometry_code(feature_json);
    std::optional<ExprValue::Object> feature_state;
    if (feature_json.contains("featureState")) feature_state = object_of(feature_json["featureState"]);
    std::optional<ExprValue::Object> global_state;
    // The input's own global state replaces the case's as a whole; the two are not merged.
    if (globals.contains("globalState")) global_state = object_of(globals["globalState"]);
    else if (test.contains("globalState")) global_state = object_of(test["globalState"]);
    std::vector<std::string> images;
    // Kept apart from the list itself because an empty availableImages array must still give the
    // context a list, while a missing one gives it a null pointer.
    bool has_images = globals.contains("availableImages") && globals["availableImages"].is_array();
    if (has_images) {
        for (const Json& name : globals["availableImages"]) {
            if (name.is_string()) images.push_back(name.get<std::string>());
        }
    }
    // The context holds pointers to the locals above, so these must stay alive and in place until
    // evaluate has returned.
    EvalContext context;
    context.zoom = globals.contains("zoom") && globals["zoom"].is_number() ? globals["zoom"].get<double>() : 0.0;
    context.feature = &feature;
    context.feature_state = feature_state ? &*feature_state : nullptr;
    context.global_state = global_state ? &*global_state : nullptr;
    const ImageNames image_names(images);
    context.available_images = has_images ? &image_names : nullptr;
    EvalResult result = tree.evaluate(context);
    if (!result) {
        // The key follows the prefix directly, so a key of "[1]" would read
        // "layers[0].paint.some-property[1]: " and then the message.
        return {{"error", fmt::format("{}{}: {}", kPropertyPrefix, result.error().key, result.error().message)}};
    }
    return output_json(*result, images);
}

}  // namespace

namespace {

Json compiled_success(const Expression& tree, bool feature_constant, bool zoom_constant) {
    return {{"result", "success"},
            {"isFeatureConstant", feature_constant},
            {"isZoomConstant", zoom_constant},
            {"type", ExprType::to_text(tree.type)}};
}

Json with_outputs(Json compiled, const Expression& tree, const Json& test) {
    Json out;
    out["compiled"] = std::move(compiled);
    // A case without an inputs array gets no "outputs" member at all. Otherwise each input adds
    // exactly one output in order, so outputs[2] in a reported difference belongs to inputs[2].
    if (test.contains("inputs") && test["inputs"].is_array()) {
        Json outputs = Json::array();
        for (const Json& input : test["inputs"]) outputs.push_back(evaluate_input(tree, input, test));
        out["outputs"] = outputs;
    }
    return out;
}

// The case's property spec as this system's property specifications would
// hold it. A type they do not have (a padding, a number array) is the
// permissive spec of a key outside the vocabulary: no expected type.
PropertySpec property_spec_of(const Json& test) {
    // These values stand when the case has no property spec: any type, no default, data-driven.
    PropertySpec spec{ExprType::value(), std::nullopt, true};
    if (!test.contains("propertySpec") || !test["propertySpec"].is_object()) return spec;
    const Json& written = test["propertySpec"];
    if (text_member(written, "type") == "enum") {
        std::vector<std::string> words;
        if (written.contains("values") && written["values"].is_object()) {
            // Only the member names of "values" are the allowed words; what they map to is
            // ignored.
            for (const auto& [word, unused] : written["values"].items()) words.push_back(word);
        }
        spec.type = ExprType::enumeration(std::move(words));
    } else if (std::optional<ExprType> type = spec_type(written)) {
        spec.type = *type;
    }
    if (written.contains("default")) {
        const Json& fallback = written["default"];
        std::optional<StyleColor> color;
        // A colour default is written as CSS text and has to become a colour value. Text that does
        // not parse goes through value_from_json like any other default.
        if (spec.type.is(ExprType::Tag::Color) && fallback.is_string()) color = parse_css_color(fallback.get<std::string>());
        spec.default_value = color ? ExprValue(*color) : value_from_json(fallback);
    }
    std::string kind = text_member(written, "property-type");
    // Data-driven unless the spec says otherwise: a missing property-type reads as the empty
    // string and leaves this true.
    spec.data_driven = kind != "data-constant" && kind != "constant";
    return spec;
}

// A function object of the older syntax, read the way a layer's property is:
// converted and compiled against the property's spec.
Json run_legacy_function(const Json& test) {
    PropertySpec spec = property_spec_of(test);
    auto compiled = compile_property(test.at("expression"), spec, interpolatable_for(spec.type),
                                     token_strings_for(spec.type));
    // compile_property reports a single error, so the list has one entry, with an empty key.
    if (!compiled) {
        Json out;
        out["compiled"] = {{"result", "error"},
                           {"errors", Json::array({{{"key", ""}, {"error", compiled.error().to_text()}}})}};
        return out;
    }
    const Expression& tree = compiled->expression;
    return with_outputs(compiled_success(tree, compiled->feature_constant, compiled->zoom_constant), tree, test);
}

}  // namespace

// The case must have an "expression" member, since at() throws without one; judge_case makes sure
// of that through malformed_case. An object is the older function syntax, anything else goes to
// the expression parser.
Json run_case(const Json& test) {
    if (test.at("expression").is_object()) return run_legacy_function(test);
    std::optional<ExprType> expected;
    TypeAnnotation annotation = TypeAnnotation::Assert;
    if (test.contains("propertySpec") && test["propertySpec"].is_object()) {
        expected = spec_type(test["propertySpec"]);
        // spec_type gives String for enums too, so both text and enum properties use Coerce. Every
        // other case, including one without a property spec, keeps Assert.
        if (expected && expected->is(ExprType::Tag::String)) annotation = TypeAnnotation::Coerce;
    }
    auto parsed = parse_expression(test.at("expression"), expected, annotation);
    Json out;
    if (!parsed) {
        out["compiled"] = compile_error(parsed.error());
        return out;
    }
    const Expression& tree = *parsed;
    // contains_zoom is given only the children, so the root is tested separately; an expression
    // that is just a zoom call would be missed otherwise.
    bool zoom_constant = !tree.is_call(BuiltinOp::Zoom) && !contains_zoom(Expression::children(tree));
    ZoomCurve curve = find_zoom_curve(tree);
    // The search has three outcomes: a text is an error message, monostate means no curve was
    // found, and anything else is a usable curve. The error is handled first, so its message wins
    // over the general one below.
    if (const auto* message = std::get_if<std::string>(&curve)) {
        out["compiled"] = compile_error({ParseError{"", *message, false}});
        return out;
    }
    if (std::holds_alternative<std::monostate>(curve) && !zoom_constant) {
        out["compiled"] = compile_error({ParseError{
            "", "\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.",
            false}});
        return out;
    }
    return with_outputs(compiled_success(tree, is_feature_constant(tree), zoom_constant), tree, test);
}

namespace {

// Returns the first difference found, depth first, or nothing when the values match. Expected
// members are checked before unexpected ones, so a renamed member is reported under its expected
// name.
std::optional<std::string> difference_at(const std::string& path, const Json& expected, const Json& actual) {
    if (expected.is_number() && actual.is_number()) {
        double e = expected.get<double>();
        double a = actual.get<double>();
        // The tolerance is relative above 1 and fixed at 0.00001 below it: an expected 1000
        // accepts a deviation of 0.01, an expected 0.5 only 0.00001.
        if (std::fabs(e - a) <= 1e-5 * std::max(1.0, std::fabs(e))) return std::nullopt;
    } else if (expected.is_array() && actual.is_array()) {
        // Arrays of different lengths skip this block and reach the final message, which prints
        // both in full.
        if (expected.size() == actual.size()) {
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (auto d = difference_at(fmt::format("{}[{}]", path, i), expected[i], actual[i])) return d;
            }
            return std::nullopt;
        }
    } else if (expected.is_object() && actual.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) return fmt::format("{}.{}: expected {}, found nothing", path, key, value.dump());
            if (auto d = difference_at(path + "." + key, value, actual[key])) return d;
        }
        for (const auto& [key, value] : actual.items()) {
            if (!expected.contains(key)) return fmt::format("{}.{}: expected nothing, found {}", path, key, value.dump());
        }
        return std::nullopt;
    } else if (expected == actual) {
        return std::nullopt;
    }
    // Numbers outside the tolerance and values of different kinds also end here. A path reads like
    // ".outputs[0][2]", and "." stands for the root.
    return fmt::format("{}: expected {}, found {}", path.empty() ? "." : path, expected.dump(), actual.dump());
}

}  // namespace

std::optional<std::string> find_difference(const Json& expected, const Json& actual) {
    return difference_at("", expected, actual);
}

// Counts nested arrays and objects: 5 gives 0, [] gives 1 and [[5]] gives 2. The explicit stack
// keeps a very deep case from exhausting the call stack while it is being measured.
std::size_t nesting_depth(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        // Taken by value, because pop_back destroys the entry and the pushes below may move the
        // others.
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json& child : *current) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

std::optional<std::string> malformed_case(const Json& test) {
    // Depth is checked before anything else so that a too deep case never reaches the functions
    // that recurse into it. Exactly kMaxCaseDepth levels are still accepted.
    if (nesting_depth(test) > kMaxCaseDepth) {
        return fmt::format("the case nests arrays and objects deeper than {} levels", kMaxCaseDepth);
    }
    // The presence checks must come before the lookup below, because operator[] on a const Json
    // requires the member to exist.
    if (!test.is_object() || !test.contains("expected") || !test.contains("expression")) {
        return std::string("the case has no \"expression\" or \"expected\" member");
    }
    // Its members are taken out and compared by name: anything else would
    // end the whole run at this case instead of failing it.
    if (!test["expected"].is_object()) return std::string("the case's \"expected\" member is not an object");
    return std::nullopt;
}

// Returns nothing when the case passes and the reason when it fails. A listed entry must have an
// object as its "expected" member.
std::optional<std::string> judge_case(const Json& test, const Json* listed) {
    if (auto malformed = malformed_case(test)) return malformed;
    Json expected = test["expected"];
    // Serialization round trips are not part of this system.
    expected.erase("serialized");
    Json actual = run_case(test);
    // A case may give inputs yet expect only a compile result; without this its outputs would be
    // reported as unexpected.
    if (!expected.contains("outputs")) actual.erase("outputs");
    if (listed == nullptr) return find_difference(expected, actual);
    Json deliberate = expected;
    // Each listed member replaces the case's whole top-level member, and null removes it. Listing
    // only "outputs" therefore keeps the case's "compiled" but needs the complete outputs array,
    // not just the entries that differ.
    for (const auto& [key, value] : listed->at("expected").items()) {
        if (value.is_null()) {
            deliberate.erase(key);
        } else {
            deliberate[key] = value;
        }
    }
    // Matching uses the number tolerance too, so an entry whose numbers differ by less than that
    // fails here.
    if (!find_difference(expected, actual)) return std::string("listed as a deliberate difference but matches the case");
    if (auto diff = find_difference(deliberate, actual)) return "differs other than listed: " + *diff;
    return std::nullopt;
}

}  // namespace vesk_piece_map_canvas::conformance
