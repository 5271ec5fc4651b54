#pragma once
// ElementTree: the interface through which the core services, the pieces,
// the automation executor and the backend's callbacks reach the nodes of
// the user interface and, through them, the native widgets.
//
// It has one implementation, Tree. One Tree is installed per thread and
// reached only through with_tree / try_with_tree (tree_access.h), which end
// every access by pumping pending events and draining posted callbacks.
//
// The 188 operations are declared in their fixed slot order (the number in
// each comment). An operation given an id that names no live node answers
// its empty result (nothing, false, zero, none or an empty list) and
// changes nothing, unless its comment says otherwise.
//
// Operations whose body is written here are interface defaults: those named
// reserved_* are called by nothing in this system, and the others answer
// what this platform answers (no native back, no window positions). Tree
// overrides every other operation.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/node.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_handler.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/process/result.h"

namespace vesk_core {

class LayoutBehaviour;


// Mirrored widget state as the program last set it, with the effective
// enabled state.
struct WidgetState {
    std::optional<TextStyle> text_style;
    std::string text;
    std::optional<std::string> tooltip;
    double value = 0;
    std::int64_t selected = 0;
    std::vector<std::string> options;
    std::uint8_t checked = 0;
    bool enabled = true;
    std::uint8_t pressed = 0;
    // A secure text entry (set_secure with TextInputOptions::secure).
    bool secure = false;
};

struct NodeSnapshot {
    NodeId id;
    std::string element_id;
    AccessibilityRecord accessibility;
    std::string kind;
    ViewSnapshot native;
};

// Displayed state combined over a node's view and its ancestors' views.
struct DisplayedState {
    std::optional<double> opacity;   // product over the views reporting one
    std::optional<Rect> frame;       // the node's own view
    std::optional<Point> offset;     // sum over the views reporting one
    std::optional<vesk_geometry::Color> background;  // nearest one
};

struct ScrollMetrics {
    double viewport_width = 0;
    double viewport_height = 0;
    double content_width = 0;
    double content_height = 0;
};

struct IdAnchor {
    std::string element_id;
    double y = 0;
};

enum class OpenWindowOutcomeKind : std::uint8_t { Opened = 0, OpenedWithoutView = 1, Unavailable = 2 };
struct OpenWindowOutcome {
    OpenWindowOutcomeKind kind = OpenWindowOutcomeKind::Unavailable;
    NodeId node;
};

enum class WindowRemoval : std::uint8_t { Removed = 0, LastWindowKept = 1, NotAWindow = 2 };

// What a list or tree list cell factory answers: a reused cell with its
// rebind callback, or a new cell node.
using RebindCallback = std::function<void(std::uint64_t index)>;
struct MadeCell {
    std::optional<RebindCallback> rebind;  // present when an existing cell was reused
    NodeId cell;
};

struct BoundCell {
    RebindCallback rebind;
    ViewRef handle;
    std::uint64_t key = 0;
    std::uint8_t kind = 0;
};

// Records defined by the list, scrolling and window subsystems.
struct ListConfig;
struct TreeListConfig;
struct RowOp;
struct RowContent;
struct ScrollTarget;
struct HeaderOp;
struct ToolbarItemUpdate;
struct MenuItem;

// A drawing-frame callback handle; calling it cancels the callback.
using FrameCallbackHandle = CancelHandle;

class ElementTree {
public:
    virtual ~ElementTree() = default;
    using Bytes = std::vector<std::uint8_t>;

    // --- 1–11 node structure ------------------------------------------
    /* 1 */ virtual NodeId create_node(std::string_view kind, const std::any& props,
                                       std::shared_ptr<LayoutBehaviour> behaviour,
                                       LayoutParams params, bool native, bool measure_boundary,
                                       OwnerKey owner) = 0;
    /* 2 */ virtual void append_child(NodeId parent, NodeId child) = 0;
    /* 3 */ virtual bool move_node(NodeId node, NodeId new_parent) = 0;
    /* 4 */ virtual std::uint64_t reserved_count() { return 0; }
    /* 5 */ virtual bool reserved_flag() { return true; }
    /* 6 */ virtual void release_native_views(const std::vector<NodeId>& nodes) = 0;
    /* 7 */ virtual std::vector<NodeId> reserved_list() { return {}; }
    /* 8 */ virtual void insert_child_at(NodeId parent, NodeId child, std::uint64_t position) = 0;
    /* 9 */ virtual void set_children(NodeId node, std::vector<NodeId> children) = 0;
    /* 10 */ virtual void remove_node(NodeId node) = 0;
    /* 11 */ virtual bool contains(NodeId node) const = 0;

