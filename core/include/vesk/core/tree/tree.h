#pragma once
// Tree: the element tree's store and the one implementation of ElementTree
// (tests derive from it to observe the row operations it calls).
//
// It owns the toolkit backend and is the only code that talks to it about
// nodes. Side tables are hash maps keyed by NodeId; a map entry whose value
// names a removed node may stay, so readers check liveness.
//
// UI thread only, reached through with_tree (tree_access.h). No operation
// calls back into the thread's tree slot.

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolkit/toolkit.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node.h"
#include "vesk/core/tree/slot_map.h"

namespace vesk_core {

struct ListUpdate;
struct TreeUpdate;

// What a list or tree list keeps of its detached cells, as the tree's walks,
// subtree removal and layout pass need it. The list machinery's per-list
// state implements it.
class CellHost {
public:
    struct Cell {
        OwnerKey owner;
        NodeId root;
        ViewRef handle;     // the native row the cell is bound to
        bool bound = false;
        std::uint8_t row_kind = 0;
    };
    virtual ~CellHost() = default;
    virtual std::vector<Cell> cells() const = 0;
    // Whether the list has an empty-state row, whose height follows the
    // list's height.
    virtual bool has_empty_state_row() const { return false; }
    // The cell layout a new cell of that row kind gets now; none keeps the
    // cell's behaviour.
    virtual std::optional<ListCellProps> cell_props(std::uint8_t /*row_kind*/) const {
        return std::nullopt;
    }
    // Tree lists: forget every cell's measured height.
    virtual void forget_measured_heights() {}
};

class Tree : public ElementTree {
public:
    // The tree of the main window: a root node (index 1, version 1) of
    // kind "vesk.container" around `root_view`, laid out at width × height.
    Tree(std::unique_ptr<Toolkit> backend, ViewRef root_view, double width, double height);
    ~Tree() override;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // --- Store access for the tree's own machinery (layout, lists) ------
    Toolkit& backend() { return *backend_; }
    // A node or the roots handed out for change may get another parent, id
    // or window: the element-id lookup forgets its last answer.
    Node* node(NodeId id) {
        note_lookup_change();
        return nodes_.get(id);
    }
    const Node* node(NodeId id) const { return nodes_.get(id); }
    std::size_t node_count() const { return nodes_.size(); }
    std::vector<RootEntry>& roots() {
        note_lookup_change();
        return roots_;
    }
    const std::vector<RootEntry>& roots() const { return roots_; }
    bool needs_layout_flag() const { return needs_layout_; }
    std::uint64_t animated_count() const { return animated_count_; }
    std::size_t retired_view_count() const { return retired_views_.size(); }
    // Nodes looked at to find where attached views go among their native
    // parent's, over the tree's life: what holds attaching to time in
    // proportion to the views attached.
    std::uint64_t native_position_steps() const { return native_position_steps_; }

    // The invalidation rule: needs_layout on the node and every live
    // ancestor; needs_measure and an emptied cache up to and including the
    // first measure boundary; then the tree-wide flag.
    void mark_dirty_upward(NodeId start);

    // Lists and tree lists register their cell tables here; cells are
    // indexed by root so that owning_list is one lookup.
    void set_list_host(NodeId list, std::shared_ptr<CellHost> host);
    void set_tree_list_host(NodeId tree_list, std::shared_ptr<CellHost> host);
    void note_cell_root(NodeId list, NodeId cell_root);
    void forget_cell_root(NodeId cell_root);
    const std::unordered_map<NodeId, std::shared_ptr<CellHost>, NodeIdHash>& list_hosts() const {
        return lists_;
    }
    const std::unordered_map<NodeId, std::shared_ptr<CellHost>, NodeIdHash>& tree_list_hosts() const {
        return tree_lists_;
    }

