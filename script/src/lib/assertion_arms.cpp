// The element assertion and focus arms: what the framework believes of an
// element (its record and frame) against what the step expects and, where
// the step asks, against what the native view reports. Mismatches are
// retryable, so an assertion waits for its condition by being retried;
// what the backend cannot read natively goes to the "unread" data instead
// of failing.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk/core/automation/automation_state.h"
#include "vesk/core/conformance/conformance.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/arms.h"
#include "vesk/script/observation_arms.h"
#include "vesk/script/quoted.h"
#include "vesk/script/step_helpers.h"
#include "vesk/spec/placeholder.h"

namespace vesk_script {

using vesk_core::NodeId;
using vesk_localization::strip_bidi_isolates;

namespace {

// Runs one turn of the reactive runtime, so that pending work is applied before the arm reads
// state again. The displayed and focus arms call it between finding the element and judging it,
// which means a node id found earlier may be stale afterwards.
void turn() { vesk_reactive::Runtime::run_turn(); }

// The data field is set only when something went unread, so a plain success carries no empty
// "unread" list and its presence alone tells the reader that part of the step was not verified.
Response success_with_unread(const std::vector<std::string>& unread) {
    Response response = Response::success();
    if (!unread.empty()) response.data = unread_data(unread);
    return response;
}

std::string flag_text(bool value) { return value ? "true" : "false"; }

// Absence passes through as absence instead of becoming "false". compare_native_property needs
// that difference: an empty native flag is unread, a false one may be a mismatch.
std::optional<std::string> flag_text(std::optional<bool> value) {
    if (!value) return std::nullopt;
    return flag_text(*value);
}

// An empty string is still a value here and comes back quoted. Only a missing text gives nullopt,
// so an element showing nothing is compared, not listed as unread.
std::optional<std::string> quoted_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return vesk_script::quoted(*text);
}

std::optional<std::string> shortest_text(std::optional<double> value) {
    if (!value) return std::nullopt;
    return number_text(*value);
}

// The focus wait: how many attempts of the current request found the
// focus not yet reported. Counted per request, so one focus step's misses
// never let another pass early.
struct FocusWait {
    // Id of the request the misses belong to. The two atomics are separate, so each access is
    // atomic by itself but the pair is not updated as one unit.
    std::atomic<std::uint32_t> request{0};
    // Attempts in a row that found the wrong focus state. Success, the tolerance pass, a new
    // request id and reset_focus_wait all put it back to zero.
    std::atomic<std::uint32_t> misses{0};
};

// One instance for the whole process, built on first use. It has to outlive a single run_arm call
// because the attempts of one request arrive as separate calls.
FocusWait& focus_wait() {
    static FocusWait wait;
    return wait;
}

// A toolkit that never reports focus still lets a focus step pass after
// this many retryable attempts in a row.
constexpr std::uint32_t kFocusTolerance = 10;

// False both when another node has the focus and when no focus is reported at all, so a step that
// wants focused=false is met by either.
bool node_focused(NodeId node) {
    const std::optional<NodeId> focused = vesk_core::focused_node();
    return focused && *focused == node;
}

}  // namespace

// --- Shared forms -------------------------------------------------------------------

NativeSnapshot native_snapshot(const vesk_core::ViewSnapshot& view) {
    NativeSnapshot out;
    out.number = view.value;
    out.native_frame = view.frame;
    out.text = view.text;
    out.checked = view.active;
    out.enabled = view.enabled;
    // Only 1 and 0 are taken as answers. Any other value leaves visible empty, which AssertNative
    // lists as unread and AssertHidden does not accept as proof of being hidden.
    if (view.shown == 1) {
        out.visible = true;
    } else if (view.shown == 0) {
        out.visible = false;
    }
    return out;
}

// Nullopt means there is no view to read. Callers that substitute an empty NativeSnapshot get the
// same effect as a view reporting nothing: every native property they ask about is unknown.
std::optional<NativeSnapshot> tree_native_snapshot(NodeId node) {
    const std::optional<vesk_core::ViewSnapshot> view = vesk_core::tree_snapshot_view(node);
    if (!view) return std::nullopt;
    return native_snapshot(*view);
}

// Gives an object with a single key, for example {"unread":["frame"]}. The pixel arm uses the same
// form, so both kinds of step report gaps alike.
nlohmann::json unread_data(const std::vector<std::string>& names) {
    return nlohmann::json{{"unread", names}};
}

// Unlike quoted_text, absence is written out as the word None, so the result suits a message but
// can no longer signal that a value was unread.
std::string optional_quoted(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", vesk_script::quoted(*text)) : std::string("None");
}

