// Scrolling through the tree: scroll containers and lists scroll to a
// target and nodes are revealed.

#include <algorithm>
#include <cmath>
#include <limits>

#include "../list/list_state.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/tree/scroll_target.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_core {
namespace {

// Null both when the node hosts no list and when its host is of another type, so callers need one
// check only.
detail::ListState* list_state_in(const Tree& tree, NodeId list) {
    auto it = tree.list_hosts().find(list);
    return it == tree.list_hosts().end() ? nullptr : dynamic_cast<detail::ListState*>(it->second.get());
}

}  // namespace

// Viewport size first, then content size. Empty until the node has both a frame and a content
// size.
std::optional<ScrollMetrics> Tree::scroll_metrics(NodeId node) {
    const Node* n = nodes_.get(node);
    if (!n || !n->frame || !n->content_size) return std::nullopt;
    return ScrollMetrics{n->frame->width, n->frame->height, n->content_size->width, n->content_size->height};
}

std::vector<IdAnchor> Tree::scroll_anchors(NodeId node) { return id_anchors(node); }

bool Tree::scroll_to(NodeId node, const ScrollTarget& target, bool animated) {
    // An element id is looked up in the whole tree and revealed in whatever scrolls around it; the
    // node argument plays no part here.
    if (auto* id = std::get_if<ScrollTarget::ElementId>(&target.value)) {
        auto found = find_by_element_id(id->id);
        return found && scroll_reveal(*found, animated);
    }
    const Node* n = nodes_.get(node);
    if (!n) return false;
    if (n->kind == "vesk.list") {
        detail::ListState* s = list_state_in(*this, node);
        if (!s) return false;
        // The layout's count wins because its rows can include section headers and special rows
        // besides the items. Without a layout the configured count is used, and 0 if there is
        // none.
        const std::uint64_t rows = s->layout ? s->layout->row_count()
                                             : (s->config->row_count ? s->config->row_count() : 0);
        if (const auto* point = std::get_if<ScrollTarget::Point>(&target.value)) {
            // An offset into the rows: the list's own view scrolls there, a
            // viewport's size from the point, as a scroll container does.
            if (!n->native_view) return false;
            // With a frame of 200 by 400, the point (0, 300) becomes the rect (0, 300, 200, 400).
            // Without a frame the size is 0.
            const Rect rect{point->x, point->y, n->frame ? n->frame->width : 0, n->frame ? n->frame->height : 0};
            backend_->scroll_to_offset(n->native_view, rect, animated && !vesk_core::reduce_motion());
            return true;
        }
        const bool top = std::holds_alternative<ScrollTarget::Top>(target.value);
        const bool bottom = std::holds_alternative<ScrollTarget::Bottom>(target.value);
        // Leading and trailing targets have no meaning for a list and are refused.
        if (!top && !bottom) return false;
        // An empty list has no row to go to, and the request counts as met.
        if (rows == 0) return true;
        if (top) {
            scroll_list_node(node, 1, 0, 1, animated);
        } else {
            scroll_list_node(node, 0, 0, 0, animated);
        }
        return true;
    }
    if (n->kind != "vesk.scroll" || !n->native_view) return false;
    const double w = n->frame ? n->frame->width : 0;
    const double h = n->frame ? n->frame->height : 0;
    // Content that has no size yet is taken to be as large as the viewport.
    const double cw = n->content_size ? n->content_size->width : w;
    const double ch = n->content_size ? n->content_size->height : h;
    const bool rtl = node_is_rtl(node);
    // A rect of one unit at the origin, which the top target keeps unchanged. The other edges move
    // it to the last unit of the content.
    Rect rect{0, 0, 1, 1};
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            // Content 1000 high gives y = 999. Empty content would give -1 and is held at 0.
            if constexpr (std::is_same_v<T, ScrollTarget::Bottom>) rect.y = std::max(ch - 1, 0.0);
            // Leading and trailing follow the reading direction: with content 600 wide, leading is
            // x = 0 from left to right and x = 599 from right to left.
            if constexpr (std::is_same_v<T, ScrollTarget::Leading>) {
                if (rtl) rect.x = std::max(cw - 1, 0.0);
            }
            if constexpr (std::is_same_v<T, ScrollTarget::Trailing>) {
                if (!rtl) rect.x = std::max(cw - 1, 0.0);
            }
            if constexpr (std::is_same_v<T, ScrollTarget::Point>) rect = Rect{t.x, t.y, w, h};
        },
        target.value);
    backend_->scroll_to_offset(n->native_view, rect, animated && !vesk_core::reduce_motion());
    return true;
}