    // --- Subtree walks ---------------------------------------------------
    std::optional<NodeId> owning_list(NodeId node) const;
    std::optional<NodeId> logical_parent(NodeId node) const;
    bool effective_direction(NodeId node) const;
    // The same answer, for a node at or below `ancestor`, whose direction
    // the caller already has: the walk up ends there. The layout pass asks
    // it with the node that placed this one, so that a node costs the steps
    // to its placer, not to the window.
    bool effective_direction_below(NodeId node, NodeId ancestor, bool ancestor_rtl) const;
    void apply_direction(NodeId node, bool right_to_left);
    // Nodes looked at to resolve directions, over the tree's life: what
    // holds a layout pass or an override, while overrides exist, to time in
    // proportion to the nodes it lays out or turns, whatever their depth.
    std::uint64_t direction_steps() const { return direction_steps_; }
    // Entries the element-id index looked at to list and unlist nodes, over
    // the tree's life: what holds giving an id to, or removing, many nodes
    // that share it to time in proportion to their number.
    std::uint64_t element_id_index_steps() const { return element_id_index_steps_; }
    struct NativeTarget {
        ViewRef view;
        NodeId node;
    };
    std::optional<NativeTarget> native_target(NodeId node) const;
    std::vector<IdAnchor> id_anchors(NodeId node) const;
    Size popover_content_size(NodeId anchor, NodeId content);
    void stash_element_ids(NodeId node);
    void restore_element_ids(NodeId node);
    void invalidate_measurements(NodeId node);
    std::optional<NodeId> first_with_gesture(const std::vector<NodeId>& ids, GestureKind kind) const;
    // Re-applies the effective enabled state to every widget of a subtree.
    void apply_enabled_subtree(NodeId node);
    // The kind-specific update that enables or disables a widget.
    static std::optional<std::any> enabled_update_for_kind(std::string_view kind, bool enabled);
    static bool update_enables_widget(const std::any& update);
    // Ambient animation for a change of `node`: none under reduced motion,
    // else the change's own, else the nearest ancestor's.
    AnimationRef effective_animation(NodeId node) const;
    std::unordered_map<NodeId, bool, NodeIdHash>& direction_overrides() { return direction_overrides_; }
    const std::unordered_map<NodeId, bool, NodeIdHash>& applied_directions() const {
        return applied_directions_;
    }
    void record_gesture(NodeId node, GestureKind kind);

    // --- ElementTree -----------------------------------------------------
    NodeId create_node(std::string_view kind, const std::any& props,
                       std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                       bool native, bool measure_boundary, OwnerKey owner) override;
    void append_child(NodeId parent, NodeId child) override;
    bool move_node(NodeId node, NodeId new_parent) override;
    void release_native_views(const std::vector<NodeId>& nodes) override;
    void insert_child_at(NodeId parent, NodeId child, std::uint64_t position) override;
    void set_children(NodeId node, std::vector<NodeId> children) override;
    void remove_node(NodeId node) override;
    bool contains(NodeId node) const override;

    bool is_dark() override;
    vesk_geometry::Color role_color(std::uint8_t role) override;
    bool reduce_motion() override;
    void set_color_scheme(std::uint8_t scheme) override;
    void set_app_badge(const AppBadge& badge) override;

    void add_handler(NodeId node, NodeHandler handler) override;
    std::vector<NodeHandler> handlers(NodeId node) const override;
    std::shared_ptr<const std::vector<NodeHandler>> handler_list(NodeId node) const override;
    std::optional<NodeId> native_node(NodeId node) const override;
    std::vector<NodeId> wrapper_chain(NodeId node) const override;
    void set_alias(NodeId inner, NodeId outer) override;
    // The wrapper recorded for `inner` by set_alias or link_nodes, if any.
    std::optional<NodeId> outer_alias(NodeId inner) const;
    void link_nodes(NodeId outer, NodeId inner) override;
    NodeId resolve_alias(NodeId node) const override;
    void bind_list_cell(NodeId node) override;
    void set_element_id(NodeId node, std::string id) override;
    void set_piece_id(NodeId node, std::string id) override;
    std::vector<std::string> mounted_id_names() const override;
    std::vector<std::string> mounted_element_ids() const override;
    void update_layout_params(NodeId node, std::uint64_t packed) override;
    void copy_flag_from(NodeId target, NodeId source) override;

