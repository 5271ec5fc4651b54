/*
 * Keeps the records behind window toolbars and carries events from widgets to handlers.
 * Contributions hold what callers asked for, bars hold the merged and published items, and shown
 * holds what the tree was last given, which the next rebuild diffs against. Changes to
 * contributions request a rebuild, at most one being pending at a time. Published items carry
 * stable ids, and aliases map those to the current actions, so a widget's id survives a change of
 * handler. Table borrows are kept short, because tree calls, handlers and destructors may come
 * back into these functions.
 */
#include "vesk/core/toolbar/toolbar_model.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/toolbar/toolbar_rebuild.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/reactive/batch.h"

namespace vesk_core {
namespace {

ToolbarState& toolbar() { return core_state().toolbar; }

using Kind = ToolbarItemKind;

// Removes the handlers of ids the given items used and no remaining
// contribution uses; a Button's or Menu's id is also a menu action. The
// handlers go only once the table is free again: what they hold may
// register or remove toolbar actions as it is destroyed.
void release_orphaned_actions(const std::vector<ToolbarItem>& items) {
    ToolbarState& state = toolbar();
    // Callers take the old items out of the contributions first; otherwise their own ids would
    // count as live here and nothing would be released.
    std::unordered_set<std::uint64_t> live;
    {
        auto contributions = state.contributions.borrow();
        for (const auto& [key, contribution] : *contributions) {
            for (const ToolbarItem& item : contribution.items) live.insert(item.action);
        }
    }
    std::vector<std::uint64_t> menu_actions;
    std::vector<ToolbarHandler> released;
    {
        auto handlers = state.handlers.borrow_mut();
        for (const ToolbarItem& item : items) {
            // Action 0 means the item has no action. An id that another contribution still uses
            // keeps its handler.
            if (item.action == 0 || live.contains(item.action)) continue;
            if (auto it = handlers->find(item.action); it != handlers->end()) {
                released.push_back(std::move(it->second));
                handlers->erase(it);
            }
            if (item.kind.get_if<Kind::Button>() || item.kind.get_if<Kind::Menu>()) {
                menu_actions.push_back(item.action);
            }
        }
    }
    released.clear();
    for (std::uint64_t action : menu_actions) remove_menu_action(action);
}

// The bar node and id of the first published item with the action.
std::optional<std::pair<NodeId, std::string>> find_published(std::uint64_t action) {
    // Published items carry the stable ids given by merge_bar, so this matches the id a widget
    // reports, not necessarily the one register_toolbar_action returned.
    auto bars = toolbar().bars.borrow();
    for (const ToolbarBar& bar : *bars) {
        for (const ToolbarItem& item : bar.items) {
            if (item.action == action) return std::pair{bar.node, item.id};
        }
    }
    return std::nullopt;
}

void apply_to_shown(NodeId bar, const ToolbarItemUpdate& update) {
    // This edits the baseline of the next diff. A change recorded here is not sent to the widget
    // again.
    auto shown = toolbar().shown.borrow_mut();
    if (auto it = shown->find(bar); it != shown->end()) apply_toolbar_update(it->second, update);
}

void apply_to_bar(NodeId bar, const ToolbarItemUpdate& update) {
    auto bars = toolbar().bars.borrow_mut();
    for (ToolbarBar& b : *bars) {
        if (b.node == bar) apply_toolbar_update(b.items, update);
    }
}

}  // namespace

// --- Scopes and targets ----------------------------------------------------------

void push_toolbar_owner(ToolbarScope scope) { toolbar().scopes.borrow_mut()->push_back(std::move(scope)); }

void pop_toolbar_owner() {
    auto scopes = toolbar().scopes.borrow_mut();
    // Popping with no scope left does nothing.
    if (!scopes->empty()) scopes->pop_back();
}

ToolbarHandle top_toolbar_owner() {
    auto scopes = toolbar().scopes.borrow();
    return scopes->empty() ? nullptr : scopes->back().handle;
}

std::uint8_t toolbar_scope_flag() {
    auto scopes = toolbar().scopes.borrow();
    return scopes->empty() ? 0 : scopes->back().flag;
}

NodeId current_toolbar_target() {
    {
        // The inner block ends the borrow before root_node is called, which may go on to the tree.
        auto scopes = toolbar().scopes.borrow();
        if (!scopes->empty()) return scopes->back().target;
    }
    return root_node();
}

std::pair<NodeId, bool> current_toolbar_scope() {
    {
        auto scopes = toolbar().scopes.borrow();
        // The flag tells a pushed scope apart from the fallback to the root node.
        if (!scopes->empty()) return {scopes->back().scope, true};
    }
    return {root_node(), false};
}

NodeId root_node() {
    if (auto root = toolbar().root_override) return *root;
    return tree_main_root();
}

std::optional<NodeId> toolbar_root_override() { return toolbar().root_override; }
void set_toolbar_root_override(std::optional<NodeId> root) { toolbar().root_override = root; }

ToolbarContext capture_toolbar_context() {
    // All four values describe the innermost scope, so the capture has to happen while that scope
    // is still pushed.
    return ToolbarContext{current_toolbar_target(), current_toolbar_scope(), top_toolbar_owner(), toolbar_scope_flag()};
}

void link_to_toolbar_target(NodeId node) { record_toolbar_target(node, current_toolbar_target()); }

bool toggle_sidebar(NodeId node) { return tree_toggle_pane(node); }

// --- Contributions ----------------------------------------------------------------

std::uint64_t add_toolbar_items(ToolbarSlot slot, std::vector<ToolbarItem> items, ToolbarHandle handle) {
    ToolbarState& state = toolbar();
    const std::uint64_t key = state.next_contribution_key++;
    // The target is fixed now, from the scope on top of the stack. Popping the scope later does
    // not move the contribution to another bar.
    const NodeId target = current_toolbar_target();
    state.contributions.borrow_mut()->insert_or_assign(
        key, ToolbarContribution{std::move(items), target, key, std::move(handle), slot});
    request_toolbar_rebuild();
    return key;
}

void set_toolbar_items(std::uint64_t key, std::vector<ToolbarItem> items) {
    ToolbarState& state = toolbar();
    std::vector<ToolbarItem> old;
    {
        auto contributions = state.contributions.borrow_mut();
        auto it = contributions->find(key);
        if (it == contributions->end()) return;
        // The new items go in before the old ones are released, so an action in both lists stays
        // registered. Going from actions {5, 6} to {6, 7} releases 5 alone.
        old = std::exchange(it->second.items, std::move(items));
    }
    release_orphaned_actions(old);
    request_toolbar_rebuild();
}

void relabel_toolbar_items(std::uint64_t key, const std::vector<ToolbarLabel>& labels) {
    std::vector<ToolbarItem> copy;
    {
        auto contributions = toolbar().contributions.borrow();
        auto it = contributions->find(key);
        if (it == contributions->end()) return;
        copy = it->second.items;
    }
    // Labels are matched by position, and the shorter list sets the limit: with three items and
    // two labels, the third item keeps its own. The copies keep their actions, so
    // set_toolbar_items releases no handler that is still in use.
    const std::size_t n = std::min(copy.size(), labels.size());
    for (std::size_t i = 0; i < n; ++i) {
        copy[i].label = labels[i].label;
        copy[i].tooltip = labels[i].tooltip;
    }
    set_toolbar_items(key, std::move(copy));
}

void remove_toolbar_contribution(std::uint64_t key) {
    std::optional<ToolbarContribution> removed;
    {
        auto contributions = toolbar().contributions.borrow_mut();
        auto it = contributions->find(key);
        if (it == contributions->end()) return;
        removed = std::move(it->second);
        contributions->erase(it);
    }
    // The contribution has already left the table, so its own items no longer keep their actions
    // alive.
    release_orphaned_actions(removed->items);
    request_toolbar_rebuild();
    // The piece's handle is released here, after the registries are free.
}

void forget_toolbar_node(NodeId node) {
    ToolbarState& state = toolbar();
    std::vector<ToolbarItem> collected;
    // Declared ahead of the borrows, so the contributions and the handles they hold are destroyed
    // after the aliases borrow at the end is released.
    std::vector<ToolbarContribution> removed;
    {
        auto contributions = state.contributions.borrow_mut();
        for (auto it = contributions->begin(); it != contributions->end();) {
            if (it->second.target == node) {
                collected.insert(collected.end(), it->second.items.begin(), it->second.items.end());
                removed.push_back(std::move(it->second));
                it = contributions->erase(it);
            } else {
                ++it;
            }
        }
    }
    release_orphaned_actions(collected);
    std::erase_if(*state.bars.borrow_mut(), [&](const ToolbarBar& bar) { return bar.node == node; });
    state.shown.borrow_mut()->erase(node);
    std::unordered_map<std::string, std::uint64_t> stable;
    {
        auto stable_ids = state.stable_ids.borrow_mut();
        if (auto it = stable_ids->find(node); it != stable_ids->end()) {
            stable = std::move(it->second);
            stable_ids->erase(it);
        }
    }
    // Aliases are keyed by stable id and do not name their bar, so the bar's stable map, taken
    // just above, supplies the ids to erase.
    auto aliases = state.aliases.borrow_mut();
    for (const auto& [path, id] : stable) aliases->erase(id);
}

// Takes the bars picked by leaving out of the shown, published and stable id records, and returns
// the item ids each one last showed. Contributions stay, so a later rebuild for such a node starts
// from an empty baseline and hands out new stable ids. The predicate runs while shown is mutably
// borrowed and must not use that table.
std::vector<std::pair<NodeId, std::vector<std::string>>> take_leaving_bars(
    const std::function<bool(NodeId)>& leaving) {
    ToolbarState& state = toolbar();
    std::vector<std::pair<NodeId, std::vector<std::string>>> taken;
    {
        auto shown = state.shown.borrow_mut();
        for (auto it = shown->begin(); it != shown->end();) {
            if (!leaving(it->first)) {
                ++it;
                continue;
            }
            std::vector<std::string> ids;
            ids.reserve(it->second.size());
            for (const ToolbarItem& item : it->second) ids.push_back(item.id);
            taken.emplace_back(it->first, std::move(ids));
            it = shown->erase(it);
        }
    }
    if (taken.empty()) return taken;
    std::erase_if(*state.bars.borrow_mut(), [&](const ToolbarBar& bar) {
        return std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return t.first == bar.node; });
    });
    auto stable_ids = state.stable_ids.borrow_mut();
    auto aliases = state.aliases.borrow_mut();
    for (const auto& [bar, ids] : taken) {
        auto it = stable_ids->find(bar);
        if (it == stable_ids->end()) continue;
        for (const auto& [path, id] : it->second) aliases->erase(id);
        stable_ids->erase(it);
    }
    return taken;
}

