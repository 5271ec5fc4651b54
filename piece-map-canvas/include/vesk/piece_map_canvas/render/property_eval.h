#pragma once
// A layer property as the plain value drawing needs: a number, a colour, a
// text, an image name or a list, whatever the style wrote for it.
//
// Each reader starts from PropertyValue::evaluate (errors and null give the
// property's default) and then converts, falling back to the default when it
// has the wanted kind and otherwise to a neutral value: 0, the transparent
// colour, the empty text or list. Nothing here fails, so a property that
// cannot be read draws nothing visible rather than stopping the frame.

#include <optional>
#include <string>
#include <vector>

#include "vesk/piece_map_canvas/expression/eval_context.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas {

double eval_number(const PropertyValue& property, const EvalContext& context);
// A colour, or a colour text; else the default colour, else (0, 0, 0, 0).
StyleColor eval_color(const PropertyValue& property, const EvalContext& context);
// An image's name (even empty) or a non-empty string.
std::optional<std::string> eval_image_name(const PropertyValue& property, const EvalContext& context);
std::string eval_string(const PropertyValue& property, const EvalContext& context);
// A label text: a number's text, a string, or a formatted value's sections
// joined. Anything else is empty.
std::string eval_text(const PropertyValue& property, const EvalContext& context);
std::vector<double> eval_number_list(const PropertyValue& property, const EvalContext& context);
std::vector<std::string> eval_string_list(const PropertyValue& property, const EvalContext& context);
// The value read as a boolean: itself, else the default's, else false.
bool eval_bool(const PropertyValue& property, const EvalContext& context);

// Whether the style sets the property: an expression always; a constant when
// it differs from the default, and when it restates the default only for a
// property that may not read feature data.
bool is_given(const PropertyValue& property);

// How a label shows a number: whole numbers below 1e15 as plain digits (-0 as
// 0), others in the shortest form that reads back exactly, never with an
// exponent; "NaN", "inf" and "-inf".
std::string number_text(double value);

}  // namespace vesk_piece_map_canvas
