/*
 * Turns typed test steps into the JSON objects of the script protocol, has the protocol read them
 * into its own steps, and makes the short labels that name a step in failure messages. std::visit
 * picks one overload for the variant at hand from each set it needs: op_of for the op, put for the
 * members, label_of for the label. Several variants share an op and are told apart by the keys
 * they fill. Nothing here keeps state. A new variant needs an op_of and a put overload, and a
 * label_of overload only where op and id say too little.
 */
#include "vesk/script/conformance/test_steps.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace vesk_script {

namespace {

namespace ts = vesk_core::test_step;
using nlohmann::json;

// JSON has no NaN or infinity, so such values become null here instead of travelling on as
// numbers.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
// An absent number and one that is not finite come out the same, as null.
json number(const std::optional<double>& value) { return value ? number(*value) : json(nullptr); }
// Null stands for no text, while an empty string stays an empty string, so a reader can tell the
// two apart.
json text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }
json flag(const std::optional<bool>& value) { return value ? json(*value) : json(nullptr); }
json count(const std::optional<std::uint64_t>& value) { return value ? json(*value) : json(nullptr); }
// A point is the pair [x, y], and each coordinate is checked on its own: x 3 with y NaN gives
// [3.0, null].
json point(const vesk_core::Point& p) { return json::array({number(p.x), number(p.y)}); }
json point(const std::optional<vesk_core::Point>& p) { return p ? point(*p) : json(nullptr); }
json points(const std::vector<vesk_core::Point>& list) {
    // A default json value is null, so the array is made explicitly; an empty list then comes out
    // as [].
    json out = json::array();
    for (const auto& p : list) out.push_back(point(p));
    return out;
}
json texts(const std::vector<std::string>& list) {
    json out = json::array();
    for (const auto& t : list) out.push_back(t);
    return out;
}

