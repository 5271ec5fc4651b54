/*
 * Implements the toolkit interface in memory: widgets are records in a map, views carry only a
 * widget id, and nothing is drawn. Most calls first go through record, which logs or tallies them,
 * and then change the widget or return an answer that a test can script beforehand. Events travel
 * the other way through post, which calls the installed sink directly, so a handler runs inside
 * the toolkit call that raised the event. Requests such as image decoding follow that path to
 * kAppTarget, unless their answers are held back for deliver_held_images. The recording mode
 * decides whether full calls, updates, drawings and input options are kept or just counts per
 * operation.
 */
#include "vesk/core/toolkit/mock_toolkit.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glib.h>

#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/process/fatal.h"
#include "vesk/process/numeric.h"

namespace vesk_core {
namespace {

// Fixed metrics make layout results predictable without a font: three characters are 24 wide and
// one line is 16 high. measure_text scales the same numbers, so a change here moves the expected
// sizes of both measuring paths.
constexpr double kGlyphWidth = 8.0;
constexpr double kLineHeight = 16.0;
constexpr double kBaseline = 12.0;

// Counts the UTF-8 bytes that start a character by skipping continuation bytes, whose top two bits
// are 10. An "é" stored as 0xC3 0xA9 therefore counts once.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The pointer form of any_cast gives null on a type mismatch instead of throwing, so the types can
// be tried in turn. Props of another type give an empty text.
std::string text_of_props(const std::any& props) {
    if (auto* p = std::any_cast<LabelProps>(&props)) return p->text;
    if (auto* p = std::any_cast<ButtonProps>(&props)) return p->title;
    if (auto* p = std::any_cast<TextFieldProps>(&props)) return p->text;
    if (auto* p = std::any_cast<TextAreaProps>(&props)) return p->text;
    return {};
}

bool has_baseline(std::string_view kind) {
    return kind == "vesk.label" || kind == "vesk.button" || kind == "vesk.text_field";
}

}  // namespace

MockToolkit::MockToolkit() = default;

// Gives 0 for a null view and for a view that isn't a MockView. The rest of the class treats 0 as
// "no widget", also in the parent field.
std::uint64_t MockToolkit::id_of(const ViewRef& view) {
    auto* mock = dynamic_cast<const MockView*>(view.get());
    return mock ? mock->id() : 0;
}

const MockWidget* MockToolkit::widget(std::uint64_t id) const {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : &it->second;
}

// Still finds a widget after remove_view, because removal sets a flag and leaves the record in the
// map.
MockWidget* MockToolkit::find(const ViewRef& view) {
    auto it = widgets_.find(id_of(view));
    return it == widgets_.end() ? nullptr : &it->second;
}

// The map owns the widget's state and the returned view holds just its id. Dropping the last
// ViewRef therefore doesn't delete the record, and tests can still inspect it.
ViewRef MockToolkit::make_widget(std::string kind, std::uint64_t node) {
    const std::uint64_t id = next_id_++;
    MockWidget& w = widgets_[id];
    w.id = id;
    w.kind = std::move(kind);
    w.node = node;
    return std::make_shared<MockView>(id);
}

void MockToolkit::record(std::string_view op, const ViewRef& view, std::uint64_t other,
                         std::string detail) {
    // Count mode drops the view, the number and the detail and keeps one tally per operation name.
    // The key string is built only the first time a name is seen.
    if (recording_ == MockRecording::Count) {
        auto it = call_counts_.find(op);
        if (it == call_counts_.end()) it = call_counts_.emplace(std::string(op), 0).first;
        ++it->second;
        return;
    }
    calls_.push_back(MockCall{std::string(op), id_of(view), other, std::move(detail)});
}

// Starts from empty logs, so results from two modes never mix in them. Widgets, header bars,
// performed toolbar updates and scripted answers survive the switch.
void MockToolkit::set_recording(MockRecording mode) {
    recording_ = mode;
    calls_.clear();
    call_counts_.clear();
    updates_.clear();
    input_options_.clear();
    drawings_.clear();
}

void MockToolkit::post(std::uint64_t target, NodeEvent event) {
    // Without a sink the event is dropped, not queued for a sink installed later.
    if (sink_) sink_(target, std::move(event));
}

ViewRef MockToolkit::create_window_root() {
    ViewRef view = make_widget("window", 0);
    // Only the first root becomes the main one. The capture methods use it as the sign that a
    // window exists, so later roots don't replace it.
    if (!main_root_) main_root_ = view;
    record("create_window_root", view);
    return view;
}

void MockToolkit::set_support_answer(Cap cap, CapSupport answer) {
    support_[static_cast<std::uint8_t>(cap)] = answer;
}

void MockToolkit::set_natural_size(const ViewRef& view, Size size) {
    if (auto* w = find(view)) w->natural_size = size;
}

void MockToolkit::set_natural_baseline(const ViewRef& view, std::optional<double> baseline) {
    if (auto* w = find(view)) w->natural_baseline = baseline;
}

void MockToolkit::emit(std::uint64_t node, NodeEvent event) { post(node, std::move(event)); }

// Sends to the node stored in the widget at this moment, which show_popover may have changed since
// creation. An unknown view sends nothing.
void MockToolkit::emit_to(const ViewRef& view, NodeEvent event) {
    if (const MockWidget* w = find(view)) post(w->node, std::move(event));
}

// Plays the event order of a click: focus arrives, the action fires, focus leaves. The widget is
// looked up again for each event, and since removal keeps the record, the closing focus event is
// still sent when the action's handler removed the view.
void MockToolkit::click(const ViewRef& view) {
    emit_to(view, NodeEvent(event::FocusChanged{true}));
    emit_to(view, NodeEvent(event::Activated{}));
    emit_to(view, NodeEvent(event::FocusChanged{false}));
}

std::vector<std::string> MockToolkit::child_kinds(const ViewRef& view) const {
    std::vector<std::string> kinds;
    if (const auto* w = widget(view)) {
        // The children list holds ids, not pointers. A child id still resolves after removal
        // because the record stays in the map.
        for (auto child : w->children) kinds.push_back(widget(child)->kind);
    }
    return kinds;
}

std::vector<std::uint64_t> MockToolkit::child_nodes(const ViewRef& view) const {
    std::vector<std::uint64_t> nodes;
    if (const auto* w = widget(view)) {
        for (auto child : w->children) nodes.push_back(widget(child)->node);
    }
    return nodes;
}

// Searches the full log, so it comes back empty in Count mode even for operations that were
// called; use count there.
std::vector<MockCall> MockToolkit::calls_named(std::string_view op) const {
    std::vector<MockCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const MockCall& c) { return c.op == op; });
    return out;
}

