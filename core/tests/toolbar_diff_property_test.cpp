// Random bars through the diff and through whole rebuilds over the mock:
// the ops and updates turn what the backend showed into what was published,
// the kept items are a longest strictly increasing run (checked by brute
// force on small bars), state-only changes travel as updates, and
// re-declaring with fresh handler ids sends nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tree_test_support.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/toolbar/toolbar_rebuild.h"

namespace vesk_core::testing {
namespace {

using Kind = ToolbarItemKind;

class RandomBars {
public:
    explicit RandomBars(std::uint32_t seed) : rng_(seed) {}
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Ids from a small alphabet, so bars share and repeat them; shapes and
    // states from small ranges, so matches and changes both happen.
    ToolbarItem item(std::uint64_t action) {
        ToolbarItem i;
        i.id = std::string(1, static_cast<char>('a' + below(10)));
        i.label = below(3) == 0 ? "L" : "";
        i.enabled = below(4) != 0;
        i.placement = static_cast<std::uint8_t>(below(6));
        i.action = below(2) == 0 ? action : 0;
        switch (below(4)) {
            case 0: i.kind = Kind{Kind::Button{}}; break;
            case 1: i.kind = Kind{Kind::Toggle{below(2) == 0}}; break;
            case 2: i.kind = Kind{Kind::Search{below(2) == 0 ? "x" : "", "p", {}}}; break;
            default: i.kind = Kind{Kind::Segmented{{Segment{"1", {}}, Segment{"2", {}}}, below(2)}}; break;
        }
        if (below(5) == 0) i.icon = Icon{Icon::Named{"go-" + std::to_string(below(2))}};
        return i;
    }
    // Unique ids, as the merge leaves a bar.
    std::vector<ToolbarItem> bar(std::size_t max) {
        std::vector<ToolbarItem> out;
        std::set<std::string> seen;
        const std::size_t n = below(max + 1);
        while (out.size() < n) {
            ToolbarItem i = item(0);
            if (seen.insert(i.id).second) out.push_back(std::move(i));
        }
        return out;
    }
    std::vector<ToolbarItem> shuffled(std::vector<ToolbarItem> items) {
        std::shuffle(items.begin(), items.end(), rng_);
        return items;
    }

private:
    std::mt19937 rng_;
};

// The longest strictly increasing run of matched old indices, by trying
// every subset of the new items.
std::size_t brute_force_kept(const std::vector<ToolbarItem>& old_items, const std::vector<ToolbarItem>& new_items) {
    std::vector<long> match;
    for (const ToolbarItem& n : new_items) {
        long m = -1;
        for (std::size_t o = 0; o < old_items.size(); ++o) {
            if (old_items[o].id == n.id) {
                // The diff's in-place comparison must agree with comparing shapes.
                EXPECT_EQ(same_shape(old_items[o], n), item_shape(old_items[o]) == item_shape(n));
                if (item_shape(old_items[o]) == item_shape(n)) m = static_cast<long>(o);
                break;
            }
        }
        match.push_back(m);
    }
    std::size_t best = 0;
    for (std::uint32_t mask = 0; mask < (1u << new_items.size()); ++mask) {
        long last = -1;
        std::size_t count = 0;
        bool ok = true;
        for (std::size_t n = 0; n < new_items.size() && ok; ++n) {
            if (!(mask & (1u << n))) continue;
            ok = match[n] > last;
            last = match[n];
            ++count;
        }
        if (ok) best = std::max(best, count);
    }
    return best;
}

TEST(ToolbarDiffProperty, OpsAndUpdatesTurnTheOldBarIntoTheNew) {
    RandomBars random(20261227);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const auto old_items = random.bar(8);
        auto new_items = random.below(2) == 0 ? random.bar(8) : random.shuffled(old_items);
        const ToolbarDiff diff = diff_toolbar(old_items, new_items);

        std::vector<ToolbarItem> shown = old_items;
        apply_header_ops(shown, diff.ops);
        for (const auto& update : diff.updates) ASSERT_TRUE(apply_toolbar_update(shown, update));
        ASSERT_EQ(shown, new_items);

        // Kept items: same id and shape, old positions strictly increasing,
        // as many as the longest such run.
        long last = -1;
        std::size_t kept = 0;
        for (std::size_t n = 0; n < new_items.size(); ++n) {
            if (!diff.kept[n]) continue;
            auto it = std::find_if(old_items.begin(), old_items.end(),
                                   [&](const ToolbarItem& o) { return o.id == new_items[n].id; });
            ASSERT_NE(it, old_items.end());
            EXPECT_EQ(item_shape(*it), item_shape(new_items[n]));
            const long at = it - old_items.begin();
            EXPECT_GT(at, last);
            last = at;
            ++kept;
        }
        EXPECT_EQ(kept, brute_force_kept(old_items, new_items));
        EXPECT_EQ(diff.ops.size(), (old_items.size() - kept) + (new_items.size() - kept));

        // Changing only state sends no op.
        std::vector<ToolbarItem> restated = old_items;
        for (ToolbarItem& i : restated) {
            i.label += "!";
            i.enabled = !i.enabled;
            if (auto* t = i.kind.get_if<Kind::Toggle>()) t->on = !t->on;
        }
        const ToolbarDiff state_only = diff_toolbar(old_items, restated);
        EXPECT_TRUE(state_only.ops.empty());
        EXPECT_EQ(state_only.updates.empty(), old_items.empty());
    }
}

// The longest strictly increasing run of a sequence, by the quadratic
// dynamic programme: independent of the diff's patience sorting.
std::size_t longest_increasing(const std::vector<std::size_t>& values) {
    std::vector<std::size_t> best(values.size(), 1);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (values[j] < values[i]) best[i] = std::max(best[i], best[j] + 1);
        }
        longest = std::max(longest, best[i]);
    }
    return longest;
}