    void show_toast(NodeId node, std::string_view text) override;
    void announce(std::string_view text, std::uint8_t priority) override;
    void focus(NodeId node, bool focused) override;
    void set_pressed(NodeId node, bool pressed) override;
    void update_node(NodeId node, std::any update, bool relayout) override;
    void set_animation(NodeId node, AnimationRef animation) override;
    void set_direction_override(NodeId node, std::uint8_t direction) override;
    bool node_is_rtl(NodeId node) const override;
    double system_text_scale() override;
    void set_cursor(NodeId node, std::optional<Cursor> cursor) override;
    void mark_tweaked(NodeId node) override;

    void invalidate_layout(NodeId node) override;
    void request_layout() override;
    void invalidate_all() override;
    void layout() override;
    void set_root_size(double width, double height) override;
    // The launch's navigation path: kept, not acted on; automation and
    // tests read what the launch handed over and how often.
    void launch_hint(std::string_view path) override;
    const std::optional<std::string>& launch_path() const { return launch_path_; }
    std::uint64_t launch_hint_count() const { return launch_hint_count_; }

    std::uint64_t child_count(NodeId node) const override;
    std::optional<NodeId> first_child(NodeId node) const override;
    std::optional<NodeId> parent(NodeId node) const override;
    std::optional<std::string> kind(NodeId node) const override;
    std::optional<std::string> element_id(NodeId node) const override;
    ViewRef native_view(NodeId node) const override;
    std::optional<Frame> frame(NodeId node) const override;
    std::optional<WidgetState> widget_state(NodeId node) const override;
    std::optional<bool> enabled_state(NodeId node) const override;
    std::optional<AccessibilityRecord> accessibility(NodeId node) const override;
    std::optional<ViewSnapshot> snapshot_view(NodeId node) override;
    std::optional<DisplayedState> displayed_state(NodeId node) override;
    std::vector<NodeSnapshot> iter_nodes() override;
    std::optional<NodeId> find_by_element_id(std::string_view id) const override;

    std::optional<std::pair<double, double>> main_window_decoration() override;
    CapSupport snapshot_support() override;
    std::vector<FontFamily> font_families() override;
    std::optional<TextMetrics> measure_text(std::string_view text, const FontDescription& font,
                                            double size) override;
    bool animations_settled() override;
    NodeId main_root() const override;
    void quit() override;
    void set_status_item(const std::vector<StatusItemDescription>& items) override;
    void set_app_progress(std::uint64_t state, double value) override;
    void hold_application(bool hold) override;
    std::vector<MonitorRecord> monitors() override;
    CapSupport support(std::uint8_t cap_code) override;
    bool lifecycle_supported(std::uint8_t phase) override;
    void present_dialog(std::uint64_t request_id, const DialogRequest& request) override;
    void cancel_dialog(std::uint64_t request_id) override;
    void open_url(std::string_view url) override;
    bool reserved_view_query(std::uint64_t value, std::optional<NodeId> node) override;
    void call_boxed(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                    std::function<void(const void*)> callback) override;

    void set_enabled(NodeId node, bool enabled) override;
    bool is_disabled(NodeId node) const override;
    std::optional<Point> offset_in(NodeId node, NodeId ancestor) const override;