    // --- 12–16 theme queries and the application badge ---------------
    /* 12 */ virtual bool is_dark() = 0;
    /* 13 */ virtual vesk_geometry::Color role_color(std::uint8_t role) = 0;
    /* 14 */ virtual bool reduce_motion() = 0;
    // 0 light, 1 dark, 2 follow the system.
    /* 15 */ virtual void set_color_scheme(std::uint8_t scheme) = 0;
    /* 16 */ virtual void set_app_badge(const AppBadge& badge) = 0;

    // --- 17–31 handlers, native lookups, aliases, ids, layout params ---
    /* 17 */ virtual void add_handler(NodeId node, NodeHandler handler) = 0;
    /* 18 */ virtual std::vector<NodeHandler> handlers(NodeId node) const = 0;
    // The same list as the tree keeps it, for the dispatcher: one reference
    // instead of a copy per event; null when the node has none. Not one of
    // the numbered operations.
    virtual std::shared_ptr<const std::vector<NodeHandler>> handler_list(NodeId node) const = 0;
    /* 19 */ virtual std::optional<NodeId> native_node(NodeId node) const = 0;
    /* 20 */ virtual std::vector<NodeId> wrapper_chain(NodeId node) const = 0;
    // The node carrying the gesture kind; none keeps an event with its own
    // target.
    /* 21 */ virtual std::optional<NodeId> gesture_target(NodeId, GestureKind) { return std::nullopt; }
    /* 22 */ virtual void set_alias(NodeId inner, NodeId outer) = 0;
    /* 23 */ virtual void link_nodes(NodeId outer, NodeId inner) = 0;
    /* 24 */ virtual NodeId resolve_alias(NodeId node) const = 0;
    /* 25 */ virtual void bind_list_cell(NodeId node) = 0;
    // The style decorators call it with the flag set and no shape (first
    // byte 255); the tree keeps no shapes.
    /* 26 */ virtual void set_shape(NodeId, bool, const std::vector<std::uint8_t>&) {}
    /* 27 */ virtual void set_element_id(NodeId node, std::string id) = 0;
    /* 28 */ virtual void set_piece_id(NodeId node, std::string id) = 0;
    /* 29 */ virtual std::vector<std::string> mounted_id_names() const = 0;
    // Every element or piece id that a node carries now, each once, in
    // ascending byte order: the ids find_by_element_id answers a node for,
    // keyed ids in full. Unlike mounted_id_names it forgets an id once no
    // node carries it. Not one of the numbered operations.
    virtual std::vector<std::string> mounted_element_ids() const = 0;
    /* 30 */ virtual void update_layout_params(NodeId node, std::uint64_t packed) = 0;
    /* 31 */ virtual void copy_flag_from(NodeId target, NodeId source) = 0;