// Works in both modes: it reads the tally in Count mode and otherwise scans the log.
std::size_t MockToolkit::count(std::string_view op) const {
    if (recording_ == MockRecording::Count) {
        auto it = call_counts_.find(op);
        return it == call_counts_.end() ? 0 : it->second;
    }
    return static_cast<std::size_t>(std::count_if(
        calls_.begin(), calls_.end(), [&](const MockCall& c) { return c.op == op; }));
}

// Counts widgets not flagged as removed, attached or not. A detached widget is still live, and so
// are the children of a removed one until they are removed themselves.
std::size_t MockToolkit::live_widgets() const {
    return static_cast<std::size_t>(std::count_if(
        widgets_.begin(), widgets_.end(), [](const auto& e) { return !e.second.removed; }));
}

// Wraps purely by character count, ignoring words and line breaks. For "hello world" (11
// characters) and width 40, per_line is 40 / 8 = 5 and lines is (11 + 4) / 5 = 3, giving 40 x 48.
// Without a width it is one line, 88 x 16.
Size MockToolkit::measure_text_metric(std::string_view text, std::optional<double> width) {
    const std::size_t n = code_points(text);
    // Empty text still takes one line of height, and returning here also keeps per_line from being
    // 0 in the division below.
    if (n == 0) return {0, kLineHeight};
    std::size_t per_line = n;
    // A zero, negative, infinite or NaN width counts as no limit. A positive width narrower than
    // one glyph is raised to one character per line further down.
    if (width && *width > 0 && std::isfinite(*width)) {
        // Saturated: a width past the range of a count is as good as none.
        per_line = std::max<std::size_t>(1, vesk_process::saturating_cast<std::size_t>(*width / kGlyphWidth));
        per_line = std::min(per_line, n);
    }
    // Integer division rounded up, so a partly filled last line counts as a whole one.
    const std::size_t lines = (n + per_line - 1) / per_line;
    return {static_cast<double>(per_line) * kGlyphWidth, static_cast<double>(lines) * kLineHeight};
}

// --- Application ------------------------------------------------------------

void MockToolkit::run(const AppConfig& config, const MountRequest& mount) {
    record("run", nullptr, 0, fmt::format("{}x{}", config.width, config.height));
    // Cleared before mount, so a quit() made while mounting is kept and the loop below never
    // starts. Clearing it later would lose that request.
    quit_ = false;
    mount(create_window_root(), config.width, config.height);
    // GLib's default context is the loop, as under the real backend: the
    // posters' jobs, timeouts and turns run here until quit() is called.
    while (!quit_) g_main_context_iteration(nullptr, TRUE);
}

void MockToolkit::set_event_sink(EventSink sink) {
    sink_ = std::move(sink);
    record("set_event_sink");
}

CapSupport MockToolkit::support(Cap cap) {
    const auto code = static_cast<std::uint8_t>(cap);
    record("support", nullptr, code);
    // A code outside the table is Unsupported whatever has been scripted. A known code without a
    // scripted answer is Native, so tests only set the exceptions.
    if (code >= kCapCount) return CapSupport::Unsupported;
    auto it = support_.find(code);
    return it == support_.end() ? CapSupport::Native : it->second;
}

// --- Views ------------------------------------------------------------------

ViewRef MockToolkit::create_view(std::string_view kind, const std::any& props,
                                 std::uint64_t node) {
    // The widget exists before the call is recorded, so the log entry can carry its new id. The
    // lookups below need no null check for the same reason.
    ViewRef view = make_widget(std::string(kind), node);
    find(view)->text = text_of_props(props);
    // Keeps the props as given at creation. update_view changes text and enabled but not this
    // copy.
    find(view)->props = props;
    record("create_view", view, node, std::string(kind));
    return view;
}

// Logs the attempt first, then changes the tree only if both widgets are known and the child has
// no parent. To move a child, detach it before attaching it elsewhere.
void MockToolkit::attach_view(const ViewRef& parent, const ViewRef& child,
                              std::uint64_t position) {
    record("attach_view", parent, id_of(child), fmt::format("{}", position));
    MockWidget* p = find(parent);
    MockWidget* c = find(child);
    if (!p || !c) return;
    if (c->parent != 0) {
        // A real container refuses a child that already has a parent and
        // leaves it where it is; so does the mock, and it says so.
        if (recording_ == MockRecording::Keep) calls_.back().detail += " refused: has a parent";
        return;
    }
    // A position past the end appends: position 9 in a parent with two children inserts at 2.
    const auto at = std::min<std::uint64_t>(position, p->children.size());
    p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(at), c->id);
    c->parent = p->id;
}

void MockToolkit::detach_view(const ViewRef& parent, const ViewRef& child) {
    record("detach_view", parent, id_of(child));
    MockWidget* p = find(parent);
    MockWidget* c = find(child);
    if (!p || !c) return;
    std::erase(p->children, c->id);
    // The parent is cleared only if it is the one named in the call, so detaching from the wrong
    // container leaves the real link intact on both sides.
    if (c->parent == p->id) c->parent = 0;
}

