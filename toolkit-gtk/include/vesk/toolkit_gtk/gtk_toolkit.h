/*
 * Turns the element tree's platform-neutral requests into work on GTK widgets, each widget
 * crossing over inside a reference-counted view. A request names its target by ViewRef, often with
 * a kind string and a std::any payload: widget_of leads back to the GtkWidget, and the kind tells
 * which builder, update function or registered renderer applies. Control enters at run_with, and
 * content and application have to be set before the mount callable receives the toolkit. Longer
 * work such as dialogs, decoding and exports is tied to request ids passed in by the caller
 * instead of return values. The object itself holds little beyond window pointers, the registry
 * and the menu; per-widget records sit in side tables of the thread's state.
 */
#pragma once
// GtkToolkit: the element tree's backend over GTK 4 and libadwaita.
//
// Created once on the thread that will run the application, moved into
// `run`, which starts the GTK application; the first activation builds the
// main window and hands the toolkit to the mount callable. Every operation
// runs on that thread. Signal handlers reach what they need through the
// thread's ToolkitState, never through the toolkit.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/toolkit/toolkit.h"
#include "vesk/spec/renderer.h"

namespace vesk_toolkit_gtk {

// A widget crossing the seam: one strong reference, dropped with the last
// copy of the ViewRef.
class GtkView final : public vesk_core::View {
public:
    // Takes over one reference the caller already owns (sunk).
    static vesk_core::ViewRef adopt(GtkWidget* widget);
    // Takes a reference of its own (sinking a floating one).
    static vesk_core::ViewRef retain(GtkWidget* widget);
    // Gives back the one reference that adopt took over or retain added, so a raw pointer from
    // widget() must not be kept past the last ViewRef unless its holder has a reference too.
    ~GtkView() override;
    GtkWidget* widget() const { return widget_; }

private:
    // Stores the pointer without touching the reference count. It is private so that construction
    // goes through adopt or retain, which settle who owns the reference; a floating widget passed
    // here directly would be left unsunk.
    explicit GtkView(GtkWidget* widget) : widget_(widget) {}
    GtkWidget* widget_;
};

// The widget of a view; null for a null view or one of another backend.
GtkWidget* widget_of(const vesk_core::ViewRef& view);

// MountCallback below names the class before its definition; a reference to an incomplete type is
// enough there.
class GtkToolkit;

// What the first activation calls: the toolkit (its content and application
// set), the main window's content view and the content size.
using MountCallback =
    std::function<void(GtkToolkit& toolkit, const vesk_core::ViewRef& content, double width,
                       double height)>;

// The one object behind the core's Toolkit interface for this backend. The overrides follow the
// core's signatures exactly, so a change to one has to start in vesk/core/toolkit/toolkit.h.
class GtkToolkit final : public vesk_core::Toolkit {
public:
    // Loads VESK_GRESOURCE (ignored when missing or broken) and builds the
    // renderer registry from the link-time list.
    static std::unique_ptr<GtkToolkit> create();
    // The same with a registry of the caller's.
    static std::unique_ptr<GtkToolkit> create_with(vesk_spec::RendererRegistry registry);
    ~GtkToolkit() override;
    // With copying deleted and no move declared, the object stays at one address and changes hands
    // through its unique_ptr, so the reference given to the mount callable holds for as long as
    // that owner lives.
    GtkToolkit(const GtkToolkit&) = delete;
    GtkToolkit& operator=(const GtkToolkit&) = delete;

    // Runs the GTK application; `mount` is called once, at the first
    // activation. Returns when the main loop ends.
    void run_with(const vesk_core::AppConfig& config, MountCallback mount);

    // The main window's content view and the application, set at activation.
    GtkWidget* content() const { return content_; }
    // Null until set_application has run, so code that can run before activation has to check it.
    AdwApplication* application() const { return application_; }
    // The reference points into the toolkit and must not outlive it.
    const vesk_spec::RendererRegistry& renderers() const { return renderers_; }
    // The further windows: (window, content view).
    const std::vector<std::pair<GtkWindow*, GtkWidget*>>& windows() const { return windows_; }