    // --- 32–66 services on native views -------------------------------
    /* 32 */ virtual void set_tooltip(NodeId, std::string) {}
    /* 33 */ virtual std::uint64_t reserved_node_query_a(NodeId) { return 0; }
    /* 34 */ virtual bool show_popover(NodeId, NodeId) { return false; }
    /* 35 */ virtual void dismiss_popover(NodeId, NodeId) {}
    /* 36 */ virtual void show_toast(NodeId node, std::string_view text) = 0;
    /* 37 */ virtual void set_accessibility(NodeId, const AccessibilityRecord&) {}
    /* 38 */ virtual void announce(std::string_view text, std::uint8_t priority) = 0;
    /* 39 */ virtual void add_gesture(NodeId, GestureKind) {}
    /* 40 */ virtual void focus(NodeId node, bool focused) = 0;
    /* 41 */ virtual void set_focusable(NodeId, bool) {}
    /* 42 */ virtual void set_pressed(NodeId node, bool pressed) = 0;
    /* 43 */ virtual void set_selected_index(NodeId, std::optional<std::int64_t>) {}
    /* 44 */ virtual void set_value_text(NodeId, std::string, double) {}
    /* 45 */ virtual void set_app_menu(const std::vector<MenuItem>&) {}
    /* 46 */ virtual void context_menu(NodeId, const std::vector<MenuItem>&) {}
    /* 47 */ virtual bool set_header_items(NodeId, const std::vector<HeaderOp>&) { return false; }
    /* 48 */ virtual bool perform_action(NodeId, const ToolbarItemUpdate&) { return false; }
    /* 49 */ virtual std::optional<ScrollMetrics> scroll_metrics(NodeId) { return std::nullopt; }
    /* 50 */ virtual std::vector<IdAnchor> scroll_anchors(NodeId) { return {}; }
    /* 51 */ virtual bool scroll_to(NodeId, const ScrollTarget&, bool) { return false; }
    /* 52 */ virtual bool scroll_reveal(NodeId, bool) { return false; }
    /* 53 */ virtual void update_node(NodeId node, std::any update, bool relayout) = 0;
    /* 54 */ virtual void draw_canvas(NodeId, std::shared_ptr<const DrawCommandStream>) {}
    /* 55 */ virtual FrameCallbackHandle add_frame_callback(NodeId, TickCallback) { return [] {}; }
    /* 56 */ virtual void set_animation(NodeId node, AnimationRef animation) = 0;
    /* 57 */ virtual void animate_opacity(NodeId, double) {}
    /* 58 */ virtual void animate_position(NodeId, Point) {}
    /* 59 */ virtual void set_selectable(NodeId, bool) {}
    // 0 left to right, 1 right to left, 2 removes the override.
    /* 60 */ virtual void set_direction_override(NodeId node, std::uint8_t direction) = 0;
    /* 61 */ virtual bool node_is_rtl(NodeId node) const = 0;
    /* 62 */ virtual double system_text_scale() = 0;
    /* 63 */ virtual void set_secure(NodeId, const TextInputOptions&) {}
    /* 64 */ virtual void set_cursor(NodeId node, std::optional<Cursor> cursor) = 0;
    /* 65 */ virtual void window_drag_region(NodeId, bool) {}
    /* 66 */ virtual void mark_tweaked(NodeId node) = 0;

    // --- 67–72 the layout pass ----------------------------------------
    /* 67 */ virtual void invalidate_layout(NodeId node) = 0;
    /* 68 */ virtual void request_layout() = 0;
    /* 69 */ virtual void invalidate_all() = 0;
    /* 70 */ virtual void layout() = 0;
    /* 71 */ virtual void set_root_size(double width, double height) = 0;
    // The launch step passes the restored route text; nothing to do here.
    /* 72 */ virtual void launch_hint(std::string_view) {}

    // --- 73–85 queries ------------------------------------------------
    /* 73 */ virtual std::uint64_t child_count(NodeId node) const = 0;
    /* 74 */ virtual std::optional<NodeId> first_child(NodeId node) const = 0;
    /* 75 */ virtual std::optional<NodeId> parent(NodeId node) const = 0;
    /* 76 */ virtual std::optional<std::string> kind(NodeId node) const = 0;
    /* 77 */ virtual std::optional<std::string> element_id(NodeId node) const = 0;
    /* 78 */ virtual ViewRef native_view(NodeId node) const = 0;
    /* 79 */ virtual std::optional<Frame> frame(NodeId node) const = 0;
    /* 80 */ virtual std::optional<WidgetState> widget_state(NodeId node) const = 0;
    // widget_state's `enabled` alone, without copying the rest of the
    // record (its texts and options): the node's own flag and no disabled
    // ancestor; none for a node that is gone. Not one of the numbered
    // operations.
    virtual std::optional<bool> enabled_state(NodeId node) const = 0;
    /* 81 */ virtual std::optional<AccessibilityRecord> accessibility(NodeId node) const = 0;
    /* 82 */ virtual std::optional<ViewSnapshot> snapshot_view(NodeId node) = 0;
    /* 83 */ virtual std::optional<DisplayedState> displayed_state(NodeId node) = 0;
    /* 84 */ virtual std::vector<NodeSnapshot> iter_nodes() = 0;
    /* 85 */ virtual std::optional<NodeId> find_by_element_id(std::string_view id) const = 0;

