#pragma once
// TreeModel<Item>: the data side of the tree piece. From the current items
// and two callables (an item's key text, its parent's key text) a build
// makes a snapshot of the hierarchy: the keys in item order, each parent
// link's children in item order, every key's parent link and item index.
// Queries read only the last snapshot and the items it was built from.
//
// Keys are row keys (row_key.h) of the key texts, hashed once per build and
// compared as 64-bit values. An item is under its parent only when the
// parent's key is the key of some item of the same list; otherwise it is a
// root. A later item with an already seen key overwrites that key's parent
// link and index, and the key is listed twice.
//
// Parent links are meant to form a forest, but items may say otherwise (a
// duplicate key can close a loop reachable from a root: K, B under K, K
// under B). Every walk up the parents is therefore bounded by the number of
// keys in the snapshot, and the visible-rows walk never descends into a key
// already on its current path: such a row shows there once, as a leaf.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/pieces/structure/list_model.h"
#include "vesk/pieces/structure/list_options.h"
#include "vesk/pieces/structure/row_effects.h"
#include "vesk/pieces/structure/row_key.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// None: root level; otherwise the parent's key.
using ParentLink = std::optional<std::uint64_t>;

struct TreePosition {
    enum class Kind : std::uint8_t { Root, Under, Absent };
    Kind kind = Kind::Absent;
    std::uint64_t parent = 0;
    friend bool operator==(const TreePosition&, const TreePosition&) = default;
};

struct TreeRow {
    std::uint64_t key = 0;
    ParentLink parent;
    friend bool operator==(const TreeRow&, const TreeRow&) = default;
};

template <typename Item>
class TreeModel {
public:
    using Key = std::uint64_t;
    using ItemsFn = SharedFn<std::vector<Item>()>;
    using KeyFn = SharedFn<std::string(const Item&)>;
    using ParentFn = SharedFn<std::optional<std::string>(const Item&)>;
    using Handle = RowHandle<Item, std::string>;

    TreeModel(ItemsFn items, KeyFn key, ParentFn parent)
        : items_(std::move(items)), key_(std::move(key)), parent_(std::move(parent)) {}

    static std::shared_ptr<TreeModel> create(ItemsFn items, KeyFn key, ParentFn parent) {
        return std::make_shared<TreeModel>(std::move(items), std::move(key), std::move(parent));
    }

    // Rebuilds the snapshot from the items source (whose reads subscribe
    // the caller) and answers (key, parent link) in item order.
    std::vector<TreeRow> build() {
        std::vector<Item> items = (*items_)();
        std::vector<std::uint64_t> keys;
        keys.reserve(items.size());
        for (const Item& item : items) keys.push_back(row_key((*key_)(item)));
        std::unordered_set<std::uint64_t> known(keys.begin(), keys.end());

        Snapshot next;
        next.order.reserve(items.size());
        next.parent.reserve(known.size());
        next.index.reserve(known.size());
        for (std::size_t k = 0; k < items.size(); ++k) {
            const std::uint64_t key = keys[k];
            ParentLink link;
            if (std::optional<std::string> parent = (*parent_)(items[k])) {
                const std::uint64_t p = row_key(*parent);
                if (known.count(p) != 0) link = p;
            }
            next.order.push_back(key);
            next.parent[key] = link;
            if (link) {
                next.children[*link].push_back(key);
            } else {
                next.roots.push_back(key);
            }
            next.index[key] = k;
        }
        *cache_.borrow_mut() = std::move(items);

        std::vector<TreeRow> rows;
        rows.reserve(next.order.size());
        for (std::uint64_t key : next.order) {
            auto it = next.parent.find(key);
            rows.push_back(TreeRow{key, it == next.parent.end() ? ParentLink() : it->second});
        }
        *snapshot_.borrow_mut() = std::move(next);
        return rows;
    }

    std::uint64_t child_count(ParentLink parent) const {
        auto s = snapshot_.borrow();
        const std::vector<std::uint64_t>* list = s->children_of(parent);
        return list ? list->size() : 0;
    }

    // 0 when the parent has no such child.
    std::uint64_t child_at(ParentLink parent, std::uint64_t index) const {
        auto s = snapshot_.borrow();
        const std::vector<std::uint64_t>* list = s->children_of(parent);
        return list && index < list->size() ? (*list)[index] : 0;
    }

    TreePosition position_of(std::uint64_t key) const {
        auto s = snapshot_.borrow();
        auto it = s->parent.find(key);
        if (it == s->parent.end()) return TreePosition{};
        if (!it->second) return TreePosition{TreePosition::Kind::Root, 0};
        return TreePosition{TreePosition::Kind::Under, *it->second};
    }

    bool contains(std::uint64_t key) const { return snapshot_.borrow()->index.count(key) != 0; }

    // The key text of the item that holds the key.
    std::optional<std::string> item_for_key(std::uint64_t key) const {
        std::optional<Item> item = cached_item(key);
        if (!item) return std::nullopt;
        return (*key_)(*item);
    }

    // A fresh handle over the key's item and key text, both signals under
    // the current owner.
    std::optional<Handle> bind_row(std::uint64_t key,
                                   std::source_location location = std::source_location::current()) const {
        std::optional<Item> item = cached_item(key);
        if (!item) return std::nullopt;
        std::string text = (*key_)(*item);
        vesk_reactive::Signal<Item> item_signal(std::move(*item), location);
        vesk_reactive::Signal<std::string> key_signal(std::move(text), location);
        return Handle(item_signal, key_signal);
    }

