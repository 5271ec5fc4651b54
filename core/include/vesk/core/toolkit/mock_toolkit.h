#pragma once
// The toolkit named "mock": a recording backend for tests.
//
// It keeps a model of widgets (kind, node, parent, ordered children,
// properties, geometry, size request, visibility, enabled state, direction,
// tooltip, accessibility) that follows the calls the way a real backend's
// widget tree would, records every call in order, answers capability queries
// from a table a test sets (Native by default), measures text with a fixed
// metric and emits node events through the sink as a user's input would.
//
// Text metric: every code point is 8 px wide, a line is 16 px high and its
// baseline is at 12 px. Offered a width, text wraps at floor(width / 8)
// code points per line (at least one). A widget with a natural size set by
// the test answers that size instead.
//
// Recording keeps every call and every update without limit, which is what
// tests inspect. A benchmark that drives the mock through many updates sets
// MockRecording::Count instead: calls are only counted per operation (count
// still answers; calls and updates_of are empty) and the widget model stays
// as it is, so its memory does not grow with the number of calls.
//
// run() is a main loop over GLib's default context: it creates the window
// root, calls the activation once with the configured size, then iterates
// the context until quit() is called, so tests post their input from inside
// the loop.
//
// Widget ids start at 1 and are never reused. A widget stays in the model
// after remove_view (marked removed) so tests can inspect what was torn down.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/toolkit/toolkit.h"
#include "vesk/core/tree/node_event.h"

namespace vesk_core {

class MockView final : public View {
public:
    explicit MockView(std::uint64_t id) : id_(id) {}
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_;
};

struct MockWidget {
    std::uint64_t id = 0;
    std::string kind;
    std::uint64_t node = 0;  // packed node id given at creation
    std::uint64_t parent = 0;
    std::vector<std::uint64_t> children;
    std::string text;  // label text, button title, field text
    std::optional<Rect> geometry;
    std::optional<Size> size_request;
    std::optional<Size> outer_size_request;
    bool visible = true;
    bool enabled = true;
    bool focusable = false;
    bool right_to_left = false;
    bool removed = false;
    bool torn_down = false;
    std::string tooltip;
    AccessibilityRecord accessibility;
    std::optional<Size> natural_size;        // set by a test
    std::optional<double> natural_baseline;  // set by a test
    std::vector<std::uint8_t> gestures;
    MenuBuilder context_menu;  // the last builder set, which a press opens
    std::size_t updates = 0;
    std::any props;  // what the widget was created with
};

// One recorded call: the operation's name, the widget it acted on (0 when
// none), a second widget or a number (a child, a position, a node), and a
// short text of the remaining arguments.
struct MockCall {
    std::string op;
    std::uint64_t widget = 0;
    std::uint64_t other = 0;
    std::string detail;
};

enum class MockRecording : std::uint8_t { Keep, Count };

// How the mock answers image decodes and raster exports: at once (through
// the sink, inside the call), held back until deliver_held_images, or with
// a failure at once.
enum class MockImageAnswer : std::uint8_t { AtOnce, Late, Fail };

class MockToolkit final : public Toolkit {
public:
    MockToolkit();

    // Keep (the default) or Count; switching drops what was recorded.
    void set_recording(MockRecording mode);
    MockRecording recording() const { return recording_; }

    // --- Test controls -------------------------------------------------