// Decides in a fixed order: a property the step did not ask about is ignored, one the backend did
// not give is unread, and only then does matches count. Callers may therefore pass any matches
// value when either side is absent. The two texts serve only the message; equality is the caller's
// decision, since text, numbers and flags each compare differently.
void compare_native_property(std::vector<std::string>& unread, std::vector<std::string>& mismatches,
                             std::string_view name, const std::optional<std::string>& native,
                             const std::optional<std::string>& expected, bool matches) {
    if (!expected) return;
    if (!native) {
        unread.emplace_back(name);
    } else if (!matches) {
        mismatches.push_back(fmt::format("native {} {} \u2260 expected {}", name, *native, *expected));
    }
}

void compare_frame(const ExpectedFrame& expected, double tolerance, std::string_view label,
                   const vesk_core::Rect& frame, vesk_core::Point origin, std::vector<std::string>& lines) {
    const auto check = [&](std::string_view property, std::optional<double> want, double actual) {
        // A difference equal to the tolerance passes. With tolerance 1.0 and a wanted width of
        // 100, an actual 101 is accepted and 101.5 adds a line.
        if (!want || !(tolerance < std::fabs(actual - *want))) return;
        lines.push_back(fmt::format("{} {} {:.1f} \u2260 {}", label, property, actual, number_text(*want)));
    };
    check("width", expected.width, frame.width);
    check("height", expected.height, frame.height);
    // Only the position is taken relative to the origin; width and height never shift. An element
    // at x 120 measured against one at x 100 has x 20.
    check("x", expected.x, frame.x - origin.x);
    check("y", expected.y, frame.y - origin.y);
}

void compare_displayed(std::vector<std::string>& unread, std::vector<std::string>& mismatches, std::string_view name,
                       std::optional<double> actual, std::optional<double> expected, double tolerance) {
    if (!expected) return;
    if (!actual) {
        // Several checks can share one name, such as tx and ty under "translation" or the three
        // colour channels under "background". The search keeps that name from being listed more
        // than once.
        if (std::find(unread.begin(), unread.end(), name) == unread.end()) unread.emplace_back(name);
        return;
    }
    // The bound itself passes. For an expected opacity of 0.5 with tolerance 0.05, 0.54 is
    // accepted, while 0.57 is reported as 0.570 against 0.500.
    if (tolerance < std::fabs(*actual - *expected)) {
        mismatches.push_back(fmt::format("displayed {} {:.3f} \u2260 expected {:.3f} \u00b1{}", name, *actual,
                                         *expected, number_text(tolerance)));
    }
}

// --- Arms -----------------------------------------------------------------------

Response run_arm(const ops::AssertVisible& op) {
    // check_visible returns a response only when the element fails the check, and that response is
    // handed on unchanged, including whether it may be retried.
    if (auto failure = check_visible(op.id)) return std::move(*failure);
    return Response::success();
}

Response run_arm(const ops::AssertMissing& op) {
    // Presence in the tree is all that counts: an element with no size or one hidden natively
    // still fails here, although AssertHidden would accept it.
    if (vesk_core::tree_find_by_element_id(op.id)) {
        return Response::failure(fmt::format("element {} is present", vesk_script::quoted(op.id)), true);
    }
    return Response::success();
}

Response run_arm(const ops::AssertHidden& op) {
    const std::optional<NodeId> node = vesk_core::tree_find_by_element_id(op.id);
    // An element that does not exist counts as hidden, as does one without a frame or with a zero
    // or negative side. A step that must tell absent from hidden needs another assertion beside
    // this one.
    if (!node) return Response::success();
    const std::optional<vesk_core::Frame> frame = vesk_core::tree_frame(*node);
    if (!frame || frame->width <= 0 || frame->height <= 0) return Response::success();
    // A view the backend reports as not visible is hidden, whether or not it
    // also reports accessibility data: a widget hidden natively keeps its
    // laid-out frame.
    const NativeSnapshot native = tree_native_snapshot(*node).value_or(NativeSnapshot{});
    // Comparing the optional with false is deliberate in effect: an unknown visibility is not
    // equal to false, so an element with a real frame and no native answer is treated as shown.
    if (native.visible == false) return Response::success();
    return Response::failure(fmt::format("element {} is shown", vesk_script::quoted(op.id)), true);
}

