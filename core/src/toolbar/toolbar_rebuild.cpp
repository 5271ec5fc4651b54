#include "vesk/core/toolbar/toolbar_rebuild.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "vesk/core/core_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/process/log.h"

namespace vesk_core {
namespace {

using Kind = ToolbarItemKind;
using Update = ToolbarItemUpdate;
using StableMap = std::unordered_map<std::string, std::uint64_t>;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Gives an actionable item or entry the stable id of its path, and records
// which action that stable id stands for now.
void stabilize(std::uint64_t& action, const std::string& path, StableMap& stable,
               std::unordered_map<std::uint64_t, std::uint64_t>& aliases, std::unordered_set<std::uint64_t>& live) {
    if (action == 0) return;
    auto [it, fresh] = stable.try_emplace(path, 0);
    if (fresh) it->second = take_action_id();
    const std::uint64_t s = it->second;
    aliases[s] = action;
    live.insert(s);
    action = s;
}

void stabilize_entries(std::vector<MenuItem>& entries, const std::string& parent, StableMap& stable,
                       std::unordered_map<std::uint64_t, std::uint64_t>& aliases,
                       std::unordered_set<std::uint64_t>& live) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string path = parent + "/" + std::to_string(i);
        if (auto* item = entries[i].item()) {
            stabilize(item->action, path, stable, aliases, live);
        } else if (auto* sub = entries[i].submenu()) {
            stabilize_entries(sub->entries, path, stable, aliases, live);
        }
    }
}

// Steps 5 to 10 for one bar: merge, order, de-duplicate, stabilize, prune
// and publish. Answers the new list.
std::vector<ToolbarItem> merge_bar(ToolbarState& state, NodeId bar) {
    std::vector<ToolbarItem> merged;
    {
        auto contributions = state.contributions.borrow();
        for (const auto& [key, contribution] : *contributions) {
            if (contribution.target != bar) continue;
            merged.insert(merged.end(), contribution.items.begin(), contribution.items.end());
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const ToolbarItem& a, const ToolbarItem& b) {
        return placement_rank(a.placement) < placement_rank(b.placement);
    });
    std::vector<ToolbarItem> items;
    items.reserve(merged.size());
    std::unordered_set<std::string> seen;
    for (ToolbarItem& item : merged) {
        if (!seen.insert(item.id).second) {
            VESK_WARN("vesk_core::toolbar",
                      "toolbar item id {} appears twice in one window's bar; only the first is shown "
                      "(docs/toolbars.md: ids are unique within a bar)",
                      item.id);
            continue;
        }
        items.push_back(std::move(item));
    }
    {
        auto stable_ids = state.stable_ids.borrow_mut();
        auto aliases = state.aliases.borrow_mut();
        StableMap& stable = (*stable_ids)[bar];
        std::unordered_set<std::uint64_t> live;
        for (ToolbarItem& item : items) {
            stabilize(item.action, item.id, stable, *aliases, live);
            if (auto* menu = item.kind.get_if<Kind::Menu>()) {
                stabilize_entries(menu->entries, item.id, stable, *aliases, live);
            }
        }
        for (const auto& [path, s] : stable) {
            if (!live.contains(s)) aliases->erase(s);
        }
    }
    {
        auto bars = state.bars.borrow_mut();
        auto it = std::find_if(bars->begin(), bars->end(), [&](const ToolbarBar& b) { return b.node == bar; });
        if (it != bars->end()) {
            it->items = items;
        } else {
            bars->push_back(ToolbarBar{bar, items});
        }
    }
    return items;
}

void state_updates(const ToolbarItem& old_item, const ToolbarItem& item, std::vector<Update>& out) {
    if (const auto* on = item.kind.get_if<Kind::Toggle>()) {
        if (on->on != old_item.kind.get_if<Kind::Toggle>()->on) out.push_back({item.id, Update::SetOn{on->on}});
    } else if (const auto* search = item.kind.get_if<Kind::Search>()) {
        const auto* was = old_item.kind.get_if<Kind::Search>();
        if (search->text != was->text) out.push_back({item.id, Update::SetText{search->text}});
        if (search->search_list != was->search_list) {
            out.push_back({item.id, Update::SetSearchList{search->search_list}});
        }
        if (search->placeholder != was->placeholder) {
            out.push_back({item.id, Update::SetPlaceholder{search->placeholder}});
        }
    } else if (const auto* segmented = item.kind.get_if<Kind::Segmented>()) {
        if (segmented->selected != old_item.kind.get_if<Kind::Segmented>()->selected) {
            out.push_back({item.id, Update::SetSelected{segmented->selected}});
        }
    }
    if (item.label != old_item.label || item.tooltip != old_item.tooltip) {
        out.push_back({item.id, Update::SetLabel{item.label, item.tooltip}});
    }
    if (item.enabled != old_item.enabled) out.push_back({item.id, Update::SetEnabled{item.enabled}});
}

}  // namespace

std::uint8_t placement_rank(std::uint8_t placement) {
    switch (placement) {
        case 1: return 0;
        case 2: return 1;
        case 0: return 2;
        case 3: return 3;
        default: return 4;
    }
}

ToolbarItem item_shape(const ToolbarItem& item) {
    ToolbarItem shape = item;
    shape.label.clear();
    shape.tooltip.reset();
    shape.enabled = true;
    if (auto* toggle = shape.kind.get_if<Kind::Toggle>()) {
        toggle->on = false;
    } else if (auto* search = shape.kind.get_if<Kind::Search>()) {
        search->text.clear();
        search->placeholder.clear();
        search->search_list.clear();
    } else if (auto* segmented = shape.kind.get_if<Kind::Segmented>()) {
        segmented->selected = 0;
    }
    return shape;
}