// Unlinks the widget from its parent in both directions and flags it, but keeps the record for
// later inspection. It doesn't descend: children keep this widget as their parent and need their
// own removal.
void MockToolkit::remove_view(const ViewRef& view) {
    record("remove_view", view);
    MockWidget* w = find(view);
    if (!w) return;
    if (w->parent != 0) {
        if (auto it = widgets_.find(w->parent); it != widgets_.end()) {
            std::erase(it->second.children, w->id);
        }
        w->parent = 0;
    }
    w->removed = true;
}

void MockToolkit::teardown_custom_view(std::string_view kind, const ViewRef& view) {
    record("teardown_custom_view", view, 0, std::string(kind));
    if (auto* w = find(view)) w->torn_down = true;
}

// Hands back the same view, so the result shares its id and record with the argument.
ViewRef MockToolkit::retain_view(const ViewRef& view) {
    record("retain_view", view);
    return view;
}

// Mirrors only the parts of an update that tests can read back, namely text and enabled. The
// any_cast chain picks the one matching update type, then get_if picks the field it carries. Other
// updates change no field but still raise the widget's update counter.
void MockToolkit::update_view(const ViewRef& view, std::string_view kind, const std::any& update,
                              const AnimationRef& animation) {
    std::string detail(kind);
    if (animation) detail += " animated";
    MockWidget* w = find(view);
    if (w) {
        ++w->updates;
        if (auto* u = std::any_cast<LabelUpdate>(&update)) {
            if (auto* t = std::get_if<LabelUpdate::PlainText>(&u->value)) w->text = t->text;
            if (auto* t = std::get_if<LabelUpdate::StyledText>(&u->value)) w->text = t->text;
        } else if (auto* b = std::any_cast<ButtonUpdate>(&update)) {
            if (auto* t = std::get_if<ButtonUpdate::Title>(&b->value)) w->text = t->title;
            if (auto* t = std::get_if<ButtonUpdate::Content>(&b->value)) w->text = t->title;
            if (auto* e = std::get_if<ButtonUpdate::Enabled>(&b->value)) w->enabled = e->enabled;
        } else if (auto* t = std::any_cast<ToggleUpdate>(&update)) {
            if (auto* e = std::get_if<ToggleUpdate::Enabled>(&t->value)) w->enabled = e->enabled;
        } else if (auto* s = std::any_cast<SliderUpdate>(&update)) {
            if (auto* e = std::get_if<SliderUpdate::Enabled>(&s->value)) w->enabled = e->enabled;
        } else if (auto* p = std::any_cast<PickerUpdate>(&update)) {
            if (auto* e = std::get_if<PickerUpdate::Enabled>(&p->value)) w->enabled = e->enabled;
        } else if (auto* f = std::any_cast<TextFieldUpdate>(&update)) {
            if (auto* e = std::get_if<TextFieldUpdate::Enabled>(&f->value)) w->enabled = e->enabled;
            if (auto* t = std::get_if<TextFieldUpdate::Text>(&f->value)) {
                // A nonzero keep leaves the stored text as it was; only an update with keep 0
                // replaces it.
                if (t->keep == 0) w->text = t->text;
            }
        } else if (auto* a = std::any_cast<TextUpdate>(&update)) {
            if (a->text) w->text = *a->text;
        } else if (auto* area = std::any_cast<TextAreaUpdate>(&update)) {
            if (auto* t = std::get_if<TextAreaUpdate::Text>(&area->value)) w->text = t->text;
        }
    }
    // The full updates are stored per view for updates_of, and only in Keep mode.
    if (recording_ == MockRecording::Keep) updates_[id_of(view)].push_back(update);
    record("update_view", view, 0, std::move(detail));
}

const std::vector<std::any>& MockToolkit::updates_of(const ViewRef& view) const {
    // The method returns a reference, so the "no updates" case needs an object that outlives the
    // call. The same static empty vector serves all such views.
    static const std::vector<std::any> none;
    auto it = updates_.find(id_of(view));
    return it == updates_.end() ? none : it->second;
}

std::shared_ptr<ListCallbacks> MockToolkit::list_callbacks(const ViewRef& view) const {
    auto it = list_callbacks_.find(id_of(view));
    return it == list_callbacks_.end() ? nullptr : it->second;
}

std::shared_ptr<TreeListCallbacks> MockToolkit::tree_callbacks(const ViewRef& view) const {
    auto it = tree_callbacks_.find(id_of(view));
    return it == tree_callbacks_.end() ? nullptr : it->second;
}

// --- Conformance runner ------------------------------------------------------

void MockToolkit::set_shown_text(const ViewRef& view, std::string text) {
    if (MockWidget* w = find(view)) w->text = std::move(text);
}

// Runs the waiting frame callbacks once and returns how many ran. They are one-shot: a callback
// that wants the next frame has to register again.
std::size_t MockToolkit::fire_frame(double frame_seconds) {
    std::vector<PendingFrame> due;
    // Swapping the list out first lets a callback register another one while the loop runs. The
    // new one waits for the next fire_frame, and the loop's iterators stay valid.
    due.swap(*frame_callbacks_);
    for (PendingFrame& f : due) f.callback(frame_seconds);
    return due.size();
}

Size MockToolkit::measure_label(const ViewRef& view, std::string_view, SizeProposal proposal) {
    record("measure_label", view);
    const MockWidget* w = find(view);
    if (!w) return {};
    // A size set by the test wins over the text metric and ignores the proposed width.
    if (w->natural_size) return *w->natural_size;
    return measure_text_metric(w->text, proposal.width);
}

