// The arms that drive and check what lives outside single elements:
// windows, routes and deep links, opened URLs, the back action, presented
// dialogs, the window's size classes and the accessibility audit. They
// call the core's services and the element tree and keep no state.

#include <string>
#include <variant>

#include <fmt/format.h>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/present/presentations.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/core/windows/windows.h"
#include "vesk/localization/localization.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/observation_arms.h"
#include "vesk/script/quoted.h"
#include "vesk/script/step_helpers.h"
#include "vesk/spec/temp_dir.h"

namespace vesk_script {

using vesk_core::NodeId;
using vesk_localization::strip_bidi_isolates;

namespace {

// The arms run this after an action so that the next step meets its outcome; some run it before as
// well, so that pending changes are taken in first.
void turn() { vesk_reactive::Runtime::run_turn(); }

// The position is the role number: 1 gives Button, 12 gives TabList. A name inserted in the middle
// would shift the ones after it.
constexpr std::string_view kRoleNames[] = {"None",  "Button", "Toggle", "Slider", "TextField", "Heading", "Image",
                                           "Meter", "Group",  "Tree",   "TreeItem", "Tab",    "TabList"};

// The first field of every kind of presentation is its title.
std::string presentation_title(const vesk_core::PresentationRequest& request) {
    // The visitor is generic, so a new kind of presentation with neither a heading nor a title
    // stops the build here.
    return std::visit(
        [](const auto& kind) -> std::string {
            // Decided at compile time for each kind; one that had both fields would give its
            // heading.
            if constexpr (requires { kind.heading; }) {
                return kind.heading;
            } else {
                return kind.title;
            }
        },
        request.kind);
}

// 255 in either field marks the classes as unknown, so a known width with height 255 still counts
// as unknown.
bool known(const vesk_core::SizeClasses& classes) { return classes.width != 255 && classes.height != 255; }

std::string window_classes_text(const vesk_core::SizeClasses& classes) {
    if (!known(classes)) return "None";
    return fmt::format("Some({})", size_class_text(classes.width, classes.height));
}

// A relative path goes under the temporary directory.
std::string answer_path(const std::string& path) {
    // An absolute path is returned byte for byte; only a joined one goes through the UTF-8
    // decoding below.
    if (path.starts_with("/")) return path;
    std::string dir = vesk_spec::spec_temp_dir();
    // With "/tmp" as the directory, "a.txt" becomes "/tmp/a.txt". An empty directory gets the
    // slash too, which gives "/a.txt".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return vesk_process::decode_utf8_lossy(dir + path);
}

}  // namespace

// Only a heading shows its level, as in "Heading(2)". A number past the table, such as 40, gives
// "Role(40)" instead of reading outside it.
std::string role_name(std::uint8_t role, std::uint8_t level) {
    if (role == kRoleHeading) return fmt::format("Heading({})", level);
    if (role < std::size(kRoleNames)) return std::string(kRoleNames[role]);
    return fmt::format("Role({})", role);
}

// Gives one line per mismatch, so a single element can add up to four. The flag is cleared first
// and tells the caller that some elements could not be compared.
std::vector<std::string> audit_lines(const std::vector<AuditRecord>& records, bool& skipped_unreported) {
    std::vector<std::string> lines;
    skipped_unreported = false;
    for (const AuditRecord& record : records) {
        const NativeSnapshot& native = record.native;
        // Comparing against data that was never reported would list false mismatches, so the
        // element is skipped and the flag records it.
        if (!native.accessibility_reported) {
            skipped_unreported = true;
            continue;
        }
        // An element that is natively not visible is left out without setting the flag.
        if (native.visible == false) continue;
        const std::string& id = record.element_id;
        if (native.identifier != id) {
            lines.push_back(fmt::format("{}: native identifier {} \u2260 {}", id, optional_quoted(native.identifier),
                                        vesk_script::quoted(id)));
        }
        // A framework heading accepts a native heading of any level.
        const bool both_headings = record.role == kRoleHeading && native.role == kRoleHeading;
        // Role 0 on either side means there is nothing to compare: expected 1 against native 0
        // passes, expected 1 against native 2 is listed.
        if (record.role != 0 && native.role != 0 && !both_headings && record.role != native.role) {
            lines.push_back(fmt::format("{}: role {} \u2260 expected {}", id, role_name(native.role, native.role_level),
                                        role_name(record.role, record.role_level)));
        }
        // An element that declares no label accepts whatever native label is there; the value
        // below follows the same rule.
        if (record.label && native.label != record.label) {
            lines.push_back(fmt::format("{}: label {} \u2260 expected {}", id, optional_quoted(native.label),
                                        vesk_script::quoted(*record.label)));
        }
        if (record.value && native.value != record.value) {
            lines.push_back(fmt::format("{}: value {} \u2260 expected {}", id, optional_quoted(native.value),
                                        vesk_script::quoted(*record.value)));
        }
    }
    return lines;
}

// Takes the named window, or the key window when no name is given. Finding no window is still a
// success, so a script can close one that is already gone.
Response run_arm(const ops::CloseWindow& op) {
    const std::optional<NodeId> window = op.window ? vesk_core::find_window(*op.window) : vesk_core::key_window();
    if (window) vesk_core::request_window_close(*window);
    turn();
    return Response::success();
}

// Routes the URL without its scheme, while the failure quotes it as the script wrote it.
Response run_arm(const ops::DeepLink& op) {
    turn();
    if (!vesk_core::open_url(vesk_core::strip_url_scheme(op.url))) {
        return Response::failure(fmt::format("no route for {}", vesk_script::quoted(op.url)), true);
    }
    turn();
    return Response::success();
}

// Success means queued, not routed: this arm neither runs a turn nor learns whether a route
// matched.
Response run_arm(const ops::OpenUrl& op) {
    vesk_core::queue_open_url(op.url);
    return Response::success();
}

// Works as the deep link arm does, but the route is handed over whole, with no scheme taken off.
Response run_arm(const ops::Navigate& op) {
    turn();
    if (!vesk_core::open_url(op.route)) {
        return Response::failure(fmt::format("no route {}", vesk_script::quoted(op.route)), true);
    }
    turn();
    return Response::success();
}

// Goes back either through the native control or through the core's own navigation. When the
// chosen way has nothing to go back to, both end in the same size class check.
Response run_arm(const ops::NavBack& op) {
    if (op.native) {
        // When the check hands back a response, that becomes the answer and no back action is
        // tried.
        if (auto unsettled = settle_check()) return std::move(*unsettled);
        if (vesk_core::tree_native_back()) return Response::success();
    } else if (vesk_core::navigate_back()) {
        turn();
        return Response::success();
    }
    // Nothing went back. A wide window shows every level side by side, so
    // there is nothing to pop and the script may go on.
    const vesk_core::SizeClasses classes = vesk_core::window_size_class();
    // Width class 2 passes, while 0 and the unknown 255 both fail, since an unknown window gives
    // no ground to excuse the step.
    if (known(classes) && classes.width != 0) return Response::success();
    return Response::failure("nothing to pop", true);
}

// The paths must match exactly, and having no current route is a failure too.
Response run_arm(const ops::AssertRoute& op) {
    const std::optional<std::string> current = vesk_core::current_route_path();
    if (current && *current == op.route) return Response::success();
    return Response::failure(
        fmt::format("expected route {}, current {}", vesk_script::quoted(op.route), optional_quoted(current)), true);
}

// The mode crosses to the core as a plain number, so the values of both sides must agree. If the
// core refuses it, its error text becomes the failure.
Response run_arm(const ops::DialogMode& op) {
    auto set = vesk_core::set_dialog_mode(static_cast<std::uint8_t>(op.mode));
    if (!set) return Response::failure(set.error(), false);
    return Response::success();
}

// Only the newest presentation is named in the failure, even if others wait beneath it.
Response run_arm(const ops::AssertNotPresented&) {
    const auto newest = vesk_core::newest_presentation();
    if (!newest) return Response::success();
    return Response::failure(
        fmt::format("unanswered presentation: {}", vesk_script::quoted(presentation_title(newest->second))), true);
}

// Looks at the newest presentation alone: a matching title further down does not count. Without an
// expected title, whatever is presented passes.
Response run_arm(const ops::AssertPresented& op) {
    const auto newest = vesk_core::newest_presentation();
    if (!newest) return Response::failure("no modal presented", true);
    if (!op.title) return Response::success();
    // Bidi isolates are invisible marks, so titles that look the same could differ by them. Both
    // sides lose them before the comparison and in the message.
    const std::string title = strip_bidi_isolates(presentation_title(newest->second));
    const std::string expected = strip_bidi_isolates(*op.title);
    if (title == expected) return Response::success();
    return Response::failure(fmt::format("modal title {} != expected {}", vesk_script::quoted(title),
                                         vesk_script::quoted(expected)),
                             true);
}

// The first field set wins, in the order dismiss, text, path, button; a step with both dismiss and
// text dismisses. With none set the answer keeps its default value.
Response run_arm(const ops::Respond& op) {
    const auto newest = vesk_core::newest_presentation();
    if (!newest) return Response::failure("no modal to respond to", true);
    vesk_core::PresentationValue answer;  // dismissed
    if (op.dismiss) {
        answer = std::monostate{};
    } else if (op.text) {
        answer = *op.text;
    } else if (op.path) {
        // A path is answered as a list, here with a single entry.
        answer = std::vector<std::string>{answer_path(*op.path)};
    } else if (op.button) {
        answer = static_cast<std::uint64_t>(*op.button);
    }
    // The answer goes to the presentation read at the top, by its key, and the turn then lets its
    // effects run.
    vesk_core::respond_to_presentation(newest->first, std::move(answer));
    turn();
    return Response::success();
}

// Collects a record for each element with an id, or just the one asked for, then leaves the
// comparison to audit_lines. Elements without an id are passed over, as a finding could not name
// them.
Response run_arm(const ops::A11yAudit& op) {
    std::vector<AuditRecord> records;
    for (const vesk_core::NodeSnapshot& node : vesk_core::tree_iter_nodes()) {
        if (node.element_id.empty()) continue;
        if (op.id && node.element_id != *op.id) continue;
        records.push_back(AuditRecord{node.element_id, node.accessibility.label, node.accessibility.value_text,
                                      node.accessibility.role, node.accessibility.role_qualifier,
                                      native_snapshot(node.native)});
    }
    // Only a named element that is absent fails here; auditing a tree without ids succeeds.
    if (op.id && records.empty()) {
        return Response::failure(fmt::format("a11y_audit: no element {}", vesk_script::quoted(*op.id)), true);
    }
    bool skipped_unreported = false;
    const std::vector<std::string> lines = audit_lines(records, skipped_unreported);
    // Mismatches come first: a failure does not mention elements skipped for want of data.
    if (!lines.empty()) return Response::failure(fmt::format("a11y_audit: {}", joined(lines, "; ")), false);
    Response response = Response::success();
    // Nothing audited for want of native data is no clean bill: say so.
    if (skipped_unreported) response.data = unread_data({"accessibility"});
    return response;
}

// "auto" lifts the forced classes and ignores the height. Otherwise both names are parsed before
// anything is forced, so a bad height leaves the current classes as they were.
Response run_arm(const ops::SizeClass& op) {
    if (op.width == "auto") {
        (void)vesk_core::unforce_size_class();
    } else {
        const std::optional<std::uint8_t> width = parse_width_class(op.width);
        if (!width) {
            return Response::failure(
                fmt::format("size_class: unknown width {} (auto|compact|medium|expanded|large|extra-large)",
                            vesk_script::quoted(op.width)),
                false);
        }
        // Stands when the step names no height, so a width alone also forces height class 2.
        std::uint8_t height = 2;
        if (op.height) {
            const std::optional<std::uint8_t> parsed = parse_height_class(*op.height);
            if (!parsed) {
                return Response::failure(fmt::format("size_class: unknown height {} (compact|medium|expanded)",
                                                     vesk_script::quoted(*op.height)),
                                         false);
            }
            height = *parsed;
        }
        (void)vesk_core::force_size_class(vesk_core::SizeClasses{height, *width});
    }
    turn();
    return Response::success();
}

// Checks that the window reports the width class implied by the requested width. The height is not
// compared and appears only in the message.
Response run_arm(const ops::Resize& op) {
    if (auto unsettled = settle_check()) return std::move(*unsettled);
    (void)vesk_core::unforce_size_class();
    // A forced class would hide the one the window really has, so it is lifted and a turn run
    // before the classes are read.
    turn();
    // With either dimension absent there is no full size to check.
    if (!op.width || !op.height) return Response::success();
    const std::uint8_t implied = vesk_core::width_level(*op.width);
    const vesk_core::SizeClasses classes = vesk_core::window_size_class();
    // Unknown classes fail as well, and the message then shows them as None.
    if (known(classes) && classes.width == implied) return Response::success();
    return Response::failure(
        fmt::format("resize to {}x{} wants width {}, window reports {} (a width within a few points of a breakpoint "
                    "can fall the other side of it once safe-area insets come out \u2014 aim for mid-bucket)",
                    number_text(*op.width), number_text(*op.height),
                    width_class_name(implied), window_classes_text(classes)),
        true);
}

}  // namespace vesk_script
