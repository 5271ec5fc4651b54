/*
 * Shared groundwork for script steps: finding an element by id, refusing or posting to it,
 * rendering localized text, and converting small values to and from text. A step's id is resolved
 * to a node first, and a lookup or check that fails comes back as a ready Response the step can
 * return unchanged. The failures built here carry `true`, which marks them for another try, since
 * the interface may still be changing. Posting an event also runs a reactive turn.
 */
#include "vesk/script/step_helpers.h"

#include <cmath>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "vesk/core/tree/image_functions.h"
#include "vesk/core/tree/key.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/quoted.h"

namespace vesk_script {

using vesk_process::Err;

vesk_process::Result<vesk_core::NodeId, Response> resolve_node(std::string_view element_id) {
    if (auto node = vesk_core::tree_find_by_element_id(element_id)) return *node;
    return Err(no_element(element_id));
}

Response no_element(std::string_view element_id) {
    return Response::failure(fmt::format("no element {}", vesk_script::quoted(element_id)), true);
}

// A node that reports no enabled state counts as not disabled; only an explicit false refuses a
// step.
bool is_disabled(const vesk_core::ElementTree& tree, vesk_core::NodeId node) {
    const std::optional<bool> enabled = tree.enabled_state(node);
    return enabled && !*enabled;
}

bool is_disabled(vesk_core::NodeId node) {
    return vesk_core::with_tree([&](vesk_core::ElementTree& t) { return is_disabled(t, node); });
}

Response disabled_element(std::string_view element_id) {
    return Response::failure(fmt::format("{} is disabled", vesk_script::quoted(element_id)), true);
}

vesk_process::Status<Response> post_event_to_element(std::string_view element_id, vesk_core::NodeEvent event) {
    auto node = resolve_node(element_id);
    if (!node) return Err(std::move(node).error());
    // A person cannot flip, slide, pick, submit or activate a disabled
    // control (nor one in a disabled group), while its piece takes the
    // event all the same: the step would change the application's value
    // and answer success. It waits, as a tap does, for the control to be
    // enabled.
    if (is_disabled(*node)) return Err(disabled_element(element_id));
    vesk_core::post_event(*node, std::move(event));
    // The turn runs before returning, so a step that posts twice, as setting a value does,
    // resolves the element afresh for its second event after the first one's turn.
    vesk_reactive::Runtime::run_turn();
    return vesk_process::Unit{};
}

vesk_process::Result<vesk_core::WidgetState, Response> read_node_record(std::string_view element_id) {
    auto node = resolve_node(element_id);
    if (!node) return Err(std::move(node).error());
    // The lookup and this read are separate, so a node that was just found can still yield no
    // state.
    if (auto state = vesk_core::tree_widget_state(*node)) return std::move(*state);
    return Err(Response::failure("element vanished", true));
}

std::string localize_key(std::string_view key, const std::optional<nlohmann::json>& args) {
    vesk_localization_ui::Tr request(key);
    // Arguments that are not an object are ignored, and the key renders without any.
    if (args && args->is_object()) {
        // nlohmann's objects iterate in ascending key order.
        for (const auto& [name, value] : args->items()) {
            if (value.is_number()) {
                // Integers go as double too, which is exact up to 2^53.
                request.arg(name, value.get<double>());
            } else if (value.is_string()) {
                request.arg(name, value.get<std::string>());
            } else {
                // Other kinds pass as their JSON text: a boolean becomes `true`, a null becomes
                // `null`.
                request.arg(name, value.dump());
            }
        }
    }
    return vesk_localization_ui::render_localized(request);
}

std::optional<nlohmann::json> args_json(const std::optional<std::map<std::string, nlohmann::json>>& args) {
    if (!args) return std::nullopt;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : *args) object[name] = value;
    return object;
}

std::vector<std::pair<std::string, std::string>> localize_path(const std::vector<std::string>& path) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(path.size());
    for (const std::string& segment : path) out.emplace_back(segment, localize_key(segment, std::nullopt));
    return out;
}

std::optional<Response> settle_check() {
    if (vesk_core::tree_animations_settled()) return std::nullopt;
    return Response::failure("ui transitions still settling", true);
}

// Three outcomes: no value means carry on with the step, success means the element is absent and
// the step is skipped, and a failure means try again.
std::optional<Response> skip_if_absent(bool if_present, const std::string& id) {
    if (!if_present) return std::nullopt;
    vesk_reactive::Runtime::run_turn();
    // Settling is tested before absence; otherwise an element looked up in mid-transition could be
    // reported as skipped too early.
    if (auto settling = settle_check()) return settling;
    if (!vesk_core::tree_find_by_element_id(id)) return Response::success();
    return std::nullopt;
}

std::string number_text(double value) {
    if (!std::isfinite(value)) return vesk_process::format_shortest(value);
    return vesk_process::format_plain(value);
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += separator;
        out += line;
    }
    return out;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The position is the level, so both tables must keep the same order and length. Heights use the
// first three entries.
constexpr std::string_view kWidthNames[] = {"compact", "medium", "expanded", "large", "extra-large"};
constexpr std::string_view kWidthTypeNames[] = {"Compact", "Medium", "Expanded", "Large", "ExtraLarge"};

}  // namespace

std::optional<std::array<std::uint8_t, 3>> parse_hex_rgb(std::string_view text) {
    // The exact length keeps the reads below in bounds: the last pass reads positions 5 and 6.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::array<std::uint8_t, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hex_digit(text[1 + 2 * i]);
        const int low = hex_digit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        // For `#1aff00` the first pair gives 1 * 16 + 10 = 26, then 255 and 0.
        rgb[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return rgb;
}

std::optional<std::uint8_t> parse_width_class(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kWidthNames); ++i) {
        if (kWidthNames[i] == text) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::optional<std::uint8_t> parse_height_class(std::string_view text) {
    // Heights stop at level 2, so `large` is a width but no height.
    for (std::size_t i = 0; i < 3; ++i) {
        if (kWidthNames[i] == text) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::string_view width_class_name(std::uint8_t level) {
    return level < std::size(kWidthTypeNames) ? kWidthTypeNames[level] : "?";
}

std::string_view height_class_name(std::uint8_t level) { return level < 3 ? kWidthTypeNames[level] : "?"; }

std::string size_class_text(std::uint8_t width, std::uint8_t height) {
    // Doubled braces print as single ones: levels 0 and 2 give `SizeClass { width: Compact,
    // height: Expanded }`.
    return fmt::format("SizeClass {{ width: {}, height: {} }}", width_class_name(width), height_class_name(height));
}

// KeyInput takes phase before modifiers, the reverse of the parameters here. Both are bytes, so a
// mix-up would compile.
vesk_core::KeyInput text_key_input(std::string_view text, std::uint8_t modifiers, std::uint8_t phase) {
    std::uint64_t key = kNoSingleCharacterKey;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // U8_NEXT reads its first byte without a bounds check, so empty text must not reach it.
    if (length > 0) {
        std::int32_t i = 0;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // A negative code point means malformed UTF-8. The key is set only if one code point used
        // up the text: a two-byte `é` ends at 2 of 2, while `ab` stops at 1 of 2 and keeps the
        // no-key value.
        if (c >= 0 && i == length) key = vesk_core::Key::character(static_cast<char32_t>(c)).code();
    }
    // The text is made in the input, not moved into it: a move of a short
    // text copies its bytes again.
    return vesk_core::KeyInput(std::in_place, text, key, phase, modifiers);
}

}  // namespace vesk_script
