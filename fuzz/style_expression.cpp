// Style expressions from outside: the bytes are read as JSON and compiled as
// a layer property would be (constants, expression arrays and legacy function
// objects), for a key of each kind of value; what compiles is evaluated for a
// small feature at a few zooms. Nothing may crash, hang or allocate out of
// proportion to the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/property_spec.h"
#include "vesk/piece_map_canvas/style/property_value.h"

namespace {

using namespace vesk_piece_map_canvas;

// One key per kind of property value: number, colour, formatted text, list,
// enumeration, image, and a key outside the vocabulary (no expected type).
constexpr std::string_view kKeys[] = {"line-width", "fill-color",      "text-field", "text-font",
                                      "line-cap",   "fill-pattern",    "text-padding", "unknown-key"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    TileFeature feature;
    feature.properties = {{"name", ExprValue("Main Street")}, {"rank", ExprValue(3.0)}};
    feature.geometry_type = 2;
    for (std::string_view key : kKeys) {
        nlohmann::json layer = {{"paint", {{std::string(key), value}}}};
        auto property = read_property(PropertyContext{.layer_id = "fuzz", .paint = &layer["paint"]}, key);
        if (!property) continue;
        for (double zoom : {0.0, 11.5, 24.0}) {
            EvalContext context;
            context.zoom = zoom;
            context.feature = &feature;
            (void)property->evaluate(context);
        }
    }
    return 0;
}