Response run_arm(const ops::AssertText& op) {
    auto record = read_node_record(op.id);
    if (!record) return std::move(record).error();
    std::string expected;
    // A key takes precedence over a literal text when both are given. With neither, expected stays
    // empty and the step passes only if the element's text is empty too.
    if (op.key) {
        expected = localize_key(*op.key, args_json(op.args));
    } else if (op.text) {
        expected = *op.text;
    }
    // Bidi isolates are invisible marks that may surround inserted values in localized text. Both
    // sides lose them before the comparison, and the message quotes the stripped forms, so what it
    // shows is what was compared.
    const std::string want = strip_bidi_isolates(expected);
    const std::string found = strip_bidi_isolates(record->text);
    if (want == found) return Response::success();
    return Response::failure(fmt::format("{}: expected {}, found {}", vesk_script::quoted(op.id),
                                         vesk_script::quoted(want), vesk_script::quoted(found)),
                             true);
}

Response run_arm(const ops::AssertValue& op) {
    auto record = read_node_record(op.id);
    if (!record) return std::move(record).error();
    const bool flag = record->checked != 0;
    bool matches = false;
    // The JSON type of the expected value chooses which part of the record is compared: string
    // with text, number with value, boolean with the checked flag. Any other type, null included,
    // leaves matches false.
    if (op.value.is_string()) {
        matches = strip_bidi_isolates(op.value.get<std::string>()) == strip_bidi_isolates(record->text);
    } else if (op.value.is_number()) {
        // The difference must stay strictly below one half: expecting 3 accepts 3.4 but not 3.5.
        matches = std::fabs(op.value.get<double>() - record->value) < 0.5;
    } else if (op.value.is_boolean()) {
        matches = op.value.get<bool>() == flag;
    }
    if (matches) return Response::success();
    // All three parts of the record are printed whatever type was expected, so a step written with
    // the wrong type can be recognised from the message.
    return Response::failure(fmt::format("{}: expected {}, probe text={} value={} flag={}", vesk_script::quoted(op.id),
                                         op.value.dump(), vesk_script::quoted(record->text),
                                         number_text(record->value), flag_text(flag)),
                             true);
}

Response run_arm(const ops::AssertFrame& op) {
    const double tolerance = op.tolerance.value_or(1.0);
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const std::optional<vesk_core::Frame> frame = vesk_core::tree_frame(*node);
    if (!frame) return Response::failure(fmt::format("{} has no frame", vesk_script::quoted(op.id)), true);
    const std::optional<NativeSnapshot> native = tree_native_snapshot(*node);
    std::optional<vesk_core::Rect> native_frame = native ? native->native_frame : std::nullopt;

    vesk_core::Point origin;
    vesk_core::Point native_origin;
    if (op.relative_to) {
        auto other = resolve_node(*op.relative_to);
        if (!other) return std::move(other).error();
        const std::optional<vesk_core::Frame> other_frame = vesk_core::tree_frame(*other);
        if (!other_frame) {
            return Response::failure(fmt::format("{} has no frame", vesk_script::quoted(*op.relative_to)), true);
        }
        origin = {other_frame->x, other_frame->y};
        const std::optional<NativeSnapshot> other_native = tree_native_snapshot(*other);
        // Each side is measured from an origin of its own kind, layout from layout and native from
        // native, so the two coordinate systems are never mixed.
        if (other_native && other_native->native_frame) {
            native_origin = {other_native->native_frame->x, other_native->native_frame->y};
        } else {
            // Without a native origin the native position cannot be made relative, so the native
            // frame is dropped altogether. Width and height are then not compared natively either,
            // and the step reports "frame" as unread if the layout agrees.
            native_frame.reset();
        }
    }

    const ExpectedFrame expected{op.width, op.height, op.x, op.y};
    std::vector<std::string> lines;
    // The layout frame is compared in every case and the native one when it exists. Both write to
    // the same list, so one failure can show where the two disagree with each other.
    compare_frame(expected, tolerance, "vesk", *frame, origin, lines);
    if (native_frame) compare_frame(expected, tolerance, "native", *native_frame, native_origin, lines);
    if (!lines.empty()) {
        return Response::failure(fmt::format("{}: {}", vesk_script::quoted(op.id), joined(lines, "; ")), true);
    }
    return success_with_unread(native_frame ? std::vector<std::string>{} : std::vector<std::string>{"frame"});
}