// A baseline set by the test comes first, then the fixed 12 for labels, buttons and text fields.
// Other kinds and unknown views have none.
std::optional<double> MockToolkit::measure_view(const ViewRef& view, std::string_view kind,
                                                double) {
    record("measure_view", view);
    const MockWidget* w = find(view);
    if (!w) return std::nullopt;
    if (w->natural_baseline) return w->natural_baseline;
    if (has_baseline(kind)) return kBaseline;
    return std::nullopt;
}

// Sets both the final geometry, which snapshot_view and displayed_state report, and the size
// request. An animated placement jumps to its target at once; the animation shows only in the log.
void MockToolkit::place_view(const ViewRef& view, Rect rect, const AnimationRef& animation) {
    record("place_view", view, 0,
           fmt::format("{} {} {} {}{}", rect.x, rect.y, rect.width, rect.height,
                       animation ? " animated" : ""));
    if (auto* w = find(view)) {
        w->geometry = rect;
        w->size_request = Size{rect.width, rect.height};
    }
}

// Changes the request alone. The reported frame stays the same until place_view is called.
void MockToolkit::set_size_request(const ViewRef& view, double width, double height) {
    record("set_size_request", view, 0, fmt::format("{} {}", width, height));
    if (auto* w = find(view)) w->size_request = Size{width, height};
}

void MockToolkit::set_outer_size_request(const ViewRef& view, double width, double height) {
    record("set_outer_size_request", view, 0, fmt::format("{} {}", width, height));
    if (auto* w = find(view)) w->outer_size_request = Size{width, height};
}

void MockToolkit::scroll_to_offset(const ViewRef& view, Rect rect, bool animated) {
    record("scroll_to_offset", view, 0,
           fmt::format("{} {} {} {}{}", rect.x, rect.y, rect.width, rect.height,
                       animated ? " animated" : ""));
}

// True needs both a known view and the scripted answer, so a test can play a list that refuses to
// scroll.
bool MockToolkit::scroll_list(const ViewRef& view, ScrollListRequest request) {
    record("scroll_list", view, request.row,
           fmt::format("mode {} anchor {}{}", request.mode, request.anchor, request.animated ? " animated" : ""));
    return find(view) != nullptr && scroll_list_answer_;
}

// The callbacks are shared with the caller and replace an earlier set for the same view. Tests
// fetch them through list_callbacks to play the part of the list.
void MockToolkit::configure_list(const ViewRef& view, std::shared_ptr<ListCallbacks> callbacks) {
    record("configure_list", view);
    list_callbacks_[id_of(view)] = std::move(callbacks);
}

void MockToolkit::configure_tree(const ViewRef& view, std::shared_ptr<TreeListCallbacks> callbacks) {
    record("configure_tree", view);
    tree_callbacks_[id_of(view)] = std::move(callbacks);
}

void MockToolkit::set_direction(const ViewRef& view, std::string_view kind, bool right_to_left) {
    record("set_direction", view, right_to_left ? 1 : 0, std::string(kind));
    if (auto* w = find(view)) w->right_to_left = right_to_left;
}

void MockToolkit::enable_gesture(const ViewRef& view, std::uint64_t node, std::uint8_t gesture) {
    record("enable_gesture", view, node, fmt::format("{}", gesture));
    // Appended without a duplicate check, so enabling the same gesture twice shows up as two
    // entries.
    if (auto* w = find(view)) w->gestures.push_back(gesture);
}

void MockToolkit::set_tooltip(const ViewRef& view, std::string_view text) {
    record("set_tooltip", view, 0, std::string(text));
    if (auto* w = find(view)) w->tooltip = std::string(text);
}

void MockToolkit::set_accessible_identity(const ViewRef& view, const AccessibilityRecord& record_in) {
    record("set_accessible_identity", view, 0, record_in.identifier.value_or(""));
    // Replaces the whole accessibility record; fields absent from the new one don't survive from
    // the old. The log shows only the identifier, empty if there is none.
    if (auto* w = find(view)) w->accessibility = record_in;
}

// Reports success even when the content is unknown, in which case only the log changes.
bool MockToolkit::show_popover(const ViewRef& anchor, const ViewRef& content,
                               std::uint64_t content_node, double width, double height) {
    record("show_popover", anchor, id_of(content), fmt::format("{} {}", width, height));
    if (auto* c = find(content)) {
        c->size_request = Size{width, height};
        // Keyed by the content, not the anchor: one anchor can hold several popovers, and showing
        // the same content again moves it to the new anchor. dismiss_popover erases by this same
        // key.
        popovers_[c->id] = id_of(anchor);
        // From here on emit_to on the content reaches content_node instead of the node it was
        // created for.
        c->node = content_node;
    }
    return true;
}

void MockToolkit::dismiss_popover(const ViewRef& view_in_popover) {
    record("dismiss_popover", view_in_popover);
    popovers_.erase(id_of(view_in_popover));
}

void MockToolkit::show_toast(const ViewRef& view, std::string_view text) {
    record("show_toast", view, 0, std::string(text));
}

void MockToolkit::focus_view(const ViewRef& view, bool focused) {
    record("focus_view", view, focused ? 1 : 0);
}

void MockToolkit::set_focusable(const ViewRef& view, std::uint64_t node, bool focusable) {
    record("set_focusable", view, node, focusable ? "true" : "false");
    if (auto* w = find(view)) w->focusable = focusable;
}

// Writes the same flag as the Enabled updates in update_view, so the later of the two wins.
void MockToolkit::set_enabled(const ViewRef& view, bool enabled) {
    record("set_enabled", view, enabled ? 1 : 0);
    if (auto* w = find(view)) w->enabled = enabled;
}

void MockToolkit::set_hit_slop(const ViewRef& view, Insets insets) {
    record("set_hit_slop", view, 0,
           fmt::format("{} {} {} {}", insets.top, insets.leading, insets.bottom, insets.trailing));
}

