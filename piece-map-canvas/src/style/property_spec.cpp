/*
 * Answers, for a style property key, what type its value has, what applies when it is absent, and
 * whether it may depend on feature data. The answers come from a compile-time table of plain
 * literals, which property_spec scans for the key; row_type and row_default then build the
 * run-time type and value from the row found. Nothing built is kept between calls. A table entry
 * that cannot be turned into its type or default ends the process at the lookup of that key, not
 * at start-up.
 */
#include "vesk/piece_map_canvas/style/property_spec.h"

#include <array>
#include <string>
#include <vector>

#include "vesk/piece_map_canvas/expression/color.h"
#include "vesk/process/fatal.h"

namespace vesk_piece_map_canvas {

namespace {

enum class Kind { Number, Boolean, Color, ResolvedImage, Formatted, Enum, NumberList, TextList };
// Kept apart from Kind because the two vary independently: "symbol-sort-key" and "text-size" are
// both numbers, but only the second has a default.
enum class Default { None, Number, Boolean, Text, Color, Fonts, ZeroOffset };

// Which of number and text counts depends on default_kind: number also carries a boolean as 1 or
// 0, and text serves both words and colours. With data_driven false, compile_property refuses an
// expression that reads the feature. token_text makes it read "{name}" tokens in a constant text;
// "text-field" needs no flag, since its Formatted type has the same effect there.
struct Row {
    std::string_view key;
    Kind kind;
    Default default_kind;
    double number = 0;
    std::string_view text = {};
    bool data_driven = true;
    bool token_text = false;
};

constexpr std::string_view kLineCaps[] = {"butt", "round", "square"};
constexpr std::string_view kLineJoins[] = {"bevel", "round", "miter"};
constexpr std::string_view kAnchors[] = {"center",   "left",      "right",       "top",         "bottom",
                                         "top-left", "top-right", "bottom-left", "bottom-right"};
constexpr std::string_view kJustify[] = {"auto", "left", "center", "right"};
constexpr std::string_view kTransform[] = {"none", "uppercase", "lowercase"};
constexpr std::string_view kPlacement[] = {"point", "line", "line-center"};
constexpr std::string_view kZOrder[] = {"auto", "viewport-y", "source"};
constexpr std::string_view kAlignment[] = {"map", "viewport", "auto", "viewport-glyph"};

// A pointer pair rather than an array member, since the word lists differ in length; the lists
// must outlive the entry.
struct EnumWords {
    std::string_view key;
    const std::string_view* begin;
    const std::string_view* end;
};

// N is deduced from the list, so adding a word to a list needs no change here.
template <std::size_t N>
constexpr EnumWords words(std::string_view key, const std::string_view (&list)[N]) {
    return EnumWords{key, list, list + N};
}

// Each row of Kind::Enum in kRows needs an entry here under the same key, or looking that key up
// is fatal. Keys may share a list, as both anchors do.
constexpr EnumWords kEnums[] = {
    words("line-cap", kLineCaps),
    words("line-join", kLineJoins),
    words("text-anchor", kAnchors),
    words("icon-anchor", kAnchors),
    words("text-justify", kJustify),
    words("text-transform", kTransform),
    words("symbol-placement", kPlacement),
    words("symbol-z-order", kZOrder),
    words("text-rotation-alignment", kAlignment),
    words("icon-rotation-alignment", kAlignment),
};

constexpr Row number(std::string_view key, double value, bool data_driven = true) {
    return Row{key, Kind::Number, Default::Number, value, {}, data_driven};
}
// For a key where being absent must differ from any number: the spec then carries no default at
// all, rather than 0.
constexpr Row number_without_default(std::string_view key) {
    return Row{key, Kind::Number, Default::None, 0, {}, true};
}
constexpr Row boolean(std::string_view key, bool value, bool data_driven) {
    return Row{key, Kind::Boolean, Default::Boolean, value ? 1.0 : 0.0, {}, data_driven};
}
// An empty text gives a row without a default. Any other text must be one parse_css_color accepts,
// which is checked only when the key is looked up.
constexpr Row color(std::string_view key, std::string_view text, bool data_driven = true) {
    return Row{key, Kind::Color, text.empty() ? Default::None : Default::Color, 0, text, data_driven};
}
constexpr Row image(std::string_view key, bool token_text = false) {
    return Row{key, Kind::ResolvedImage, Default::None, 0, {}, true, token_text};
}
constexpr Row enumeration(std::string_view key, std::string_view value, bool data_driven) {
    return Row{key, Kind::Enum, Default::Text, 0, value, data_driven};
}

// These stand for the last argument of the row helpers: data_driven in most of them, but
// token_text in image().
constexpr bool kNo = false;
constexpr bool kYes = true;

// The order is free for the lookup, but if a key were written twice the first row would win. Rows
// that name no data_driven value, such as "line-dasharray", take the true of Row.
constexpr Row kRows[] = {
    color("background-color", "#000000", kNo),
    number("background-opacity", 1, kNo),
    boolean("fill-antialias", true, kNo),
    color("fill-color", "#000000"),
    number("fill-opacity", 1),
    color("fill-outline-color", ""),  // no default
    image("fill-pattern"),
    enumeration("line-cap", "butt", kYes),
    enumeration("line-join", "miter", kYes),
    number("line-miter-limit", 2),
    color("line-color", "#000000"),
    number("line-width", 1),
    number("line-opacity", 1),
    number("line-offset", 0),
    number("line-gap-width", 0),
    Row{"line-dasharray", Kind::NumberList, Default::None},
    image("line-pattern"),
    number("circle-radius", 5),
    color("circle-color", "#000000"),
    number("circle-opacity", 1),
    number("circle-stroke-width", 0),
    color("circle-stroke-color", "#000000"),
    number("circle-stroke-opacity", 1),
    enumeration("symbol-placement", "point", kNo),
    number("symbol-spacing", 250, kNo),
    number_without_default("symbol-sort-key"),
    enumeration("symbol-z-order", "auto", kNo),
    Row{"text-field", Kind::Formatted, Default::Text, 0, "", kYes},
    Row{"text-font", Kind::TextList, Default::Fonts},
    number("text-size", 16),
    number("text-max-width", 10),
    number("text-line-height", 1.2, kNo),
    number("text-letter-spacing", 0),
    enumeration("text-justify", "center", kYes),
    enumeration("text-anchor", "center", kYes),
    number("text-max-angle", 45, kNo),
    enumeration("text-rotation-alignment", "auto", kNo),
    enumeration("text-transform", "none", kYes),
    Row{"text-offset", Kind::NumberList, Default::ZeroOffset},
    number("text-padding", 2, kNo),
    boolean("text-optional", false, kNo),
    boolean("text-allow-overlap", false, kNo),
    boolean("text-ignore-placement", false, kNo),
    color("text-color", "#000000"),
    number("text-opacity", 1),
    color("text-halo-color", "rgba(0, 0, 0, 0)"),
    number("text-halo-width", 0),
    image("icon-image", kYes),
    number("icon-size", 1),
    number("icon-rotate", 0),
    enumeration("icon-anchor", "center", kYes),
    Row{"icon-offset", Kind::NumberList, Default::ZeroOffset},
    number("icon-padding", 2),
    enumeration("icon-rotation-alignment", "auto", kYes),
    boolean("icon-optional", false, kNo),
    boolean("icon-allow-overlap", false, kNo),
    boolean("icon-ignore-placement", false, kNo),
    number("icon-opacity", 1),
};
// Adding or removing a row means changing this count too, which catches a row lost or doubled by
// accident.
static_assert(std::size(kRows) == 58);

ExprType enumeration_type(std::string_view key) {
    for (const EnumWords& entry : kEnums) {
        if (entry.key == key) return ExprType::enumeration(std::vector<std::string>(entry.begin, entry.end));
    }
    vesk_process::fatal("vesk: enumeration property without its words");
}

// A new Kind needs its own case, or its properties fall through to the untyped value below and
// lose their type check. The list kinds set an element type but no length.
ExprType row_type(const Row& row) {
    switch (row.kind) {
    case Kind::Number: return ExprType::number();
    case Kind::Boolean: return ExprType::boolean();
    case Kind::Color: return ExprType::color();
    case Kind::ResolvedImage: return ExprType::resolved_image();
    case Kind::Formatted: return ExprType::formatted();
    case Kind::Enum: return enumeration_type(row.key);
    case Kind::NumberList: return ExprType::array(ExprType::number());
    case Kind::TextList: return ExprType::array(ExprType::string());
    }
    return ExprType::value();
}

// An empty optional means the property has no default, which is distinct from a default of 0,
// false or an empty text.
std::optional<ExprValue> row_default(const Row& row) {
    switch (row.default_kind) {
    case Default::None: return std::nullopt;
    case Default::Number: return ExprValue(row.number);
    case Default::Boolean: return ExprValue(row.number != 0);
    case Default::Text: return ExprValue(std::string(row.text));
    case Default::Color: {
        std::optional<StyleColor> parsed = parse_css_color(row.text);
        if (!parsed) vesk_process::fatal("vesk: property default colour does not parse");
        return ExprValue(*parsed);
    }
    case Default::Fonts:
        return ExprValue(ExprValue::Array{ExprValue("Open Sans Regular"), ExprValue("Arial Unicode MS Regular")});
    case Default::ZeroOffset: return ExprValue(ExprValue::Array{ExprValue(0.0), ExprValue(0.0)});
    }
    return std::nullopt;
}

}  // namespace

// "line-cap", for example, gives an enumeration of butt, round and square, the default "butt" and
// data_driven true. Each call scans the rows and builds the type and default anew, word list
// included, so a caller that needs them often does better to keep the result.
PropertySpec property_spec(std::string_view key) {
    for (const Row& row : kRows) {
        if (row.key == key) return PropertySpec{row_type(row), row_default(row), row.data_driven, row.token_text};
    }
    // An unknown key is no error here: it gets the untyped value, so compile_property accepts a
    // result of any type for it, and no default.
    return PropertySpec{ExprType::value(), std::nullopt, true};
}

}  // namespace vesk_piece_map_canvas