// Bars of a thousand items, large enough that the patience piles run long
// and the op list is built in one piece: the ops still arrive as Removes in
// old order, then Puts in ascending index, and keep a longest run.
TEST(ToolbarDiffProperty, LargeReordersKeepALongestRunAndOrderTheirOps) {
    constexpr std::size_t kItems = 1000;
    std::vector<ToolbarItem> old_items(kItems);
    for (std::size_t i = 0; i < kItems; ++i) {
        old_items[i].id = "item" + std::to_string(i);
        old_items[i].kind = i % 3 == 0 ? Kind{Kind::Toggle{false}} : Kind{Kind::Button{}};
    }
    struct Case {
        const char* name;
        std::vector<std::size_t> order;  // old index of each new item
    };
    std::vector<Case> cases;
    std::vector<std::size_t> identity(kItems);
    for (std::size_t i = 0; i < kItems; ++i) identity[i] = i;
    cases.push_back({"reversed", {identity.rbegin(), identity.rend()}});
    cases.push_back({"shuffled", identity});
    std::shuffle(cases.back().order.begin(), cases.back().order.end(), std::mt19937(42));
    cases.push_back({"rotated by one", identity});
    std::rotate(cases.back().order.begin(), cases.back().order.begin() + 1, cases.back().order.end());
    cases.push_back({"neighbours swapped", identity});
    for (std::size_t i = 0; i + 1 < kItems; i += 2) std::swap(cases.back().order[i], cases.back().order[i + 1]);
    cases.push_back({"every third dropped", {}});
    for (std::size_t i = 0; i < kItems; ++i) {
        if (i % 3 != 0) cases.back().order.push_back(i);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ToolbarItem> new_items;
        for (std::size_t o : c.order) new_items.push_back(old_items[o]);
        const ToolbarDiff diff = diff_toolbar(old_items, new_items);

        std::vector<ToolbarItem> shown = old_items;
        apply_header_ops(shown, diff.ops);
        ASSERT_EQ(shown, new_items);
        EXPECT_TRUE(diff.updates.empty());

        std::vector<std::size_t> kept_old;
        for (std::size_t n = 0; n < new_items.size(); ++n) {
            if (diff.kept[n]) kept_old.push_back(c.order[n]);
        }
        EXPECT_TRUE(std::is_sorted(kept_old.begin(), kept_old.end()));
        EXPECT_EQ(kept_old.size(), longest_increasing(c.order));

        // Removes of every old item not kept, in old order; then Puts of
        // every new item not kept, by ascending index.
        std::vector<HeaderOp> expected;
        std::vector<bool> old_kept(kItems, false);
        for (std::size_t o : kept_old) old_kept[o] = true;
        for (std::size_t o = 0; o < kItems; ++o) {
            if (!old_kept[o]) expected.push_back(HeaderOp{HeaderOp::Remove{old_items[o].id}});
        }
        for (std::size_t n = 0; n < new_items.size(); ++n) {
            if (!diff.kept[n]) expected.push_back(HeaderOp{HeaderOp::Put{new_items[n], n}});
        }
        EXPECT_EQ(diff.ops, expected);
    }
}

class ToolbarRebuildProperty : public TreeTest {};

TEST_F(ToolbarRebuildProperty, RebuildsKeepTheBackendsBarEqualToThePublishedOne) {
    RandomBars random(7);
    const NodeId bar = native("vesk.header");
    tree().append_child(root(), bar);
    std::vector<std::uint64_t> keys;
    push_toolbar_owner(ToolbarScope{bar, bar, nullptr, 0});
    for (int i = 0; i < 3; ++i) keys.push_back(add_toolbar_items({}, {}));
    pop_toolbar_owner();
    std::vector<std::vector<ToolbarItem>> declared(keys.size());
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Repeated ids across and within contributions are dropped by the
        // merge; actions are fresh handler ids every round.
        const std::size_t which = random.below(keys.size());
        declared[which].clear();
        const std::size_t n = random.below(6);
        for (std::size_t k = 0; k < n; ++k) {
            declared[which].push_back(random.item(register_toolbar_action([](const ToolbarEvent&) {})));
        }
        set_toolbar_items(keys[which], declared[which]);
        ASSERT_EQ(mock().header_bar(tree().native_view(bar)), published_toolbar_items());

        // The same items again with fresh handler ids: nothing is sent.
        mock().clear_header_records();
        for (ToolbarItem& item : declared[which]) {
            if (item.action != 0) item.action = register_toolbar_action([](const ToolbarEvent&) {});
        }
        set_toolbar_items(keys[which], declared[which]);
        EXPECT_TRUE(mock().header_op_calls().empty());
        EXPECT_TRUE(mock().performed_updates().empty());
    }
    capture_logger().take();  // the repeated-id warnings
}

}  // namespace
}  // namespace vesk_core::testing
