/*
 * Turns a parsed JSON style document into a Style, and lists the layers of a Style that will not
 * be drawn. parse_style checks the version, reads the sources, then hands each layer to
 * parse_layer with one BuildBudget sized from the whole layers array. Most malformed optional
 * members are dropped; a wrong root or version, a source that is not an object, or a failing layer
 * ends the load. undrawable_layers runs on the finished Style and only reports, so a style with
 * such layers still loads.
 */
#include "vesk/piece_map_canvas/style/style.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "style/detail/compile.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"

namespace vesk_piece_map_canvas {

using Json = nlohmann::json;
using vesk_process::Err;

namespace {

const Json* find_member(const Json& object, std::string_view key) {
    // Callers pass values of any kind, such as a bare string inside a sprite list; a value that is
    // not an object simply has no members.
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member of the wrong type counts as absent, so "url": 5 gives no value rather than an error.
std::optional<std::string> string_member(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::uint8_t> zoom_member(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    // Clamped before it is narrowed: -3 becomes 0 and 99 becomes 30, both of which fit the byte.
    double zoom = std::clamp(value->get<double>(), 0.0, 30.0);
    return vesk_process::saturating_cast<std::uint8_t>(zoom);
}

std::optional<std::string> read_sprite(const Json& document) {
    const Json* sprite = find_member(document, "sprite");
    if (sprite == nullptr) return std::nullopt;
    if (sprite->is_string()) return sprite->get<std::string>();
    if (!sprite->is_array() || sprite->empty()) return std::nullopt;
    // A list of sprites: the one named "default", else the first. Only the
    // chosen entry's "url" counts.
    const Json* chosen = find_default_sprite(*sprite);
    if (chosen == nullptr) chosen = &(*sprite)[0];
    // The chosen entry may itself be of any kind; without a string "url" the style ends up with no
    // sprite.
    return string_member(*chosen, "url");
}

StyleSource read_source(const Json& source) {
    std::optional<std::string> type = string_member(source, "type");
    // Comparing optionals sends a missing type and a foreign type down the same branch. The
    // missing one is kept as an empty string, and undrawable_layers later quotes what is kept
    // here.
    if (type != std::optional<std::string>("vector")) return StyleSource{StyleSource::Other{type.value_or(std::string())}};
    StyleSource::Vector vector;
    if (const Json* tiles = find_member(source, "tiles"); tiles != nullptr && tiles->is_array())
        vector.tiles = json_string_list(*tiles);
    if (const Json* bounds = find_member(source, "bounds"); bounds != nullptr && bounds->is_array()) {
        std::vector<double> numbers = json_number_list(*bounds);
        // Non-numbers are gone before the count is checked: [1, 2, "x", 4] leaves three numbers,
        // so the bounds stay unset.
        if (numbers.size() == 4) vector.bounds = std::array<double, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    vector.url = string_member(source, "url");
    vector.minzoom = zoom_member(source, "minzoom");
    vector.maxzoom = zoom_member(source, "maxzoom");
    vector.scheme = string_member(source, "scheme");
    vector.attribution = string_member(source, "attribution");
    return StyleSource{std::move(vector)};
}

}  // namespace

// Keeps the strings in their order and skips elements of other kinds, so a bad entry costs only
// itself.
std::vector<std::string> json_string_list(const Json& elements) {
    std::vector<std::string> out;
    for (const Json& element : elements) {
        if (element.is_string()) out.push_back(element.get<std::string>());
    }
    return out;
}

std::vector<double> json_number_list(const Json& elements) {
    std::vector<double> out;
    for (const Json& element : elements) {
        if (element.is_number()) out.push_back(element.get<double>());
    }
    return out;
}

// The first match wins. The result points into `elements` and is valid only while that array lives
// unchanged.
const Json* find_default_sprite(const Json& elements) {
    for (const Json& element : elements) {
        const Json* id = find_member(element, "id");
        // get_ref throws on a value of another type, so the is_string test has to come before it.
        if (id != nullptr && id->is_string() && id->get_ref<const std::string&>() == "default") return &element;
    }
    return nullptr;
}

// Sizes the budget by what the document holds, counting containers as values and member names as
// text. For [{"id":"a"}] there are three values (array, object, string) and three text bytes ("id"
// and "a"), so the node limit is its floor plus 3 shares and the byte limit its floor plus 6.
BuildBudget style_build_budget(const Json& layers) {
    // Iterative: a document may nest deeper than a native stack would take.
    std::size_t values = 0;
    std::size_t text_bytes = 0;
    // Holds pointers into the const tree, which stay valid as nothing is changed during the walk.
    // The visiting order does not matter, since only sums are kept.
    std::vector<const Json*> pending{&layers};
    while (!pending.empty()) {
        const Json* next = pending.back();
        pending.pop_back();
        ++values;
        if (next->is_string()) {
            text_bytes += next->get_ref<const std::string&>().size();
        } else if (next->is_array()) {
            for (const Json& element : next->get_ref<const Json::array_t&>()) pending.push_back(&element);
        } else if (next->is_object()) {
            for (const auto& [name, member] : next->get_ref<const Json::object_t&>()) {
                text_bytes += name.size();
                pending.push_back(&member);
            }
        }
    }
    BuildBudget budget;
    budget.node_limit = kStyleNodeFloor + kStyleNodesPerValue * values;
    budget.byte_limit = kStyleByteFloor + kStyleBytesPerSize * (values + text_bytes);
    return budget;
}

namespace detail {

// Raises the byte limit by what a conversion added. Both estimates contain the same floor, which
// cancels out in the difference. The node limit is left alone, and a null budget has nothing to
// grow.
void grow_budget_for_conversion(BuildBudget* budget, const Json& written, const Json& converted) {
    if (budget == nullptr) return;
    const BuildBudget before = style_build_budget(written);
    const BuildBudget after = style_build_budget(converted);
    // Compared first, so a conversion that came out smaller leaves the budget as it was.
    if (after.byte_limit > before.byte_limit) budget->byte_limit += after.byte_limit - before.byte_limit;
}

}  // namespace detail

// Gives at most one line per layer, for the first reason that applies; the order of the checks
// therefore decides which message is shown.
std::vector<std::string> undrawable_layers(const Style& style) {
    // The names come from the style: many layers may name one huge source
    // or type, so each line quotes at most an excerpt of them.
    using vesk_process::log_excerpt;
    std::vector<std::string> out;
    for (const StyleLayer& layer : style.layers) {
        const std::string id = log_excerpt(layer.id);
        if (const auto* other = layer.kind.as<LayerType::Other>()) {
            out.push_back(other->type.empty()
                              ? fmt::format("layer {}: no type, so it is not drawn", id)
                              : fmt::format("layer {}: type \"{}\" is not drawn", id, log_excerpt(other->type)));
            continue;
        }
        // Equal zooms count as an empty range: minzoom 5 with maxzoom 5 is reported.
        if (!(layer.minzoom < layer.maxzoom)) {
            out.push_back(fmt::format("layer {}: minzoom {} is not below maxzoom {}, so it is never drawn", id,
                                      layer.minzoom, layer.maxzoom));
            continue;
        }
        // A background covers the map and reads no source.
        if (layer.kind.is<LayerType::Background>()) continue;
        if (!layer.source) {
            out.push_back(fmt::format("layer {}: no source, so it is not drawn", id));
            continue;
        }
        auto source = style.sources.find(*layer.source);
        if (source == style.sources.end()) {
            out.push_back(fmt::format("layer {}: source {} is not in the style, so it is not drawn", id,
                                      log_excerpt(*layer.source)));
            continue;
        }
        if (const auto* other = source->second.as<StyleSource::Other>()) {
            out.push_back(fmt::format("layer {}: source {} is of type \"{}\", which is not drawn", id,
                                      log_excerpt(*layer.source), log_excerpt(other->type)));
            continue;
        }
        // Reached only when the named source exists and is not of kind Other.
        if (!layer.source_layer)
            out.push_back(fmt::format("layer {}: no source-layer, so it is not drawn", id));
    }
    return out;
}

vesk_process::Result<Style, LoadError> parse_style(const Json& document) {
    if (!document.is_object()) return Err(LoadError::invalid("style is not an object"));
    const Json* version = find_member(document, "version");
    // Only an unsigned integer passes, which is how the JSON parser stores a plain 8; 8.0 and "8"
    // are refused. A document built in code from a signed int 8 is refused too.
    if (version == nullptr || !version->is_number_unsigned() || version->get<std::uint64_t>() != 8)
        return Err(LoadError::invalid("style version must be 8"));

    Style style;
    style.name = string_member(document, "name");
    style.sprite = read_sprite(document);

    // Missing or wrongly typed sources leave the map empty without an error; layers that name a
    // source are then listed by undrawable_layers.
    if (const Json* sources = find_member(document, "sources"); sources != nullptr && sources->is_object()) {
        // The reader's objects iterate in byte-wise key order, so the first
        // offending source in that order is the one reported.
        for (const auto& [name, source] : sources->items()) {
            if (!source.is_object()) return Err(LoadError::invalid(fmt::format("source {} is not an object", name)));
            style.sources.emplace(name, read_source(source));
        }
    }

    if (const Json* layers = find_member(document, "layers"); layers != nullptr && layers->is_array()) {
        // Sized once over all the layers and passed by pointer, so growth from a filter conversion
        // in one layer carries over to the layers after it.
        BuildBudget budget = style_build_budget(*layers);
        style.layers.reserve(layers->size());
        for (const Json& element : *layers) {
            auto layer = parse_layer(element, &budget);
            if (!layer) return Err(std::move(layer).error());
            style.layers.push_back(std::move(layer).value());
        }
    }
    return style;
}

}  // namespace vesk_piece_map_canvas