void MockToolkit::set_input_option(const ViewRef& view, std::uint64_t node, std::uint8_t option) {
    record("set_input_option", view, node, fmt::format("{}", option));
}

void MockToolkit::set_cursor(const ViewRef& view, std::optional<Cursor> cursor) {
    // "none" stands for a reset cursor. Otherwise the log shows the shape's name, or its number if
    // the shape isn't a string.
    std::string detail = "none";
    if (cursor) {
        if (auto* name = std::get_if<std::string>(&cursor->shape)) detail = *name;
        else detail = fmt::format("{}", std::get<std::uint8_t>(cursor->shape));
    }
    record("set_cursor", view, 0, std::move(detail));
}

void MockToolkit::set_window_drag_region(const ViewRef& view, bool is_region) {
    record("set_window_drag_region", view, is_region ? 1 : 0);
}

void MockToolkit::perform_action(const ViewRef& view, const ToolbarItemUpdate& action) {
    record("perform_action", view, action.code(), action.id);
    // Kept apart from the call log, so the updates can be read in either recording mode and
    // outlast set_recording.
    performed_updates_.push_back(action);
    // Indexing creates an empty bar for a view that has had no header items yet, so the update
    // always has a bar to work on.
    apply_toolbar_update(header_bars_[id_of(view)], action);
}

void MockToolkit::set_context_menu(const ViewRef& view, std::uint64_t node,
                                   const std::vector<MenuItem>& entries) {
    // Only whether there are entries reaches the log; the entries themselves aren't stored. A
    // builder, in contrast, is kept on the widget by set_context_menu_builder.
    record("set_context_menu", view, node, entries.empty() ? "no entries" : "entries");
}

void MockToolkit::set_context_menu_builder(const ViewRef& view, std::uint64_t node, MenuBuilder builder) {
    record("set_context_menu_builder", view, node);
    if (auto* w = find(view)) w->context_menu = std::move(builder);
}

void MockToolkit::set_button_action(const ViewRef& view, MenuBuilder) {
    record("set_button_action", view);
}

// Returns null when no widget is rebuilt. With rebuilds_widgets_ set it returns a fresh widget
// that takes over just the kind and node: text, props, parent and children don't carry over, and
// the old widget stays where it was.
ViewRef MockToolkit::set_selectable(const ViewRef& view, bool selectable) {
    record("set_selectable", view, selectable ? 1 : 0);
    if (!rebuilds_widgets_) return nullptr;
    const MockWidget* old = find(view);
    // The kind and node are copied into the arguments before make_widget adds to the map, so old
    // isn't read after the insertion. An unknown view falls back to a label on node 0.
    return make_widget(old ? old->kind : std::string("vesk.label"), old ? old->node : 0);
}

std::vector<TextInputOptions> MockToolkit::input_options_of(const ViewRef& view) const {
    auto found = input_options_.find(id_of(view));
    return found == input_options_.end() ? std::vector<TextInputOptions>{} : found->second;
}

// Same replacement rule as set_selectable, with a text field as the fallback kind. Options are
// filed under the old view's id, so a rebuilt widget starts with an empty history.
ViewRef MockToolkit::set_text_input_options(const ViewRef& view, const TextInputOptions& options) {
    record("set_text_input_options", view);
    if (recording_ == MockRecording::Keep) input_options_[id_of(view)].push_back(options);
    if (!rebuilds_widgets_) return nullptr;
    const MockWidget* old = find(view);
    return make_widget(old ? old->kind : std::string("vesk.text_field"), old ? old->node : 0);
}

void MockToolkit::draw_canvas(const ViewRef& view, std::shared_ptr<const DrawCommandStream> commands) {
    record("draw_canvas", view);
    // Adds each stream to the view's history and shares ownership of it, so earlier drawings stay
    // readable after a redraw. Count mode keeps none.
    if (recording_ == MockRecording::Keep) drawings_[id_of(view)].push_back(std::move(commands));
}

std::vector<std::shared_ptr<const DrawCommandStream>> MockToolkit::drawings_of(const ViewRef& view) const {
    auto it = drawings_.find(id_of(view));
    return it == drawings_.end() ? std::vector<std::shared_ptr<const DrawCommandStream>>{} : it->second;
}

// Queues the callback for the next fire_frame and returns a handle that cancels it. Cancelling
// after the frame has run finds no such id and does nothing.
CancelHandle MockToolkit::add_frame_callback(const ViewRef& view, TickCallback callback) {
    record("add_frame_callback", view);
    const std::uint64_t id = next_frame_id_++;
    frame_callbacks_->push_back(PendingFrame{id, id_of(view), std::move(callback)});
    // The handle holds a weak reference, so it may outlive the toolkit without keeping the list
    // alive. It removes by id because positions in the vector shift as callbacks come and go.
    std::weak_ptr<std::vector<PendingFrame>> pending = frame_callbacks_;
    return [pending, id] {
        if (auto list = pending.lock()) std::erase_if(*list, [id](const PendingFrame& f) { return f.id == id; });
    };
}

// Log only: the widget's visibility is untouched, so displayed_state goes on reporting an opacity
// of 1 or 0.
void MockToolkit::animate_opacity(const ViewRef& view, const AnimationRef& animation,
                                  double opacity) {
    record("animate_opacity", view, 0,
           fmt::format("{}{}", opacity, animation ? " animated" : ""));
}

// Log only as well; the stored geometry changes through place_view, not here.
void MockToolkit::animate_position(const ViewRef& view, const AnimationRef& animation,
                                   Point target, double width, double height) {
    record("animate_position", view, 0,
           fmt::format("{} {} {} {}{}", target.x, target.y, width, height,
                       animation ? " animated" : ""));
}

