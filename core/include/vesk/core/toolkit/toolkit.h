#pragma once
// The seam between the element tree and a native widget backend.
//
// The element tree owns one Toolkit and is the only code that talks to it
// about nodes. Every operation runs on the user-interface thread. A widget
// argument is the node's native view; a node argument is a packed NodeId
// (version × 2^32 + index).
//
// Each operation's name and shape follow the backend's own description of
// its behaviour; the tree's calls adapt to it. Where the tree relies on
// behaviour a backend must take care to give, the operation's comment says
// so under "Backend:", so that a backend can be checked against it.
//
// Re-entrancy: a backend may emit events through the sink while an
// operation runs (the sink queues them), but it must never call back into
// the element tree from inside an operation.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <any>

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/process/result.h"

namespace vesk_core {

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // --- Application ---------------------------------------------------

    // Runs the main loop with the configuration; `mount` is applied once
    // the application activates. Returns when the loop ends.
    virtual void run(const AppConfig& config, const MountRequest& mount) = 0;
    // Installs the event sink; from then on every native event reaches it
    // on this thread, possibly while a tree operation runs.
    virtual void set_event_sink(EventSink sink) = 0;
    // Codes past the last capability are Unsupported. No side effects
    // beyond the backend's probes.
    virtual CapSupport support(Cap cap) = 0;

    // --- Views ---------------------------------------------------------