namespace {

// What a deferred rebuild carries. A turn that fails is recovered by
// dropping its turn-end callbacks unrun; the request must not outlive the
// rebuild that would have cleared it, or no rebuild would be asked for
// again and the bars would keep what they show for good.
class PendingRebuild {
public:
    PendingRebuild() = default;
    // Moving disarms the source, so destroying the emptied object does not clear a request that
    // the new holder still carries.
    PendingRebuild(PendingRebuild&& other) noexcept : armed_(std::exchange(other.armed_, false)) {}
    PendingRebuild& operator=(PendingRebuild&&) = delete;
    ~PendingRebuild() {
        if (!armed_) return;
        if (CoreState* state = try_core_state()) state->toolbar.rebuild_requested = false;
    }
    void run() {
        // Disarmed first because rebuild_toolbars clears the request flag itself. Left armed, the
        // destructor could wipe out a newer request made during or after the rebuild.
        armed_ = false;
        rebuild_toolbars();
    }

private:
    bool armed_ = true;
};

}  // namespace

void request_toolbar_rebuild() {
    ToolbarState& state = toolbar();
    // Further requests join the pending one: three contributions added in one turn lead to one
    // rebuild at its end.
    if (state.rebuild_requested) return;
    state.rebuild_requested = true;
    // A returned callback was not deferred and has to be run here; otherwise it waits for the end
    // of the turn.
    if (auto now = vesk_reactive::run_or_defer_to_turn_end([pending = PendingRebuild{}]() mutable { pending.run(); })) {
        (*now)();
    }
}