    // --- vesk_core::Toolkit ---------------------------------------------
    void run(const vesk_core::AppConfig& config, const vesk_core::MountRequest& mount) override;
    // The class has no member for the sink: signal handlers don't go through the toolkit, so the
    // sink has to be reachable from the thread's state.
    void set_event_sink(vesk_core::EventSink sink) override;
    // fixed_support alone is not enough here. It answers Unsupported for Announce,
    // TransparentWindow and StatusItem, and the announce and status-item answers depend on what
    // announce_available and status_item_supported find at run time.
    vesk_core::CapSupport support(vesk_core::Cap cap) override;

    // Builders return floating widgets, which have to be sunk on the way into a ViewRef, as
    // GtkView::retain does. Props of the wrong type are treated differently by kind:
    // build_container falls back to a bare VeskFixed, while a custom control such as the stepper
    // stops the program.
    vesk_core::ViewRef create_view(std::string_view kind, const std::any& props,
                                   std::uint64_t node) override;
    // For navigation containers, split views and inspectors this step also fills the page or node
    // lists of their records, which the builders leave empty.
    void attach_view(const vesk_core::ViewRef& parent, const vesk_core::ViewRef& child,
                     std::uint64_t position) override;
    // A GTK parent drops its own reference when it lets a child go; the child's ViewRef is what
    // keeps the widget alive to be attached again.
    void detach_view(const vesk_core::ViewRef& parent, const vesk_core::ViewRef& child) override;
    // The end of a widget's side-table records. Accessors such as nav_container_of answer null
    // afterwards, though a shared handle taken earlier still keeps its record alive.
    void remove_view(const vesk_core::ViewRef& view) override;
    // The kind is passed along because a GtkView carries just a widget pointer and can't say which
    // renderer made it.
    void teardown_custom_view(std::string_view kind, const vesk_core::ViewRef& view) override;
    vesk_core::ViewRef retain_view(const vesk_core::ViewRef& view) override;
    // The container update functions check the payload's type and then the widget's class, and
    // ignore a mismatch silently, so a wrong kind and payload pair shows up as a missing change
    // and not as an error. Of those functions, update_container alone takes the animation.
    void update_view(const vesk_core::ViewRef& view, std::string_view kind, const std::any& update,
                     const vesk_core::AnimationRef& animation) override;
    vesk_core::Size measure_label(const vesk_core::ViewRef& view, std::string_view kind,
                                  vesk_core::SizeProposal proposal) override;
    // Nothing and 0 are different answers, so the optional has to be tested before its value is
    // used.
    std::optional<double> measure_view(const vesk_core::ViewRef& view, std::string_view kind,
                                       double width) override;
    void place_view(const vesk_core::ViewRef& view, vesk_core::Rect rect,
                    const vesk_core::AnimationRef& animation) override;
    void set_size_request(const vesk_core::ViewRef& view, double width, double height) override;
    void set_outer_size_request(const vesk_core::ViewRef& view, double width,
                                double height) override;
    void scroll_to_offset(const vesk_core::ViewRef& view, vesk_core::Rect rect,
                          bool animated) override;
    bool scroll_list(const vesk_core::ViewRef& view, vesk_core::ScrollListRequest request) override;
    // The callbacks come in shared ownership because list signals arrive after this call has
    // returned.
    void configure_list(const vesk_core::ViewRef& view,
                        std::shared_ptr<vesk_core::ListCallbacks> callbacks) override;
    void configure_tree(const vesk_core::ViewRef& view,
                        std::shared_ptr<vesk_core::TreeListCallbacks> callbacks) override;
    void set_direction(const vesk_core::ViewRef& view, std::string_view kind,
                       bool right_to_left) override;
    void enable_gesture(const vesk_core::ViewRef& view, std::uint64_t node,
                        std::uint8_t gesture) override;
    // A string_view need not end in a NUL, while GTK's text setters expect C strings, so the text
    // has to be copied into a terminated string first.
    void set_tooltip(const vesk_core::ViewRef& view, std::string_view text) override;
    void set_accessible_identity(const vesk_core::ViewRef& view,
                                 const vesk_core::AccessibilityRecord& record) override;
    bool show_popover(const vesk_core::ViewRef& anchor, const vesk_core::ViewRef& content,
                      std::uint64_t content_node, double width, double height) override;
    void dismiss_popover(const vesk_core::ViewRef& view_in_popover) override;
    void show_toast(const vesk_core::ViewRef& view, std::string_view text) override;
    void focus_view(const vesk_core::ViewRef& view, bool focused) override;
    void set_focusable(const vesk_core::ViewRef& view, std::uint64_t node, bool focusable) override;
    void set_enabled(const vesk_core::ViewRef& view, bool enabled) override;
    void set_hit_slop(const vesk_core::ViewRef& view, vesk_core::Insets insets) override;
    void set_input_option(const vesk_core::ViewRef& view, std::uint64_t node,
                          std::uint8_t option) override;
    void set_cursor(const vesk_core::ViewRef& view,
                    std::optional<vesk_core::Cursor> cursor) override;
    void set_window_drag_region(const vesk_core::ViewRef& view, bool is_region) override;
    void perform_action(const vesk_core::ViewRef& view,
                        const vesk_core::ToolbarItemUpdate& action) override;
    void set_context_menu(const vesk_core::ViewRef& view, std::uint64_t node,
                          const std::vector<vesk_core::MenuItem>& entries) override;
    void set_context_menu_builder(const vesk_core::ViewRef& view, std::uint64_t node,
                                  vesk_core::MenuBuilder builder) override;
    void set_button_action(const vesk_core::ViewRef& view, vesk_core::MenuBuilder builder) override;
    // The result is a view and need not be the one passed in, so callers have to carry on with the
    // returned ViewRef.
    vesk_core::ViewRef set_selectable(const vesk_core::ViewRef& view, bool selectable) override;
    vesk_core::ViewRef set_text_input_options(const vesk_core::ViewRef& view,
                                              const vesk_core::TextInputOptions& options) override;
    // GTK draws later, when a frame is due, so the stream is shared and const instead of borrowed
    // for the call. Handing one over shows nothing until set_canvas_player has installed a player.
    void draw_canvas(const vesk_core::ViewRef& view,
                     std::shared_ptr<const vesk_core::DrawCommandStream> commands) override;
    vesk_core::CancelHandle add_frame_callback(const vesk_core::ViewRef& view,
                                               vesk_core::TickCallback callback) override;
    void animate_opacity(const vesk_core::ViewRef& view, const vesk_core::AnimationRef& animation,
                         double opacity) override;
    void animate_position(const vesk_core::ViewRef& view, const vesk_core::AnimationRef& animation,
                          vesk_core::Point target, double width, double height) override;
    bool animations_settled() override;
    void enable_drag_source(const vesk_core::ViewRef& view,
                            vesk_core::DragPayloadProvider provider) override;
    void enable_drop_target(const vesk_core::ViewRef& view,
                            std::shared_ptr<const vesk_core::DropTargetSpec> target) override;
    vesk_core::ViewSnapshot snapshot_view(const vesk_core::ViewRef& view) override;
    vesk_core::ViewDisplayState displayed_state(const vesk_core::ViewRef& view) override;
    bool set_pane_visible(const vesk_core::ViewRef& view) override;
    bool deliver_key(const vesk_core::ViewRef& view, const vesk_core::KeyInput& key) override;
    // An empty string is an answer of its own, distinct from nothing; test the optional, not the
    // length.
    std::optional<std::string> held_text(const vesk_core::ViewRef& view) override;
    void enable_pull_refresh(const vesk_core::ViewRef& view, std::uint64_t node) override;
    void set_visible(const vesk_core::ViewRef& view, bool visible) override;