Response run_arm(const ops::AssertDisplayed& op) {
    std::optional<std::array<std::uint8_t, 3>> background;
    if (op.background) {
        // The colour is parsed before the element is looked up: a malformed one is an error in the
        // step itself, so it fails without retry whether or not the element exists.
        background = parse_hex_rgb(*op.background);
        if (!background) {
            return Response::failure(
                fmt::format("assert_displayed: {} is not #rrggbb", vesk_script::quoted(*op.background)), false);
        }
    }
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    turn();
    // The turn runs whatever was pending, which may have taken the element
    // away or built it anew. A node that is gone has no displayed state, and
    // reading it as one would pass every expectation as unread.
    if (!vesk_core::tree_contains(*node)) {
        node = resolve_node(op.id);
        if (!node) return std::move(node).error();
    }
    const vesk_core::DisplayedState state = vesk_core::tree_displayed_state(*node).value_or(vesk_core::DisplayedState{});

    // A tolerance given in the step replaces both defaults at once. It then applies to opacity and
    // colour channels, which are fractions, as well as to lengths.
    const double opacity_tolerance = op.tolerance.value_or(0.05);
    const double length_tolerance = op.tolerance.value_or(1.0);
    // Picks one number out of an optional group. If the whole group is missing, the result is
    // empty, and compare_displayed records the group's name as unread.
    const auto part = [](const auto& value, auto member) -> std::optional<double> {
        if (!value) return std::nullopt;
        return member(*value);
    };
    std::vector<std::string> unread;
    std::vector<std::string> mismatches;
    compare_displayed(unread, mismatches, "opacity", state.opacity, op.opacity, opacity_tolerance);
    compare_displayed(unread, mismatches, "translation", part(state.offset, [](const auto& p) { return p.x; }), op.tx,
                      length_tolerance);
    compare_displayed(unread, mismatches, "translation", part(state.offset, [](const auto& p) { return p.y; }), op.ty,
                      length_tolerance);
    compare_displayed(unread, mismatches, "frame", part(state.frame, [](const auto& f) { return f.width; }), op.width,
                      length_tolerance);
    compare_displayed(unread, mismatches, "frame", part(state.frame, [](const auto& f) { return f.height; }), op.height,
                      length_tolerance);
    if (background) {
        const auto channel = [&](auto member, std::uint8_t expected) {
            // The hex bytes are scaled to fractions before comparing. For #ff8000 the expected
            // channels are 1.0, about 0.502 and 0.0, so with the default 0.05 a green of 0.46
            // passes and 0.44 does not.
            compare_displayed(unread, mismatches, "background", part(state.background, member), expected / 255.0,
                              opacity_tolerance);
        };
        channel([](const auto& c) { return c.r; }, (*background)[0]);
        channel([](const auto& c) { return c.g; }, (*background)[1]);
        channel([](const auto& c) { return c.b; }, (*background)[2]);
    }
    // What is displayed is read after the turn: waiting would not change it.
    if (!mismatches.empty()) {
        return Response::failure(fmt::format("{}: {}", vesk_script::quoted(op.id), joined(mismatches, "; ")), false);
    }
    return success_with_unread(unread);
}

Response run_arm(const ops::AssertOpenedUrl& op) {
    const std::vector<std::string> opened = vesk_core::opened_urls();
    // The match is exact, character for character, against any URL in the list and not just the
    // latest, so the order in which URLs were opened does not matter.
    if (std::find(opened.begin(), opened.end(), op.url) != opened.end()) return Response::success();
    return Response::failure(
        fmt::format("{} was not opened (opened: {})", vesk_script::quoted(op.url), quoted_list(opened)), true);
}

Response run_arm(const ops::AssertAnnounced& op) {
    const std::vector<std::string> announced = vesk_core::announcements();
    // Announcements are compared without bidi isolates, as element text is, but the failure
    // message quotes the texts as they were given.
    const std::string want = strip_bidi_isolates(op.text);
    for (const std::string& text : announced) {
        if (strip_bidi_isolates(text) == want) return Response::success();
    }
    return Response::failure(
        fmt::format("{} was not announced (announced: {})", vesk_script::quoted(op.text), quoted_list(announced)),
        true);
}

