#pragma once
// Tree lists: "vesk.tree" nodes whose native view is a hierarchical list
// with expandable rows. The backend asks for rows through callbacks and
// shows each visible row in a recycled native cell; the tree gives every
// cell a detached "vesk.list_cell" node under which the row is built.
// Row keys are opaque 64-bit values chosen by the structural tree piece.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/list/list_config.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/process/result.h"

namespace vesk_core {

using TreeKey = std::uint64_t;
using TreeMoveCallback = std::function<bool(TreeKey key, bool has_new_parent, TreeKey new_parent,
                                            std::uint64_t index, std::uint64_t extra)>;

struct TreeListConfig {
    // 0 every row is row_height high; otherwise rows are measured.
    std::uint8_t row_height_mode = 0;
    double row_height = 32;
    std::function<std::uint64_t(std::optional<TreeKey> parent)> child_count;
    std::function<std::optional<TreeKey>(std::optional<TreeKey> parent, std::uint64_t index)> child_at;
    std::function<bool(TreeKey)> has_children;
    std::function<bool(TreeKey)> unselectable;
    // Agreed between the tree piece and the backend; forwarded untracked.
    std::function<bool(TreeKey)> fifth;
    // Builds a row under a cell; the content's rebind takes a key.
    std::function<RowContent(TreeKey key, NodeId cell)> build_row;
    std::function<std::string(TreeKey)> row_text;
    std::function<std::optional<TreeKey>(std::string_view text)> key_from_text;
    std::function<std::any(TreeKey)> extra;
    // Answers true to refuse; present exactly when `move` is.
    TreeMoveCallback move_guard;
    // Its answer is ignored.
    TreeMoveCallback move;
};

struct TreeListCallbacks {
    std::function<std::uint64_t(std::optional<TreeKey>)> child_count;                // 0
    std::function<std::optional<TreeKey>(std::optional<TreeKey>, std::uint64_t)> child_at;  // 1
    std::function<bool(TreeKey)> has_children;                                       // 2
    std::function<bool(TreeKey)> unselectable;                                       // 3
    std::function<bool(TreeKey)> fifth;                                              // 4
    std::function<void(const ViewRef&, TreeKey)> bind_row;                           // 5
    std::function<void(const ViewRef&)> unbind;                                      // 6
    std::function<void(const ViewRef&, double)> layout_at_width;                     // 7
    std::function<void(const ViewRef&, double, double)> layout_at_size;              // 8
    std::function<std::optional<double>(const ViewRef&)> cell_height;                // 9
    std::function<std::string(TreeKey)> row_text;                                    // 10
    std::function<std::any(TreeKey)> extra;                                          // 11
    TreeMoveCallback move_guard;                                                     // 12
    TreeMoveCallback move;                                                           // 13
    // The native cell is gone for good (its holder torn down): the tree lets
    // go of the cell it built there.
    std::function<void(const ViewRef&)> release;                                     // 14
};

// What the tree sends to a tree list's view (kind "vesk.tree").
struct TreeUpdate {
    struct Reload {};
    struct SetExpanded { TreeKey key = 0; bool expanded = false; };
    struct SetSelection { std::vector<TreeKey> keys; };
    struct Reveal { TreeKey key = 0; };
    std::variant<Reload, SetExpanded, SetSelection, Reveal> value;
};

// Tree access functions.
void tree_register_tree(NodeId tree_list, TreeListConfig config);
void tree_reload_tree(NodeId tree_list);
void tree_set_tree_row_expanded(NodeId tree_list, TreeKey key, bool expanded);
void tree_set_tree_selection(NodeId tree_list, std::vector<TreeKey> keys);
void tree_reveal_tree_key(NodeId tree_list, TreeKey key);
std::shared_ptr<const TreeListConfig> tree_config_of(NodeId tree_list);
void list_reload_node(NodeId list);
// Automation: moves a row when the tree's guard allows it.
vesk_process::Status<std::string> tree_move_row(NodeId tree_list, TreeKey key, bool has_new_parent,
                                                TreeKey new_parent, std::uint64_t index, std::uint64_t extra);

}  // namespace vesk_core