    bool is_dark() override;
    vesk_geometry::Color role_color(std::uint8_t role) override;
    bool reduce_motion() override;
    void set_color_scheme(std::uint8_t scheme) override;
    void set_app_badge(const vesk_core::AppBadge& badge) override;
    double text_scale() override;
    // gtk_accessible_announce is missing from some GTK libraries, hence the probe
    // announce_available; the function can't be assumed to exist at run time.
    void announce(std::string_view message, bool urgent) override;
    std::vector<std::string> preferred_locales() override;
    std::vector<vesk_core::FontFamily> font_families() override;
    std::optional<vesk_core::TextMetrics> measure_text(std::string_view text,
                                                       const vesk_core::FontDescription& font,
                                                       double size) override;

    void set_app_menu(const std::vector<vesk_core::MenuItem>& entries) override;
    // The view matters twice: its window leads to the header bar, and the view itself tells which
    // bar's list the operations index. If a navigation and a stack in one window both show
    // "refresh", an operation on that id must reach the entry for this view, whereas
    // HeaderItemsRecord::widget would answer the first bar's widget.
    bool set_header_items(const vesk_core::ViewRef& view,
                          const std::vector<vesk_core::HeaderOp>& ops) override;
    vesk_core::OpenWindowAnswer open_window(std::uint64_t node, const vesk_core::AppConfig& config,
                                            std::uint8_t kind) override;
    void set_window_size(const vesk_core::ViewRef& view, double width, double height) override;
    void set_window_state(const vesk_core::ViewRef& view,
                          vesk_core::WindowStateRequest request) override;
    void set_window_title(const vesk_core::ViewRef& view, std::string_view title) override;
    void present_window(const vesk_core::ViewRef& view) override;
    void close_window(const vesk_core::ViewRef& view) override;
    std::vector<vesk_core::MonitorRecord> monitors() override;
    // The session's memory monitor's low-memory warnings.
    bool delivers_memory_warnings() const override { return true; }
    void set_status_item(const std::vector<vesk_core::StatusItemDescription>& items) override;
    void set_app_progress(std::uint64_t state, double value) override;
    // GApplication counts its holds, and each needs a release of its own: two holds and one
    // release still keep the application running.
    void hold_application(bool hold) override;
    void quit() override;
    void open_url(std::string_view url) override;
    void present_dialog(std::uint64_t request_id, const vesk_core::DialogRequest& request) override;
    void cancel_dialog(std::uint64_t request_id) override;