    // --- 86–139 windows, images, capture, dialogs, the application -----
    /* 86 */ virtual bool toggle_pane(NodeId) { return false; }
    /* 87 */ virtual bool native_back() { return false; }
    /* 88 */ virtual void set_back_enabled(bool) {}
    /* 89 */ virtual vesk_process::Result<CheckpointState, std::string> capture_after_paint(
        std::optional<NodeId>, std::uint32_t) {
        return vesk_process::Err(std::string("no window to capture"));
    }
    /* 90 */ virtual vesk_process::Result<Bytes, std::string> window_image() {
        return vesk_process::Err(std::string("no window"));
    }
    // This backend answers none.
    /* 91 */ virtual std::optional<std::pair<double, double>> main_window_decoration() = 0;
    /* 92 */ virtual vesk_process::Result<Bytes, std::string> root_image() {
        return vesk_process::Err(std::string("no window"));
    }
    /* 93 */ virtual void decode_image(std::uint64_t, std::uint64_t, std::vector<std::uint8_t>) {}
    /* 94 */ virtual std::optional<ImageInfo> image_info(std::uint64_t) { return std::nullopt; }
    // Answers the record whose tag is 2.
    /* 95 */ virtual std::uint8_t reserved_image_query() { return 2; }
    /* 96 */ virtual void encode_image(std::uint64_t, std::uint64_t, EncodeOptions) {}
    /* 97 */ virtual std::vector<std::uint8_t> image_format_codes() { return {}; }
    /* 98 */ virtual void release_image(std::uint64_t) {}
    /* 99 */ virtual void export_raster(std::uint64_t, std::uint64_t, std::shared_ptr<const DrawCommandStream>,
                                        double, double, double) {}
    /* 100 */ virtual void export_pdf(std::uint64_t, std::vector<PdfPage>, PdfMetadata) {}
    /* 101 */ virtual CapSupport snapshot_support() = 0;
    /* 102 */ virtual std::vector<FontFamily> font_families() = 0;
    /* 103 */ virtual std::optional<TextMetrics> measure_text(std::string_view text,
                                                             const FontDescription& font,
                                                             double size) = 0;
    /* 104 */ virtual bool animations_settled() = 0;
    // Fatal when the list of roots is empty.
    /* 105 */ virtual NodeId main_root() const = 0;
    /* 106 */ virtual OpenWindowOutcome open_window(const AppConfig&, std::uint8_t) { return {}; }
    /* 107 */ virtual bool set_native_view(NodeId, ViewRef, double, double) { return false; }
    /* 108 */ virtual WindowRemoval remove_window(NodeId) { return WindowRemoval::NotAWindow; }
    /* 109 */ virtual void window_resized(NodeId, double, double) {}
    /* 110 */ virtual void set_window_size(NodeId, double, double) {}
    /* 111 */ virtual void add_window(NodeId, double, double) {}
    /* 112 */ virtual void forget_window(NodeId) {}
    /* 113 */ virtual void close_window(NodeId) {}
    /* 114 */ virtual void quit() = 0;
    /* 115 */ virtual void present_window(NodeId) {}
    /* 116 */ virtual void set_window_title(NodeId, std::string_view) {}
    /* 117 */ virtual void set_window_state(NodeId, WindowStateRequest) {}
    /* 118 */ virtual void set_menu_model(const std::vector<MenuItem>&) {}
    /* 119 */ virtual void set_status_item(const std::vector<StatusItemDescription>& items) = 0;
    /* 120 */ virtual void set_app_progress(std::uint64_t state, double value) = 0;
    /* 121 */ virtual void reserved_hook_a() {}
    /* 122 */ virtual void hold_application(bool hold) = 0;
    // This backend answers none.
    // The window's frame on screen; none when the toolkit cannot tell.
    /* 123 */ virtual std::optional<Rect> window_frame(NodeId) { return std::nullopt; }
    /* 124 */ virtual std::vector<MonitorRecord> monitors() = 0;
    /* 125 */ virtual void reserved_hook_b() {}
    /* 126 */ virtual vesk_process::Result<Bytes, std::string> window_or_dialog_image(NodeId) {
        return vesk_process::Err(std::string("window is gone"));
    }
    /* 127 */ virtual CapSupport support(std::uint8_t cap_code) = 0;
    /* 128 */ virtual void enable_pull_refresh(NodeId, std::uint64_t) {}
    /* 129 */ virtual void set_visible(NodeId, bool) {}
    // False for WillEnterForeground (4), DidEnterBackground (5) and
    // DidReceiveMemoryWarning (6).
    /* 130 */ virtual bool lifecycle_supported(std::uint8_t phase) = 0;
    /* 131 */ virtual void present_dialog(std::uint64_t request_id, const DialogRequest& request) = 0;
    /* 132 */ virtual void cancel_dialog(std::uint64_t request_id) = 0;
    /* 133 */ virtual void open_url(std::string_view url) = 0;
    /* 134 */ virtual std::uint8_t reserved_mode() { return 2; }
    /* 135 */ virtual bool reserved_view_query(std::uint64_t value, std::optional<NodeId> node) = 0;
    /* 136 */ virtual std::pair<std::uint64_t, bool> reserved_record() { return {~std::uint64_t{0}, false}; }
    // Calls the callback once with a null argument and releases it.
    /* 137 */ virtual void call_boxed(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                      std::function<void(const void*)> callback) = 0;
    /* 138 */ virtual void reserved_hook_c() {}
    /* 139 */ virtual void reserved_hook_d() {}