    // --- Native view services --------------------------------------------
    void set_tooltip(NodeId node, std::string text) override;
    bool show_popover(NodeId anchor, NodeId content) override;
    void dismiss_popover(NodeId anchor, NodeId content) override;
    void set_accessibility(NodeId node, const AccessibilityRecord& update) override;
    void add_gesture(NodeId node, GestureKind kind) override;
    std::optional<NodeId> gesture_target(NodeId node, GestureKind kind) override;
    std::optional<NodeId> gesture_ancestor(NodeId node, GestureKind kind) override;
    void set_focusable(NodeId node, bool focusable) override;
    void set_selected_index(NodeId node, std::optional<std::int64_t> index) override;
    void set_value_text(NodeId node, std::string text, double value) override;
    bool perform_action(NodeId node, const ToolbarItemUpdate& action) override;
    void draw_canvas(NodeId node, std::shared_ptr<const DrawCommandStream> commands) override;
    FrameCallbackHandle add_frame_callback(NodeId node, TickCallback callback) override;
    void animate_opacity(NodeId node, double opacity) override;
    void animate_position(NodeId node, Point target) override;
    void window_drag_region(NodeId node, bool is_region) override;
    void hit_slop(NodeId node, Insets insets) override;
    Insets hit_slop_of(NodeId node) override;
    void set_input_option(NodeId node, std::uint8_t option) override;
    std::shared_ptr<const DropTargetSpec> drop_target_of(NodeId node) override;
    void enable_drop_target(NodeId node, std::shared_ptr<const DropTargetSpec> target) override;
    void enable_drag_source(NodeId node, DragPayloadProvider provider) override;

    // --- Menus and widget rebuilds ----------------------------------------
    void set_app_menu(const std::vector<MenuItem>& entries) override;
    void context_menu(NodeId node, const std::vector<MenuItem>& entries) override;
    void context_menu_fn(NodeId node, MenuBuilder builder) override;
    bool set_header_items(NodeId node, const std::vector<HeaderOp>& ops) override;
    void set_button_menu(NodeId node, MenuBuilder builder) override;
    std::optional<MenuBuilder> menu_for(NodeId node) override;
    void set_selectable(NodeId node, bool selectable) override;
    void set_secure(NodeId node, const TextInputOptions& options) override;

    // --- Windows -----------------------------------------------------------
    bool toggle_pane(NodeId node) override;
    bool deliver_key(std::optional<NodeId> node, const KeyInput& key) override;
    std::optional<std::string> held_text(NodeId node) override;
    void carry_gestures_down(NodeId node) override;
    void carry_menus_down(NodeId node) override;
    void set_accessibility_through(NodeId node, const AccessibilityRecord& update) override;
    void carry_accessibility_down(NodeId node) override;
    OpenWindowOutcome open_window(const AppConfig& config, std::uint8_t kind) override;
    bool set_native_view(NodeId node, ViewRef view, double width, double height) override;
    WindowRemoval remove_window(NodeId node) override;
    void window_resized(NodeId node, double width, double height) override;
    void set_window_size(NodeId node, double width, double height) override;
    void add_window(NodeId node, double width, double height) override;
    void forget_window(NodeId node) override;
    void close_window(NodeId node) override;
    void present_window(NodeId node) override;
    void set_window_title(NodeId node, std::string_view title) override;
    void set_window_state(NodeId node, WindowStateRequest request) override;
    void enable_pull_refresh(NodeId node, std::uint64_t option) override;
    void set_visible(NodeId node, bool visible) override;

    // --- Images and capture ----------------------------------------------
    vesk_process::Result<CheckpointState, std::string> capture_after_paint(std::optional<NodeId> root,
                                                                           std::uint32_t request) override;
    vesk_process::Result<Bytes, std::string> window_image() override;
    vesk_process::Result<Bytes, std::string> root_image() override;
    void decode_image(std::uint64_t request_id, std::uint64_t image_key, std::vector<std::uint8_t> bytes) override;
    std::optional<ImageInfo> image_info(std::uint64_t image_key) override;
    void encode_image(std::uint64_t request_id, std::uint64_t image_key, EncodeOptions options) override;
    std::vector<std::uint8_t> image_format_codes() override;
    void release_image(std::uint64_t image_key) override;
    void export_raster(std::uint64_t request_id, std::uint64_t image_key,
                       std::shared_ptr<const DrawCommandStream> commands, double width, double height,
                       double scale) override;
    void export_pdf(std::uint64_t request_id, std::vector<PdfPage> pages, PdfMetadata metadata) override;
    vesk_process::Result<Bytes, std::string> window_or_dialog_image(NodeId root) override;