    vesk_process::Result<Bytes, std::string> window_image() override;
    vesk_process::Result<Bytes, std::string> root_image() override;
    vesk_process::Result<Bytes, std::string> dialog_image(const vesk_core::ViewRef& view) override;
    vesk_process::Result<vesk_core::CheckpointState, std::string> capture_after_paint(
        const vesk_core::ViewRef& view, std::uint32_t request) override;
    // The span borrows the caller's memory, so work that continues after the return needs its own
    // copy of the bytes. The request id marks this one job, the image key the picture it concerns.
    void decode_image(std::uint64_t request_id, std::uint64_t image_key,
                      std::span<const std::uint8_t> bytes) override;
    void encode_image(std::uint64_t request_id, std::uint64_t image_key,
                      vesk_core::EncodeOptions options) override;
    std::optional<vesk_core::ImageInfo> image_info(std::uint64_t image_key) override;
    std::vector<std::uint8_t> image_format_codes() override;
    void release_image(std::uint64_t image_key) override;
    // The drawing commands are shared so that they can outlive the call; the outcome is not
    // returned here but belongs to the request id.
    void export_raster(std::uint64_t request_id, std::uint64_t image_key,
                       std::shared_ptr<const vesk_core::DrawCommandStream> commands, double width,
                       double height, double scale) override;
    void export_pdf(std::uint64_t request_id, std::vector<vesk_core::PdfPage> pages,
                    vesk_core::PdfMetadata metadata) override;

    // Window setup and the shell reach these.
    void set_content(GtkWidget* content);
    void set_application(AdwApplication* application);
    // Appending may reallocate the list, so iterators and element references obtained through
    // windows() don't survive this call.
    void add_window(GtkWindow* window, GtkWidget* content);

private:
    // Private, so a toolkit comes from create or create_with and starts out owned by a unique_ptr
    // with its registry in place.
    explicit GtkToolkit(vesk_spec::RendererRegistry registry);

    // Plain pointers without references of their own: an entry is usable for as long as GTK keeps
    // that window alive. The main window is not listed here; its content view is content_.
    std::vector<std::pair<GtkWindow*, GtkWidget*>> windows_;
    vesk_spec::RendererRegistry renderers_;
    // Null from construction until set_content, which is why nothing may be mounted before
    // activation.
    GtkWidget* content_ = nullptr;
    AdwApplication* application_ = nullptr;
    // Like the action group beside it, null at construction. GTK menu entries refer to actions by
    // name, so the bar works only with a group that supplies those names.
    GtkWidget* menu_bar_ = nullptr;
    GActionGroup* menu_actions_ = nullptr;
};

}  // namespace vesk_toolkit_gtk
