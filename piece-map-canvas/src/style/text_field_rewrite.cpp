#include "vesk/piece_map_canvas/style/text_field_rewrite.h"

#include <string>
#include <utility>

#include "expression/detail/unicode.h"

namespace vesk_piece_map_canvas {

using Json = nlohmann::json;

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