// The op each variant becomes.
constexpr std::string_view op_of(const ts::Tap&) { return "tap"; }
// The op_of and put overloads have to stand above the templates and generic lambdas that call
// them. The step types live in another namespace, so such a call finds only the overloads of this
// namespace that were declared before it.
constexpr std::string_view op_of(const ts::Input&) { return "input"; }
constexpr std::string_view op_of(const ts::Toggle&) { return "toggle"; }
constexpr std::string_view op_of(const ts::SetValue&) { return "set_value"; }
constexpr std::string_view op_of(const ts::Select&) { return "select"; }
constexpr std::string_view op_of(const ts::Focus&) { return "focus"; }
constexpr std::string_view op_of(const ts::Submit&) { return "submit"; }
constexpr std::string_view op_of(const ts::Navigate&) { return "navigate"; }
constexpr std::string_view op_of(const ts::WaitIdle&) { return "wait_idle"; }
constexpr std::string_view op_of(const ts::Pause&) { return "pause"; }
constexpr std::string_view op_of(const ts::Screenshot&) { return "screenshot"; }
constexpr std::string_view op_of(const ts::AssertText&) { return "assert_text"; }
constexpr std::string_view op_of(const ts::AssertVisible&) { return "assert_visible"; }
constexpr std::string_view op_of(const ts::AssertMissing&) { return "assert_missing"; }
constexpr std::string_view op_of(const ts::AssertHidden&) { return "assert_hidden"; }
constexpr std::string_view op_of(const ts::HoverAt&) { return "hover"; }
// Shares the op of HoverAt; the key "leave" in place of "at" tells the two apart.
constexpr std::string_view op_of(const ts::HoverLeave&) { return "hover"; }
constexpr std::string_view op_of(const ts::Pan&) { return "pan"; }
constexpr std::string_view op_of(const ts::Pinch&) { return "pinch"; }
constexpr std::string_view op_of(const ts::Rotate&) { return "rotate"; }
constexpr std::string_view op_of(const ts::Drag&) { return "drag"; }
// The same op as a plain tap, with the key "at" added for the point.
constexpr std::string_view op_of(const ts::TapAt&) { return "tap"; }
constexpr std::string_view op_of(const ts::Key&) { return "key"; }
// The same op as Key, with the key "phase" added.
constexpr std::string_view op_of(const ts::KeyPhase&) { return "key"; }
constexpr std::string_view op_of(const ts::Press&) { return "press"; }
constexpr std::string_view op_of(const ts::LongPress&) { return "long_press"; }
constexpr std::string_view op_of(const ts::DoubleTap&) { return "double_tap"; }
constexpr std::string_view op_of(const ts::Touches&) { return "touches"; }
// The same op as Drag, with the key "velocity" added to "from" and "to".
constexpr std::string_view op_of(const ts::DragWithVelocity&) { return "drag"; }
constexpr std::string_view op_of(const ts::Pointer&) { return "pointer"; }
constexpr std::string_view op_of(const ts::DropText&) { return "drop"; }
// The same op as DropText, but with "files" where that one fills "text" and "phase".
constexpr std::string_view op_of(const ts::DropFiles&) { return "drop"; }
constexpr std::string_view op_of(const ts::AssertAnnounced&) { return "assert_announced"; }
constexpr std::string_view op_of(const ts::AssertValueNumber&) { return "assert_value"; }
// The op is shared with the number form, and both fill "value"; a number is written there by the
// one, the bool member by the other.
constexpr std::string_view op_of(const ts::AssertValueBool&) { return "assert_value"; }
constexpr std::string_view op_of(const ts::AssertFocused&) { return "assert_focused"; }
constexpr std::string_view op_of(const ts::AssertRoute&) { return "assert_route"; }
constexpr std::string_view op_of(const ts::A11yAudit&) { return "a11y_audit"; }
constexpr std::string_view op_of(const ts::AssertNative&) { return "assert_native"; }
constexpr std::string_view op_of(const ts::AssertFrame&) { return "assert_frame"; }
constexpr std::string_view op_of(const ts::AssertDisplayed&) { return "assert_displayed"; }
constexpr std::string_view op_of(const ts::SamplePixel&) { return "sample_pixel"; }
constexpr std::string_view op_of(const ts::AssertOpenedUrl&) { return "assert_opened_url"; }
constexpr std::string_view op_of(const ts::Activate&) { return "activate"; }
constexpr std::string_view op_of(const ts::Reorder&) { return "reorder"; }
constexpr std::string_view op_of(const ts::DeleteRow&) { return "delete_row"; }
constexpr std::string_view op_of(const ts::SwipeRow&) { return "swipe_row"; }
constexpr std::string_view op_of(const ts::ScrollTo&) { return "scroll_to"; }
constexpr std::string_view op_of(const ts::Expand&) { return "expand"; }
constexpr std::string_view op_of(const ts::NavBack&) { return "nav_back"; }
constexpr std::string_view op_of(const ts::TreeMove&) { return "tree_move"; }
constexpr std::string_view op_of(const ts::ContextMenu&) { return "context_menu"; }
constexpr std::string_view op_of(const ts::Menu&) { return "menu"; }
constexpr std::string_view op_of(const ts::Toolbar&) { return "toolbar"; }
// The same op as Toolbar, with the key "on" added for the wanted state.
constexpr std::string_view op_of(const ts::ToolbarToggle&) { return "toolbar"; }
constexpr std::string_view op_of(const ts::DialogMode&) { return "dialog_mode"; }
constexpr std::string_view op_of(const ts::AssertPresented&) { return "assert_presented"; }
constexpr std::string_view op_of(const ts::Respond&) { return "respond"; }
// The third form of this op is recognised by "text"; Respond fills "button" or "dismiss" instead.
constexpr std::string_view op_of(const ts::RespondText&) { return "respond"; }