// Walks up from the node and carries its frame along until a scroll container is met, which then
// scrolls to that rect. If the walk ends without one, the last node reached is looked for among
// the list cells. False means that nothing was scrolled.
bool Tree::scroll_reveal(NodeId node, bool animated) {
    const Node* n = nodes_.get(node);
    if (!n || !n->frame) return false;
    Rect rect = *n->frame;
    const bool animate = animated && !vesk_core::reduce_motion();
    NodeId current = node;
    // The bound ends the walk even if parents form a loop, since no chain is longer than the
    // number of nodes.
    for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
        const Node* c = nodes_.get(current);
        if (!c || c->parent.is_null() || c->parent == current) break;
        const Node* up = nodes_.get(c->parent);
        if (!up) break;
        if (up->kind == "vesk.scroll") {
            if (!up->native_view) return false;
            backend_->scroll_to_offset(up->native_view, rect, animate);
            return true;
        }
        // Only a parent with its own view shifts the rect; others add nothing. A node at y = 10 in
        // such a parent at y = 200 is at y = 210 one level up. The scroll container's own frame is
        // not added, because the test above returns first.
        if (up->native_view && up->frame) {
            rect.x += up->frame->x;
            rect.y += up->frame->y;
        }
        current = c->parent;
    }
    // Inside a list cell (the walk ended at its root, which has no parent):
    // scroll its list to the row that shows it.
    for (const auto& [list, host] : lists_) {
        auto* s = dynamic_cast<detail::ListState*>(host.get());
        if (!s) continue;
        // A cell matches by its root node, which is where the walk stopped.
        for (const auto& [handle, record] : s->cells_by_handle) {
            if (record.cell != current) continue;
            std::optional<std::uint64_t> row;
            const ListConfig& config = *s->config;
            // An item is found again by its key, as the record holds no index. This asks for keys
            // one by one, so the cost grows with the item's position in the list.
            if (record.kind == kCellItem) {
                const std::uint64_t count = config.row_count ? config.row_count() : 0;
                for (std::uint64_t i = 0; i < count; ++i) {
                    if (config.item_key(i) != record.key) continue;
                    // With a layout the item index must be turned into a row, since the two can
                    // differ; without one they are the same. If the layout has no row for the
                    // item, row stays empty and the reveal fails below.
                    row = s->layout ? s->layout->row_of_item(i) : std::optional<std::uint64_t>(i);
                    break;
                }
            } else if (s->layout) {
                const std::uint64_t rows = s->layout->row_count();
                // Headers and special rows exist only in the layout. The scan stops at the first
                // match: headers compare the section id with the key, special rows compare their
                // sub kind with the cell's kind.
                for (std::uint64_t r = 0; r < rows && !row; ++r) {
                    const RowEntry e = s->layout->row_at(r);
                    if (record.kind == kCellSectionHeader) {
                        if (e.kind == RowKind::SectionHeader && s->layout->section_id_at(r) == record.key) row = r;
                    } else if (e.kind == RowKind::Special && e.sub == record.kind) {
                        row = r;
                    }
                }
            }
            // The cell may show something the list no longer contains, so there is no row to
            // scroll to.
            if (!row) return false;
            scroll_list_node(list, 1, *row, 0, animated);
            return true;
        }
    }
    return false;
}

bool tree_scroll_to(NodeId node, ScrollTarget target, bool animated) {
    return with_tree([&](ElementTree& t) { return t.scroll_to(node, target, animated); });
}

bool tree_scroll_reveal(NodeId node, bool animated) {
    return with_tree([&](ElementTree& t) { return t.scroll_reveal(node, animated); });
}

void tree_scroll_to_later(NodeId node, ScrollTarget target, bool animated) {
    // Everything is captured by value because the callback may run after this function has
    // returned. The result is dropped, so a target that can't be reached goes unreported.
    run_or_post_callback([node, target = std::move(target), animated] { (void)tree_scroll_to(node, target, animated); });
}

}  // namespace vesk_core
