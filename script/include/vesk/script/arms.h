#pragma once
// The input, value, row, menu and toolbar arms of the step executor, and
// the lookups they share. An arm never touches a widget: it posts the
// NodeEvents the backend would report for a person's action (or calls the
// tree's row operations) and runs reactive turns, so the pieces' handlers
// see exactly what real input would give them.
//
// User-interface thread only, with the element tree installed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/script_protocol/response.h"
#include "vesk/script_protocol/step_ops.h"

namespace vesk_script {

namespace ops = vesk_script_protocol::ops;
using vesk_script_protocol::Response;

// Scripted gestures and repeats are refused above this many events: one
// step could otherwise hold the user-interface thread for hours.
inline constexpr std::uint32_t kMaxStepEvents = 10'000;

// --- Shared lookups -----------------------------------------------------------

// Nothing when a node carries `id` and has a laid-out frame wider and
// higher than 0, else the retryable "no element {}" or "{} has no visible
// frame".
std::optional<Response> check_visible(std::string_view id);
// `at` unchanged, else the centre of the node's frame in its own
// coordinates, (0, 0) without a frame.
vesk_core::Point gesture_point(vesk_core::NodeId node, const std::optional<vesk_script_protocol::Point>& at);
// The union of the names' bits after ASCII lower-casing: 1 "shift"; 2
// "ctrl", "meta", "cmd", "primary"; 4 "alt", "option". Unknown names add
// nothing ("control" included: only the key step reads it).
std::uint8_t modifier_bits(const std::vector<std::string>& names);
// 4 when not given; 0 counts as 1.
std::uint32_t step_count(std::optional<std::uint32_t> steps);

// One item a menu lookup found, with the titles of its enclosing submenus,
// outermost first.
struct MenuMatch {
    std::uint64_t action = 0;
    bool enabled = true;
    std::vector<std::string> path;
    friend bool operator==(const MenuMatch&, const MenuMatch&) = default;
};
// The items the step names, in depth-first order. With an `id` only item
// ids match; otherwise a non-empty label equal to `label`, or a role whose
// key text is `key`. A path of n (segment, localized) pairs must equal the
// innermost n submenu titles, each in either form.
std::vector<MenuMatch> menu_matches(const std::vector<vesk_core::MenuItem>& entries, std::string_view label,
                                    const std::optional<std::string>& key, const std::optional<std::string>& id,
                                    const std::vector<std::pair<std::string, std::string>>& path);
// Each match's path joined with " ▸ ".
std::vector<std::string> menu_match_paths(const std::vector<MenuMatch>& matches);
// The key text of a standard role ("vesk_cut" ... "vesk_check_for_updates").
std::string_view menu_role_key(vesk_core::MenuRole role);
// The first item whose id equals `item` byte for byte.
std::optional<vesk_core::ToolbarItem> find_toolbar_item(const std::vector<vesk_core::ToolbarItem>& items,
                                                        std::string_view item);

// --- Arms ---------------------------------------------------------------------
// One overload per op; execute_step picks the one its op has.

Response run_arm(const ops::IdCatalog&);
Response run_arm(const ops::IdMounted&);
Response run_arm(const ops::WaitFor&);
Response run_arm(const ops::WaitIdle&);
Response run_arm(const ops::ScrollTo&);
Response run_arm(const ops::Tap&);
Response run_arm(const ops::Key&);
Response run_arm(const ops::Press&);
Response run_arm(const ops::LongPress&);
Response run_arm(const ops::DoubleTap&);
Response run_arm(const ops::Hover&);
Response run_arm(const ops::Touches&);
Response run_arm(const ops::Pointer&);
Response run_arm(const ops::Drag&);
Response run_arm(const ops::Pan&);
Response run_arm(const ops::Pinch&);
Response run_arm(const ops::Rotate&);

Response run_arm(const ops::Submit&);
Response run_arm(const ops::Input&);
Response run_arm(const ops::SetValue&);
Response run_arm(const ops::Toggle&);
Response run_arm(const ops::Activate&);
Response run_arm(const ops::Select&);
Response run_arm(const ops::Reorder&);
Response run_arm(const ops::DeleteRow&);
Response run_arm(const ops::SwipeRow&);
Response run_arm(const ops::Expand&);
Response run_arm(const ops::TreeMove&);
Response run_arm(const ops::Undo&);
Response run_arm(const ops::Redo&);
Response run_arm(const ops::ContextMenu&);
Response run_arm(const ops::WebEval&);

Response run_arm(const ops::Menu&);
Response run_arm(const ops::Toolbar&);

// --- The drop step --------------------------------------------------------------
// Hands a payload of files and text to the drop target of the element or
// its nearest ancestor with one, as a drag from outside would.

Response run_arm(const ops::Drop&);

// Forgets the web evaluations in flight on this thread (tests).
void reset_web_evaluations();

}  // namespace vesk_script