// --- Actions, events and updates ----------------------------------------------

std::uint64_t register_toolbar_action(std::function<void(const ToolbarEvent&)> handler) {
    // The handler is stored behind a shared pointer, so deliver_toolbar_event can hold it through
    // a call even if the handler removes its own action.
    const std::uint64_t id = take_action_id();
    toolbar().handlers.borrow_mut()->insert_or_assign(
        id, std::make_shared<const std::function<void(const ToolbarEvent&)>>(std::move(handler)));
    return id;
}

void remove_toolbar_action(std::uint64_t action) {
    // The handler goes only once the table is free again: what it holds may
    // register or remove toolbar actions as it is destroyed.
    ToolbarHandler removed;
    {
        auto handlers = toolbar().handlers.borrow_mut();
        auto it = handlers->find(action);
        if (it == handlers->end()) return;
        removed = std::move(it->second);
        handlers->erase(it);
    }
}

void update_toolbar_item(ToolbarSlot slot, const ToolbarItemUpdate& update) {
    ToolbarState& state = toolbar();
    // Stays empty when no contribution uses the slot, and the update is then dropped. With several
    // matches, the target of the last one visited receives the tree call. The shown baseline
    // follows only if the tree accepts the change, so after a refusal the next rebuild still sees
    // a difference and tries again.
    std::optional<NodeId> bar;
    {
        auto contributions = state.contributions.borrow_mut();
        for (auto& [key, contribution] : *contributions) {
            if (contribution.slot != slot) continue;
            apply_toolbar_update(contribution.items, update);
            bar = contribution.target;
        }
    }
    if (!bar) return;
    apply_to_bar(*bar, update);
    // One tree access: pending events and posted callbacks run as it ends.
    if (tree_perform_action(*bar, update)) apply_to_shown(*bar, update);
}