    // A window content view, as the shell would hand the tree at start-up.
    ViewRef create_window_root();
    void set_support_answer(Cap cap, CapSupport answer);
    void set_dark(bool dark) { dark_ = dark; }
    void set_reduce_motion(bool reduce) { reduce_motion_ = reduce; }
    void set_text_scale(double scale) { text_scale_ = scale; }
    void set_natural_size(const ViewRef& view, Size size);
    void set_natural_baseline(const ViewRef& view, std::optional<double> baseline);
    // Emits an event as the user's input would: through the sink, now.
    void emit(std::uint64_t node, NodeEvent event);
    // The same for the node a widget was created for.
    void emit_to(const ViewRef& view, NodeEvent event);
    // A click on the widget: press, activation, release.
    void click(const ViewRef& view);
    bool has_sink() const { return static_cast<bool>(sink_); }
    // What scroll_list answers for a live widget (true: the view keeps its
    // own list scrolling state).
    void set_scroll_list_answer(bool answer) { scroll_list_answer_ = answer; }
    // What animations_settled answers (true by default).
    void set_animations_settled(bool settled) { animations_settled_ = settled; }
    // Makes held_text answer a view's text cut to this many bytes, as a
    // native control with a length limit holds it (none, the default:
    // held_text answers nothing, as a backend that cannot tell).
    void set_held_text_limit(std::optional<std::size_t> bytes) { held_text_limit_ = bytes; }
    // The code open_window answers: 0 a new window (the default), 1 no
    // view, 2 no application object yet.
    void set_open_window_code(std::uint8_t code) { open_window_code_ = code; }
    // set_selectable and set_text_input_options answer a new widget, as a
    // backend that must rebuild the widget as another class would.
    void set_rebuilds_widgets(bool rebuilds) { rebuilds_widgets_ = rebuilds; }
    // The ops of the last set_header_items call, every call's ops in order,
    // and the bar a widget shows after applying them and the updates, as a
    // backend keeps its own copy.
    const std::vector<HeaderOp>& last_header_ops() const { return header_ops_; }
    const std::vector<std::vector<HeaderOp>>& header_op_calls() const { return header_op_calls_; }
    std::vector<ToolbarItem> header_bar(const ViewRef& view) const;
    // Every update perform_action received, in order.
    const std::vector<ToolbarItemUpdate>& performed_updates() const { return performed_updates_; }
    void clear_header_records() {
        header_op_calls_.clear();
        performed_updates_.clear();
    }
    void set_image_answer(MockImageAnswer answer) { image_answer_ = answer; }
    // Posts the held-back image answers, oldest first; answers how many.
    std::size_t deliver_held_images();
    // Images decoded or rendered and not released yet.
    std::size_t live_images() const { return images_.size(); }
    // Runs every pending frame callback once with `frame_seconds`, as one
    // display frame would; callbacks added meanwhile wait for the next.
    std::size_t fire_frame(double frame_seconds);
    std::size_t pending_frame_callbacks() const { return frame_callbacks_->size(); }

    // --- Observation answers (automation's observation steps) -----------
    // What snapshot_view and displayed_state answer for one widget instead
    // of what the model gives; none restores the model's answer.
    void set_snapshot_answer(const ViewRef& view, std::optional<ViewSnapshot> answer);
    void set_displayed_answer(const ViewRef& view, std::optional<ViewDisplayState> answer);
    // The next `times` capture_after_paint calls answer Pending, later ones
    // Ready (0, the default: Ready at once).
    void set_checkpoint_pending(std::uint32_t times) { checkpoint_pending_ = times; }
    // An error every capture_after_paint answers while set.
    void set_checkpoint_error(std::optional<std::string> error) { checkpoint_error_ = std::move(error); }
    // What window_image (and dialog_image) answer: the bytes or the error
    // text; none restores the default answer.
    void set_window_image_answer(std::optional<vesk_process::Result<Bytes, std::string>> answer) {
        window_image_answer_ = std::move(answer);
    }
    void set_dialog_image_answer(std::optional<vesk_process::Result<Bytes, std::string>> answer) {
        dialog_image_answer_ = std::move(answer);
    }

    // --- Conformance runner: a native widget that disagrees with the tree.
    // The text the widget shows from now on, left unknown to the tree, as a
    // backend that displays something other than it was told.
    void set_shown_text(const ViewRef& view, std::string text);

    // --- Inspection ----------------------------------------------------