bool MockToolkit::animations_settled() {
    record("animations_settled");
    return animations_settled_;
}

void MockToolkit::enable_drag_source(const ViewRef& view, DragPayloadProvider) {
    record("enable_drag_source", view);
}

void MockToolkit::enable_drop_target(const ViewRef& view, std::shared_ptr<const DropTargetSpec>) {
    record("enable_drop_target", view);
}

ViewSnapshot MockToolkit::snapshot_view(const ViewRef& view) {
    record("snapshot_view", view);
    // A scripted answer replaces the whole snapshot and isn't merged with the widget's state.
    if (auto answer = snapshot_answers_.find(id_of(view)); answer != snapshot_answers_.end()) return answer->second;
    ViewSnapshot snapshot;
    if (const MockWidget* w = find(view)) {
        snapshot.frame = w->geometry;
        snapshot.text = w->text;
        snapshot.label = w->accessibility.label.value_or("");
        snapshot.tooltip = w->tooltip;
        snapshot.enabled = w->enabled;
        snapshot.shown = w->visible ? 1 : 0;
    }
    return snapshot;
}

// Has the same order as snapshot_view: scripted answer, then widget state, then the defaults for
// an unknown view. Opacity is derived from visibility alone.
ViewDisplayState MockToolkit::displayed_state(const ViewRef& view) {
    record("displayed_state", view);
    if (auto answer = displayed_answers_.find(id_of(view)); answer != displayed_answers_.end()) return answer->second;
    ViewDisplayState state;
    if (const MockWidget* w = find(view)) {
        state.opacity = w->visible ? 1.0 : 0.0;
        state.frame = w->geometry;
    }
    return state;
}

bool MockToolkit::set_pane_visible(const ViewRef& view) {
    record("set_pane_visible", view);
    const MockWidget* w = find(view);
    // Succeeds only for the three kinds that have panes. The visible flag isn't changed, so this
    // call just tells whether the view could take it.
    return w && (w->kind == "vesk.split" || w->kind == "vesk.inspector" || w->kind == "vesk.nav");
}

// Gives a value only when a limit is set. The limit counts bytes, not characters: 3 on "hello"
// gives "hel", and 10 gives the whole text. This query leaves no entry in the log.
std::optional<std::string> MockToolkit::held_text(const ViewRef& view) {
    const MockWidget* w = find(view);
    if (!w || !held_text_limit_) return std::nullopt;
    return w->text.substr(0, std::min(w->text.size(), *held_text_limit_));
}

void MockToolkit::enable_pull_refresh(const ViewRef& view, std::uint64_t node) {
    record("enable_pull_refresh", view, node);
}

void MockToolkit::set_visible(const ViewRef& view, bool visible) {
    record("set_visible", view, visible ? 1 : 0);
    if (auto* w = find(view)) w->visible = visible;
}

// --- Theme and system -------------------------------------------------------

bool MockToolkit::is_dark() {
    record("is_dark");
    return dark_;
}

vesk_geometry::Color MockToolkit::role_color(std::uint8_t role) {
    record("role_color", nullptr, role);
    // Spreads roles over sixteen grey steps, mirrored in dark mode. Role 3 is 3 / 15 = 0.2 in
    // light and 0.8 in dark; role 16 wraps round to the shade of role 0.
    const double shade = static_cast<double>(role % 16) / 15.0;
    return dark_ ? vesk_geometry::Color{1 - shade, 1 - shade, 1 - shade, 1}
                 : vesk_geometry::Color{shade, shade, shade, 1};
}

bool MockToolkit::reduce_motion() {
    record("reduce_motion");
    return reduce_motion_;
}

void MockToolkit::set_color_scheme(std::uint8_t scheme) {
    record("set_color_scheme", nullptr, scheme);
    // Values other than 0 and 1 are logged but leave the current scheme as it is.
    if (scheme == 0) dark_ = false;
    if (scheme == 1) dark_ = true;
}

void MockToolkit::set_app_badge(const AppBadge& badge) {
    // Stays "none" when the badge holds neither a number nor a string.
    std::string detail = "none";
    if (auto* n = std::get_if<std::uint32_t>(&badge)) detail = fmt::format("{}", *n);
    if (auto* t = std::get_if<std::string>(&badge)) detail = *t;
    record("set_app_badge", nullptr, 0, std::move(detail));
}

double MockToolkit::text_scale() {
    record("text_scale");
    return text_scale_;
}

void MockToolkit::announce(std::string_view message, bool urgent) {
    record("announce", nullptr, urgent ? 1 : 0, std::string(message));
}

std::vector<std::string> MockToolkit::preferred_locales() {
    record("preferred_locales");
    return {"en-US"};
}

std::vector<FontFamily> MockToolkit::font_families() {
    record("font_families");
    return {FontFamily{"Mock Sans", {{"Regular", 3, false}, {"Bold", 6, false}}},
            FontFamily{"Mock Mono", {{"Regular", 3, false}}}};
}

std::optional<TextMetrics> MockToolkit::measure_text(std::string_view text,
                                                     const FontDescription&, double size) {
    record("measure_text", nullptr, 0, std::string(text));
    // The metric scales with the font size relative to the 16 px line.
    const double factor = size > 0 && std::isfinite(size) ? size / kLineHeight : 1.0;
    const Size s = measure_text_metric(text, std::nullopt);
    TextMetrics m;
    m.width = s.width * factor;
    m.height = s.height * factor;
    m.baseline = kBaseline * factor;
    m.cap_height = 9.0 * factor;
    // The ink box runs from the top of the capitals down to the baseline. At size 32 the factor is
    // 2, so baseline 24 and cap height 18 put its top at y = 6.
    m.ink = Rect{0, m.baseline - m.cap_height, m.width, m.cap_height};
    return m;
}