    // Key text first, then the item; nothing for an unknown key.
    void refresh_row(const Handle& handle, std::uint64_t key) const {
        std::optional<Item> item = cached_item(key);
        if (!item) return;
        std::string text = (*key_)(*item);
        handle.key_signal().set(std::move(text));
        handle.item_signal().set(std::move(*item));
    }

    // Parent links followed from the key, nearest parent first, until a
    // root or a key not in the model; at most as many steps as there are
    // keys, so a loop ends.
    std::vector<std::uint64_t> ancestors(std::uint64_t key) const {
        auto s = snapshot_.borrow();
        std::vector<std::uint64_t> out;
        const std::size_t bound = s->index.size();
        std::uint64_t at = key;
        while (out.size() < bound) {
            auto it = s->parent.find(at);
            if (it == s->parent.end() || !it->second) break;
            at = *it->second;
            out.push_back(at);
        }
        return out;
    }

    std::uint64_t depth(std::uint64_t key) const { return ancestors(key).size(); }

    // The depth of each key, as `depth` answers it. A walk up stops at a key
    // whose depth an earlier walk found, so keys that share their ancestors
    // (every open row of a deep tree) cost their own steps only, not one
    // walk to the root each.
    std::vector<std::uint64_t> depths(const std::vector<std::uint64_t>& keys) const {
        auto s = snapshot_.borrow();
        const std::size_t bound = s->index.size();
        std::unordered_map<std::uint64_t, std::uint64_t> known;
        std::vector<std::uint64_t> path;
        std::vector<std::uint64_t> out;
        out.reserve(keys.size());
        for (std::uint64_t key : keys) {
            path.clear();
            std::optional<std::uint64_t> above;  // the depth met above the path
            std::uint64_t at = key;
            while (true) {
                if (auto found = known.find(at); found != known.end()) {
                    above = found->second;
                    break;
                }
                path.push_back(at);
                auto it = s->parent.find(at);
                if (it == s->parent.end() || !it->second || path.size() > bound) break;
                at = *it->second;
            }
            // Without a depth met above, the path's last key is a root, a
            // key not in the model, or where a loop's walk was cut off.
            std::uint64_t depth = above ? *above + 1 : 0;
            for (auto it = path.rbegin(); it != path.rend(); ++it, ++depth) known.emplace(*it, std::min<std::uint64_t>(depth, bound));
            out.push_back(known.at(key));
        }
        return out;
    }

    std::vector<std::uint64_t> order() const { return snapshot_.borrow()->order; }
    std::uint64_t key_count() const { return snapshot_.borrow()->index.size(); }

private:
    struct Snapshot {
        std::vector<std::uint64_t> order;
        std::vector<std::uint64_t> roots;
        std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> children;
        std::unordered_map<std::uint64_t, ParentLink> parent;
        std::unordered_map<std::uint64_t, std::uint64_t> index;

        const std::vector<std::uint64_t>* children_of(ParentLink link) const {
            if (!link) return &roots;
            auto it = children.find(*link);
            return it == children.end() ? nullptr : &it->second;
        }
    };

    std::optional<Item> cached_item(std::uint64_t key) const {
        std::uint64_t index = 0;
        {
            auto s = snapshot_.borrow();
            auto it = s->index.find(key);
            if (it == s->index.end()) return std::nullopt;
            index = it->second;
        }
        auto cache = cache_.borrow();
        if (index >= cache->size()) return std::nullopt;
        return (*cache)[index];
    }

    ItemsFn items_;
    KeyFn key_;
    ParentFn parent_;
    vesk_process::BorrowCell<std::vector<Item>> cache_;
    vesk_process::BorrowCell<Snapshot> snapshot_;
};

// A stable sort by depth, shallowest first: parents before their children,
// keys of equal depth in their given order.
template <typename Item>
void sort_rows_by_position(const TreeModel<Item>& model, std::vector<std::uint64_t>& keys) {
    const std::vector<std::uint64_t> depths = model.depths(keys);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_depth;
    by_depth.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) by_depth.emplace_back(depths[i], keys[i]);
    std::stable_sort(by_depth.begin(), by_depth.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = by_depth[i].second;
}

// The rows shown while the rows for which `expanded` holds are open: the
// parent's children in order, each followed by its own visible rows when
// expanded, depth first. A key already on the current path is listed but
// not descended into.
template <typename Item, typename Expanded>
void flatten_visible_rows(const TreeModel<Item>& model, ParentLink parent, std::uint16_t depth,
                          std::vector<TreeRowItem>& out, Expanded&& expanded) {
    struct Level {
        ParentLink parent;
        std::uint64_t next = 0;
        std::uint64_t count = 0;
        std::uint16_t depth = 0;
    };
    std::vector<Level> stack;
    std::unordered_set<std::uint64_t> path;
    stack.push_back(Level{parent, 0, model.child_count(parent), depth});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.count) {
            if (level.parent && stack.size() > 1) path.erase(*level.parent);
            stack.pop_back();
            continue;
        }
        const std::uint64_t key = model.child_at(level.parent, level.next++);
        const std::uint16_t d = level.depth;
        out.push_back(TreeRowItem{key, d});
        if (path.count(key) != 0 || (parent && key == *parent)) continue;
        if (!expanded(key)) continue;
        const std::uint64_t count = model.child_count(ParentLink(key));
        if (count == 0) continue;
        path.insert(key);
        stack.push_back(Level{ParentLink(key), 0, count, static_cast<std::uint16_t>(d + 1)});
    }
}

}  // namespace vesk_pieces