// The members of each variant, under the key of the field they fill.
void put(json& o, const ts::Tap& s) { o["id"] = s.id; }
// The object already holds "op" when a put overload runs, so no member may be written under that
// key.
void put(json& o, const ts::Input& s) { o["id"] = s.id; o["text"] = s.text; }
void put(json& o, const ts::Toggle& s) { o["id"] = s.id; o["value"] = s.value; }
void put(json& o, const ts::SetValue& s) { o["id"] = s.id; o["value"] = number(s.value); }
void put(json& o, const ts::Select& s) { o["id"] = s.id; o["index"] = s.index; }
void put(json& o, const ts::Focus& s) { o["id"] = s.id; }
void put(json& o, const ts::Submit& s) { o["id"] = s.id; }
void put(json& o, const ts::Navigate& s) { o["route"] = s.route; }
// Adds nothing, as the op is the whole step. The overload must exist all the same, because
// test_step_json calls put for whichever variant it is given.
void put(json&, const ts::WaitIdle&) {}
// play_step waits out pauses before any conversion, so a pause played through the driver does not
// come this way.
void put(json& o, const ts::Pause& s) { o["secs"] = number(s.secs); }
void put(json& o, const ts::Screenshot& s) {
    o["name"] = s.name;
    // A test's screenshot is always captured inside the process.
    o["in_process"] = true;
}
void put(json& o, const ts::AssertText& s) { o["id"] = s.id; o["text"] = s.text; }
void put(json& o, const ts::AssertVisible& s) { o["id"] = s.id; }
void put(json& o, const ts::AssertMissing& s) { o["id"] = s.id; }
void put(json& o, const ts::AssertHidden& s) { o["id"] = s.id; }
void put(json& o, const ts::HoverAt& s) { o["id"] = s.id; o["at"] = point(s.at); }
void put(json& o, const ts::HoverLeave& s) { o["id"] = s.id; o["leave"] = true; }
void put(json& o, const ts::Pan& s) { o["id"] = s.id; o["by"] = point(s.by); }
void put(json& o, const ts::Pinch& s) { o["id"] = s.id; o["scale"] = number(s.scale); }
void put(json& o, const ts::Rotate& s) { o["id"] = s.id; o["rotation"] = number(s.rotation); }
void put(json& o, const ts::Drag& s) { o["id"] = s.id; o["from"] = point(s.from); o["to"] = point(s.to); }
void put(json& o, const ts::TapAt& s) { o["id"] = s.id; o["at"] = point(s.at); }
// The id may be absent and then goes out as null. That is why the label of this step names the key
// and not the element.
void put(json& o, const ts::Key& s) { o["key"] = s.key; o["id"] = text(s.id); }
void put(json& o, const ts::KeyPhase& s) { o["key"] = s.key; o["id"] = text(s.id); o["phase"] = s.phase; }
void put(json& o, const ts::Press& s) { o["id"] = s.id; o["release"] = s.release; }
void put(json& o, const ts::LongPress& s) { o["id"] = s.id; }
void put(json& o, const ts::DoubleTap& s) { o["id"] = s.id; }
// The points keep their order, and each one is a pair of its own inside the list.
void put(json& o, const ts::Touches& s) { o["id"] = s.id; o["points"] = points(s.points); o["phase"] = s.phase; }
void put(json& o, const ts::DragWithVelocity& s) {
    o["id"] = s.id;
    o["from"] = point(s.from);
    o["to"] = point(s.to);
    o["velocity"] = point(s.velocity);
}
void put(json& o, const ts::Pointer& s) { o["kind"] = s.kind; }
void put(json& o, const ts::DropText& s) { o["id"] = s.id; o["text"] = s.text; o["phase"] = s.phase; }
void put(json& o, const ts::DropFiles& s) { o["id"] = s.id; o["files"] = texts(s.files); }
void put(json& o, const ts::AssertAnnounced& s) { o["text"] = s.text; }
void put(json& o, const ts::AssertValueNumber& s) { o["id"] = s.id; o["value"] = number(s.value); }
void put(json& o, const ts::AssertValueBool& s) { o["id"] = s.id; o["value"] = s.value; }
void put(json& o, const ts::AssertFocused& s) { o["id"] = s.id; o["focused"] = s.focused; }
void put(json& o, const ts::AssertRoute& s) { o["route"] = s.route; }
void put(json& o, const ts::A11yAudit& s) { o["id"] = text(s.id); }
// Keys stay in the object even where the test expects nothing of them. The check that play_step
// adds after an AssertText carries id and text, with number, checked, enabled and visible as null.
void put(json& o, const ts::AssertNative& s) {
    o["id"] = s.id;
    o["text"] = text(s.text);
    o["number"] = number(s.number);
    o["checked"] = flag(s.checked);
    o["enabled"] = flag(s.enabled);
    o["visible"] = flag(s.visible);
}
void put(json& o, const ts::AssertFrame& s) {
    o["id"] = s.id;
    o["width"] = number(s.width);
    o["height"] = number(s.height);
    o["x"] = number(s.x);
    o["y"] = number(s.y);
    // Without a reference element the key is still present, as null.
    o["relative_to"] = text(s.relative_to);
    o["tolerance"] = number(s.tolerance);
}
void put(json& o, const ts::AssertDisplayed& s) {
    o["id"] = s.id;
    o["opacity"] = number(s.opacity);
    // The translation travels as two fields.
    o["tx"] = s.translation ? number(s.translation->first) : json(nullptr);
    // Both halves come from the same optional, so without a translation both are null. Only a
    // value that is not finite can make one of them null by itself.
    o["ty"] = s.translation ? number(s.translation->second) : json(nullptr);
    o["width"] = number(s.width);
    o["height"] = number(s.height);
    // The colour is turned into text here, whereas SamplePixel below passes its color member on as
    // it stands.
    o["background"] = s.background ? json(rgb_hex(*s.background)) : json(nullptr);
    o["tolerance"] = number(s.tolerance);
}
void put(json& o, const ts::SamplePixel& s) {
    o["id"] = s.id;
    o["x"] = number(s.x);
    o["y"] = number(s.y);
    o["color"] = s.color;
}
void put(json& o, const ts::AssertOpenedUrl& s) { o["url"] = s.url; }
void put(json& o, const ts::Activate& s) { o["id"] = s.id; o["index"] = s.index; }
void put(json& o, const ts::Reorder& s) { o["id"] = s.id; o["from"] = s.from; o["to"] = s.to; }
void put(json& o, const ts::DeleteRow& s) { o["id"] = s.id; o["row"] = s.row; }
void put(json& o, const ts::SwipeRow& s) {
    o["id"] = s.id;
    o["row"] = s.row;
    o["action"] = s.action;
    // A two-way choice: whatever is not Leading goes out as trailing, so a further edge would need
    // a branch of its own.
    o["edge"] = s.edge == vesk_core::TestEdge::Leading ? "leading" : "trailing";
}
void put(json& o, const ts::ScrollTo& s) {
    o["id"] = s.id;
    // An empty edge names none; the edge text is the executor's to judge.
    if (!s.edge.empty()) o["edge"] = s.edge;
}
void put(json& o, const ts::Expand& s) { o["id"] = s.id; o["row"] = s.row; o["expanded"] = s.expanded; }
void put(json&, const ts::NavBack&) {}
void put(json& o, const ts::TreeMove& s) {
    o["id"] = s.id;
    o["row"] = s.row;
    o["parent"] = text(s.parent);
    // An index of 0 stays 0 and only a missing one becomes null, so the first position is not
    // confused with no position.
    o["index"] = count(s.index);
}
void put(json& o, const ts::ContextMenu& s) { o["id"] = s.id; o["item"] = s.item; }
void put(json& o, const ts::Menu& s) { o["id"] = s.id; }
void put(json& o, const ts::Toolbar& s) { o["item"] = s.item; }
void put(json& o, const ts::ToolbarToggle& s) { o["item"] = s.item; o["on"] = s.on; }
void put(json& o, const ts::DialogMode& s) {
    // Two-way like the edge of SwipeRow: a mode other than Native is written as scripted.
    o["mode"] = s.mode == vesk_core::TestDialogMode::Native ? "native" : "scripted";
}
// Without a title the key is sent as null and not left out.
void put(json& o, const ts::AssertPresented& s) { o["title"] = text(s.title); }
void put(json& o, const ts::Respond& s) {
    // A button, or a dismissal: never both keys.
    if (s.button) {
        o["button"] = *s.button;
    } else {
        o["dismiss"] = true;
    }
}
void put(json& o, const ts::RespondText& s) { o["text"] = s.text; }

