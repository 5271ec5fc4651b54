#include "vesk/piece_map_canvas/style/text_field_rewrite.h"

#include <string>
#include <utility>

#include "expression/detail/unicode.h"

namespace vesk_piece_map_canvas {

using Json = nlohmann::json;

namespace {

// The walk below reads the arrays' elements directly: it has checked their
// kinds, and the JSON type's accessors would add their throwing paths.
bool is_text(const Json& value, std::string_view text) {
    const std::string* string = value.get_ptr<const std::string*>();
    return string != nullptr && *string == text;
}

// The elements of ["<name>", ...], or none.
Json::array_t* operator_array(Json& value, std::string_view name) {
    auto* items = value.get_ptr<Json::array_t*>();
    return items != nullptr && !items->empty() && is_text(items->front(), name) ? items : nullptr;
}

// ["step", ["zoom"], output 0, stop 1, output 1, ...].
Json::array_t* zoom_step(Json& value) {
    Json::array_t* items = operator_array(value, "step");
    if (items == nullptr || items->size() < 3) return nullptr;
    const auto* input = (*items)[1].get_ptr<const Json::array_t*>();
    return input != nullptr && input->size() == 1 && is_text(input->front(), "zoom") ? items : nullptr;
}

// The zoom "step" that stands at the root of `value` or as the body of a
// root "let" (["let", name, value, ..., body]), or none.
Json::array_t* root_zoom_step(Json& value) {
    Json* body = &value;
    for (Json::array_t* let = operator_array(*body, "let"); let != nullptr && let->size() >= 4 && let->size() % 2 == 0;
         let = operator_array(*body, "let")) {
        body = &let->back();
    }
    return zoom_step(*body);
}

// A zoom step may only stand at the root of a property's expression or as
// the body of a root "let": under the "coalesce", which reads a feature value
// and is therefore converted to formatted as a whole, the compiler would
// refuse it, and with it the whole style. Each of its outputs prefers the
// name instead, which gives the same label at every zoom.
void prefer_name_in_outputs(Json::array_t& step, const std::string& name_key) {
    // Made once for all the outputs.
    const Json coalesce(std::string_view("coalesce"));
    const Json get_name = Json::array({std::string_view("get"), name_key});
    for (std::size_t i = 2; i < step.size(); i += 2) step[i] = Json::array({coalesce, get_name, std::move(step[i])});
}

}  // namespace

Json convert_label_tokens(std::string_view text) {
    Json parts = Json::array();
    std::string_view rest = text;
    while (true) {
        std::size_t open = rest.find('{');
        if (open == std::string_view::npos) break;
        std::size_t close = rest.find('}', open + 1);
        // An unmatched "{" and everything after it stay plain text.
        if (close == std::string_view::npos) break;
        if (open > 0) parts.push_back(std::string(rest.substr(0, open)));
        std::string name(rest.substr(open + 1, close - open - 1));
        parts.push_back(Json::array({"to-string", Json::array({"coalesce", Json::array({"get", std::move(name)}), ""})}));
        rest = rest.substr(close + 1);
    }
    if (!rest.empty()) parts.push_back(std::string(rest));
    if (parts.empty()) return "";
    if (parts.size() == 1) return std::move(parts[0]);
    Json concat = Json::array({"concat"});
    for (Json& part : parts) concat.push_back(std::move(part));
    return concat;
}

void localize_text_fields(Json& document, std::string_view language) {
    std::string_view trimmed = detail::trim_white_space(language);
    if (trimmed.empty() || !document.is_object()) return;
    auto layers = document.find("layers");
    if (layers == document.end() || !layers->is_array()) return;
    std::string name_key = "name:" + std::string(trimmed);
    for (Json& layer : *layers) {
        if (!layer.is_object()) continue;
        auto type = layer.find("type");
        if (type == layer.end() || !type->is_string() || type->get_ref<const std::string&>() != "symbol") continue;
        auto layout = layer.find("layout");
        if (layout == layer.end() || !layout->is_object()) continue;
        auto field = layout->find("text-field");
        if (field == layout->end()) continue;
        Json inner;
        if (field->is_array()) {
            if (Json::array_t* step = root_zoom_step(*field)) {
                prefer_name_in_outputs(*step, name_key);
                continue;
            }
            // Moved, not copied: the old value is dropped anyway, and a move
            // never walks a deeply nested value.
            inner = std::move(*field);
        } else if (field->is_string() && field->get_ref<const std::string&>().find('{') != std::string::npos) {
            inner = convert_label_tokens(field->get_ref<const std::string&>());
        } else {
            continue;
        }
        *field = Json::array({"coalesce", Json::array({"get", name_key}), std::move(inner)});
    }
}

}  // namespace vesk_piece_map_canvas