    static std::uint64_t id_of(const ViewRef& view);
    const MockWidget* widget(std::uint64_t id) const;
    const MockWidget* widget(const ViewRef& view) const { return widget(id_of(view)); }
    // The kinds of a widget's children, in order (a compact shape check).
    std::vector<std::string> child_kinds(const ViewRef& view) const;
    std::vector<std::uint64_t> child_nodes(const ViewRef& view) const;
    const std::vector<MockCall>& calls() const { return calls_; }
    std::vector<MockCall> calls_named(std::string_view op) const;
    std::size_t count(std::string_view op) const;
    void clear_calls() {
        calls_.clear();
        call_counts_.clear();
    }
    std::size_t live_widgets() const;
    // The monitors answered from now on; none restores the one 1920 × 1080
    // monitor at the origin.
    void set_monitors(std::optional<std::vector<MonitorRecord>> monitors) { monitors_ = std::move(monitors); }
    const std::vector<std::uint64_t>& pending_dialogs() const { return pending_dialogs_; }
    // Every update a widget received, in order.
    const std::vector<std::any>& updates_of(const ViewRef& view) const;
    // Every input options record a widget received, in order.
    std::vector<TextInputOptions> input_options_of(const ViewRef& view) const;
    // Every stream draw_canvas gave a widget, in order.
    std::vector<std::shared_ptr<const DrawCommandStream>> drawings_of(const ViewRef& view) const;
    // The callbacks the last configure_list / configure_tree gave a widget.
    std::shared_ptr<ListCallbacks> list_callbacks(const ViewRef& view) const;
    std::shared_ptr<TreeListCallbacks> tree_callbacks(const ViewRef& view) const;

    // --- Toolkit -------------------------------------------------------