    // --- Scrolling ---------------------------------------------------------
    std::optional<ScrollMetrics> scroll_metrics(NodeId node) override;
    std::vector<IdAnchor> scroll_anchors(NodeId node) override;
    bool scroll_to(NodeId node, const ScrollTarget& target, bool animated) override;
    bool scroll_reveal(NodeId node, bool animated) override;

    // --- Lists (core/src/list) -------------------------------------------
    void register_list(NodeId list, std::shared_ptr<const ListConfig> config) override;
    std::shared_ptr<const ListConfig> list_config(NodeId list) override;
    MadeCell make_list_cell(NodeId list, const ViewRef& handle, std::uint8_t kind,
                            std::uint64_t key) override;
    void register_list_cell(NodeId list, const ViewRef& handle, NodeId cell,
                            std::shared_ptr<RowContent> content, std::uint8_t kind,
                            std::uint64_t key) override;
    double remeasure_list_cell(NodeId list, const ViewRef& handle) override;
    double measure_list_cell(NodeId list, const ViewRef& handle, double width) override;
    double list_cell_height(NodeId list, const ViewRef& handle) override;
    std::vector<ViewRef> list_cells(NodeId list) override;
    void unbind_list_cell(NodeId list, const ViewRef& handle) override;
    void release_list_cell(NodeId list, const ViewRef& handle) override;
    void invalidate_list_cell(NodeId list, const ViewRef& handle) override;
    void list_reload(NodeId list) override;
    void list_reload_with(NodeId list, const std::vector<RowOp>& ops) override;
    void list_apply_ops(NodeId list, const std::vector<RowOp>& ops) override;
    std::vector<BoundCell> bound_list_cells(NodeId list) override;
    void list_scroll_to(NodeId list, bool has_item, std::uint64_t item, std::uint8_t alignment,
                        bool animated) override;
    void list_set_selection(NodeId list, const std::vector<std::uint64_t>& items) override;
    void list_set_flag(NodeId list, bool value) override;

    // --- Tree lists (core/src/tree_driver) --------------------------------
    void register_tree(NodeId node, std::shared_ptr<const TreeListConfig> config) override;
    MadeCell make_tree_cell(NodeId node, const ViewRef& handle) override;
    void register_tree_cell(NodeId node, const ViewRef& handle, NodeId cell,
                            std::shared_ptr<RowContent> content) override;
    void relayout_tree_cell(NodeId node, const ViewRef& handle) override;
    void layout_tree_cell(NodeId node, const ViewRef& handle, double width) override;
    void layout_tree_cell_sized(NodeId node, const ViewRef& handle, double width, double height) override;
    std::optional<double> tree_cell_height(NodeId node, const ViewRef& handle) override;
    void unbind_tree_cell(NodeId node, const ViewRef& handle) override;
    void reload_tree(NodeId node) override;
    void set_tree_row_expanded(NodeId node, std::uint64_t key, bool expanded) override;
    void set_tree_selection(NodeId node, const std::vector<std::uint64_t>& keys) override;
    void reveal_tree_key(NodeId node, std::uint64_t key) override;
    std::shared_ptr<const TreeListConfig> tree_config(NodeId node) override;
    // The backend tore down the native cell: its row's node and owner go.
    void release_tree_cell(NodeId node, const ViewRef& handle);

private:
    // A list or tree cell torn down by the backend: its owner is disposed and
    // its detached node removed.
    void release_cell_node(NodeId cell, OwnerKey owner);