// Labels: the op and the member that names what the step acts on.
template <typename S>
concept NamesAnElement = requires(const S& s) {
    { s.id } -> std::convertible_to<const std::string&>;
};

// The default label, used for a step without an overload of its own. For the types listed below
// the plain functions win, since overload resolution prefers them to a template that matches
// equally well.
template <typename S>
std::string label_of(const S& s) {
    // An id held as an optional string does not convert to a string reference, so a step with one
    // counts as having no id here. A Tap on "save" is labelled "tap save", while WaitIdle is just
    // "wait_idle".
    if constexpr (NamesAnElement<S>) {
        return fmt::format("{} {}", op_of(s), s.id);
    } else {
        return std::string(op_of(s));
    }
}
std::string label_of(const ts::Navigate& s) { return "navigate " + s.route; }
// Says "shot" although the op is "screenshot", so a failed shot named home is reported as "shot
// home: " and the error.
std::string label_of(const ts::Screenshot& s) { return "shot " + s.name; }
std::string label_of(const ts::Key& s) { return "key " + s.key; }
// The phase is left out, so different phases of the same key read alike in a failure message.
std::string label_of(const ts::KeyPhase& s) { return "key " + s.key; }
std::string label_of(const ts::Pointer& s) { return "pointer " + s.kind; }
std::string label_of(const ts::AssertAnnounced& s) { return "assert_announced " + s.text; }
std::string label_of(const ts::AssertRoute& s) { return "assert_route " + s.route; }
std::string label_of(const ts::A11yAudit&) { return "a11y_audit"; }
std::string label_of(const ts::AssertOpenedUrl& s) { return "assert_opened_url " + s.url; }
// Op and id alone would be the default label; the row is added so that failures on different rows
// of one element can be told apart.
std::string label_of(const ts::Expand& s) { return fmt::format("expand {} {}", s.id, s.row); }
std::string label_of(const ts::TreeMove& s) { return fmt::format("tree_move {} {}", s.id, s.row); }
std::string label_of(const ts::ContextMenu& s) { return fmt::format("context_menu {} {}", s.id, s.item); }
std::string label_of(const ts::Toolbar& s) { return "toolbar " + s.item; }
// Reads the same as the label of a plain Toolbar step; the wanted state is not part of it.
std::string label_of(const ts::ToolbarToggle& s) { return "toolbar " + s.item; }

