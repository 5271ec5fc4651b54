#pragma once
// The observing arms of the step executor: element assertions and focus,
// screenshots and pixel sampling, and the window, route, dialog, audit and
// size-class steps, with the comparisons and message forms they share.
//
// What a native view reports crosses the toolkit seam as the core's
// `ViewSnapshot`; `native_snapshot` is the one reading of it as the
// assertions see it (`NativeSnapshot`, with absent members for what the
// backend cannot tell).
//
// User-interface thread only, with the element tree installed, except the
// pure helpers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/script/quoted.h"
#include "vesk/script_protocol/response.h"
#include "vesk/script_protocol/step_ops.h"

namespace vesk_script {

namespace ops = vesk_script_protocol::ops;
using vesk_script_protocol::Response;

// --- What a native view reports -------------------------------------------------

// AccessibilityRole codes; a heading carries its level beside the role.
inline constexpr std::uint8_t kRoleHeading = 5;

struct NativeSnapshot {
    std::optional<double> number;             // a scale's value, a progress bar's fraction
    std::optional<vesk_core::Rect> native_frame;
    std::optional<std::string> label;         // accessibility data
    std::optional<std::string> value;
    std::optional<std::string> identifier;
    std::optional<std::string> text;          // what the view shows
    std::uint8_t role = 0;
    std::uint8_t role_level = 0;              // of a heading
    bool accessibility_reported = false;
    std::optional<bool> checked;
    std::optional<bool> enabled;
    std::optional<bool> visible;              // unknown outside a shown window
    friend bool operator==(const NativeSnapshot&, const NativeSnapshot&) = default;
};

// The backend's report read as the assertions see it: `value` is the
// number, `active` the checked state; `shown` 1 is visible, 0 not visible
// and anything else unknown. The toolkit seam carries no accessibility
// data, so none is reported.
NativeSnapshot native_snapshot(const vesk_core::ViewSnapshot& view);
// The node's native snapshot; none when it has no native view.
std::optional<NativeSnapshot> tree_native_snapshot(vesk_core::NodeId node);

// --- Shared comparisons and message forms -----------------------------------

// {"unread": [names...]}, in the order given.
nlohmann::json unread_data(const std::vector<std::string>& names);
// None, or Some("text") with the text quoted.
std::string optional_quoted(const std::optional<std::string>& text);

// Native absent and an expected value given: the name goes to `unread`.
// Both present and not matching: "native {name} {native} ≠ expected
// {expected}" goes to `mismatches`.
void compare_native_property(std::vector<std::string>& unread, std::vector<std::string>& mismatches,
                             std::string_view name, const std::optional<std::string>& native,
                             const std::optional<std::string>& expected, bool matches);

struct ExpectedFrame {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
};
// One "{label} {property} {actual:.1} ≠ {expected}" line per given
// property farther than `tolerance` from the frame (x and y relative to
// `origin`), in the order width, height, x, y.
void compare_frame(const ExpectedFrame& expected, double tolerance, std::string_view label,
                   const vesk_core::Rect& frame, vesk_core::Point origin, std::vector<std::string>& lines);

// Known and expected and farther than the tolerance: "displayed {name}
// {actual:.3} ≠ expected {expected:.3} ±{tolerance}"; expected but not
// known: the name goes to `unread` once.
void compare_displayed(std::vector<std::string>& unread, std::vector<std::string>& mismatches, std::string_view name,
                       std::optional<double> actual, std::optional<double> expected, double tolerance);

// A framework role by its name: Button, Heading(2), ...
std::string role_name(std::uint8_t role, std::uint8_t level);

// One node the audit looks at: its element id, the framework's
// accessibility data and what the native view reports.
struct AuditRecord {
    std::string element_id;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::uint8_t role = 0;
    std::uint8_t role_level = 0;
    NativeSnapshot native;
};
// The finding lines of the records that report accessibility data and are
// not natively hidden, in order; `skipped_unreported` tells whether a
// record was passed over because its view reports no accessibility data.
std::vector<std::string> audit_lines(const std::vector<AuditRecord>& records, bool& skipped_unreported);

// --- Capture state --------------------------------------------------------------

// Forgets the screenshot verdicts and the focus wait, as at process start
// (tests).
void reset_observation_state();

// The host readiness wait: success, or the retryable "waiting for a host's
// pending frame" with fast polling.
Response host_frames_ready();

// --- Arms -----------------------------------------------------------------------

Response run_arm(const ops::AssertVisible&);
Response run_arm(const ops::AssertMissing&);
Response run_arm(const ops::AssertHidden&);
Response run_arm(const ops::AssertText&);
Response run_arm(const ops::AssertValue&);
Response run_arm(const ops::AssertFrame&);
Response run_arm(const ops::AssertDisplayed&);
Response run_arm(const ops::AssertOpenedUrl&);
Response run_arm(const ops::AssertAnnounced&);
Response run_arm(const ops::AssertNative&);
Response run_arm(const ops::AssertNoPlaceholders&);
Response run_arm(const ops::Focus&, std::uint32_t request_id);
Response run_arm(const ops::AssertFocused&);

Response run_arm(const ops::Screenshot&, std::uint32_t request_id);
Response run_arm(const ops::SamplePixel&, std::uint32_t request_id);

Response run_arm(const ops::CloseWindow&);
Response run_arm(const ops::DeepLink&);
Response run_arm(const ops::OpenUrl&);
Response run_arm(const ops::Navigate&);
Response run_arm(const ops::NavBack&);
Response run_arm(const ops::AssertRoute&);
Response run_arm(const ops::DialogMode&);
Response run_arm(const ops::AssertNotPresented&);
Response run_arm(const ops::AssertPresented&);
Response run_arm(const ops::Respond&);
Response run_arm(const ops::A11yAudit&);
Response run_arm(const ops::SizeClass&);
Response run_arm(const ops::Resize&);

}  // namespace vesk_script
