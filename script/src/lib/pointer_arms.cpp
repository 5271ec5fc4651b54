// The catalogue, waiting and pointer arms: scripted pointer and keyboard
// input becomes the NodeEvents the backend would report, each followed by
// the reactive turn that lets its effects run before the answer.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/core/automation/automation_state.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/key.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/scroll_target.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/arms.h"
#include "vesk/script/quoted.h"
#include "vesk/script/step_helpers.h"
#include "vesk/spec/node_sets.h"

namespace vesk_script {

namespace event = vesk_core::event;
using vesk_core::NodeEvent;
using vesk_core::NodeId;

namespace {

void turn() { vesk_reactive::Runtime::run_turn(); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

std::optional<Response> too_many(std::string_view op, std::string_view what, std::uint32_t n) {
    if (n <= kMaxStepEvents) return std::nullopt;
    return Response::failure(fmt::format("{}: {} {} is above {}", op, what, n, kMaxStepEvents), false);
}

// Resets the synthetic modifiers on every path out of a tap or drag that
// set them.
class SyntheticModifierScope {
public:
    explicit SyntheticModifierScope(const std::vector<std::string>& names) : active_(!names.empty()) {
        if (active_) vesk_core::set_synthetic_modifiers(true, modifier_bits(names));
    }
    ~SyntheticModifierScope() {
        if (active_) vesk_core::set_synthetic_modifiers(false, 0);
    }
    SyntheticModifierScope(const SyntheticModifierScope&) = delete;
    SyntheticModifierScope& operator=(const SyntheticModifierScope&) = delete;

private:
    bool active_;
};

// The catalogue record, built once per process: the declarations, or the
// conflict text that building them gave.
const std::variant<nlohmann::json, std::string>& catalogue_record() {
    static const std::variant<nlohmann::json, std::string> record = [] {
        const vesk_core::DeclarationTable& table = vesk_core::declarations();
        if (!table) return std::variant<nlohmann::json, std::string>(std::string(table.error()));
        nlohmann::json entries = nlohmann::json::array();
        for (const vesk_process::DeclarationEntry& entry : table.value()) {
            entries.push_back({{"family", entry.name},
                               {"keyed", entry.keyed},
                               {"package", entry.package},
                               {"version", entry.version},
                               {"locations", entry.sites}});
        }
        return std::variant<nlohmann::json, std::string>(
            nlohmann::json{{"schema_version", 1}, {"declarations", std::move(entries)}});
    }();
    return record;
}

constexpr std::array<std::string_view, 20> kNamedKeys = {
    "F1",    "F2",   "F3",    "F4",     "F5",     "F6",     "F7",      "F8",        "F9",       "F10",
    "F11",   "F12",  "Tab",   "End",    "Home",   "Enter",  "Escape",  "Delete",    "PageUp",   "Insert",
};
constexpr std::array<std::string_view, 6> kMoreNamedKeys = {"ArrowUp",   "PageDown",  "ArrowLeft",
                                                            "ArrowDown", "Backspace", "ArrowRight"};

bool is_named_key(std::string_view key) {
    // Every name is two bytes or more; a typed character is settled
    // without the search.
    if (key.size() < 2) return false;
    return std::find(kNamedKeys.begin(), kNamedKeys.end(), key) != kNamedKeys.end() ||
           std::find(kMoreNamedKeys.begin(), kMoreNamedKeys.end(), key) != kMoreNamedKeys.end();
}

}  // namespace

namespace {

std::optional<Response> check_visible_frame(const std::optional<vesk_core::Frame>& frame, std::string_view id) {
    if (frame && frame->width > 0 && frame->height > 0) return std::nullopt;
    return Response::failure(fmt::format("{} has no visible frame", vesk_script::quoted(id)), true);
}

std::optional<Response> check_visible_node(NodeId node, std::string_view id) {
    return check_visible_frame(vesk_core::tree_frame(node), id);
}

}  // namespace

std::optional<Response> check_visible(std::string_view id) {
    auto node = resolve_node(id);
    if (!node) return std::move(node).error();
    return check_visible_node(*node, id);
}

vesk_core::Point gesture_point(NodeId node, const std::optional<vesk_script_protocol::Point>& at) {
    std::optional<vesk_core::Point> given;
    if (at) given = vesk_core::Point{at->x, at->y};
    return vesk_core::tree_frame_centre(node, given);
}

std::uint8_t modifier_bits(const std::vector<std::string>& names) {
    std::uint8_t bits = 0;
    for (const std::string& name : names) {
        const std::string lower = lowered(name);
        if (lower == "shift") {
            bits |= 1;
        } else if (lower == "ctrl" || lower == "meta" || lower == "cmd" || lower == "primary") {
            bits |= 2;
        } else if (lower == "alt" || lower == "option") {
            bits |= 4;
        }
    }
    return bits;
}

std::uint32_t step_count(std::optional<std::uint32_t> steps) {
    if (!steps) return 4;
    return std::max<std::uint32_t>(*steps, 1);
}

Response run_arm(const ops::IdCatalog&) {
    const auto& record = catalogue_record();
    if (const auto* conflict = std::get_if<std::string>(&record)) return Response::failure(*conflict, false);
    Response answer = Response::success();
    answer.data = std::get<nlohmann::json>(record);
    return answer;
}

Response run_arm(const ops::IdMounted&) {
    Response answer = Response::success();
    answer.data = nlohmann::json::array();
    for (std::string& id : vesk_core::tree_mounted_element_ids()) answer.data->push_back(std::move(id));
    return answer;
}

Response run_arm(const ops::WaitFor& op) {
    if (auto failed = check_visible(op.id)) return std::move(*failed);
    return Response::success();
}

Response run_arm(const ops::WaitIdle&) {
    turn();
    if (auto settling = settle_check()) return std::move(*settling);
    return Response::success();
}

Response run_arm(const ops::ScrollTo& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    std::optional<vesk_core::ScrollTarget> target;
    if (op.edge) {
        const std::string& edge = *op.edge;
        if (edge == "top") {
            target = vesk_core::ScrollTarget{vesk_core::ScrollTarget::Top{}};
        } else if (edge == "bottom") {
            target = vesk_core::ScrollTarget{vesk_core::ScrollTarget::Bottom{}};
        } else if (edge == "leading") {
            target = vesk_core::ScrollTarget{vesk_core::ScrollTarget::Leading{}};
        } else if (edge == "trailing") {
            target = vesk_core::ScrollTarget{vesk_core::ScrollTarget::Trailing{}};
        } else {
            return Response::failure(
                fmt::format("scroll_to: unknown edge {} (top|bottom|leading|trailing)", vesk_script::quoted(edge)), false);
        }
    } else if (op.x || op.y) {
        target = vesk_core::ScrollTarget{vesk_core::ScrollTarget::Point{op.x.value_or(0), op.y.value_or(0)}};
    }
    if (target) {
        if (!vesk_core::tree_scroll_to(*node, std::move(*target), false)) {
            return Response::failure(fmt::format("scroll_to: {} does not support this scroll target", vesk_script::quoted(op.id)),
                                     true);
        }
    } else if (!vesk_core::tree_scroll_reveal(*node, false)) {
        return Response::failure(fmt::format("scroll_to: {} has no enclosing scroll", vesk_script::quoted(op.id)), true);
    }
    turn();
    return Response::success();
}

Response run_arm(const ops::Tap& op) {
    if (op.repeat) {
        if (auto refused = too_many("tap", "repeat", *op.repeat)) return std::move(*refused);
    }
    turn();
    if (auto settling = settle_check()) return std::move(*settling);
    // The lookup, the visible check, the record and the gesture point all
    // name one node and read the tree only, so one access answers them: no
    // event or callback can run between them on this thread.
    struct Target {
        std::optional<NodeId> node;
        std::optional<vesk_core::Frame> frame;
        bool found_record = false;
        bool enabled = false;
    };
    const Target target = vesk_core::with_tree([&](vesk_core::ElementTree& t) {
        Target found;
        found.node = t.find_by_element_id(op.id);
        if (!found.node) return found;
        found.frame = t.frame(*found.node);
        if (const std::optional<bool> enabled = t.enabled_state(*found.node)) {
            found.found_record = true;
            found.enabled = *enabled;
        }
        return found;
    });
    if (!target.node) {
        if (op.if_present) return Response::success();
        return no_element(op.id);
    }
    const NodeId node = *target.node;
    if (auto failed = check_visible_frame(target.frame, op.id)) return std::move(*failed);
    if (!target.found_record) return Response::failure("element vanished", true);
    if (!target.enabled) return disabled_element(op.id);
    const vesk_core::Point point =
        op.at ? vesk_core::Point{op.at->x, op.at->y}
              : vesk_core::Point{target.frame->width / 2, target.frame->height / 2};

    SyntheticModifierScope modifiers(op.modifiers);
    const std::uint32_t taps = op.repeat ? std::max<std::uint32_t>(*op.repeat, 1) : 1;
    for (std::uint32_t i = 0; i < taps; ++i) {
        vesk_core::post_event(node, NodeEvent(event::Activated{}));
        vesk_core::post_event(node, NodeEvent(event::Tap{point.x, point.y}));
    }
    turn();
    return Response::success();
}

namespace {

// The phase a key step names; none for a name that is no phase.
std::optional<std::uint8_t> key_phase(const std::optional<std::string>& name) {
    if (!name || *name == "down") return vesk_core::KeyInput::kPressed;
    if (*name == "repeat") return vesk_core::KeyInput::kRepeated;
    if (*name == "up") return vesk_core::KeyInput::kReleased;
    return std::nullopt;
}

Response unknown_key_phase(const std::string& name) {
    return Response::failure(fmt::format("unknown key phase {} (down, repeat or up)", vesk_script::quoted(name)), false);
}

std::uint8_t key_modifier_bits(const std::vector<std::string>& names) {
    // Most keys name no modifier: no call, no walk of an empty list.
    if (names.empty()) return 0;
    std::uint8_t bits = modifier_bits(names);
    for (const std::string& name : names) {
        if (lowered(name) == "control") bits |= 8;
    }
    return bits;
}

// What the key carries to a node: typed text when the node takes text and
// the key is a character without control or alt, else the named key.
vesk_core::KeyInput key_input_for(const ops::Key& op, bool takes_text, std::uint8_t bits, std::uint8_t phase) {
    bool named = true;
    if ((bits & (2 | 4)) == 0 && (bits & 8) == 0 && takes_text) {
        named = is_named_key(op.key);
    }
    if (named) return vesk_core::KeyInput(std::nullopt, vesk_core::Key::from_name(op.key).code(), phase, bits);
    return text_key_input(op.key, bits, phase);
}

// Converts to what `make` answers, so an emplace from it constructs the
// value in place of moving a made one.
template <typename Make>
struct MadeBy {
    Make make;
    operator std::invoke_result_t<Make&>() { return make(); }  // NOLINT: converting is its purpose
};
template <typename Make>
MadeBy(Make) -> MadeBy<Make>;

// A text field takes typed text whether or not the backend listed its node
// as one that takes text: its piece types what the key carries.
bool node_takes_text(vesk_core::ElementTree& t, NodeId node) {
    return vesk_spec::node_accepts_input(node.packed()) || t.kind(node) == "vesk.text_field";
}

// The node a gesture step's events go to. An id often names a decoration
// around the node that takes the gesture (a map's sized, labelled frame
// around its canvas), while the event queue hands a gesture only to the
// node or to what is around it: posted to the decoration, a pan or pinch
// reached no handler and the step answered ok with the map unmoved. A
// person's fingers land on the inner node, so when nothing at or around
// the addressed node takes the gesture, the events go to the first node
// down its first children that does; a subtree that has none keeps them
// on the addressed node.
NodeId gesture_receiver(NodeId node, vesk_core::GestureKind kind) {
    return vesk_core::with_tree([&](vesk_core::ElementTree& t) {
        if (auto carrier = t.gesture_target(node, kind); carrier && !carrier->is_none()) return node;
        NodeId current = node;
        while (std::optional<NodeId> child = t.first_child(current)) {
            if (t.gesture_target(*child, kind) == child) return *child;
            current = *child;
        }
        return node;
    });
}

// The refusal of a gesture step whose node is disabled, by its own flag
// or inside a disabled group: a person's press, swipe or pinch never
// reaches such a control, and the event queue drops every such event to a
// disabled group, so posting would answer success for nothing having
// happened (or, for a control disabled by its own flag, let its handlers
// take what the native widget never reports). A gesture step's events go
// to `receiver`, the addressed node or one inside it; either being
// disabled refuses the step. Nothing when both are enabled.
std::optional<Response> refuse_disabled(NodeId node, NodeId receiver, std::string_view id) {
    if (!is_disabled(node) && (receiver == node || !is_disabled(receiver))) return std::nullopt;
    return disabled_element(id);
}

std::optional<Response> refuse_disabled(NodeId node, std::string_view id) { return refuse_disabled(node, node, id); }

}  // namespace

Response run_arm(const ops::Key& op) {
    const std::optional<std::uint8_t> phase = key_phase(op.phase);
    const std::uint8_t bits = key_modifier_bits(op.modifiers);

    if (!op.id) {
        const std::optional<NodeId> target = vesk_core::focused_node();
        if (!phase) return unknown_key_phase(*op.phase);
        const bool takes_text = target && vesk_core::with_tree([&](vesk_core::ElementTree& t) {
                                    return node_takes_text(t, *target);
                                });
        vesk_core::KeyInput input = key_input_for(op, takes_text, bits, *phase);
        // The backend's own keyboard handling first, as a person's key
        // press meets it (shortcuts, focus movement, activation); what it
        // leaves is the node's, as the backend would report it.
        if (vesk_core::tree_deliver_key(std::nullopt, input)) {
            turn();
            return Response::success();
        }
        if (!target) return Response::failure("nothing has focus \u2014 name an `id`, or `focus:` a piece first", true);
        vesk_core::post_event(*target, NodeEvent(std::in_place_type<event::Key>, std::move(input)));
        turn();
        return Response::success();
    }

    // The lookup, the node's kind and the backend's offer name one node
    // and only read the tree or hand the key to the backend, whose handlers
    // cannot change the tree while it is taken: one access answers them.
    // The answers are written to locals rather than returned as one
    // record, which the access would copy field by field and read back
    // whole, a stall on every step.
    NodeId node;
    bool found = false;
    bool disabled = false;
    bool taken = false;
    std::optional<vesk_core::KeyInput> input;
    vesk_core::with_tree([&](vesk_core::ElementTree& t) {
        const std::optional<NodeId> looked_up = t.find_by_element_id(*op.id);
        if (!looked_up) return;
        found = true;
        node = *looked_up;
        if (!phase) return;
        // A disabled control never has the keyboard, so no key of a
        // person's reaches it; the event queue would drop the key unseen
        // and the step answer success.
        disabled = is_disabled(t, node);
        if (disabled) return;
        // Made where it stays rather than moved there: a move copies the
        // typed text again.
        input.emplace(MadeBy{[&] { return key_input_for(op, node_takes_text(t, node), bits, *phase); }});
        // The backend's own keyboard handling first, as for a focused node.
        // The lookup's own answer is handed on: an optional made afresh
        // from the node is written in parts and read back whole.
        taken = t.deliver_key(looked_up, *input);
    });
    if (!found) return no_element(*op.id);
    if (!phase) return unknown_key_phase(*op.phase);
    if (disabled) return disabled_element(*op.id);
    // Moved once, into the event's own place: a Key made first and moved
    // into the event would copy the text's bytes twice.
    if (!taken) vesk_core::post_event(node, NodeEvent(std::in_place_type<event::Key>, std::move(*input)));
    turn();
    return Response::success();
}

Response run_arm(const ops::Press& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    // A release still goes, as the event queue lets it through: it ends a
    // press that began before the control was disabled.
    if (!op.release) {
        if (auto refused = refuse_disabled(*node, op.id)) return std::move(*refused);
    }
    const vesk_core::Point point = gesture_point(*node, op.at);
    vesk_core::post_event(*node, NodeEvent(event::Press{point.x, point.y, !op.release}));
    turn();
    return Response::success();
}

Response run_arm(const ops::LongPress& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    if (auto refused = refuse_disabled(*node, op.id)) return std::move(*refused);
    const vesk_core::Point point = gesture_point(*node, op.at);
    vesk_core::post_event(*node, NodeEvent(event::LongPress{point.x, point.y}));
    turn();
    return Response::success();
}

Response run_arm(const ops::DoubleTap& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    if (auto refused = refuse_disabled(*node, op.id)) return std::move(*refused);
    const vesk_core::Point point = gesture_point(*node, op.at);
    vesk_core::post_event(*node, NodeEvent(event::DoubleTap{point.x, point.y}));
    turn();
    return Response::success();
}

Response run_arm(const ops::Hover& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    // The pointer leaving still goes, as the event queue lets it through:
    // it clears a hover that began while the control was enabled.
    if (!op.leave) {
        if (auto refused = refuse_disabled(*node, op.id)) return std::move(*refused);
    }
    const vesk_core::Point point = gesture_point(*node, op.at);
    const std::uint8_t phase = op.leave ? 2 : 0;
    vesk_core::post_event(*node, NodeEvent(event::Hover{point.x, point.y, phase}));
    turn();
    return Response::success();
}

Response run_arm(const ops::Touches& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    std::uint8_t phase = 0;
    if (op.phase) {
        const std::string& name = *op.phase;
        if (name == "began") {
            phase = 0;
        } else if (name == "moved") {
            phase = 1;
        } else if (name == "ended") {
            phase = 3;
        } else if (name == "cancelled") {
            phase = 4;
        } else {
            return Response::failure(
                fmt::format("unknown touch phase {} (began, moved, ended or cancelled)", vesk_script::quoted(name)), false);
        }
    }
    if (auto refused = refuse_disabled(*node, op.id)) return std::move(*refused);
    event::Touches touches;
    touches.points.reserve(op.points.size());
    for (std::size_t i = 0; i < op.points.size(); ++i) {
        touches.points.push_back(vesk_core::TouchPoint{op.points[i].x, op.points[i].y, i, 1.0, phase, 0});
    }
    vesk_core::post_event(*node, NodeEvent(std::move(touches)));
    turn();
    return Response::success();
}

Response run_arm(const ops::Pointer& op) {
    std::uint8_t kind = 0;
    if (op.kind == "touch") {
        kind = 0;
    } else if (op.kind == "mouse") {
        kind = 1;
    } else if (op.kind == "stylus") {
        kind = 2;
    } else {
        return Response::failure(fmt::format("unknown pointer kind {} (touch, mouse or stylus)", vesk_script::quoted(op.kind)),
                                 false);
    }
    vesk_core::post_event(vesk_core::kAppTarget, NodeEvent(event::PointerKindChanged{kind}));
    turn();
    return Response::success();
}

Response run_arm(const ops::Drag& op) {
    const std::uint32_t n = step_count(op.steps);
    if (auto refused = too_many("drag", "steps", n)) return std::move(*refused);
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const NodeId receiver = gesture_receiver(*node, vesk_core::GestureKind::Drag);
    if (auto refused = refuse_disabled(*node, receiver, op.id)) return std::move(*refused);

    SyntheticModifierScope modifiers(op.modifiers);
    const double dx = op.to.x - op.from.x;
    const double dy = op.to.y - op.from.y;
    vesk_core::post_event(receiver, NodeEvent(event::Drag{op.from.x, op.from.y, 0, 0, 0}));
    turn();
    for (std::uint32_t i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double x = op.from.x + t * dx;
        const double y = op.from.y + t * dy;
        vesk_core::post_event(receiver, NodeEvent(event::Drag{x, y, x - op.from.x, y - op.from.y, 1}));
        turn();
    }
    if (op.velocity) {
        vesk_core::post_event(
            receiver, NodeEvent(event::Drop{op.velocity->x, op.velocity->y, vesk_core::GestureKind::Drag}));
    }
    vesk_core::post_event(receiver, NodeEvent(event::Drag{op.to.x, op.to.y, dx, dy, 2}));
    turn();
    return Response::success();
}

Response run_arm(const ops::Pan& op) {
    const std::uint32_t n = step_count(op.steps);
    if (auto refused = too_many("pan", "steps", n)) return std::move(*refused);
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const NodeId receiver = gesture_receiver(*node, vesk_core::GestureKind::Pan);
    if (auto refused = refuse_disabled(*node, receiver, op.id)) return std::move(*refused);
    const vesk_core::Point focal = gesture_point(*node, std::nullopt);
    const double step_x = op.by.x / static_cast<double>(n);
    const double step_y = op.by.y / static_cast<double>(n);
    vesk_core::post_event(receiver, NodeEvent(event::Pan{0, 0, focal.x, focal.y, 0}));
    turn();
    for (std::uint32_t i = 1; i <= n; ++i) {
        vesk_core::post_event(receiver, NodeEvent(event::Pan{step_x, step_y, focal.x, focal.y, 1}));
        turn();
    }
    vesk_core::post_event(receiver, NodeEvent(event::Pan{0, 0, focal.x, focal.y, 2}));
    turn();
    return Response::success();
}

Response run_arm(const ops::Pinch& op) {
    const std::uint32_t n = step_count(op.steps);
    if (auto refused = too_many("pinch", "steps", n)) return std::move(*refused);
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const NodeId receiver = gesture_receiver(*node, vesk_core::GestureKind::Pinch);
    if (auto refused = refuse_disabled(*node, receiver, op.id)) return std::move(*refused);
    const vesk_core::Point focal = gesture_point(*node, std::nullopt);
    vesk_core::post_event(receiver, NodeEvent(event::Pinch{1.0, focal.x, focal.y, 0}));
    turn();
    for (std::uint32_t i = 1; i <= n; ++i) {
        const double scale = 1 + static_cast<double>(i) * (op.scale - 1) / static_cast<double>(n);
        vesk_core::post_event(receiver, NodeEvent(event::Pinch{scale, focal.x, focal.y, 1}));
        turn();
    }
    vesk_core::post_event(receiver, NodeEvent(event::Pinch{op.scale, focal.x, focal.y, 2}));
    turn();
    return Response::success();
}

Response run_arm(const ops::Rotate& op) {
    const std::uint32_t n = step_count(op.steps);
    if (auto refused = too_many("rotate", "steps", n)) return std::move(*refused);
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const NodeId receiver = gesture_receiver(*node, vesk_core::GestureKind::Rotate);
    if (auto refused = refuse_disabled(*node, receiver, op.id)) return std::move(*refused);
    const vesk_core::Point focal = gesture_point(*node, std::nullopt);
    vesk_core::post_event(receiver, NodeEvent(event::Rotate{0, focal.x, focal.y, 0}));
    turn();
    for (std::uint32_t i = 1; i <= n; ++i) {
        const double angle = static_cast<double>(i) * op.rotation / static_cast<double>(n);
        vesk_core::post_event(receiver, NodeEvent(event::Rotate{angle, focal.x, focal.y, 1}));
        turn();
    }
    vesk_core::post_event(receiver, NodeEvent(event::Rotate{op.rotation, focal.x, focal.y, 2}));
    turn();
    return Response::success();
}

}  // namespace vesk_script