// --- Windows ----------------------------------------------------------------

void MockToolkit::set_app_menu(const std::vector<MenuItem>& entries) {
    record("set_app_menu", nullptr, entries.empty() ? 0 : 1);
}

// Stores the operations before checking the view, so a rejected batch is still visible to tests.
// header_ops_ holds the latest batch and header_op_calls_ the whole series; the bar changes only
// for a known view.
bool MockToolkit::set_header_items(const ViewRef& view, const std::vector<HeaderOp>& ops) {
    record("set_header_items", view, ops.size());
    header_ops_ = ops;
    header_op_calls_.push_back(ops);
    if (find(view) == nullptr) return false;
    apply_header_ops(header_bars_[id_of(view)], ops);
    return true;
}

std::vector<ToolbarItem> MockToolkit::header_bar(const ViewRef& view) const {
    auto it = header_bars_.find(id_of(view));
    return it == header_bars_.end() ? std::vector<ToolbarItem>{} : it->second;
}

OpenWindowAnswer MockToolkit::open_window(std::uint64_t node, const AppConfig&, std::uint8_t kind) {
    // A scripted nonzero code plays a refused window: no widget is created and the content is
    // null.
    if (open_window_code_ != 0) {
        record("open_window", nullptr, node, fmt::format("kind {}", kind));
        return OpenWindowAnswer{open_window_code_, nullptr};
    }
    ViewRef content = make_widget("window", node);
    // Recorded after creation so the entry carries the new window's id. Unlike create_window_root,
    // this doesn't make the window the main root.
    record("open_window", content, node, fmt::format("kind {}", kind));
    return OpenWindowAnswer{0, content};
}

void MockToolkit::set_window_size(const ViewRef& view, double width, double height) {
    record("set_window_size", view, 0, fmt::format("{} {}", width, height));
    if (auto* w = find(view)) w->size_request = Size{width, height};
}

void MockToolkit::set_window_state(const ViewRef& view, WindowStateRequest request) {
    record("set_window_state", view, request.variant, fmt::format("{}", request.value));
}

void MockToolkit::set_window_title(const ViewRef& view, std::string_view title) {
    record("set_window_title", view, 0, std::string(title));
}

void MockToolkit::present_window(const ViewRef& view) { record("present_window", view); }

void MockToolkit::close_window(const ViewRef& view) { record("close_window", view); }

std::vector<MonitorRecord> MockToolkit::monitors() {
    record("monitors");
    // A scripted list is returned as it is, even if empty. Only without one does the single 1920 x
    // 1080 primary display stand in.
    if (monitors_) return *monitors_;
    MonitorRecord m;
    m.id = "MOCK-1";
    m.name = "Mock Display";
    m.frame = Rect{0, 0, 1920, 1080};
    m.visible_frame = m.frame;
    m.primary = true;
    return {m};
}

void MockToolkit::set_status_item(const std::vector<StatusItemDescription>&) { record("set_status_item"); }

void MockToolkit::set_app_progress(std::uint64_t state, double value) {
    record("set_app_progress", nullptr, state, fmt::format("{}", value));
}

void MockToolkit::hold_application(bool hold) {
    record("hold_application", nullptr, hold ? 1 : 0);
    // Only remembered for inspection; the loop in run looks at quit_ alone.
    held_ = hold;
}

void MockToolkit::quit() {
    record("quit");
    // Takes effect when run next tests the flag, after the current loop turn or directly after
    // mount.
    quit_ = true;
}

void MockToolkit::open_url(std::string_view url) { record("open_url", nullptr, 0, std::string(url)); }

void MockToolkit::present_dialog(std::uint64_t request_id, const DialogRequest&) {
    record("present_dialog", nullptr, request_id);
    // The dialog stays pending, with no answer sent, until it is cancelled.
    pending_dialogs_.push_back(request_id);
}

void MockToolkit::cancel_dialog(std::uint64_t request_id) {
    record("cancel_dialog", nullptr, request_id);
    // An id that isn't pending sends nothing, so a second cancel doesn't produce a second
    // response. Erasing before posting also means a handler that cancels again finds the id gone.
    if (std::erase(pending_dialogs_, request_id) == 0) return;
    // Every pending dialog is answered as dismissed (response 3), so a task
    // awaiting the answer wakes.
    post(kAppTarget, NodeEvent(event::PresentationResponse{PresentationValue{std::uint64_t{3}}, request_id}));
}

// --- Images and capture -----------------------------------------------------

vesk_process::Result<Toolkit::Bytes, std::string> MockToolkit::window_image() {
    record("window_image");
    // The scripted answer comes before the window check, so it applies even when no root was
    // created.
    if (window_image_answer_) return *window_image_answer_;
    if (!main_root_) return vesk_process::Err(std::string("no window"));
    // Only the start of a PNG, not a full image, yet enough for decode_image to report format 0.
    return Bytes{0x89, 'P', 'N', 'G'};
}

vesk_process::Result<Toolkit::Bytes, std::string> MockToolkit::root_image() {
    record("root_image");
    if (!main_root_) return vesk_process::Err(std::string("no window"));
    return Bytes{0x89, 'P', 'N', 'G'};
}

vesk_process::Result<Toolkit::Bytes, std::string> MockToolkit::dialog_image(const ViewRef& view) {
    record("dialog_image", view);
    if (dialog_image_answer_) return *dialog_image_answer_;
    return vesk_process::Err(std::string("dialog not presented"));
}

