/*
 * Reads one JSON layer into a StyleLayer with compiled filter and properties. Slot tables pair
 * each property key with a record member; read_layer_type picks the table by the layer's type, and
 * read_record fills a record from it, with paint, layout, layer id and budget travelling in a
 * PropertyContext. Filters take their own path through compile_filter, which converts the legacy
 * syntax before compiling. parse_layer checks the id first, then the filter, then the properties,
 * so of several faults the first in that order is reported.
 */
#include "vesk/piece_map_canvas/style/style_layer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "expression/detail/json_equality.h"
#include "style/detail/compile.h"
#include "vesk/piece_map_canvas/expression/legacy_filter.h"

namespace vesk_piece_map_canvas {

using Json = nlohmann::json;
using vesk_process::Err;

// A slot holds one kind of member pointer, so all fields of a record share a type and one loop can
// fill them. The array length is spelt out: an extra entry without a larger length fails to
// compile, while a larger length without an entry leaves an empty slot at the end.
const std::array<PropertySlot<BackgroundProperties>, 2> kBackgroundSlots{{
    {"background-color", &BackgroundProperties::background_color},
    {"background-opacity", &BackgroundProperties::background_opacity},
}};

// read_extrusion_record walks this table too and picks out "fill-color" and "fill-opacity" by key,
// so a change to those two keys must be made there as well.
const std::array<PropertySlot<FillProperties>, 5> kFillSlots{{
    {"fill-color", &FillProperties::fill_color},
    {"fill-opacity", &FillProperties::fill_opacity},
    {"fill-outline-color", &FillProperties::fill_outline_color},
    {"fill-pattern", &FillProperties::fill_pattern},
    {"fill-antialias", &FillProperties::fill_antialias},
}};

const std::array<PropertySlot<LineProperties>, 10> kLineSlots{{
    {"line-color", &LineProperties::line_color},
    {"line-width", &LineProperties::line_width},
    {"line-gap-width", &LineProperties::line_gap_width},
    {"line-opacity", &LineProperties::line_opacity},
    {"line-dasharray", &LineProperties::line_dasharray},
    {"line-cap", &LineProperties::line_cap},
    {"line-join", &LineProperties::line_join},
    {"line-miter-limit", &LineProperties::line_miter_limit},
    {"line-offset", &LineProperties::line_offset},
    {"line-pattern", &LineProperties::line_pattern},
}};

// Text, icon and placement properties stand in one table, so a symbol layer gets a single record
// whether it draws text, icons or both. A bad icon property therefore fails the layer even if it
// has only text.
const std::array<PropertySlot<SymbolProperties>, 35> kSymbolSlots{{
    {"symbol-placement", &SymbolProperties::symbol_placement},
    {"symbol-spacing", &SymbolProperties::symbol_spacing},
    {"symbol-sort-key", &SymbolProperties::symbol_sort_key},
    {"symbol-z-order", &SymbolProperties::symbol_z_order},
    {"text-field", &SymbolProperties::text_field},
    {"text-size", &SymbolProperties::text_size},
    {"text-font", &SymbolProperties::text_font},
    {"text-max-width", &SymbolProperties::text_max_width},
    {"text-line-height", &SymbolProperties::text_line_height},
    {"text-letter-spacing", &SymbolProperties::text_letter_spacing},
    {"text-anchor", &SymbolProperties::text_anchor},
    {"text-offset", &SymbolProperties::text_offset},
    {"text-transform", &SymbolProperties::text_transform},
    {"text-padding", &SymbolProperties::text_padding},
    {"text-allow-overlap", &SymbolProperties::text_allow_overlap},
    {"text-ignore-placement", &SymbolProperties::text_ignore_placement},
    {"text-optional", &SymbolProperties::text_optional},
    {"text-rotation-alignment", &SymbolProperties::text_rotation_alignment},
    {"text-max-angle", &SymbolProperties::text_max_angle},
    {"text-justify", &SymbolProperties::text_justify},
    {"text-color", &SymbolProperties::text_color},
    {"text-opacity", &SymbolProperties::text_opacity},
    {"text-halo-color", &SymbolProperties::text_halo_color},
    {"text-halo-width", &SymbolProperties::text_halo_width},
    {"icon-image", &SymbolProperties::icon_image},
    {"icon-size", &SymbolProperties::icon_size},
    {"icon-rotate", &SymbolProperties::icon_rotate},
    {"icon-anchor", &SymbolProperties::icon_anchor},
    {"icon-offset", &SymbolProperties::icon_offset},
    {"icon-padding", &SymbolProperties::icon_padding},
    {"icon-allow-overlap", &SymbolProperties::icon_allow_overlap},
    {"icon-ignore-placement", &SymbolProperties::icon_ignore_placement},
    {"icon-optional", &SymbolProperties::icon_optional},
    {"icon-rotation-alignment", &SymbolProperties::icon_rotation_alignment},
    {"icon-opacity", &SymbolProperties::icon_opacity},
}};

const std::array<PropertySlot<CircleProperties>, 6> kCircleSlots{{
    {"circle-radius", &CircleProperties::circle_radius},
    {"circle-color", &CircleProperties::circle_color},
    {"circle-opacity", &CircleProperties::circle_opacity},
    {"circle-stroke-width", &CircleProperties::circle_stroke_width},
    {"circle-stroke-color", &CircleProperties::circle_stroke_color},
    {"circle-stroke-opacity", &CircleProperties::circle_stroke_opacity},
}};

namespace {

// Expects an object: parse_layer has checked the layer itself, and object_member lets through only
// objects for paint and layout.
const Json* find_member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The fallback also replaces a value of the wrong type: "minzoom": "5" reads as 0, not 5.
double number_member(const Json& object, std::string_view key, double fallback) {
    const Json* value = find_member(object, key);
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

// Absent and wrongly typed objects both become null, so readers of the context have one case to
// handle.
const Json* object_member(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

// Reads every slot in slot order; the first failing slot ends the record.
template <typename Record, std::size_t N>
vesk_process::Result<Box<Record>, LoadError> read_record(const PropertyContext& context,
                                                         const std::array<PropertySlot<Record>, N>& slots) {
    Box<Record> record;
    for (const PropertySlot<Record>& slot : slots) {
        auto value = read_property(context, slot.key);
        // The half-filled record is dropped here; no caller sees a record with some slots unread.
        if (!value) return Err(std::move(value).error());
        (*record).*(slot.field) = std::move(value).value();
    }
    return record;
}

// A fill-extrusion layer becomes an ordinary Fill. Its colour and opacity come from
// read_extrusion_property, which is handed the paint object alone, while the other three slots are
// read as for a fill layer, under their fill-* keys.
vesk_process::Result<Box<FillProperties>, LoadError> read_extrusion_record(const PropertyContext& context) {
    Box<FillProperties> record;
    for (const PropertySlot<FillProperties>& slot : kFillSlots) {
        bool from_extrusion = slot.key == "fill-color" || slot.key == "fill-opacity";
        auto value = from_extrusion
                         ? read_extrusion_property(context.paint, context.layer_id, slot.key, context.budget)
                         : read_property(context, slot.key);
        if (!value) return Err(std::move(value).error());
        (*record).*(slot.field) = std::move(value).value();
    }
    return record;
}

// Lifts a record, or its error, into a LayerType. Case comes first because callers name it, while
// Record is deduced from the argument.
template <typename Case, typename Record>
vesk_process::Result<LayerType, LoadError> wrap(vesk_process::Result<Box<Record>, LoadError> record) {
    if (!record) return Err(std::move(record).error());
    return LayerType{Case{std::move(record).value()}};
}

// Only the record that belongs to the type is read, so keys of another layer type are not looked
// up: a "line-width" on a fill layer has no effect.
vesk_process::Result<LayerType, LoadError> read_layer_type(const std::string& type, const PropertyContext& context) {
    if (type == "background") return wrap<LayerType::Background>(read_record(context, kBackgroundSlots));
    if (type == "fill") return wrap<LayerType::Fill>(read_record(context, kFillSlots));
    if (type == "fill-extrusion") return wrap<LayerType::Fill>(read_extrusion_record(context));
    if (type == "line") return wrap<LayerType::Line>(read_record(context, kLineSlots));
    if (type == "symbol") return wrap<LayerType::Symbol>(read_record(context, kSymbolSlots));
    if (type == "circle") return wrap<LayerType::Circle>(read_record(context, kCircleSlots));
    // An unknown type is no error. Its name is kept for the report of undrawn layers, and as its
    // properties are not read, a bad one cannot fail the style.
    return LayerType{LayerType::Other{type}};
}

}  // namespace

// Compiles a filter to a boolean expression. A null filter becomes the constant true, a legacy one
// is converted, and the rest are compiled as written.
vesk_process::Result<CompiledExpression, LoadError> compile_filter(const Json& filter, BuildBudget* budget) {
    // Bounded before the legacy conversion walks and copies it.
    if (detail::json_deeper_than(filter, kMaxStyleValueDepth))
        return Err(LoadError::invalid(fmt::format("value is nested deeper than {} levels", kMaxStyleValueDepth)));
    Json converted;
    // Points at either the caller's filter or the local copy; comparing it with &filter later
    // tells whether a conversion took place.
    const Json* source = &filter;
    if (filter.is_null()) {
        converted = true;
        source = &converted;
    } else if (classify_filter(filter) == FilterSyntax::Legacy) {
        ExpectedTypes types;
        converted = convert_legacy_filter(filter, types);
        source = &converted;
        // Spelt out with a type guard around every child of an "any".
        detail::grow_budget_for_conversion(budget, filter, converted);
    }
    // The filter as written was bounded above; a converted one is checked again.
    auto compiled = source == &filter ? detail::compile_bounded_expression(*source, ExprType::boolean(), budget)
                                      : compile_expression(*source, ExprType::boolean(), budget);
    if (!compiled) return compiled;
    // With false as the fallback, an evaluation that ends up using it rejects the feature instead
    // of letting it through.
    compiled->error_fallback = ExprValue(false);
    return compiled;
}

// Fails only for a layer that is not an object, a missing id, or a filter or property that does
// not compile. Other members of the wrong type are treated as absent.
vesk_process::Result<StyleLayer, LoadError> parse_layer(const Json& layer, BuildBudget* budget) {
    if (!layer.is_object()) return Err(LoadError::invalid("layer is not an object"));
    // A numeric id counts as missing, since only strings are taken.
    std::optional<std::string> id = string_member(layer, "id");
    if (!id) return Err(LoadError::invalid("layer without an id"));
    // A missing type becomes the empty string, falls through to LayerType::Other, and is reported
    // by undrawable_layers as "no type".
    std::string type = string_member(layer, "type").value_or(std::string());
    const Json* paint = object_member(layer, "paint");
    const Json* layout = object_member(layer, "layout");

    StyleLayer out;
    // Set before the filter and the properties are read, as both use out.id to name the layer in
    // their errors.
    out.id = std::move(*id);
    if (layout != nullptr) {
        const Json* visibility = find_member(*layout, "visibility");
        // Only the exact string "none" hides a layer; any other value, or none, shows it. The
        // properties of a hidden layer are still read below, so a bad one fails the load all the
        // same.
        out.visible = !(visibility != nullptr && visibility->is_string() &&
                        visibility->get_ref<const std::string&>() == "none");
    }
    // A filter written as null is found here and compiled to true, whereas an absent one leaves
    // out.filter at its default.
    if (const Json* filter = find_member(layer, "filter")) {
        auto compiled = compile_filter(*filter, budget);
        if (!compiled) return Err(LoadError::invalid(fmt::format("layer {}: filter: {}", out.id, compiled.error().to_text())));
        out.filter = std::move(compiled).value();
    }
    auto kind = read_layer_type(type, PropertyContext{out.id, paint, layout, budget});
    // Passed on without a prefix, unlike the filter error above, because the context already
    // carried the layer id to the property readers.
    if (!kind) return Err(std::move(kind).error());
    out.kind = std::move(kind).value();
    out.source = string_member(layer, "source");
    out.source_layer = string_member(layer, "source-layer");
    // Neither limit is clamped or compared with the other here: "minzoom": 12 alone gives 12 to
    // 24, and an empty range is left for undrawable_layers to report.
    out.minzoom = number_member(layer, "minzoom", 0);
    out.maxzoom = number_member(layer, "maxzoom", 24);
    return out;
}

}  // namespace vesk_piece_map_canvas
