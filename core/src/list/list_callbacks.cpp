// The callbacks a native list calls, and the binding flow of its cells.

#include <unordered_map>

#include "vesk/core/core_state.h"
#include "vesk/core/list/list_config.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace {

// The range last reported, kept so that report_range can leave out repeats. While the phase is 2
// there is nothing to compare with, and the next report is posted whatever it holds.
struct VisibleRangeState {
    std::uint64_t phase = 2;  // 0 range form, 1 scroll form, 2 undetermined
    double distance = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::uint64_t count = 0;
};

// The latest bind, unbind or release per native cell. A bind that has to
// wait for the tree runs only if nothing newer reached that cell meanwhile:
// the native list may have recycled it for another row.
struct CellSequence {
    // The pointer serves only as an identity and is never followed, so an entry does not keep its
    // cell alive.
    std::unordered_map<const View*, std::uint64_t> latest;
    std::uint64_t next = 1;
    // One counter serves all cells and is never reset, so a number is not given out twice and
    // equality is enough to recognise the latest request.
    std::uint64_t bump(const ViewRef& cell) { return latest[cell.get()] = next++; }
    bool is_latest(const ViewRef& cell, std::uint64_t seq) const {
        auto it = latest.find(cell.get());
        return it != latest.end() && it->second == seq;
    }
};

// Shared by all callbacks of one list. Without a layout, display rows and items are the same
// numbers; with one, headers and special rows lie between the items and each row has to be
// translated.
struct ListContext {
    NodeId list;
    std::shared_ptr<const ListConfig> config;
    std::shared_ptr<RowLayout> layout;
    VisibleRangeState range;
    CellSequence sequence;

    // The key names the content of a row rather than its position. A section header uses its
    // section id, or the key of the item in its entry when there is none; special rows are
    // numbered from kSpecialRowKeyBase. A row the layout does not know falls through to the item
    // key of the raw row number.
    std::uint64_t row_key(std::uint64_t row) const {
        if (!layout) return config->item_key(row);
        const RowEntry e = layout->row_at(row);
        switch (e.kind) {
            case RowKind::Item: return config->item_key(e.value);
            case RowKind::SectionHeader:
                if (auto id = layout->section_id_at(row)) return *id;
                return config->item_key(e.value);
            case RowKind::Special: return kSpecialRowKeyBase + e.sub;
            case RowKind::None: break;
        }
        return config->item_key(row);
    }
    // The item of a display row, when the row is an item row.
    std::optional<std::uint64_t> item_of(std::uint64_t row) const {
        if (!layout) return row;
        const RowEntry e = layout->row_at(row);
        if (e.kind != RowKind::Item) return std::nullopt;
        return e.value;
    }
};

void run_turn() {
    if (CoreState* s = try_core_state(); s && s->reactive.run_turn) s->reactive.run_turn();
}

// Stands in where the config has no builder: the cell still gets an owner and a rebind that can be
// called, so the code after the build needs no special case.
RowContent fresh_content() { return RowContent{vesk_reactive::Owner::create(), [](std::uint64_t) {}}; }

void bind_now(const std::shared_ptr<ListContext>& ctx, std::uint64_t row, const ViewRef& cell, bool hidden);

void bind(const std::shared_ptr<ListContext>& ctx, std::uint64_t row, const ViewRef& cell, bool hidden) {
    // Taken before any early return, so even a bind that cannot run outdates an older one still
    // waiting for this cell.
    const std::uint64_t seq = ctx->sequence.bump(cell);
    CoreState* state = try_core_state();
    if (!state || !state->tree) return;  // nothing to bind into
    if (state->tree_guard != 0) {
        // A re-entrant native signal: bind once the access that holds the
        // tree ends, unless the cell was reused or dropped by then.
        std::weak_ptr<ListContext> weak = ctx;
        // Say row 3 is bound with number 7 and has to wait, then the same cell is bound to row 9
        // with number 8. When the first task runs it finds 8 as the latest and returns. The weak
        // pointer keeps a waiting task from prolonging the life of a list's context.
        run_or_post_callback([weak, row, cell, hidden, seq] {
            auto c = weak.lock();
            if (!c || !c->sequence.is_latest(cell, seq)) return;
            bind_now(c, row, cell, hidden);
        });
        return;
    }
    bind_now(ctx, row, cell, hidden);
}