void deliver_toolbar_event(std::uint64_t action, const ToolbarEvent& event) {
    ToolbarState& state = toolbar();
    if (auto found = find_published(action)) {
        const auto& [bar, id] = *found;
        // Text, toggle and select events change what an item displays. Other events leave the
        // records alone and go straight to the handler.
        std::optional<ToolbarItemUpdate> update;
        if (const auto* text = std::get_if<ToolbarEvent::Text>(&event.value)) {
            update = ToolbarItemUpdate{id, ToolbarItemUpdate::SetText{text->text}};
        } else if (const auto* toggle = std::get_if<ToolbarEvent::Toggle>(&event.value)) {
            update = ToolbarItemUpdate{id, ToolbarItemUpdate::SetOn{toggle->on}};
        } else if (const auto* select = std::get_if<ToolbarEvent::Select>(&event.value)) {
            update = ToolbarItemUpdate{id, ToolbarItemUpdate::SetSelected{select->index}};
        }
        // The widget already shows what the user did: only the records
        // follow, so the next diff sends nothing for it.
        if (update) {
            {
                auto contributions = state.contributions.borrow_mut();
                for (auto& [key, contribution] : *contributions) {
                    if (contribution.target == bar) apply_toolbar_update(contribution.items, *update);
                }
            }
            apply_to_bar(bar, *update);
            apply_to_shown(bar, *update);
        }
    }
    // Widgets report the stable id, while handlers are stored under the registered one. If stable
    // id 12 now stands for action 41, the handler of 41 runs. An id without an alias is looked up
    // as it is.
    std::uint64_t resolved = action;
    {
        auto aliases = state.aliases.borrow();
        if (auto it = aliases->find(action); it != aliases->end()) resolved = it->second;
    }
    ToolbarHandler handler;
    {
        auto handlers = state.handlers.borrow();
        // Copies the shared pointer and lets the borrow end, so the handler is free to add or
        // remove toolbar actions. An unknown id leaves it null and nothing is called.
        if (auto it = handlers->find(resolved); it != handlers->end()) handler = it->second;
    }
    if (handler) core_state().reactive.batch([&] { (*handler)(event); });
}

// For text that does not come from the widget itself: the field is updated through the tree first,
// then the event takes the same path as typed text. Events of other kinds are just delivered.
void input_toolbar_text(std::uint64_t action, const ToolbarEvent& event) {
    if (const auto* text = std::get_if<ToolbarEvent::Text>(&event.value)) {
        if (auto found = find_published(action)) {
            const auto& [bar, id] = *found;
            const ToolbarItemUpdate update{id, ToolbarItemUpdate::SetText{text->text}};
            if (tree_perform_action(bar, update)) apply_to_shown(bar, update);
        }
    }
    deliver_toolbar_event(action, event);
}

std::vector<ToolbarItem> published_toolbar_items() {
    std::vector<ToolbarItem> out;
    auto bars = toolbar().bars.borrow();
    // Copies the items bar by bar, with the stable ids that deliver_toolbar_event accepts.
    for (const ToolbarBar& bar : *bars) out.insert(out.end(), bar.items.begin(), bar.items.end());
    return out;
}

}  // namespace vesk_core