    void run(const AppConfig& config, const MountRequest& mount) override;
    void set_event_sink(EventSink sink) override;
    CapSupport support(Cap cap) override;
    ViewRef create_view(std::string_view kind, const std::any& props,
                        std::uint64_t node) override;
    void attach_view(const ViewRef& parent, const ViewRef& child,
                     std::uint64_t position) override;
    void detach_view(const ViewRef& parent, const ViewRef& child) override;
    void remove_view(const ViewRef& view) override;
    void teardown_custom_view(std::string_view kind, const ViewRef& view) override;
    ViewRef retain_view(const ViewRef& view) override;
    void update_view(const ViewRef& view, std::string_view kind, const std::any& update,
                     const AnimationRef& animation) override;
    Size measure_label(const ViewRef& view, std::string_view kind,
                       SizeProposal proposal) override;
    std::optional<double> measure_view(const ViewRef& view, std::string_view kind,
                                       double width) override;
    void place_view(const ViewRef& view, Rect rect, const AnimationRef& animation) override;
    void set_size_request(const ViewRef& view, double width, double height) override;
    void set_outer_size_request(const ViewRef& view, double width, double height) override;
    void scroll_to_offset(const ViewRef& view, Rect rect, bool animated) override;
    bool scroll_list(const ViewRef& view, ScrollListRequest request) override;
    void configure_list(const ViewRef& view, std::shared_ptr<ListCallbacks> callbacks) override;
    void configure_tree(const ViewRef& view,
                        std::shared_ptr<TreeListCallbacks> callbacks) override;
    void set_direction(const ViewRef& view, std::string_view kind, bool right_to_left) override;
    void enable_gesture(const ViewRef& view, std::uint64_t node, std::uint8_t gesture) override;
    void set_tooltip(const ViewRef& view, std::string_view text) override;
    void set_accessible_identity(const ViewRef& view, const AccessibilityRecord& record) override;
    bool show_popover(const ViewRef& anchor, const ViewRef& content, std::uint64_t content_node,
                      double width, double height) override;
    void dismiss_popover(const ViewRef& view_in_popover) override;
    void show_toast(const ViewRef& view, std::string_view text) override;
    void focus_view(const ViewRef& view, bool focused) override;
    void set_focusable(const ViewRef& view, std::uint64_t node, bool focusable) override;
    void set_enabled(const ViewRef& view, bool enabled) override;
    void set_hit_slop(const ViewRef& view, Insets insets) override;
    void set_input_option(const ViewRef& view, std::uint64_t node, std::uint8_t option) override;
    void set_cursor(const ViewRef& view, std::optional<Cursor> cursor) override;
    void set_window_drag_region(const ViewRef& view, bool is_region) override;
    void perform_action(const ViewRef& view, const ToolbarItemUpdate& action) override;
    void set_context_menu(const ViewRef& view, std::uint64_t node,
                          const std::vector<MenuItem>& entries) override;
    void set_context_menu_builder(const ViewRef& view, std::uint64_t node,
                                  MenuBuilder builder) override;
    void set_button_action(const ViewRef& view, MenuBuilder builder) override;
    ViewRef set_selectable(const ViewRef& view, bool selectable) override;
    ViewRef set_text_input_options(const ViewRef& view, const TextInputOptions& options) override;
    void draw_canvas(const ViewRef& view,
                     std::shared_ptr<const DrawCommandStream> commands) override;
    CancelHandle add_frame_callback(const ViewRef& view, TickCallback callback) override;
    void animate_opacity(const ViewRef& view, const AnimationRef& animation,
                         double opacity) override;
    void animate_position(const ViewRef& view, const AnimationRef& animation, Point target,
                          double width, double height) override;
    bool animations_settled() override;
    void enable_drag_source(const ViewRef& view, DragPayloadProvider provider) override;
    void enable_drop_target(const ViewRef& view,
                            std::shared_ptr<const DropTargetSpec> target) override;
    ViewSnapshot snapshot_view(const ViewRef& view) override;
    ViewDisplayState displayed_state(const ViewRef& view) override;
    bool set_pane_visible(const ViewRef& view) override;
    std::optional<std::string> held_text(const ViewRef& view) override;
    void enable_pull_refresh(const ViewRef& view, std::uint64_t node) override;
    void set_visible(const ViewRef& view, bool visible) override;
    bool is_dark() override;
    vesk_geometry::Color role_color(std::uint8_t role) override;
    bool reduce_motion() override;
    void set_color_scheme(std::uint8_t scheme) override;
    void set_app_badge(const AppBadge& badge) override;
    double text_scale() override;
    void announce(std::string_view message, bool urgent) override;
    std::vector<std::string> preferred_locales() override;
    std::vector<FontFamily> font_families() override;
    std::optional<TextMetrics> measure_text(std::string_view text, const FontDescription& font,
                                            double size) override;
    void set_app_menu(const std::vector<MenuItem>& entries) override;
    bool set_header_items(const ViewRef& view, const std::vector<HeaderOp>& ops) override;
    OpenWindowAnswer open_window(std::uint64_t node, const AppConfig& config,
                                 std::uint8_t kind) override;
    void set_window_size(const ViewRef& view, double width, double height) override;
    void set_window_state(const ViewRef& view, WindowStateRequest request) override;
    void set_window_title(const ViewRef& view, std::string_view title) override;
    void present_window(const ViewRef& view) override;
    void close_window(const ViewRef& view) override;
    std::vector<MonitorRecord> monitors() override;
    void set_status_item(const std::vector<StatusItemDescription>& items) override;
    void set_app_progress(std::uint64_t state, double value) override;
    void hold_application(bool hold) override;
    void quit() override;
    void open_url(std::string_view url) override;
    void present_dialog(std::uint64_t request_id, const DialogRequest& request) override;
    void cancel_dialog(std::uint64_t request_id) override;
    vesk_process::Result<Bytes, std::string> window_image() override;
    vesk_process::Result<Bytes, std::string> root_image() override;
    vesk_process::Result<Bytes, std::string> dialog_image(const ViewRef& view) override;
    vesk_process::Result<CheckpointState, std::string> capture_after_paint(
        const ViewRef& view, std::uint32_t request) override;
    void decode_image(std::uint64_t request_id, std::uint64_t image_key,
                      std::span<const std::uint8_t> bytes) override;
    void encode_image(std::uint64_t request_id, std::uint64_t image_key,
                      EncodeOptions options) override;
    std::optional<ImageInfo> image_info(std::uint64_t image_key) override;
    std::vector<std::uint8_t> image_format_codes() override;
    void release_image(std::uint64_t image_key) override;
    void export_raster(std::uint64_t request_id, std::uint64_t image_key,
                       std::shared_ptr<const DrawCommandStream> commands, double width,
                       double height, double scale) override;
    void export_pdf(std::uint64_t request_id, std::vector<PdfPage> pages,
                    PdfMetadata metadata) override;

