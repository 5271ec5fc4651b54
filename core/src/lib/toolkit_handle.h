/*
 * Passes each toolkit call on to one backend held by reference and hands the backend's answer
 * straight back. It adds no state, cache, lock or thread change, so timing, results and exceptions
 * are those of the backend. Arguments taken by value that carry ownership, such as callbacks,
 * builders and shared pointers, are moved on; references, views and spans still point at the
 * caller's storage when the backend sees them.
 */
#pragma once
// The handle through which the element tree reaches the backend that `run`
// owns. The tree owns its toolkit, yet the activation runs inside that very
// backend's `run`: the tree gets this handle, which forwards every call and
// never destroys the backend, so dropping the tree (or replacing it) cannot
// free the object whose `run` is still on the stack.

#include <utility>

#include "vesk/core/toolkit/toolkit.h"

namespace vesk_core::detail {

// Each override has to be kept in step with Toolkit. A new pure virtual there stops this class
// from being instantiated until it is forwarded, but one with a default body compiles without a
// word, and the tree would then get that default instead of the backend's own behaviour.
class ToolkitHandle final : public Toolkit {
public:
    // Only the address is taken, so the backend has to outlive the handle and everything that
    // calls through it.
    explicit ToolkitHandle(Toolkit& backend) : backend_(backend) {}