void bind_now(const std::shared_ptr<ListContext>& ctx, std::uint64_t row, const ViewRef& cell, bool hidden) {
    const ListConfig& config = *ctx->config;
    std::uint8_t kind = kCellItem;
    std::uint64_t index = row;
    // A row past the end: the native list binds from a count it refreshes
    // later, so after items went it may bind one that no longer exists.
    // Content built for no item would stay in the cell when the list reuses
    // it; the reload that brings the new count binds the cell again.
    if (ctx->layout) {
        const RowEntry e = ctx->layout->row_at(row);
        if (e.kind == RowKind::None) return;
        if (e.kind == RowKind::SectionHeader) {
            kind = kCellSectionHeader;
            index = e.value;
        } else if (e.kind == RowKind::Item) {
            index = e.value;
        } else if (e.kind == RowKind::Special) {
            // For special rows the entry's sub value is itself the cell kind. The index stays 0
            // because their builders receive only the node.
            kind = e.sub;
            index = 0;
        }
    } else if (row >= (config.row_count ? config.row_count() : 0)) {
        return;
    }
    // Worked out before the tree is entered, so the config's key function runs outside the access.
    // The builders below likewise run between two tree accesses, not inside one, and can reach the
    // tree themselves.
    const std::uint64_t key = ctx->row_key(row);
    const NodeId list = ctx->list;
    auto made = try_with_tree([&](ElementTree& t) { return t.make_list_cell(list, cell, kind, key); });
    if (!made) return;
    if (made->rebind) {
        // The cell already has content, so only its index is changed and nothing is built. Special
        // rows have no index to change.
        if ((kind == kCellItem || kind == kCellSectionHeader) && *made->rebind) (*made->rebind)(index);
    } else {
        const NodeId node = made->cell;
        RowContent content;
        // A build that throws leaves a cell node no record holds: its
        // content would stay in the tree (found by its element ids) and the
        // next bind of the native row would make a second node for it.
        try {
            // Section headers in a list without a section_key function are built by build_row,
            // with the index from their layout entry.
            if (kind == kCellItem || (kind == kCellSectionHeader && !config.section_key)) {
                content = config.build_row ? config.build_row(index, node) : fresh_content();
            } else if (kind == kCellSectionHeader) {
                content = config.build_section_header ? config.build_section_header(index, node) : fresh_content();
            } else if (kind == static_cast<std::uint8_t>(SpecialRow::Header) && config.build_header) {
                content = config.build_header(node);
            } else if (kind == static_cast<std::uint8_t>(SpecialRow::EmptyState) && config.build_empty) {
                content = config.build_empty(node);
            } else if (kind == static_cast<std::uint8_t>(SpecialRow::Footer) && config.build_footer) {
                content = config.build_footer(node);
            } else {
                content = fresh_content();
            }
        } catch (...) {
            (void)try_with_tree([&](ElementTree& t) { t.remove_node(node); });
            throw;
        }
        auto shared = std::make_shared<RowContent>(std::move(content));
        with_tree([&](ElementTree& t) { t.register_list_cell(list, cell, node, shared, kind, key); });
    }
    // Runs after the content is in place and before the measuring, so the height is taken from
    // what this turn leaves behind.
    run_turn();
    with_tree([&](ElementTree& t) {
        t.remeasure_list_cell(list, cell);
        // Comes after the remeasure, so a cell bound while hidden does not go on counting as up to
        // date.
        if (hidden) t.invalidate_list_cell(list, cell);
    });
}