    // A new widget for a node of `kind` (props borrowed), holding one
    // reference. Never fails: unknown kinds get a placeholder.
    virtual ViewRef create_view(std::string_view kind, const std::any& props,
                                std::uint64_t node) = 0;
    virtual void attach_view(const ViewRef& parent, const ViewRef& child,
                             std::uint64_t position) = 0;
    virtual void detach_view(const ViewRef& parent, const ViewRef& child) = 0;
    // Tears the widget down (side tables, handlers, removal from its
    // parent). The tree drops its own reference afterwards.
    virtual void remove_view(const ViewRef& view) = 0;
    // Backend: the tree calls this before remove_view for every retired
    // widget; remove_view itself must not run the teardown again.
    virtual void teardown_custom_view(std::string_view kind, const ViewRef& view) = 0;
    // Returns a new reference to the same widget.
    virtual ViewRef retain_view(const ViewRef& view) = 0;
    // Applies a typed update by kind; updates it does not know are ignored.
    virtual void update_view(const ViewRef& view, std::string_view kind, const std::any& update,
                             const AnimationRef& animation) = 0;
    // Natural size of the widget for the proposal.
    virtual Size measure_label(const ViewRef& view, std::string_view kind,
                               SizeProposal proposal) = 0;
    // Natural baseline for `width` (−1, unconstrained, when not positive),
    // for kinds the backend measures natively; none for others.
    virtual std::optional<double> measure_view(const ViewRef& view, std::string_view kind,
                                               double width) = 0;
    // Size request and position in the fixed-position parent.
    virtual void place_view(const ViewRef& view, Rect rect, const AnimationRef& animation) = 0;
    virtual void set_size_request(const ViewRef& view, double width, double height) = 0;
    // Only scroll views (their scrolled content); other widgets: nothing.
    virtual void set_outer_size_request(const ViewRef& view, double width, double height) = 0;
    virtual void scroll_to_offset(const ViewRef& view, Rect rect, bool animated) = 0;
    virtual bool scroll_list(const ViewRef& view, ScrollListRequest request) = 0;
    // Backend: the tree's callbacks include delete and swipe entries
    // (delete guard, delete, swipe actions, swipe activation) that a native
    // list must call when it offers those gestures.
    virtual void configure_list(const ViewRef& view, std::shared_ptr<ListCallbacks> callbacks) = 0;
    // Backend: the tree's callbacks include row text, a move guard and a
    // move entry that a native tree list must call for typeahead and drags.
    virtual void configure_tree(const ViewRef& view,
                                std::shared_ptr<TreeListCallbacks> callbacks) = 0;
    virtual void set_direction(const ViewRef& view, std::string_view kind, bool right_to_left) = 0;
    virtual void enable_gesture(const ViewRef& view, std::uint64_t node, std::uint8_t gesture) = 0;
    virtual void set_tooltip(const ViewRef& view, std::string_view text) = 0;
    virtual void set_accessible_identity(const ViewRef& view,
                                         const AccessibilityRecord& record) = 0;
    // Backend: the size is sized from the enclosing window by the tree;
    // closing posts NodeEvent 59 to `content_node`.
    virtual bool show_popover(const ViewRef& anchor, const ViewRef& content,
                              std::uint64_t content_node, double width, double height) = 0;
    virtual void dismiss_popover(const ViewRef& view_in_popover) = 0;
    virtual void show_toast(const ViewRef& view, std::string_view text) = 0;
    virtual void focus_view(const ViewRef& view, bool focused) = 0;
    virtual void set_focusable(const ViewRef& view, std::uint64_t node, bool focusable) = 0;
    virtual void set_enabled(const ViewRef& view, bool enabled) = 0;
    virtual void set_hit_slop(const ViewRef& view, Insets insets) = 0;
    virtual void set_input_option(const ViewRef& view, std::uint64_t node,
                                  std::uint8_t option) = 0;
    virtual void set_cursor(const ViewRef& view, std::optional<Cursor> cursor) = 0;
    virtual void set_window_drag_region(const ViewRef& view, bool is_region) = 0;
    // Backend: the tree also sends automation actions aimed at a node's own
    // widget through here, not only header-item changes.
    virtual void perform_action(const ViewRef& view, const ToolbarItemUpdate& action) = 0;
    virtual void set_context_menu(const ViewRef& view, std::uint64_t node,
                                  const std::vector<MenuItem>& entries) = 0;
    virtual void set_context_menu_builder(const ViewRef& view, std::uint64_t node,
                                          MenuBuilder builder) = 0;
    // Only native buttons keep the builder; other widgets drop it.
    virtual void set_button_action(const ViewRef& view, MenuBuilder builder) = 0;
    // Backend: the tree swaps in a replacement widget when one is returned;
    // a backend that never rebuilds returns none.
    virtual ViewRef set_selectable(const ViewRef& view, bool selectable) = 0;
    virtual ViewRef set_text_input_options(const ViewRef& view,
                                           const TextInputOptions& options) = 0;
    virtual void draw_canvas(const ViewRef& view,
                             std::shared_ptr<const DrawCommandStream> commands) = 0;
    virtual CancelHandle add_frame_callback(const ViewRef& view, TickCallback callback) = 0;
    virtual void animate_opacity(const ViewRef& view, const AnimationRef& animation,
                                 double opacity) = 0;
    virtual void animate_position(const ViewRef& view, const AnimationRef& animation,
                                  Point target, double width, double height) = 0;
    // Backend: the tree gates captures on every animation settling, not only
    // on lists.
    virtual bool animations_settled() = 0;
    virtual void enable_drag_source(const ViewRef& view, DragPayloadProvider provider) = 0;
    // Backend: the tree's drop targets carry a motion callback; call it
    // while a drag moves over the widget.
    virtual void enable_drop_target(const ViewRef& view,
                                    std::shared_ptr<const DropTargetSpec> target) = 0;
    virtual ViewSnapshot snapshot_view(const ViewRef& view) = 0;
    virtual ViewDisplayState displayed_state(const ViewRef& view) = 0;
    // Backend: the tree toggles split and inspector side panes through here.
    virtual bool set_pane_visible(const ViewRef& view) = 0;
    // Pull-to-refresh; its begin event goes to `node`.
    virtual void enable_pull_refresh(const ViewRef& view, std::uint64_t node) = 0;
    virtual void set_visible(const ViewRef& view, bool visible) = 0;

    // --- Theme and system ----------------------------------------------

    virtual bool is_dark() = 0;
    virtual vesk_geometry::Color role_color(std::uint8_t role) = 0;
    virtual bool reduce_motion() = 0;
    // 0 light, 1 dark, 2 follow the system.
    virtual void set_color_scheme(std::uint8_t scheme) = 0;
    virtual void set_app_badge(const AppBadge& badge) = 0;
    virtual double text_scale() = 0;
    virtual void announce(std::string_view message, bool urgent) = 0;
    virtual std::vector<std::string> preferred_locales() = 0;
    virtual std::vector<FontFamily> font_families() = 0;
    virtual std::optional<TextMetrics> measure_text(std::string_view text,
                                                    const FontDescription& font,
                                                    double size) = 0;

    // --- Windows -------------------------------------------------------