    // Text size under the mock metric.
    static Size measure_text_metric(std::string_view text, std::optional<double> width);

private:
    MockWidget* find(const ViewRef& view);
    ViewRef make_widget(std::string kind, std::uint64_t node);
    // Takes the operation's name as a view: in Count mode a name already
    // counted costs no allocation, which keeps the mock cheap beside what
    // benchmarks measure through it.
    void record(std::string_view op, const ViewRef& view = nullptr, std::uint64_t other = 0,
                std::string detail = {});
    void post(std::uint64_t target, NodeEvent event);

    std::map<std::uint64_t, MockWidget> widgets_;
    std::map<std::uint8_t, CapSupport> support_;
    std::map<std::uint64_t, ImageInfo> images_;
    MockImageAnswer image_answer_ = MockImageAnswer::AtOnce;
    std::vector<NodeEvent> held_images_;
    std::vector<MockCall> calls_;
    MockRecording recording_ = MockRecording::Keep;
    std::map<std::string, std::size_t, std::less<>> call_counts_;  // Count mode
    std::vector<std::uint64_t> pending_dialogs_;
    std::map<std::uint64_t, std::uint64_t> popovers_;  // content widget → anchor widget
    std::map<std::uint64_t, std::vector<std::any>> updates_;
    std::map<std::uint64_t, std::vector<TextInputOptions>> input_options_;
    std::map<std::uint64_t, std::vector<std::shared_ptr<const DrawCommandStream>>> drawings_;
    std::map<std::uint64_t, std::shared_ptr<ListCallbacks>> list_callbacks_;
    std::map<std::uint64_t, std::shared_ptr<TreeListCallbacks>> tree_callbacks_;
    struct PendingFrame {
        std::uint64_t id = 0;
        std::uint64_t widget = 0;
        TickCallback callback;
    };
    // Shared with the cancel handles, which may outlive the mock.
    std::shared_ptr<std::vector<PendingFrame>> frame_callbacks_ = std::make_shared<std::vector<PendingFrame>>();
    std::uint64_t next_frame_id_ = 1;
    bool animations_settled_ = true;
    std::optional<std::size_t> held_text_limit_;
    bool scroll_list_answer_ = true;
    std::uint8_t open_window_code_ = 0;
    bool rebuilds_widgets_ = false;
    std::vector<HeaderOp> header_ops_;
    std::vector<std::vector<HeaderOp>> header_op_calls_;
    std::vector<ToolbarItemUpdate> performed_updates_;
    std::unordered_map<std::uint64_t, std::vector<ToolbarItem>> header_bars_;
    EventSink sink_;
    std::uint64_t next_id_ = 1;
    ViewRef main_root_;
    bool dark_ = false;
    bool reduce_motion_ = false;
    double text_scale_ = 1.0;
    bool held_ = false;
    std::optional<std::vector<MonitorRecord>> monitors_;
    bool quit_ = false;
    // Observation answers.
    std::map<std::uint64_t, ViewSnapshot> snapshot_answers_;
    std::map<std::uint64_t, ViewDisplayState> displayed_answers_;
    std::uint32_t checkpoint_pending_ = 0;
    std::optional<std::string> checkpoint_error_;
    std::optional<vesk_process::Result<Bytes, std::string>> window_image_answer_;
    std::optional<vesk_process::Result<Bytes, std::string>> dialog_image_answer_;
};

}  // namespace vesk_core