    // Visits `node` and the layout-only nodes above it, up to (not
    // including) the nearest node with a native view: the nodes whose
    // decorations a replaced content's new widget takes over.
    template <typename Visit>
    void walk_layout_ancestors(NodeId node, Visit&& visit) {
        NodeId current = node;
        for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
            const Node* n = nodes_.get(current);
            if (!n || n->native_view) return;
            const NodeId parent = n->parent;
            visit(current);
            if (parent.is_null() || parent == current) return;
            current = parent;
        }
    }
    // Whether `candidate` is `top` or lies below it.
    bool lies_under(NodeId candidate, NodeId top) const;

    // Visits `top` and its descendants depth first, children in order. The
    // visitor answers whether to go below the node it was given; ids that
    // name no live node are passed over.
    template <typename Visit>
    void walk_subtree(NodeId top, Visit&& visit) {
        std::vector<NodeId> stack{top};
        while (!stack.empty()) {
            const NodeId id = stack.back();
            stack.pop_back();
            Node* n = nodes_.get(id);
            if (n == nullptr || !visit(id, *n)) continue;
            n = nodes_.get(id);  // the visitor may have changed the store
            if (n == nullptr) continue;
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
        }
    }

    void layout_tree_cell_at(NodeId node, const ViewRef& handle, double width);
    void send_tree_update(NodeId node, TreeUpdate update);
    void register_menu_ids(const std::vector<MenuItem>& entries);
    std::optional<NodeId> menu_holder(NodeId node) const;
    void swap_rebuilt_view(NodeId node, ViewRef replacement, std::string_view warning);
    double measure_cell_at(NodeId list, const ViewRef& handle, double width);
    void list_empty_state_scroll(NodeId list);
    // target 0 the end, 1 a row.
    void scroll_list_node(NodeId list, std::uint64_t target, std::uint64_t row,
                          std::uint8_t alignment, bool animated);
    void send_list_update(NodeId list, ListUpdate update);

    struct RetiredView {
        std::string kind;
        ViewRef view;
    };

    void attach(NodeId parent, NodeId child, std::uint64_t position);
    std::optional<NodeId> native_ancestor(NodeId node) const;
    void native_top_nodes(NodeId node, std::vector<NodeId>& out) const;
    std::uint64_t native_position(NodeId ancestor, NodeId node) const;
    bool ends_native_order(NodeId ancestor, NodeId node) const;
    void detach_native_tops(std::optional<NodeId> native_parent, NodeId node);
    // Takes the header items of the toolbar bars in the subtree off the
    // backend before the subtree leaves.
    void take_leaving_header_items(NodeId node);
    // Answers the first failure of a row owner's disposal (a cleanup that
    // threw), after the whole subtree is gone.
    std::exception_ptr remove_subtree(NodeId start);
    // Whether the node or an ancestor is disabled as a subtree; with
    // `stop_at_widget`, only up to the nearest ancestor that has a widget.
    bool disabled_on_way_up(NodeId node, bool stop_at_widget) const;
    bool in_disabled_subtree(NodeId node) const;
    // Whether a node with a widget has that widget disabled in its own right:
    // the node, or a widgetless ancestor below its nearest ancestor with a
    // widget, is disabled as a subtree. A disabled ancestor above a widget
    // disables it through that widget instead.
    bool widget_disabled_directly(NodeId node) const;
    bool is_root_of_entry(NodeId node) const;
    void mirror_update(Node& node, const std::any& update);

    friend void layout_pass(Tree& tree);