    virtual void set_app_menu(const std::vector<MenuItem>& entries) = 0;
    // Takes the toolbar rebuild's diff: every Remove (old order), then every
    // Put (ascending index); apply_header_ops shows how they apply. False
    // when the view has no header bar.
    virtual bool set_header_items(const ViewRef& view, const std::vector<HeaderOp>& ops) = 0;
    // Backend: the tree reports three outcomes (opened, opened without a
    // view, unavailable); answer code 0 with a null content for the second.
    virtual OpenWindowAnswer open_window(std::uint64_t node, const AppConfig& config,
                                         std::uint8_t kind) = 0;
    virtual void set_window_size(const ViewRef& view, double width, double height) = 0;
    // Backend: the tree expects a zero-size window to refuse state changes.
    virtual void set_window_state(const ViewRef& view, WindowStateRequest request) = 0;
    virtual void set_window_title(const ViewRef& view, std::string_view title) = 0;
    virtual void present_window(const ViewRef& view) = 0;
    virtual void close_window(const ViewRef& view) = 0;
    // Backend: every record needs its id (the connector, else the index),
    // a visible frame (the frame when the platform gives none) and the
    // primary flag (the first monitor).
    virtual std::vector<MonitorRecord> monitors() = 0;
    // Whether the backend reports memory pressure as the
    // DidReceiveMemoryWarning lifecycle phase.
    virtual bool delivers_memory_warnings() const { return false; }
    // A scripted key press handed to the backend's own keyboard handling,
    // as a person's key press would reach it: the focus of the window that
    // holds `view`, or of the active window when `view` is empty. Answers
    // whether the backend took the key; when it did not, the core reports
    // the key to the node itself.
    virtual bool deliver_key(const ViewRef& view, const KeyInput& key) {
        static_cast<void>(view);
        static_cast<void>(key);
        return false;
    }
    // The text a text field's or text area's native control holds now,
    // which may be less than it was last given (a one-line control's length
    // limit, a text cut at a NUL); none for other views and where the
    // backend cannot tell. A secure field answers too: the core hands it
    // only to the field's own handlers, as the user's typing would.
    virtual std::optional<std::string> held_text(const ViewRef& view) {
        static_cast<void>(view);
        return std::nullopt;
    }
    // The core's complete current list of tray items, on every change.
    virtual void set_status_item(const std::vector<StatusItemDescription>& items) = 0;
    virtual void set_app_progress(std::uint64_t state, double value) = 0;
    virtual void hold_application(bool hold) = 0;
    virtual void quit() = 0;
    virtual void open_url(std::string_view url) = 0;
    // The answer arrives later as application-level event 38.
    virtual void present_dialog(std::uint64_t request_id, const DialogRequest& request) = 0;
    // Backend: the tree and the core expect every pending dialog, file
    // choosers included, to be answered with response 3 (dismissed);
    // otherwise a task awaiting the answer never wakes.
    virtual void cancel_dialog(std::uint64_t request_id) = 0;

    // --- Images and capture --------------------------------------------

    using Bytes = std::vector<std::uint8_t>;
    virtual vesk_process::Result<Bytes, std::string> window_image() = 0;
    virtual vesk_process::Result<Bytes, std::string> root_image() = 0;
    virtual vesk_process::Result<Bytes, std::string> dialog_image(const ViewRef& view) = 0;
    // Backend: the tree expects the error "dialog not presented" for a
    // dialog that is not presented yet.
    virtual vesk_process::Result<CheckpointState, std::string> capture_after_paint(
        const ViewRef& view, std::uint32_t request) = 0;
    // Posts application-level event 39 with the request id.
    virtual void decode_image(std::uint64_t request_id, std::uint64_t image_key,
                              std::span<const std::uint8_t> bytes) = 0;
    // Posts application-level event 40.
    virtual void encode_image(std::uint64_t request_id, std::uint64_t image_key,
                              EncodeOptions options) = 0;
    virtual std::optional<ImageInfo> image_info(std::uint64_t image_key) = 0;
    // The codes encode_image writes: 0 PNG, 1 JPEG, 5 TIFF, 4 BMP.
    virtual std::vector<std::uint8_t> image_format_codes() = 0;
    virtual void release_image(std::uint64_t image_key) = 0;
    // Posts application-level event 41.
    virtual void export_raster(std::uint64_t request_id, std::uint64_t image_key,
                               std::shared_ptr<const DrawCommandStream> commands, double width,
                               double height, double scale) = 0;
    // Posts application-level event 42.
    virtual void export_pdf(std::uint64_t request_id, std::vector<PdfPage> pages,
                            PdfMetadata metadata) = 0;
};

}  // namespace vesk_core
