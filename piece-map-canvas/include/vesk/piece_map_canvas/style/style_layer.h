#pragma once
// One layer of a style document: its filter, source, zoom range, visibility
// and, for the five drawn layer types, a fixed record of compiled properties.
//
// Which keys a layer reads is fixed by its type: each record has one slot per
// key, read in slot order, and a key outside the record is never looked at.
// A key is looked up in the layer's "paint" object first, then in "layout",
// whatever the style format says about where it belongs.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "vesk/piece_map_canvas/expression/expression.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/piece_map_canvas/style/property_value.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

struct BackgroundProperties {
    PropertyValue background_color;
    PropertyValue background_opacity;
};

// Also the record of a "fill-extrusion" layer, whose colour and opacity come
// from "fill-extrusion-color" and "fill-extrusion-opacity".
struct FillProperties {
    PropertyValue fill_color;
    PropertyValue fill_opacity;
    PropertyValue fill_outline_color;
    PropertyValue fill_pattern;
    PropertyValue fill_antialias;
};

struct LineProperties {
    PropertyValue line_color;
    PropertyValue line_width;
    PropertyValue line_gap_width;
    PropertyValue line_opacity;
    PropertyValue line_dasharray;
    PropertyValue line_cap;
    PropertyValue line_join;
    PropertyValue line_miter_limit;
    PropertyValue line_offset;
    PropertyValue line_pattern;
};

struct SymbolProperties {
    PropertyValue symbol_placement;
    PropertyValue symbol_spacing;
    PropertyValue symbol_sort_key;
    PropertyValue symbol_z_order;
    PropertyValue text_field;
    PropertyValue text_size;
    PropertyValue text_font;
    PropertyValue text_max_width;
    PropertyValue text_line_height;
    PropertyValue text_letter_spacing;
    PropertyValue text_anchor;
    PropertyValue text_offset;
    PropertyValue text_transform;
    PropertyValue text_padding;
    PropertyValue text_allow_overlap;
    PropertyValue text_ignore_placement;
    PropertyValue text_optional;
    PropertyValue text_rotation_alignment;
    PropertyValue text_max_angle;
    PropertyValue text_justify;
    PropertyValue text_color;
    PropertyValue text_opacity;
    PropertyValue text_halo_color;
    PropertyValue text_halo_width;
    PropertyValue icon_image;
    PropertyValue icon_size;
    PropertyValue icon_rotate;
    PropertyValue icon_anchor;
    PropertyValue icon_offset;
    PropertyValue icon_padding;
    PropertyValue icon_allow_overlap;
    PropertyValue icon_ignore_placement;
    PropertyValue icon_optional;
    PropertyValue icon_rotation_alignment;
    PropertyValue icon_opacity;
};

struct CircleProperties {
    PropertyValue circle_radius;
    PropertyValue circle_color;
    PropertyValue circle_opacity;
    PropertyValue circle_stroke_width;
    PropertyValue circle_stroke_color;
    PropertyValue circle_stroke_opacity;
};

// One slot of a property record: its key and its field.
template <typename Record>
struct PropertySlot {
    std::string_view key;
    PropertyValue Record::*field;
};

// The slots of each record in slot order (the order they are read in).
extern const std::array<PropertySlot<BackgroundProperties>, 2> kBackgroundSlots;
extern const std::array<PropertySlot<FillProperties>, 5> kFillSlots;
extern const std::array<PropertySlot<LineProperties>, 10> kLineSlots;
extern const std::array<PropertySlot<SymbolProperties>, 35> kSymbolSlots;
extern const std::array<PropertySlot<CircleProperties>, 6> kCircleSlots;

struct LayerType {
    struct Background { Box<BackgroundProperties> properties; };
    // "fill" and "fill-extrusion".
    struct Fill { Box<FillProperties> properties; };
    struct Line { Box<LineProperties> properties; };
    struct Symbol { Box<SymbolProperties> properties; };
    struct Circle { Box<CircleProperties> properties; };
    // Any other "type" text, unchanged (empty when missing or not a string);
    // no property is read for it.
    struct Other { std::string type; };
    using Variant = std::variant<Background, Fill, Line, Symbol, Circle, Other>;

    Variant kind;

    template <typename K>
    const K* as() const { return std::get_if<K>(&kind); }
    template <typename K>
    bool is() const { return std::holds_alternative<K>(kind); }
};

struct StyleLayer {
    // Absent when the layer has no "filter" member; a null filter is present
    // and accepts every feature. Its evaluation failures reject the feature.
    std::optional<CompiledExpression> filter;
    // Not necessarily unique within a style.
    std::string id;
    std::optional<std::string> source;
    std::optional<std::string> source_layer;
    LayerType kind;
    // As written: neither clamped nor compared with each other.
    double minzoom = 0;
    double maxzoom = 24;
    // False only for "layout": {"visibility": "none"}.
    bool visible = true;
};

// With a budget, the layer's expressions draw on their document's
// (BuildBudget, see parse_style).
vesk_process::Result<StyleLayer, LoadError> parse_layer(const nlohmann::json& layer, BuildBudget* budget = nullptr);

// A layer's "filter" member compiled as a boolean expression (legacy filters
// converted first), or the compiler's own error, not yet wrapped with the layer.
vesk_process::Result<CompiledExpression, LoadError> compile_filter(const nlohmann::json& filter,
                                                                   BuildBudget* budget = nullptr);

// Calls `visit(key, property)` for every slot of the layer's record, in slot
// order; nothing for LayerType::Other.
template <typename Visit>
void for_each_property(const LayerType& type, Visit&& visit) {
    auto each = [&](const auto& slots, const auto& record) {
        for (const auto& slot : slots) visit(slot.key, record.*(slot.field));
    };
    if (const auto* background = type.as<LayerType::Background>()) each(kBackgroundSlots, *background->properties);
    if (const auto* fill = type.as<LayerType::Fill>()) each(kFillSlots, *fill->properties);
    if (const auto* line = type.as<LayerType::Line>()) each(kLineSlots, *line->properties);
    if (const auto* symbol = type.as<LayerType::Symbol>()) each(kSymbolSlots, *symbol->properties);
    if (const auto* circle = type.as<LayerType::Circle>()) each(kCircleSlots, *circle->properties);
}

}  // namespace vesk_piece_map_canvas
