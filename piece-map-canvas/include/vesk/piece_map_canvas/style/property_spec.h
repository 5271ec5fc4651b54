#pragma once
// What the style language expects of each paint and layout property key.

#include <optional>
#include <string_view>

#include "vesk/piece_map_canvas/expression/expr_type.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"

namespace vesk_piece_map_canvas {

struct PropertySpec {
    // What a value is compiled against. Enumerations carry their allowed words
    // in order (they parse as plain strings; the legacy-function converter
    // reads the words); lists are arrays with an item type and any length.
    ExprType type;
    // What the property is when a layer does not set it; absent means null.
    std::optional<ExprValue> default_value;
    // False: an expression that reads feature data is refused for this key.
    bool data_driven = true;
    // True: a plain text with "{name}" tokens reads those feature properties,
    // as older styles name an icon by its feature ("{maki}-11"). Only the
    // icon's image has it: a label text reads its tokens by its type
    // (formatted), while a pattern's text names its image as written.
    bool token_text = false;
};

// The spec of `key`, compared byte for byte. A key the style vocabulary does
// not list gets the permissive spec: type value, no default, data-driven.
// Built fresh on every call.
PropertySpec property_spec(std::string_view key);

}  // namespace vesk_piece_map_canvas