Response run_arm(const ops::AssertNative& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const NativeSnapshot native = tree_native_snapshot(*node).value_or(NativeSnapshot{});
    // The framework's own record is checked first, and a mismatch there fails even if the backend
    // cannot report the flag. The native flag is compared again below, so both must agree where
    // both are known.
    if (op.enabled) {
        auto record = read_node_record(op.id);
        if (!record) return std::move(record).error();
        if (record->enabled != *op.enabled) {
            return Response::failure(fmt::format("{}: Vesk has enabled={}, expected {}", vesk_script::quoted(op.id),
                                                 flag_text(record->enabled), flag_text(*op.enabled)),
                                     true);
        }
    }
    std::vector<std::string> unread;
    std::vector<std::string> mismatches;
    compare_native_property(unread, mismatches, "text", quoted_text(native.text), quoted_text(op.text),
                            native.text && op.text &&
                                strip_bidi_isolates(*native.text) == strip_bidi_isolates(*op.text));
    // The slack is one thousandth of the expected size, with a floor of 0.001 for values below 1:
    // expecting 2000 allows a difference of 2, expecting 0.5 allows 0.001.
    const bool number_matches =
        native.number && op.number &&
        std::fabs(*native.number - *op.number) <= 0.001 * std::max(1.0, std::fabs(*op.number));
    compare_native_property(unread, mismatches, "number", shortest_text(native.number), shortest_text(op.number),
                            number_matches);
    const auto flag = [&](std::string_view name, std::optional<bool> have, std::optional<bool> want) {
        // Comparing the optionals directly is enough, because compare_native_property looks at the
        // result only once both sides are known to hold a value.
        compare_native_property(unread, mismatches, name, flag_text(have), flag_text(want), have == want);
    };
    flag("checked", native.checked, op.checked);
    flag("enabled", native.enabled, op.enabled);
    flag("visible", native.visible, op.visible);
    if (!mismatches.empty()) {
        return Response::failure(fmt::format("{}: {}", vesk_script::quoted(op.id), joined(mismatches, "; ")), true);
    }
    return success_with_unread(unread);
}

Response run_arm(const ops::AssertNoPlaceholders& op) {
    std::vector<std::string> left;
    for (std::string_view kind : vesk_spec::placeholders_taken()) {
        // Keeps the kinds the step does not allow. An allowed kind that never produced a
        // placeholder is simply ignored.
        if (std::find(op.allow.begin(), op.allow.end(), kind) == op.allow.end()) left.emplace_back(kind);
    }
    if (left.empty()) return Response::success();
    // Sorted so that the message does not depend on the order in which placeholders were taken.
    std::sort(left.begin(), left.end());
    return Response::failure(fmt::format("rendered a placeholder for {} \u2014 no renderer on this backend. Enable the "
                                         "piece's feature for this toolkit, or add the kind to `allow:` if the gap "
                                         "is intended.",
                                         joined(left, ", ")),
                             true);
}

Response run_arm(const ops::Focus& op, std::uint32_t request_id) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const bool wanted = op.focused.value_or(true);
    // The request for focus is repeated on every attempt, before the turn that lets it take
    // effect; a retry therefore asks again and does not merely look again.
    vesk_core::tree_focus(*node, wanted);
    turn();
    // The record's contents are not used. Reading it makes the step fail if the element can no
    // longer be found after the turn, before any focus state is judged.
    auto record = read_node_record(op.id);
    if (!record) return std::move(record).error();

    FocusWait& wait = focus_wait();
    // The exchange stores the current id and yields the previous one in a single step. If request
    // 7 stopped after six misses, the first attempt of request 8 starts again from zero.
    if (wait.request.exchange(request_id) != request_id) wait.misses.store(0);
    if (node_focused(*node) == wanted) {
        wait.misses.store(0);
        return Response::success();
    }
    // fetch_add returns the count before the increment, so counts 0 to 9 give ten retryable
    // failures and the eleventh attempt in a row passes with "focused" listed as unread.
    if (wait.misses.fetch_add(1) >= kFocusTolerance) {
        // The toolkit never reported it: pass, and say the state was not read.
        wait.misses.store(0);
        return success_with_unread({"focused"});
    }
    return Response::failure(fmt::format("{}: waiting for the toolkit to report focused={}",
                                         vesk_script::quoted(op.id), flag_text(wanted)),
                             true);
}

// Only observes: it neither moves the focus nor runs a turn, and it has no tolerance count, so on
// a toolkit that never reports focus an expected focused=true keeps failing.
Response run_arm(const ops::AssertFocused& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    auto record = read_node_record(op.id);
    if (!record) return std::move(record).error();
    const bool wanted = op.focused.value_or(true);
    const bool found = node_focused(*node);
    if (found == wanted) return Response::success();
    return Response::failure(fmt::format("{}: expected focused={}, found focused={}", vesk_script::quoted(op.id),
                                         flag_text(wanted), flag_text(found)),
                             true);
}

namespace detail {

// Called by reset_observation_state in capture_arms.cpp, which declares this function itself. It
// must stay outside the unnamed namespace to be linkable from there, and a change to its signature
// has to be made in both places.
void reset_focus_wait() {
    focus_wait().request.store(0);
    focus_wait().misses.store(0);
}

}  // namespace detail

}  // namespace vesk_script
