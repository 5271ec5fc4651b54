#pragma once
// Labels in the map view's label language: every symbol layer's
// "text-field" becomes ["coalesce", ["get", "name:<language>"], <old value>],
// so a feature's name in that language wins and the style's own label is the
// fallback. A label that changes with the zoom (a zoom "step" at the root,
// or as the body of a root "let") keeps its step at the root and prefers the
// name in each of the step's outputs: the compiler takes a zoom step nowhere
// else. Run on the parsed document before parse_style.

#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk_piece_map_canvas {

// Rewrites `document` in place; never fails. The language is trimmed of
// Unicode white space and otherwise used as given; an empty one changes
// nothing. Only "text-field" under a symbol layer's "layout" is rewritten,
// and only when it is an array or a text holding "{".
void localize_text_fields(nlohmann::json& document, std::string_view language);

// The expression form of a label text with "{name}" tokens: each token reads
// the feature property as text, or "" when it is missing.
nlohmann::json convert_label_tokens(std::string_view text);

}  // namespace vesk_piece_map_canvas