    // --- 140–153 list cells and list updates ----------------------------
    /* 140 */ virtual void register_list(NodeId, std::shared_ptr<const ListConfig>) {}
    /* 141 */ virtual MadeCell make_list_cell(NodeId, const ViewRef&, std::uint8_t, std::uint64_t) { return {}; }
    /* 142 */ virtual void register_list_cell(NodeId, const ViewRef&, NodeId, std::shared_ptr<RowContent>,
                                              std::uint8_t, std::uint64_t) {}
    /* 143 */ virtual double remeasure_list_cell(NodeId, const ViewRef&) { return 0; }
    /* 144 */ virtual double measure_list_cell(NodeId, const ViewRef&, double) { return 0; }
    /* 145 */ virtual double list_cell_height(NodeId, const ViewRef&) { return 0; }
    /* 146 */ virtual std::vector<ViewRef> list_cells(NodeId) { return {}; }
    /* 147 */ virtual void unbind_list_cell(NodeId, const ViewRef&) {}
    /* 148 */ virtual void release_list_cell(NodeId, const ViewRef&) {}
    /* 149 */ virtual void invalidate_list_cell(NodeId, const ViewRef&) {}
    /* 150 */ virtual void list_reload(NodeId) {}
    /* 151 */ virtual void list_reload_with(NodeId, const std::vector<RowOp>&) {}
    /* 152 */ virtual void list_apply_ops(NodeId, const std::vector<RowOp>&) {}
    /* 153 */ virtual std::vector<BoundCell> bound_list_cells(NodeId) { return {}; }

    // --- 154–166 reserved node operations, input and enabled state -----
    /* 154 */ virtual void reserved_node_hook_a(NodeId) {}
    /* 155 */ virtual void reserved_node_hook_b(NodeId) {}
    /* 156 */ virtual std::uint64_t reserved_node_query_b(NodeId) { return 0; }
    /* 157 */ virtual std::uint64_t reserved_node_query_c(NodeId) { return 0; }
    // Initial value of the pump's application-level input-kind flag.
    /* 158 */ virtual bool initial_input_flag() { return true; }
    /* 159 */ virtual void hit_slop(NodeId, Insets) {}
    /* 160 */ virtual Insets hit_slop_of(NodeId) { return {}; }
    /* 161 */ virtual void set_input_option(NodeId, std::uint8_t) {}
    /* 162 */ virtual void set_enabled(NodeId node, bool enabled) = 0;
    /* 163 */ virtual bool is_disabled(NodeId node) const = 0;
    /* 164 */ virtual std::shared_ptr<const DropTargetSpec> drop_target_of(NodeId) { return nullptr; }
    /* 165 */ virtual std::optional<NodeId> gesture_ancestor(NodeId, GestureKind) { return std::nullopt; }
    /* 166 */ virtual std::optional<Point> offset_in(NodeId node, NodeId ancestor) const = 0;