// Turns display rows into a half-open span of items, [first, end), and posts it only when it
// differs from the last one. Form 0 covers the single item at the first row, form 1 everything
// from the first to the last row.
void report_range(ListContext& ctx, std::uint64_t first_row, std::uint64_t last_row, double distance,
                  std::uint64_t form) {
    const std::uint64_t count = ctx.config->row_count ? ctx.config->row_count() : 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    if (form == 0) {
        if (ctx.layout) {
            first = ctx.layout->items_before_row(first_row);
            end = std::min(first + 1, count);
        } else {
            first = std::min(first_row, count);
            end = std::min(first_row + 1, count);
        }
    } else {
        // A last row before the first is raised to it, so the span cannot run backwards.
        last_row = std::max(first_row, last_row);
        if (ctx.layout) {
            first = ctx.layout->items_before_row(first_row);
            // Counting the items before the row after the last gives the exclusive end. With a
            // header at row 0 and items at rows 1 and 2, rows 0 to 2 give first 0 and end 2.
            end = std::max(first, ctx.layout->items_before_row(last_row + 1));
        } else {
            // Both ends are capped by the count: with 10 items, rows 8 to 12 give [8, 10).
            first = std::min(first_row, count);
            end = std::min(last_row + 1, count);
        }
    }
    const VisibleRangeState previous = ctx.range;
    // Stored before the comparison, which is why the old value is copied out first. The max covers
    // a first beyond the count, where capping would put the end before it.
    ctx.range = VisibleRangeState{form, distance, first, std::max(first, end), count};
    const bool same_span = previous.phase != 2 && previous.first == first && previous.end == ctx.range.end &&
                           previous.count == count;
    // The distance matters only between two scroll reports; two range reports with the same span
    // are equal whatever their distances.
    const bool same_form = (previous.phase == 1 && form == 1 && previous.distance == distance) ||
                           (previous.phase == 0 && form == 0);
    if (same_span && same_form) return;
    post_event(ctx.list, NodeEvent(event::VisibleRangeChanged{form == 1, distance, first, ctx.range.end}));
}

}  // namespace