// Checks run from hard failure to success: no window, then the scripted error, then the pending
// countdown. With checkpoint_pending_ at 2, two calls give Pending and the third gives Ready. An
// error leaves the countdown unspent. A null view is accepted as long as a main root exists.
vesk_process::Result<CheckpointState, std::string> MockToolkit::capture_after_paint(
    const ViewRef& view, std::uint32_t request) {
    record("capture_after_paint", view, request);
    if (!main_root_ && !view) return vesk_process::Err(std::string("no window to capture"));
    if (checkpoint_error_) return vesk_process::Err(*checkpoint_error_);
    if (checkpoint_pending_ > 0) {
        --checkpoint_pending_;
        return CheckpointState::Pending;
    }
    return CheckpointState::Ready;
}

void MockToolkit::decode_image(std::uint64_t request_id, std::uint64_t image_key,
                               std::span<const std::uint8_t> bytes) {
    record("decode_image", nullptr, request_id, fmt::format("{} bytes", bytes.size()));
    ImageInfo info;
    // No pixels are decoded. The width is the byte count, so a test can tell images apart by size:
    // 10 bytes become a 10 x 1 image.
    info.width = static_cast<std::uint32_t>(bytes.size());
    info.height = 1;
    info.format = bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' ? 0 : 255;
    // Failure returns before the image is stored, so image_info stays without a new entry for this
    // key.
    if (image_answer_ == MockImageAnswer::Fail) {
        post(kAppTarget, NodeEvent(event::ImageDecoded{request_id, ImageError::NotDecodable}));
        return;
    }
    images_[image_key] = info;
    NodeEvent answer(event::ImageDecoded{request_id, info});
    // The image is stored by now and only the event is held back, so image_info can already find
    // it before the answer arrives.
    if (image_answer_ == MockImageAnswer::Late) {
        held_images_.push_back(std::move(answer));
        return;
    }
    post(kAppTarget, std::move(answer));
}

std::size_t MockToolkit::deliver_held_images() {
    std::vector<NodeEvent> held;
    // Swapped out first because post runs the handler at once, and that handler may request
    // another late image. Its answer then goes into the emptied list and waits for the next
    // delivery.
    held.swap(held_images_);
    for (auto& answer : held) post(kAppTarget, std::move(answer));
    return held.size();
}

void MockToolkit::encode_image(std::uint64_t request_id, std::uint64_t image_key,
                               EncodeOptions options) {
    record("encode_image", nullptr, request_id, fmt::format("format {}", options.format));
    const bool known = images_.contains(image_key);
    // The same codes that image_format_codes lists; change both together or the mock offers a
    // format it won't encode.
    const bool writable = options.format == 0 || options.format == 1 || options.format == 4 ||
                          options.format == 5;
    EncodeOutcome outcome;
    // For an unknown image or another format the outcome keeps its default value. The event is
    // posted either way, so the request gets an answer.
    if (known && writable) outcome = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
    post(kAppTarget, NodeEvent(event::ImageEncoded{std::move(outcome), request_id}));
}

std::optional<ImageInfo> MockToolkit::image_info(std::uint64_t image_key) {
    record("image_info", nullptr, image_key);
    auto it = images_.find(image_key);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::uint8_t> MockToolkit::image_format_codes() {
    record("image_format_codes");
    return {0, 1, 5, 4};
}

// After this, image_info finds nothing and encode_image treats the key as unknown.
void MockToolkit::release_image(std::uint64_t image_key) {
    record("release_image", nullptr, image_key);
    images_.erase(image_key);
}

void MockToolkit::export_raster(std::uint64_t request_id, std::uint64_t image_key,
                                std::shared_ptr<const DrawCommandStream>, double width,
                                double height, double scale) {
    record("export_raster", nullptr, request_id, fmt::format("{} {} {}", width, height, scale));
    ImageInfo info;
    // Pixel sizes round up so that no partial pixel is cut off: a width of 33.5 at scale 1.5 is
    // 50.25 and becomes 51. The cast saturates, so a huge product gives the largest count instead
    // of overflowing.
    info.width = vesk_process::saturating_cast<std::uint32_t>(std::ceil(width * scale));
    info.height = vesk_process::saturating_cast<std::uint32_t>(std::ceil(height * scale));
    info.scale = scale;
    info.format = 0;
    info.has_alpha = true;
    if (image_answer_ == MockImageAnswer::Fail) {
        post(kAppTarget, NodeEvent(event::RasterExported{
                             request_id, ExportError{ExportError::Code::Failed, 0, 0, "mock renderer refused"}}));
        return;
    }
    // Stored under its key like a decoded image, so the raster can be passed to encode_image. As
    // in decode_image, a failed export stores nothing and a late one stores first.
    images_[image_key] = info;
    NodeEvent answer(event::RasterExported{request_id, info});
    if (image_answer_ == MockImageAnswer::Late) {
        held_images_.push_back(std::move(answer));
        return;
    }
    post(kAppTarget, std::move(answer));
}

void MockToolkit::export_pdf(std::uint64_t request_id, std::vector<PdfPage> pages, PdfMetadata) {
    record("export_pdf", nullptr, request_id, fmt::format("{} pages", pages.size()));
    // Answers within the call; the failing and late image modes don't apply here.
    post(kAppTarget, NodeEvent(event::PdfExported{std::vector<std::uint8_t>{'%', 'P', 'D', 'F'}, request_id}));
}

// --- Observation answers ----------------------------------------------------

void MockToolkit::set_snapshot_answer(const ViewRef& view, std::optional<ViewSnapshot> answer) {
    // An answer stays in force for this view until replaced. Passing nullopt erases it, after
    // which snapshot_view reads the widget's state again.
    if (answer) {
        snapshot_answers_[id_of(view)] = std::move(*answer);
    } else {
        snapshot_answers_.erase(id_of(view));
    }
}

void MockToolkit::set_displayed_answer(const ViewRef& view, std::optional<ViewDisplayState> answer) {
    if (answer) {
        displayed_answers_[id_of(view)] = std::move(*answer);
    } else {
        displayed_answers_.erase(id_of(view));
    }
}

}  // namespace vesk_core