    std::unique_ptr<Toolkit> backend_;
    // Nodes that were given each element or piece id, for lookups that
    // would otherwise scan every node. Entries go stale when a node goes or
    // its id changes; a lookup checks each candidate and drops stale ones.
    void index_element_id(const std::string& id, NodeId node);
    void unindex_element_id(const std::string& id, NodeId node);
    // Drops a removed node's entries, so ids of nodes that come and go do
    // not pile up.
    void forget_element_ids(NodeId node, const Node& removed);
    // An id's candidates in slot order, the order a scan of every node
    // would meet them in; many nodes may share one id (a button in every
    // row), so adding and dropping one does not go through the others.
    struct SlotOrder {
        bool operator()(NodeId a, NodeId b) const {
            return a.index != b.index ? a.index < b.index : a.version < b.version;
        }
    };
    using IdCandidates = std::set<NodeId, SlotOrder>;
    mutable std::unordered_map<std::string, IdCandidates> element_id_index_;
    std::uint64_t element_id_index_steps_ = 0;
    // The last element-id lookup's answer. Scripts and pieces look the same
    // id up again and again between changes, and a lookup hashes the id,
    // checks its candidates and walks each to its window root. The answer
    // holds while the generation stands: every change that could move it (a
    // node made or removed, a parent set, an id given, changed, stashed or
    // restored, a window root added or dropped, a node or the roots handed
    // out for change) calls note_lookup_change. The active window is part of
    // the key. An answer that had to ask a list for a cell's owner is not
    // kept: the lists change their cells without telling the tree.
    struct LookupMemo {
        std::string id;
        std::optional<std::uint64_t> active_window;
        std::optional<NodeId> answer;
        std::uint64_t generation = 0;  // 0: nothing kept
    };
    void note_lookup_change() { ++lookup_generation_; }
    std::optional<NodeId> find_by_element_id_uncached(std::string_view id, bool& asked_lists) const;
    mutable LookupMemo lookup_memo_;
    std::uint64_t lookup_generation_ = 1;
    mutable std::uint64_t native_position_steps_ = 0;
    mutable std::uint64_t direction_steps_ = 0;
    SlotMap<Node> nodes_;
    std::vector<RootEntry> roots_;
    std::vector<RetiredView> retired_views_;

    std::unordered_map<NodeId, NodeId, NodeIdHash> popovers_;
    std::unordered_map<NodeId, std::vector<GestureKind>, NodeIdHash> gestures_;
    std::unordered_set<NodeId, NodeIdHash> disabled_roots_;
    std::unordered_map<NodeId, Insets, NodeIdHash> hit_slops_;
    std::unordered_map<NodeId, std::shared_ptr<const DropTargetSpec>, NodeIdHash> drop_targets_;
    std::unordered_map<NodeId, NodeId, NodeIdHash> outer_of_;
    std::unordered_map<NodeId, NodeId, NodeIdHash> inner_of_;
    std::unordered_map<NodeId, NodeId, NodeIdHash> cell_bindings_;
    std::unordered_map<NodeId, std::shared_ptr<CellHost>, NodeIdHash> lists_;
    std::unordered_map<NodeId, std::shared_ptr<CellHost>, NodeIdHash> tree_lists_;
    // Cell root → the list or tree list whose cell table holds it.
    std::unordered_map<NodeId, NodeId, NodeIdHash> cell_owner_;
    std::unordered_map<NodeId, MenuBuilder, NodeIdHash> context_menus_;
    // The descriptions given to layout-only nodes, merged, which their
    // widgets hold; a replaced content's new widget gets them again.
    std::unordered_map<NodeId, AccessibilityRecord, NodeIdHash> lent_accessibility_;
    // The header-item ids placed for each node, so that a new list replaces them.
    std::unordered_map<NodeId, MenuBuilder, NodeIdHash> shared_callbacks_;
    std::unordered_map<NodeId, bool, NodeIdHash> direction_overrides_;
    std::unordered_map<NodeId, bool, NodeIdHash> applied_directions_;
    std::set<std::string> mounted_ids_;
    std::uint64_t animated_count_ = 0;
    bool needs_layout_ = true;
    std::optional<std::string> launch_path_;
    std::uint64_t launch_hint_count_ = 0;
};

}  // namespace vesk_core