    // --- 167–170 list scrolling, selection and configuration ------------
    /* 167 */ virtual void list_scroll_to(NodeId, bool, std::uint64_t, std::uint8_t, bool) {}
    /* 168 */ virtual void list_set_selection(NodeId, const std::vector<std::uint64_t>&) {}
    /* 169 */ virtual void list_set_flag(NodeId, bool) {}
    /* 170 */ virtual std::shared_ptr<const ListConfig> list_config(NodeId) { return nullptr; }

    // --- 171–183 tree lists  --------
    /* 171 */ virtual void register_tree(NodeId, std::shared_ptr<const TreeListConfig>) {}
    /* 172 */ virtual MadeCell make_tree_cell(NodeId, const ViewRef&) { return {}; }
    /* 173 */ virtual void register_tree_cell(NodeId, const ViewRef&, NodeId, std::shared_ptr<RowContent>) {}
    /* 174 */ virtual void relayout_tree_cell(NodeId, const ViewRef&) {}
    /* 175 */ virtual void layout_tree_cell(NodeId, const ViewRef&, double) {}
    /* 176 */ virtual void layout_tree_cell_sized(NodeId, const ViewRef&, double, double) {}
    /* 177 */ virtual std::optional<double> tree_cell_height(NodeId, const ViewRef&) { return std::nullopt; }
    /* 178 */ virtual void unbind_tree_cell(NodeId, const ViewRef&) {}
    /* 179 */ virtual void reload_tree(NodeId) {}
    /* 180 */ virtual void set_tree_row_expanded(NodeId, std::uint64_t, bool) {}
    /* 181 */ virtual void set_tree_selection(NodeId, const std::vector<std::uint64_t>&) {}
    /* 182 */ virtual void reveal_tree_key(NodeId, std::uint64_t) {}
    /* 183 */ virtual std::shared_ptr<const TreeListConfig> tree_config(NodeId) { return nullptr; }

    // --- 184–188 drag and drop, context-menu builders, button menus ----
    /* 184 */ virtual void enable_drag_source(NodeId, DragPayloadProvider) {}
    /* 185 */ virtual void enable_drop_target(NodeId, std::shared_ptr<const DropTargetSpec>) {}
    /* 186 */ virtual void context_menu_fn(NodeId, MenuBuilder) {}
    /* 187 */ virtual void set_button_menu(NodeId, MenuBuilder) {}
    /* 188 */ virtual std::optional<MenuBuilder> menu_for(NodeId) { return std::nullopt; }

    // A scripted key press handed to the backend's keyboard handling (the
    // focus of the window holding the node's view, or of the active window
    // for none); whether the backend took it.
    virtual bool deliver_key(std::optional<NodeId>, const KeyInput&) { return false; }

    // What the native control of a text field or text area holds now
    // (Toolkit::held_text); none for other nodes and where the backend
    // cannot tell.
    virtual std::optional<std::string> held_text(NodeId) { return std::nullopt; }
    // Enables the gestures of the layout-only nodes from `node` up to the
    // nearest native one on the widget each now resolves to, for a node
    // whose content was replaced. Not one of the numbered operations.
    virtual void carry_gestures_down(NodeId) {}
    // Sets the context menus of the layout-only nodes from `node` up to the
    // nearest native one on the widget each now resolves to, for a node
    // whose content was replaced. Not one of the numbered operations.
    virtual void carry_menus_down(NodeId) {}
    // An accessibility description given to a piece's node: it goes to the
    // native node the node resolves to (through layout-only wrappers and a
    // link). A layout-only node also keeps it, for carry_accessibility_down.
    // Not one of the numbered operations.
    virtual void set_accessibility_through(NodeId node, const AccessibilityRecord& update) {
        set_accessibility(described_node(node), update);
    }
    // The node a screen reader reads for `node`: through its link, down the
    // layout-only wrappers (which have no widget) to the native node, and
    // through that one's link (a composite control's native part).
    NodeId described_node(NodeId node) const {
        NodeId target = resolve_alias(node);
        if (const std::optional<NodeId> native = native_node(target)) target = resolve_alias(*native);
        return target;
    }
    // Gives the descriptions kept by the layout-only nodes from `node` up to
    // the nearest native one to the widget each now resolves to, for a node
    // whose content was replaced. Not one of the numbered operations.
    virtual void carry_accessibility_down(NodeId) {}
};

}  // namespace vesk_core