// Decides once, from the config, which optional callbacks exist; the others stay empty. Each
// lambda shares ownership of the context, so config and layout live as long as any callback does.
// The layout may be null.
std::shared_ptr<ListCallbacks> build_list_callbacks(NodeId list, std::shared_ptr<const ListConfig> config,
                                                    std::shared_ptr<RowLayout> layout) {
    auto ctx = std::make_shared<ListContext>();
    ctx->list = list;
    ctx->config = config;
    ctx->layout = layout;
    auto cb = std::make_shared<ListCallbacks>();
    const ListConfig& c = *config;

    cb->row_count = [ctx] { return ctx->layout ? ctx->layout->row_count() : ctx->config->row_count(); };
    cb->row_key = [ctx](std::uint64_t row) { return ctx->row_key(row); };
    cb->bind = [ctx](std::uint64_t row, const ViewRef& cell) { bind(ctx, row, cell, false); };
    cb->bind_hidden = [ctx](std::uint64_t row, const ViewRef& cell) { bind(ctx, row, cell, true); };
    cb->unbind = [ctx](const ViewRef& cell) {
        // Outdates a bind still waiting for this cell, so it cannot fill the cell after the
        // unbind.
        ctx->sequence.bump(cell);
        try_with_tree([&](ElementTree& t) { t.unbind_list_cell(ctx->list, cell); });
    };
    cb->release = [ctx](const ViewRef& cell) {
        ctx->sequence.bump(cell);
        const NodeId l = ctx->list;
        // Posted when the tree is in use, so the release is not lost. It carries the list id and
        // the cell, not the context, and so works after the context is gone.
        run_or_post_callback([l, cell] { try_with_tree([&](ElementTree& t) { t.release_list_cell(l, cell); }); });
    };
    cb->measure = [ctx](const ViewRef& cell, double width) {
        return try_with_tree([&](ElementTree& t) { t.measure_list_cell(ctx->list, cell, width); });
    };
    cb->cell_height = [ctx](const ViewRef& cell) {
        // Height 0 when the tree gives no answer.
        return try_with_tree([&](ElementTree& t) { return t.list_cell_height(ctx->list, cell); }).value_or(0.0);
    };
    if (c.report_visible_range) {
        cb->range_changed = [ctx](std::uint64_t first, std::uint64_t, double distance) {
            // The first row is passed twice and the second argument ignored, as form 0 reports one
            // item only.
            report_range(*ctx, first, first, distance, 0);
        };
        cb->scrolled = [ctx](const ScrolledRange& r) {
            // Overscroll gives a negative remainder. Clamped to 0, remainders of -5 and then -9
            // count as the same distance, so an unchanged span is not posted again.
            report_range(*ctx, r.first, r.last, std::max(r.remaining, 0.0), 1);
        };
    }
    if (c.report_scroll_reset) {
        cb->scroll_reset = [ctx] {
            // Forgets the last report, so the next range is posted even if it is the same as
            // before the reset.
            ctx->range.phase = 2;
            post_event(ctx->list, NodeEvent(event::ListReset{}));
        };
    }
    const bool any_special = c.row_flags().any();
    if (layout && any_special) {
        cb->is_special_row = [ctx](std::uint64_t row) { return ctx->layout->row_at(row).kind == RowKind::Special; };
    }
    if (layout && c.section_key) {
        cb->is_section_header = [ctx](std::uint64_t row) {
            return ctx->layout->row_at(row).kind == RowKind::SectionHeader;
        };
    }
    if (c.move_target) {
        cb->move_target = [ctx](std::uint64_t from, std::uint64_t to) -> std::int64_t {
            if (!ctx->layout) return ctx->config->move_target(from, to);
            auto range = ctx->layout->section_range(from);
            if (!range) return -1;
            // Rows move only within their own section, and the config sees rows with the section's
            // offset taken off. With start 5, end 8 and offset 2, a move from 6 to 12 is clamped
            // to 8, and the config is asked about 4 and 6. An answer of 6 becomes row 8 again, and
            // -1 means refused.
            const std::uint64_t clamped = std::clamp(to, range->start, range->end);
            const std::int64_t h = ctx->config->move_target(from - range->offset, clamped - range->offset);
            if (h < 0) return -1;
            const std::uint64_t row = static_cast<std::uint64_t>(h) + range->offset;
            if (row < range->start || row > range->end) return -1;
            return static_cast<std::int64_t>(row);
        };
        cb->move = [ctx](std::uint64_t from, std::uint64_t to) {
            if (!ctx->layout) {
                if (ctx->config->on_move) ctx->config->on_move(from, to);
                return;
            }
            auto range = ctx->layout->section_range(from);
            if (!range) return;
            // Clamped and shifted just as in move_target, so on_move gets numbers of the same kind
            // that the config was asked about.
            const std::uint64_t clamped = std::clamp(to, range->start, range->end);
            if (ctx->config->on_move) ctx->config->on_move(from - range->offset, clamped - range->offset);
            // Comes after on_move, once the items have their new order, so the layout is not
            // rebuilt from the old one.
            ctx->layout->mark_dirty();
        };
    }
    // Deleting is offered only in lists without sections. Header and special rows have no item, so
    // can_delete answers false for them and remove does nothing.
    if (c.can_delete && !c.section_key) {
        cb->can_delete = [ctx](std::uint64_t row) {
            auto item = ctx->item_of(row);
            return item && ctx->config->can_delete(*item);
        };
        cb->remove = [ctx](std::uint64_t row) {
            if (auto item = ctx->item_of(row); item && ctx->config->on_delete) ctx->config->on_delete(*item);
        };
    }
    if (c.swipe_actions) {
        cb->swipe_actions = [ctx](std::uint64_t row, std::uint8_t edge) -> std::vector<SwipeAction> {
            // Rows that are not items have no actions. The swipe callback below looks the item up
            // again, as the row may stand for another item by then.
            auto item = ctx->item_of(row);
            if (!item) return {};
            return ctx->config->swipe_actions(*item, edge);
        };
        cb->swipe = [ctx](std::uint64_t row, std::uint8_t edge, std::uint64_t action) {
            if (auto item = ctx->item_of(row); item && ctx->config->on_swipe) {
                ctx->config->on_swipe(*item, edge, action);
            }
        };
    }
    return cb;
}

}  // namespace vesk_core