bool same_shape(const ToolbarItem& a, const ToolbarItem& b) {
    // item_shape(a) == item_shape(b), without copying either item: the diff
    // asks this once per matched id on every rebuild.
    if (a.id != b.id || a.icon != b.icon || a.action != b.action || a.hint_a != b.hint_a ||
        a.hint_b != b.hint_b || a.bar_hint != b.bar_hint || a.placement != b.placement ||
        a.kind.code() != b.kind.code()) {
        return false;
    }
    if (const auto* menu = a.kind.get_if<Kind::Menu>()) return menu->entries == b.kind.get_if<Kind::Menu>()->entries;
    if (const auto* segmented = a.kind.get_if<Kind::Segmented>()) {
        return segmented->segments == b.kind.get_if<Kind::Segmented>()->segments;
    }
    return true;
}

ToolbarDiff diff_toolbar(const std::vector<ToolbarItem>& old_items, const std::vector<ToolbarItem>& new_items) {
    // Match: each new item with the first old item of its id, when their
    // shapes agree.
    std::unordered_map<std::string_view, std::size_t> old_by_id;
    old_by_id.reserve(old_items.size());
    for (std::size_t i = 0; i < old_items.size(); ++i) old_by_id.try_emplace(old_items[i].id, i);
    std::vector<std::size_t> match(new_items.size(), kNone);
    for (std::size_t n = 0; n < new_items.size(); ++n) {
        auto it = old_by_id.find(new_items[n].id);
        if (it == old_by_id.end()) continue;
        if (same_shape(old_items[it->second], new_items[n])) match[n] = it->second;
    }

    // Keep: a longest run of matched items whose old indices strictly
    // increase, by patience sorting. Each pile holds the index of its top
    // new item; each item remembers the top of the pile before its own.
    std::vector<std::size_t> piles;
    std::vector<std::size_t> predecessor(new_items.size(), kNone);
    for (std::size_t n = 0; n < new_items.size(); ++n) {
        if (match[n] == kNone) continue;
        auto pile = std::lower_bound(piles.begin(), piles.end(), match[n],
                                     [&](std::size_t top, std::size_t old_index) { return match[top] < old_index; });
        if (pile != piles.begin()) predecessor[n] = *(pile - 1);
        if (pile == piles.end()) {
            piles.push_back(n);
        } else {
            *pile = n;
        }
    }
    ToolbarDiff diff;
    diff.kept.assign(new_items.size(), false);
    std::vector<bool> old_kept(old_items.size(), false);
    std::size_t kept = 0;
    for (std::size_t n = piles.empty() ? kNone : piles.back(); n != kNone; n = predecessor[n]) {
        diff.kept[n] = true;
        old_kept[match[n]] = true;
        ++kept;
    }

    // The op count is known here; growing the list instead moves every
    // item put so far at each doubling, and on a large reorder the freed
    // blocks are big enough that the allocator hands them back to the
    // system and faults fresh pages in on the next rebuild.
    diff.ops.reserve(old_items.size() - kept + new_items.size() - kept);
    for (std::size_t o = 0; o < old_items.size(); ++o) {
        if (!old_kept[o]) diff.ops.emplace_back().value.emplace<HeaderOp::Remove>(old_items[o].id);
    }
    for (std::size_t n = 0; n < new_items.size(); ++n) {
        if (!diff.kept[n]) diff.ops.emplace_back().value.emplace<HeaderOp::Put>(new_items[n], n);
    }
    for (std::size_t n = 0; n < new_items.size(); ++n) {
        if (diff.kept[n]) state_updates(old_items[match[n]], new_items[n], diff.updates);
    }
    return diff;
}

void rebuild_toolbars() {
    ToolbarState& state = core_state().toolbar;
    if (state.rebuilding) {
        state.rebuild_again = true;
        return;
    }
    state.rebuilding = true;
    // Cleared however the pass ends: a failing tree call must not leave
    // every later rebuild stuck behind a flag.
    struct Finish {
        ToolbarState& state;
        ~Finish() {
            state.rebuilding = false;
            state.rebuild_again = false;
        }
    } finish{state};
    do {
        state.rebuild_again = false;
        state.rebuild_requested = false;
        std::vector<NodeId> nodes;
        {
            auto contributions = state.contributions.borrow();
            for (const auto& [key, contribution] : *contributions) nodes.push_back(contribution.target);
        }
        {
            auto bars = state.bars.borrow();
            for (const ToolbarBar& bar : *bars) nodes.push_back(bar.node);
        }
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());

        for (NodeId bar : nodes) {
            std::vector<ToolbarItem> items = merge_bar(state, bar);
            // The diff is pure, so it reads the baseline in place rather
            // than from a copy; the borrow ends before any tree call.
            ToolbarDiff diff;
            {
                static const std::vector<ToolbarItem> kNothingShown;
                auto shown = state.shown.borrow();
                auto it = shown->find(bar);
                diff = diff_toolbar(it != shown->end() ? it->second : kNothingShown, items);
            }
            if (diff.ops.empty() && diff.updates.empty()) continue;
            // Each tree call is one access that runs pending events and
            // posted callbacks as it ends; they may ask for another
            // rebuild, which only marks this pass to repeat.
            if (!diff.ops.empty() && !tree_set_header_items(bar, diff.ops)) continue;
            for (const ToolbarItemUpdate& update : diff.updates) tree_perform_action(bar, update);
            (*state.shown.borrow_mut())[bar] = std::move(items);
        }
    } while (state.rebuild_again);
}

}  // namespace vesk_core
