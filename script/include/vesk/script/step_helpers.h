#pragma once
// What the executor's arms share: finding the node an id names, posting it
// an event, reading its record, localized texts, the settle check and the
// small text parsers of colours, size classes and keys.
//
// All of it runs on the user-interface thread with the tree installed,
// except the parsers, which are pure.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/process/result.h"
#include "vesk/script_protocol/response.h"

namespace vesk_script {

using vesk_script_protocol::Response;

// The node carrying `element_id`, or the retryable failure "no element {}"
// with the id quoted.
vesk_process::Result<vesk_core::NodeId, Response> resolve_node(std::string_view element_id);
// That failure, for an arm that looked the node up itself.
Response no_element(std::string_view element_id);

// Whether the node is disabled, by its own flag or through a disabled
// ancestor: no person's press, key or text reaches it. The first form asks
// the installed tree, the second one the caller already holds.
bool is_disabled(vesk_core::NodeId node);
bool is_disabled(const vesk_core::ElementTree& tree, vesk_core::NodeId node);
// The retryable failure "{} is disabled" with the id quoted: the element
// may be enabled again, and the step waits for that as for a missing one.
Response disabled_element(std::string_view element_id);

// resolve_node, then posts `event` to the node and runs one reactive turn,
// so the event's handlers and effects have run when this returns. A
// disabled node gets nothing: the failure of disabled_element.
vesk_process::Status<Response> post_event_to_element(std::string_view element_id, vesk_core::NodeEvent event);

// resolve_node, then the node's mirrored widget state; the retryable
// failure "element vanished" when the tree holds none for it.
vesk_process::Result<vesk_core::WidgetState, Response> read_node_record(std::string_view element_id);

// The text of `key` in the current locale. Each member of `args` is one
// named argument, in ascending name order: numbers as 64-bit floats,
// strings as text, anything else as its compact JSON text.
std::string localize_key(std::string_view key, const std::optional<nlohmann::json>& args);

// A step's `args` as the JSON object localize_key reads.
std::optional<nlohmann::json> args_json(const std::optional<std::map<std::string, nlohmann::json>>& args);

// Each text beside its localized form (no arguments), in order.
std::vector<std::pair<std::string, std::string>> localize_path(const std::vector<std::string>& path);

// The settle check: the retryable failure "ui transitions still settling"
// while an animation or transition runs, else nothing.
std::optional<Response> settle_check();

// A step with `if_present` whose element is absent succeeds once the tree
// has settled: a turn runs first, then the settle check, then the lookup.
// Nothing when the arm should go on.
std::optional<Response> skip_if_absent(bool if_present, const std::string& id);

// A number as step messages write it: the shortest decimal that reads back
// as the value, never in exponent form, so a failure repeats the 100000 a
// script gave rather than 1e+05 ("839.5", "0.0000001"); "NaN", "inf" and
// "-inf" for the values that are no number.
std::string number_text(double value);

// The lines with `separator` between them.
std::string joined(const std::vector<std::string>& lines, std::string_view separator);

// "#" and three pairs of hex digits (either case), exactly seven bytes.
std::optional<std::array<std::uint8_t, 3>> parse_hex_rgb(std::string_view text);

// "compact" 0, "medium" 1, "expanded" 2, "large" 3, "extra-large" 4;
// exact and case-sensitive.
std::optional<std::uint8_t> parse_width_class(std::string_view text);
// "compact" 0, "medium" 1, "expanded" 2.
std::optional<std::uint8_t> parse_height_class(std::string_view text);
// The level's type name: "Compact", ..., "ExtraLarge"; "?" past the range.
std::string_view width_class_name(std::uint8_t level);
std::string_view height_class_name(std::uint8_t level);
// "SizeClass { width: Compact, height: Medium }".
std::string size_class_text(std::uint8_t width, std::uint8_t height);

// The key value of a text that is not exactly one character: no key.
inline constexpr std::uint64_t kNoSingleCharacterKey = std::uint64_t{16} << 32;

// A key payload carrying `text` itself and `modifiers`, pressed unless
// `phase` says otherwise (a release carries no text): the key is the text's
// character when it is exactly one, else kNoSingleCharacterKey.
vesk_core::KeyInput text_key_input(std::string_view text, std::uint8_t modifiers,
                                   std::uint8_t phase = vesk_core::KeyInput::kPressed);

}  // namespace vesk_script
