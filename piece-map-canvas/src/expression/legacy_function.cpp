/*
 * Converts property functions written as objects with "stops" into expression arrays.
 * convert_function looks at the shape of the stops and picks one of four routes: identity, zoom,
 * property, or zoom and property together. The routes read stops into input/output pairs, build an
 * operator header, and let append_stop and fix_single_step fill in the rest, so those two depend
 * on the exact length of the array they are given. The combined route runs the property route once
 * per zoom level and nests the results. Failures come back as an error in JsonResult, for an
 * unknown function type.
 */
#include "vesk/piece_map_canvas/expression/legacy_function.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "detail/json_equality.h"

namespace vesk_piece_map_canvas {

using Json = nlohmann::json;
using vesk_process::Err;

namespace {

// The pointer refers into the object, so it is valid only while that object lives unchanged. A key
// present with a JSON null gives a non-null pointer, which the callers treat as given.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member of another JSON type counts as absent, so a numeric "type" or "colorSpace" falls back
// to the default instead of throwing.
const std::string* string_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

double base_of(const Json& function) {
    const Json* base = member(function, "base");
    // A base of 1 makes curve_of choose the linear curve, so a missing or non-numeric base means
    // linear.
    if (base == nullptr || !base->is_number()) return 1;
    return base->get<double>();
}

const char* interpolation_operator(const Json& function) {
    const std::string* space = string_member(function, "colorSpace");
    if (space != nullptr && *space == "hcl") return "interpolate-hcl";
    if (space != nullptr && *space == "lab") return "interpolate-lab";
    return "interpolate";
}

Json curve_of(const Json& function) {
    double base = base_of(function);
    if (base == 1) return Json::array({"linear"});
    return Json::array({"exponential", base});
}

// The explicit "type", else the kind the value type suggests.
std::string function_type(const Json& function, bool interpolatable) {
    if (const std::string* type = string_member(function, "type")) return *type;
    return interpolatable ? "exponential" : "interval";
}

Json property_getter(const Json& function) {
    const Json* property = member(function, "property");
    // Without a "property" the getter becomes ["get", null]; the name is copied unchecked and left
    // to the expression parser.
    return Json::array({"get", property != nullptr ? *property : Json(nullptr)});
}

// Stops need a numeric input, so the default is chosen before the curve sees the property. With a
// default of 7 the result is ["case", ["==", ["typeof", getter], "number"], expression, 7].
// Without a default the expression is returned as it came.
Json number_default_guard(const Json& function, const Json& getter, Json expression) {
    const Json* fallback = member(function, "default");
    if (fallback == nullptr) return expression;
    return Json::array({"case", Json::array({"==", Json::array({"typeof", getter}), "number"}),
                        std::move(expression), literal_json(*fallback)});
}

// Picks the last operand of a "match" or "case": the function's own default, then the property's
// default, then an empty string for images, then null. The two defaults pass through literal_json,
// so a list among them is not taken for an operator call.
Json categorical_fallback(const Json& function, const FunctionTarget& target) {
    if (const Json* fallback = member(function, "default")) return literal_json(*fallback);
    if (target.property_default) return literal_json(value_to_json(*target.property_default));
    if (target.type.is(ExprType::Tag::ResolvedImage)) return "";
    return nullptr;
}

std::vector<FunctionStop> read_stops(const Json& stops, bool tokenize) {
    std::vector<FunctionStop> out;
    out.reserve(stops.size());
    for (const Json& stop : stops) {
        // A malformed stop is kept with null parts rather than skipped, so the output has one
        // entry per stop, in the order written. The emptiness test must come before stop[0] is
        // read.
        bool usable = stop.is_array() && !stop.empty();
        Json input = usable ? stop[0] : Json(nullptr);
        Json output = convert_stop_output(stop.is_array() && stop.size() >= 2 ? stop[1] : Json(nullptr), tokenize);
        out.push_back(FunctionStop{std::move(input), std::move(output)});
    }
    return out;
}

// The input here is ["zoom"], which needs no "number" assertion and no default guard, unlike the
// getter in convert_property_function. A "categorical" type has no meaning for zoom and ends in
// the error below.
JsonResult convert_zoom_function(const Json& function, const FunctionTarget& target,
                                 const std::vector<FunctionStop>& stops) {
    std::string type = function_type(function, target.interpolatable);
    if (type == "exponential") {
        Json out = Json::array({interpolation_operator(function), curve_of(function), Json::array({"zoom"})});
        for (const FunctionStop& stop : stops) append_stop(out, stop.input, stop.output, StepMode::Interpolate);
        fix_single_step(out);
        return out;
    }
    if (type == "interval") {
        Json out = Json::array({"step", Json::array({"zoom"})});
        for (const FunctionStop& stop : stops) append_stop(out, stop.input, stop.output, StepMode::Step);
        fix_single_step(out);
        return out;
    }
    return Err(LoadError::invalid(fmt::format("Unknown zoom function type \"{}\"", type)));
}

JsonResult convert_zoom_and_property_function(const Json& function, const FunctionTarget& target,
                                              const Json& stops) {
    struct ZoomGroup {
        Json zoom;
        std::vector<FunctionStop> stops;
    };
    // Stops are grouped by zoom in the order each zoom first appears. A
    // stable sort of the stop indices by zoom puts equal zooms side by side,
    // the first appearance first, so grouping stays n log n however many
    // distinct zooms a style lists.
    std::vector<FunctionStop> pairs;
    // zooms and pairs are parallel, both indexed by the stop's position in the source. Only
    // indices are sorted, so the original order stays available for building the groups.
    std::vector<Json> zooms;
    for (const FunctionStop& stop : read_stops(stops, false)) {
        const Json* zoom = member(stop.input, "zoom");
        const Json* value = member(stop.input, "value");
        zooms.push_back(zoom != nullptr ? *zoom : Json(nullptr));
        pairs.push_back(FunctionStop{value != nullptr ? *value : Json(nullptr), stop.output});
    }
    std::vector<std::size_t> by_zoom(pairs.size());
    for (std::size_t i = 0; i < by_zoom.size(); ++i) by_zoom[i] = i;
    std::stable_sort(by_zoom.begin(), by_zoom.end(), [&](std::size_t a, std::size_t b) {
        return detail::json_compare(zooms[a], zooms[b]) < 0;
    });
    // group_of[i]: the first stop of stop i's zoom.
    std::vector<std::size_t> group_of(pairs.size());
    // For zooms 5, 10, 5 the sorted indices are 0, 2, 1, and group_of becomes 0, 1, 0. Equal
    // neighbours inherit the leader found one step earlier, so a run of any length points at its
    // first stop.
    for (std::size_t k = 0; k < by_zoom.size(); ++k) {
        bool same = k > 0 && detail::json_equal(zooms[by_zoom[k - 1]], zooms[by_zoom[k]]);
        group_of[by_zoom[k]] = same ? group_of[by_zoom[k - 1]] : by_zoom[k];
    }
    std::vector<ZoomGroup> groups;
    std::vector<std::size_t> group_index(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The leader has the smallest index of its zoom, thanks to the stable sort, so its group
        // exists before a later member looks it up. The zoom can be moved out here because the
        // comparisons are finished.
        if (group_of[i] == i) {
            group_index[i] = groups.size();
            groups.push_back(ZoomGroup{std::move(zooms[i]), {}});
        }
        groups[group_index[group_of[i]]].stops.push_back(std::move(pairs[i]));
    }
    // Each zoom level is its own property function; "base" and "colorSpace"
    // stay with the outer curve.
    Json inner = Json::object();
    // Keys that are absent stay absent in the inner function, so function_type and the default
    // guard decide as they would have for the outer one.
    for (const char* key : {"type", "property", "default"}) {
        if (const Json* value = member(function, key)) inner[key] = *value;
    }
    FunctionTarget level = target;
    Json out = target.interpolatable
                   ? Json::array({interpolation_operator(function), Json::array({"linear"}), Json::array({"zoom"})})
                   : Json::array({"step", Json::array({"zoom"})});
    StepMode mode = target.interpolatable ? StepMode::Interpolate : StepMode::Step;
    for (const ZoomGroup& group : groups) {
        // Each group becomes the output of one zoom stop. Stops at zoom 5 and 10 give
        // ["interpolate", ["linear"], ["zoom"], 5, first, 10, second], where first and second are
        // complete property expressions. An error in one level abandons the whole conversion.
        JsonResult converted = convert_property_function(inner, level, group.stops);
        if (!converted) return converted;
        append_stop(out, group.zoom, *converted, mode);
    }
    if (!target.interpolatable) fix_single_step(out);
    return out;
}

// Handles a function without a stops array: the property's value is the result. Without a default,
// only a string target gets an assertion here; with one, the target type decides which operator
// carries the default as its last operand.
Json convert_identity_function(const Json& function, const FunctionTarget& target) {
    Json getter = property_getter(function);
    const Json* fallback = member(function, "default");
    using Tag = ExprType::Tag;
    const ExprType& type = target.type;
    if (fallback == nullptr) {
        if (type.is(Tag::String)) return Json::array({"string", std::move(getter)});
        return getter;
    }
    switch (type.tag()) {
    case Tag::Array: {
        // A null keeps the length slot filled when the type has no fixed length; parse_assertion
        // reads null there as no length limit. Leaving the slot out would shift the getter into
        // its place.
        Json length = type.length() ? Json(*type.length()) : Json(nullptr);
        std::string item = type.item() != nullptr ? type.item()->to_text() : std::string("value");
        return Json::array({"array", item, std::move(length), std::move(getter), literal_json(*fallback)});
    }
    case Tag::Enum: {
        Json allowed = Json::array();
        for (const std::string& word : type.allowed()) allowed.push_back(word);
        // The getter appears twice, first as the value tested and then as the result when it is
        // one of the allowed words. It is therefore copied here and not moved.
        return Json::array({"match", getter, std::move(allowed), getter, *fallback});
    }
    case Tag::Number: return Json::array({"number", std::move(getter), literal_json(*fallback)});
    case Tag::String: return Json::array({"string", std::move(getter), literal_json(*fallback)});
    case Tag::Boolean: return Json::array({"boolean", std::move(getter), literal_json(*fallback)});
    case Tag::Color: return Json::array({"to-color", std::move(getter), literal_json(*fallback)});
    case Tag::Object: return Json::array({"object", std::move(getter), literal_json(*fallback)});
    case Tag::Formatted:
    case Tag::ResolvedImage:
    case Tag::Value:
    case Tag::Null:
    case Tag::Error:
    case Tag::Collator: break;
    }
    // These types have no assertion of their own to carry the default: any
    // value the feature has converts to a label text or an image name, so
    // the default stands in only where the property is missing.
    return Json::array({"coalesce", std::move(getter), literal_json(*fallback)});
}

}  // namespace

Json literal_json(const Json& value) {
    // Lists, objects and null need the wrapper: a bare list would be parsed as an operator call,
    // and a bare object is refused by Expression::parse.
    if (value.is_boolean() || value.is_number() || value.is_string()) return value;
    return Json::array({"literal", value});
}

// Turns "{name} ({ref})" into ["concat", ["get", "name"], " (", ["get", "ref"], ")"]. Here pending
// marks the start of text not yet emitted and search the place to look for the next brace; they
// differ after a brace that opens no token.
Json convert_token_string(std::string_view text) {
    Json parts = Json::array({"concat"});
    std::size_t pending = 0;
    std::size_t search = 0;
    bool found_token = false;
    while (true) {
        std::size_t open = text.find('{', search);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find_first_of("{}", open + 1);
        if (close == std::string_view::npos) break;
        // A token needs at least one character and no brace inside. "{}" therefore stays plain
        // text, and in "{a{b}" the scan restarts after the first brace, giving the text "{a"
        // followed by the token b.
        if (text[close] == '}' && close > open + 1) {
            if (open > pending) parts.push_back(std::string(text.substr(pending, open - pending)));
            parts.push_back(Json::array({"get", std::string(text.substr(open + 1, close - open - 1))}));
            found_token = true;
            pending = close + 1;
            search = close + 1;
        } else {
            search = open + 1;
        }
    }
    if (!found_token) return std::string(text);
    if (pending < text.size()) {
        parts.push_back(std::string(text.substr(pending)));
        return parts;
    }
    // A lone token, as in "{name}", leaves just "concat" and one getter. "to-string" replaces the
    // one-operand "concat" and still yields text when the property is a number.
    if (parts.size() == 2) return Json::array({"to-string", std::move(parts[1])});
    return parts;
}

Json convert_stop_output(const Json& output, bool tokenize) {
    if (tokenize && output.is_string()) return convert_token_string(output.get_ref<const std::string&>());
    return literal_json(output);
}

// Extends an array that already holds its operator header: three entries for an interpolation, two
// for "step" or "match". Interpolate mode writes input and output as a pair, which is also how
// "match" takes its labels.
void append_stop(Json& array, const Json& input, const Json& output, StepMode mode) {
    std::size_t size = array.size();
    // Of two consecutive stops with equal inputs the first wins.
    if (size > 3 && detail::json_equal(input, array[size - 2])) return;
    if (mode == StepMode::Step && size == 2) {
        // The first output of a "step" applies below every input.
        array.push_back(output);
        return;
    }
    array.push_back(input);
    array.push_back(output);
}

// Completes ["step", x, out] to ["step", x, out, 0, out], which gives the operator four arguments
// without changing the result on either side of 0. Arrays with another operator or another length
// are left alone.
void fix_single_step(Json& array) {
    if (array.size() == 3 && array[0].is_string() && array[0].get_ref<const std::string&>() == "step") {
        // The copy is taken before the first push_back, which may reallocate the array and leave a
        // reference to its element dangling.
        Json output = array[2];
        array.push_back(0);
        array.push_back(std::move(output));
    }
}

// Builds the expression for one property, also for a single zoom level of the combined route. The
// two numeric types assert a number on the getter and add the default guard. The categorical type
// compares the raw value and carries its default as the final operand.
JsonResult convert_property_function(const Json& function, const FunctionTarget& target,
                                     const std::vector<FunctionStop>& stops) {
    std::string type = function_type(function, target.interpolatable);
    Json getter = property_getter(function);
    if (type == "exponential") {
        Json out = Json::array({interpolation_operator(function), curve_of(function), Json::array({"number", getter})});
        for (const FunctionStop& stop : stops) append_stop(out, stop.input, stop.output, StepMode::Interpolate);
        return number_default_guard(function, getter, std::move(out));
    }
    if (type == "interval") {
        Json out = Json::array({"step", Json::array({"number", getter})});
        for (const FunctionStop& stop : stops) append_stop(out, stop.input, stop.output, StepMode::Step);
        fix_single_step(out);
        return number_default_guard(function, getter, std::move(out));
    }
    if (type == "categorical") {
        // Numbers that "match" refuses as labels (1.5, 1e300) are tested one
        // by one, as booleans are, so that the function selects as written.
        const bool unmatchable = !stops.empty() &&
                                 std::all_of(stops.begin(), stops.end(),
                                             [](const FunctionStop& stop) { return stop.input.is_number(); }) &&
                                 !std::all_of(stops.begin(), stops.end(), [](const FunctionStop& stop) {
                                     return detail::is_match_label_number(stop.input);
                                 });
        // Only the first stop is examined for booleans, while the numeric test needs all inputs to
        // be numbers with at least one of them unfit as a label. "case" takes the first equal
        // stop, so repeated inputs need no removal in this branch.
        if (!stops.empty() && (stops.front().input.is_boolean() || unmatchable)) {
            Json out = Json::array({"case"});
            for (const FunctionStop& stop : stops) {
                out.push_back(Json::array({"==", getter, stop.input}));
                out.push_back(stop.output);
            }
            out.push_back(categorical_fallback(function, target));
            return out;
        }
        Json out = Json::array({"match", getter});
        for (const FunctionStop& stop : stops) append_stop(out, stop.input, stop.output, StepMode::Interpolate);
        out.push_back(categorical_fallback(function, target));
        return out;
    }
    return Err(LoadError::invalid(fmt::format("Unknown property function type {}", type)));
}

// The tests run from the most specific shape to the least. An object as the first stop's input,
// such as {"zoom": 5, "value": 1}, selects the combined route before "property" is looked at.
// Tokens in stop outputs are expanded on the zoom route alone, where target.token_strings is
// passed on.
JsonResult convert_function(const Json& function, const FunctionTarget& target) {
    const Json* stops = member(function, "stops");
    if (stops == nullptr || !stops->is_array()) return convert_identity_function(function, target);
    if (!stops->empty() && (*stops)[0].is_array() && !(*stops)[0].empty() && (*stops)[0][0].is_object())
        return convert_zoom_and_property_function(function, target, *stops);
    if (member(function, "property") == nullptr)
        return convert_zoom_function(function, target, read_stops(*stops, target.token_strings));
    return convert_property_function(function, target, read_stops(*stops, false));
}

}  // namespace vesk_piece_map_canvas