    // Control comes back only when the backend's own run returns, so both arguments have to stay
    // valid for that whole time.
    void run(const AppConfig& config, const MountRequest& mount) override { backend_.run(config, mount); }
    // The sink moves straight through and no copy stays here: events later go from the backend to
    // the sink without passing this handle.
    void set_event_sink(EventSink sink) override { backend_.set_event_sink(std::move(sink)); }
    CapSupport support(Cap cap) override { return backend_.support(cap); }
    // The kind and the props are lent for the call. Nothing here checks that the type inside the
    // std::any fits the kind; that agreement is between the caller and the backend.
    ViewRef create_view(std::string_view kind, const std::any& props, std::uint64_t node) override {
        return backend_.create_view(kind, props, node);
    }
    void attach_view(const ViewRef& parent, const ViewRef& child, std::uint64_t position) override {
        backend_.attach_view(parent, child, position);
    }
    void detach_view(const ViewRef& parent, const ViewRef& child) override {
        backend_.detach_view(parent, child);
    }
    void remove_view(const ViewRef& view) override { backend_.remove_view(view); }
    void teardown_custom_view(std::string_view kind, const ViewRef& view) override {
        backend_.teardown_custom_view(kind, view);
    }
    ViewRef retain_view(const ViewRef& view) override { return backend_.retain_view(view); }
    // As in create_view, the update's type is not checked against the kind. The animation is
    // passed on as it stands, whatever it holds, and no decision about animating is taken here.
    void update_view(const ViewRef& view, std::string_view kind, const std::any& update,
                     const AnimationRef& animation) override {
        backend_.update_view(view, kind, update, animation);
    }
    Size measure_label(const ViewRef& view, std::string_view kind, SizeProposal proposal) override {
        return backend_.measure_label(view, kind, proposal);
    }
    // An empty optional is passed back as empty, so the caller can tell a missing measurement from
    // a height of 0. measure_label has no such case and yields a Size every time.
    std::optional<double> measure_view(const ViewRef& view, std::string_view kind, double width) override {
        return backend_.measure_view(view, kind, width);
    }
    void place_view(const ViewRef& view, Rect rect, const AnimationRef& animation) override {
        backend_.place_view(view, rect, animation);
    }
    void set_size_request(const ViewRef& view, double width, double height) override {
        backend_.set_size_request(view, width, height);
    }
    void set_outer_size_request(const ViewRef& view, double width, double height) override {
        backend_.set_outer_size_request(view, width, height);
    }
    void scroll_to_offset(const ViewRef& view, Rect rect, bool animated) override {
        backend_.scroll_to_offset(view, rect, animated);
    }
    // The result is the backend's own verdict on the request. It has to be returned, since the
    // caller has no other sign from this call of whether the scroll was taken on.
    bool scroll_list(const ViewRef& view, ScrollListRequest request) override {
        return backend_.scroll_list(view, request);
    }
    // Moving the pointer hands over this reference without touching the count. The handle keeps
    // none, so the callbacks made by build_list_callbacks, and the list context they hold, live
    // only as long as the backend or another holder keeps them.
    void configure_list(const ViewRef& view, std::shared_ptr<ListCallbacks> callbacks) override {
        backend_.configure_list(view, std::move(callbacks));
    }
    void configure_tree(const ViewRef& view, std::shared_ptr<TreeListCallbacks> callbacks) override {
        backend_.configure_tree(view, std::move(callbacks));
    }
    void set_direction(const ViewRef& view, std::string_view kind, bool right_to_left) override {
        backend_.set_direction(view, kind, right_to_left);
    }
    void enable_gesture(const ViewRef& view, std::uint64_t node, std::uint8_t gesture) override {
        backend_.enable_gesture(view, node, gesture);
    }
    void set_tooltip(const ViewRef& view, std::string_view text) override {
        backend_.set_tooltip(view, text);
    }
    void set_accessible_identity(const ViewRef& view, const AccessibilityRecord& record) override {
        backend_.set_accessible_identity(view, record);
    }
    // Anchor and content are separate views, and the node id belongs to the content. Swapping the
    // first two arguments would still compile, as both are ViewRef, so keep their order when
    // editing.
    bool show_popover(const ViewRef& anchor, const ViewRef& content, std::uint64_t content_node, double width,
                      double height) override {
        return backend_.show_popover(anchor, content, content_node, width, height);
    }
    void dismiss_popover(const ViewRef& view_in_popover) override {
        backend_.dismiss_popover(view_in_popover);
    }
    void show_toast(const ViewRef& view, std::string_view text) override { backend_.show_toast(view, text); }
    void focus_view(const ViewRef& view, bool focused) override { backend_.focus_view(view, focused); }
    void set_focusable(const ViewRef& view, std::uint64_t node, bool focusable) override {
        backend_.set_focusable(view, node, focusable);
    }
    void set_enabled(const ViewRef& view, bool enabled) override { backend_.set_enabled(view, enabled); }
    void set_hit_slop(const ViewRef& view, Insets insets) override { backend_.set_hit_slop(view, insets); }
    void set_input_option(const ViewRef& view, std::uint64_t node, std::uint8_t option) override {
        backend_.set_input_option(view, node, option);
    }
    // An empty optional is a request in its own right and reaches the backend as such; it is not
    // replaced by a default cursor here.
    void set_cursor(const ViewRef& view, std::optional<Cursor> cursor) override {
        backend_.set_cursor(view, cursor);
    }
    void set_window_drag_region(const ViewRef& view, bool is_region) override {
        backend_.set_window_drag_region(view, is_region);
    }
    void perform_action(const ViewRef& view, const ToolbarItemUpdate& action) override {
        backend_.perform_action(view, action);
    }
    // The entries are lent by reference and remain the caller's. The builder form below differs:
    // it takes a callable by value and moves it on, so the backend can own it beyond the call.
    void set_context_menu(const ViewRef& view, std::uint64_t node,
                          const std::vector<MenuItem>& entries) override {
        backend_.set_context_menu(view, node, entries);
    }
    void set_context_menu_builder(const ViewRef& view, std::uint64_t node, MenuBuilder builder) override {
        backend_.set_context_menu_builder(view, node, std::move(builder));
    }
    void set_button_action(const ViewRef& view, MenuBuilder builder) override {
        backend_.set_button_action(view, std::move(builder));
    }
    // The signature lets the backend answer with a view other than the one passed in, so the
    // result has to reach the caller. Dropping it would leave the tree holding the old reference.
    // The same goes for set_text_input_options.
    ViewRef set_selectable(const ViewRef& view, bool selectable) override {
        return backend_.set_selectable(view, selectable);
    }
    ViewRef set_text_input_options(const ViewRef& view, const TextInputOptions& options) override {
        return backend_.set_text_input_options(view, options);
    }
    // The stream is shared but const: the backend can hold on to it after the call, yet cannot
    // change through this pointer what another holder sees.
    void draw_canvas(const ViewRef& view, std::shared_ptr<const DrawCommandStream> commands) override {
        backend_.draw_canvas(view, std::move(commands));
    }
    // The cancel handle comes from the backend and is returned directly. This class keeps no list
    // of running callbacks, so stopping one is up to whoever holds the returned handle.
    CancelHandle add_frame_callback(const ViewRef& view, TickCallback callback) override {
        return backend_.add_frame_callback(view, std::move(callback));
    }
    void animate_opacity(const ViewRef& view, const AnimationRef& animation, double opacity) override {
        backend_.animate_opacity(view, animation, opacity);
    }
    void animate_position(const ViewRef& view, const AnimationRef& animation, Point target, double width,
                          double height) override {
        backend_.animate_position(view, animation, target, width, height);
    }
    // Asked afresh on each call. A remembered answer would go stale as soon as the backend started
    // or finished an animation.
    bool animations_settled() override { return backend_.animations_settled(); }
    void enable_drag_source(const ViewRef& view, DragPayloadProvider provider) override {
        backend_.enable_drag_source(view, std::move(provider));
    }
    void enable_drop_target(const ViewRef& view, std::shared_ptr<const DropTargetSpec> target) override {
        backend_.enable_drop_target(view, std::move(target));
    }
    ViewSnapshot snapshot_view(const ViewRef& view) override { return backend_.snapshot_view(view); }
    ViewDisplayState displayed_state(const ViewRef& view) override { return backend_.displayed_state(view); }
    bool set_pane_visible(const ViewRef& view) override { return backend_.set_pane_visible(view); }
    bool deliver_key(const ViewRef& view, const KeyInput& key) override { return backend_.deliver_key(view, key); }
    std::optional<std::string> held_text(const ViewRef& view) override { return backend_.held_text(view); }
    void enable_pull_refresh(const ViewRef& view, std::uint64_t node) override {
        backend_.enable_pull_refresh(view, node);
    }
    void set_visible(const ViewRef& view, bool visible) override { backend_.set_visible(view, visible); }
    // Not cached either, nor are the colour, motion and text scale queries: a value read before
    // set_color_scheme need not hold after it, and only the backend knows.
    bool is_dark() override { return backend_.is_dark(); }
    vesk_geometry::Color role_color(std::uint8_t role) override { return backend_.role_color(role); }
    bool reduce_motion() override { return backend_.reduce_motion(); }
    void set_color_scheme(std::uint8_t scheme) override { backend_.set_color_scheme(scheme); }
    void set_app_badge(const AppBadge& badge) override { backend_.set_app_badge(badge); }
    double text_scale() override { return backend_.text_scale(); }
    void announce(std::string_view message, bool urgent) override { backend_.announce(message, urgent); }
    std::vector<std::string> preferred_locales() override { return backend_.preferred_locales(); }
    std::vector<FontFamily> font_families() override { return backend_.font_families(); }
    std::optional<TextMetrics> measure_text(std::string_view text, const FontDescription& font,
                                            double size) override {
        return backend_.measure_text(text, font, size);
    }
    void set_app_menu(const std::vector<MenuItem>& entries) override { backend_.set_app_menu(entries); }
    bool set_header_items(const ViewRef& view, const std::vector<HeaderOp>& ops) override {
        return backend_.set_header_items(view, ops);
    }
    // The answer is a value from the backend and is not looked into here, so a refusal, if the
    // answer carries one, is for the caller to handle.
    OpenWindowAnswer open_window(std::uint64_t node, const AppConfig& config, std::uint8_t kind) override {
        return backend_.open_window(node, config, kind);
    }
    void set_window_size(const ViewRef& view, double width, double height) override {
        backend_.set_window_size(view, width, height);
    }
    void set_window_state(const ViewRef& view, WindowStateRequest request) override {
        backend_.set_window_state(view, request);
    }
    void set_window_title(const ViewRef& view, std::string_view title) override {
        backend_.set_window_title(view, title);
    }
    void present_window(const ViewRef& view) override { backend_.present_window(view); }
    void close_window(const ViewRef& view) override { backend_.close_window(view); }
    std::vector<MonitorRecord> monitors() override { return backend_.monitors(); }
    void set_status_item(const std::vector<StatusItemDescription>& items) override { backend_.set_status_item(items); }
    void set_app_progress(std::uint64_t state, double value) override {
        backend_.set_app_progress(state, value);
    }
    void hold_application(bool hold) override { backend_.hold_application(hold); }
    // Forwarded like any other call. The handle does not mark itself as finished, so calls made
    // after this one still reach the backend and need it to be alive.
    void quit() override { backend_.quit(); }
    void open_url(std::string_view url) override { backend_.open_url(url); }
    void present_dialog(std::uint64_t request_id, const DialogRequest& request) override {
        backend_.present_dialog(request_id, request);
    }
    void cancel_dialog(std::uint64_t request_id) override { backend_.cancel_dialog(request_id); }
    // A failure travels as the string inside the Result, not as an exception, and is passed on
    // unchanged, as in the other image and capture calls.
    vesk_process::Result<Bytes, std::string> window_image() override { return backend_.window_image(); }
    vesk_process::Result<Bytes, std::string> root_image() override { return backend_.root_image(); }
    vesk_process::Result<Bytes, std::string> dialog_image(const ViewRef& view) override {
        return backend_.dialog_image(view);
    }
    vesk_process::Result<CheckpointState, std::string> capture_after_paint(const ViewRef& view,
                                                                           std::uint32_t request) override {
        return backend_.capture_after_paint(view, request);
    }
    // The span does not own its bytes and no copy is made here. Work that goes on after the call
    // returns needs its own copy. Since the call returns nothing, the request id is what a later
    // answer can be matched by.
    void decode_image(std::uint64_t request_id, std::uint64_t image_key,
                      std::span<const std::uint8_t> bytes) override {
        backend_.decode_image(request_id, image_key, bytes);
    }
    void encode_image(std::uint64_t request_id, std::uint64_t image_key, EncodeOptions options) override {
        backend_.encode_image(request_id, image_key, std::move(options));
    }
    std::optional<ImageInfo> image_info(std::uint64_t image_key) override {
        return backend_.image_info(image_key);
    }
    std::vector<std::uint8_t> image_format_codes() override { return backend_.image_format_codes(); }
    void release_image(std::uint64_t image_key) override { backend_.release_image(image_key); }
    // Width, height and scale are all double and go through unchecked, zero and negative values
    // included. A swapped order would compile, so it has to match the Toolkit declaration.
    void export_raster(std::uint64_t request_id, std::uint64_t image_key,
                       std::shared_ptr<const DrawCommandStream> commands, double width, double height,
                       double scale) override {
        backend_.export_raster(request_id, image_key, std::move(commands), width, height, scale);
    }
    // Pages and metadata are taken by value and moved on, so a long document is not copied a
    // second time on its way through.
    void export_pdf(std::uint64_t request_id, std::vector<PdfPage> pages, PdfMetadata metadata) override {
        backend_.export_pdf(request_id, std::move(pages), std::move(metadata));
    }

private:
    // A reference cannot be reseated or null: one handle serves one backend for its whole life,
    // and the class cannot be assigned to.
    Toolkit& backend_;
};

}  // namespace vesk_core::detail