// Maps a colour component from the range 0 to 1 onto 0 to 255. 0.5 gives 127.5, which rounds to
// 128; -0.2 gives 0 and 1.7 gives 255.
int channel(double component) {
    // NaN has to be caught first: clamp would let it through, and casting it to int is undefined.
    if (std::isnan(component)) return 0;
    const double scaled = std::round(std::clamp(component, 0.0, 1.0) * 255.0);
    return static_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

// Sets the op first and lets put add the members to the same object, so a Tap on "save" becomes
// {"op": "tap", "id": "save"}. The lambda returns a json object for each variant, because
// std::visit needs one common result type.
nlohmann::json test_step_json(const vesk_core::TestStep& step) {
    return std::visit(
        [](const auto& s) {
            json object = json::object();
            object["op"] = op_of(s);
            put(object, s);
            return object;
        },
        step.value());
}

// The protocol's own reader decides whether the JSON form is a valid step. If it refuses, its
// message is put behind the label, and run_test_step passes that text on without adding the label
// again.
vesk_process::Result<vesk_script_protocol::Step, std::string> to_step(const vesk_core::TestStep& step) {
    auto read = vesk_script_protocol::Step::from_json_value(test_step_json(step));
    if (!read) return vesk_process::Err(fmt::format("{}: {}", label(step), read.error().message()));
    return std::move(read).value();
}

// The label_of overloads must be declared above this point. One that came later would not be found
// by the lambda, and the template would take its place without a compile error.
std::string label(const vesk_core::TestStep& step) {
    return std::visit([](const auto& s) { return label_of(s); }, step.value());
}

// Writes two lower-case hex digits per channel, padded with a zero: r 1, g 0.5 and b 0 give
// "#ff8000". Only r, g and b are read, and channel keeps each within two digits.
std::string rgb_hex(const vesk_geometry::Color& color) {
    return fmt::format("#{:02x}{:02x}{:02x}", channel(color.r), channel(color.g), channel(color.b));
}

}  // namespace vesk_script
