// The toolbar model and its rebuild over the mock toolkit: updates, scopes,
// coalesced rebuilds, released actions, events, the diff and stable ids.

#include <gtest/gtest.h>

#include <algorithm>

#include "tree_test_support.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/toolbar/toolbar_rebuild.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_core {
// Tests the toolbar from declared items to the toolkit's bar. Contributions made under a pushed
// scope are merged into one published bar, which is diffed against the items last shown and sent
// to the mock as ops and updates. Outside a batch a change is rebuilt at once; inside one, the
// rebuild waits for the batch's end. Many tests therefore compare three records that must agree:
// the published items, the shown baseline and the mock's own bar. Published actions are stable ids
// that lead back to the handlers currently registered, so events can be delivered through either
// id.
inline void PrintTo(const HeaderOp& op, std::ostream* os) {
    if (const auto* r = std::get_if<HeaderOp::Remove>(&op.value)) {
        *os << "Remove(" << r->id << ")";
    } else {
        const auto& p = std::get<HeaderOp::Put>(op.value);
        *os << "Put(" << p.item.id << ", " << p.index << ")";
    }
}
// Found by argument-dependent lookup, so it has to sit in the namespace of the type it prints. The
// cast makes a byte-sized code print as a number instead of a character.
inline void PrintTo(const ToolbarItemUpdate& u, std::ostream* os) { *os << int(u.code()) << ":" << u.id; }
}  // namespace vesk_core

namespace vesk_core::testing {
namespace {

using Kind = ToolbarItemKind;
using Update = ToolbarItemUpdate;

// The label repeats the id, so two items built with the same id and kind differ only in what a
// test changes afterwards. An action of 0 means the item has no handler.
ToolbarItem item(std::string id, Kind kind = Kind{Kind::Button{}}, std::uint64_t action = 0, std::uint8_t placement = 0) {
    ToolbarItem i;
    i.id = std::move(id);
    i.label = i.id;
    i.kind = std::move(kind);
    i.action = action;
    i.placement = placement;
    return i;
}
Kind toggle(bool on) { return Kind{Kind::Toggle{on}}; }
Kind search(std::string text = "", std::string placeholder = "") { return Kind{Kind::Search{std::move(text), std::move(placeholder), {}}}; }
// Segments are labelled "0" up to count - 1. The selected index is stored unchecked; the range is
// enforced when an update is applied.
Kind segmented(std::size_t count, std::uint64_t selected) {
    Kind::Segmented s;
    for (std::size_t i = 0; i < count; ++i) s.segments.push_back(Segment{std::to_string(i), std::nullopt});
    s.selected = selected;
    return Kind{s};
}

std::vector<std::string> ids(const std::vector<ToolbarItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

HeaderOp remove_op(std::string id) { return HeaderOp{HeaderOp::Remove{std::move(id)}}; }

TEST(ToolbarUpdate, AppliesToTheFirstItemOfTheIdWhenTheKindFits) {
    struct Case {
        const char* name;
        Kind kind;
        Update::Change change;
        bool applies;
    };
    // An update applies only if the item's kind has the field it sets. For a selection the index
    // must also be below the segment count: with three segments 2 is accepted, while 3 and 5 are
    // refused.
    const Case cases[] = {
        {"focus on a search field", search("a"), Update::Focus{}, true},
        {"focus on a button", Kind{Kind::Button{}}, Update::Focus{}, false},
        {"text on a search field", search("a"), Update::SetText{"rome"}, true},
        {"on on a search field", search("a"), Update::SetOn{true}, false},
        {"on on a toggle", toggle(false), Update::SetOn{true}, true},
        {"selection inside the segments", segmented(3, 0), Update::SetSelected{2}, true},
        {"selection past the last segment", segmented(3, 0), Update::SetSelected{5}, false},
        {"selection at the segment count", segmented(3, 0), Update::SetSelected{3}, false},
        {"selection on a toggle", toggle(false), Update::SetSelected{0}, false},
        {"enabled on a separator", Kind{Kind::Separator{}}, Update::SetEnabled{false}, true},
        {"search list on a text", Kind{Kind::Text{}}, Update::SetSearchList{{"x"}}, false},
        {"label on a menu", Kind{Kind::Menu{}}, Update::SetLabel{"More", std::string("More actions")}, true},
        {"placeholder on a search field", search(), Update::SetPlaceholder{"Where to?"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two items of the same id: only the first is addressed.
        std::vector<ToolbarItem> items{item("x", c.kind), item("x", c.kind)};
        const std::vector<ToolbarItem> before = items;
        EXPECT_EQ(apply_toolbar_update(items, Update{"x", c.change}), c.applies);
        EXPECT_EQ(items[1], before[1]);
        // A refused update must leave the whole item as it was, with no partial change.
        if (!c.applies) {
            EXPECT_EQ(items, before);
        } else if (!std::holds_alternative<Update::Focus>(c.change)) {
            // Focus is left out of this check because it applies without changing any field of the
            // item, so before and after are equal.
            EXPECT_NE(items[0], before[0]);
        }
    }
    std::vector<ToolbarItem> items{item("x")};
    EXPECT_FALSE(apply_toolbar_update(items, Update{"X", Update::SetEnabled{false}}));  // byte for byte
    EXPECT_TRUE(items[0].enabled);
}

TEST(ToolbarDiff, KeepsALongestRunAndSendsStateAsUpdates) {
    ToolbarItem a = item("a"), b = item("b"), c = item("c");
    struct Case {
        const char* name;
        std::vector<ToolbarItem> old_items, new_items;
        std::vector<HeaderOp> ops;
        // The expected codes in the order the updates are sent. The order matters: an item whose
        // placeholder and label both change gives 7 before 6.
        std::vector<std::uint8_t> update_codes;
    };
    ToolbarItem on = item("t", toggle(true)), off = item("t", toggle(false));
    ToolbarItem plain = item("s", search("", "From")), changed = item("s", search("", "To"));
    changed.label = "Find";
    ToolbarItem iconned = a;
    // An icon is part of an item's shape, so gaining one makes the diff send a Remove and a Put
    // for the item instead of an update.
    iconned.icon = Icon{Icon::Named{"go-home"}};
    ToolbarItem disabled = b;
    disabled.enabled = false;
    // Put indices are positions in the finished bar and are applied in ascending order. For the
    // reversed bar, removing b and c leaves [a]; Put c at 0 gives [c, a] and Put b at 1 gives [c,
    // b, a]. When several runs are equally long, as in the swap and the reversal, the item that
    // comes first in the old bar is the one kept.
    const Case cases[] = {
        {"swap keeps the first", {a, b}, {b, a}, {remove_op("b"), HeaderOp{HeaderOp::Put{b, 0}}}, {}},
        {"nothing changed", {a, b, c}, {a, b, c}, {}, {}},
        {"toggle state only", {off}, {on}, {}, {2}},
        {"placeholder then label", {plain}, {changed}, {}, {7, 6}},
        {"label then enabled", {b}, {disabled}, {}, {4}},
        {"a new shape is replaced", {a}, {iconned}, {remove_op("a"), HeaderOp{HeaderOp::Put{iconned, 0}}}, {}},
        {"removed from the middle", {a, b, c}, {a, c}, {remove_op("b")}, {}},
        {"reversed keeps one", {a, b, c}, {c, b, a},
         {remove_op("b"), remove_op("c"), HeaderOp{HeaderOp::Put{c, 0}}, HeaderOp{HeaderOp::Put{b, 1}}}, {}},
        {"from nothing", {}, {a, b}, {HeaderOp{HeaderOp::Put{a, 0}}, HeaderOp{HeaderOp::Put{b, 1}}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ToolbarDiff diff = diff_toolbar(k.old_items, k.new_items);
        EXPECT_EQ(diff.ops, k.ops);
        // The table compares codes only; the values that updates carry are checked by the
        // two-change item after the loop.
        std::vector<std::uint8_t> codes;
        for (const auto& u : diff.updates) codes.push_back(u.code());
        EXPECT_EQ(codes, k.update_codes);
    }
    // Only a label change: SetLabel; enabled and label: SetLabel then SetEnabled.
    ToolbarItem both = b;
    both.label = "B!";
    both.enabled = false;
    const ToolbarDiff diff = diff_toolbar({b}, {both});
    ASSERT_EQ(diff.updates.size(), 2u);
    EXPECT_EQ(diff.updates[0], (Update{"b", Update::SetLabel{"B!", std::nullopt}}));
    EXPECT_EQ(diff.updates[1], (Update{"b", Update::SetEnabled{false}}));
}

class ToolbarTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        bar_ = native("vesk.header");
        tree().append_child(root(), bar_);
        // Drops the calls made while building the tree, so that the counts in a test start from
        // zero.
        mock().clear_calls();
    }
    // Contributions made inside a scope that targets the bar.
    std::uint64_t add(std::vector<ToolbarItem> items, ToolbarSlot slot = {}) {
        // The bar is both owner and target of the scope. The scope is popped again before
        // returning, so contributions made later without add do not land on the bar by accident.
        push_toolbar_owner(ToolbarScope{bar_, bar_, nullptr, 0});
        const std::uint64_t key = add_toolbar_items(slot, std::move(items));
        pop_toolbar_owner();
        return key;
    }
    // Returns a copy, so the borrow of the shared record ends with the call. A bar with no record
    // and a bar recorded as empty both give an empty list; tests that need to tell them apart look
    // at the map itself.
    std::vector<ToolbarItem> shown() {
        auto s = core_state().toolbar.shown.borrow();
        auto it = s->find(bar_);
        return it == s->end() ? std::vector<ToolbarItem>{} : it->second;
    }
    // Finds the bar through the node's current view, so the node must still be in the tree. The
    // test that removes the bar keeps the view from before.
    std::vector<ToolbarItem> backend_bar() { return mock().header_bar(tree().native_view(bar_)); }
    NodeId bar_;
};

TEST_F(ToolbarTest, TheScopeStackNamesTargetsAndTheRootBeneathIt) {
    EXPECT_EQ(current_toolbar_target(), root());
    EXPECT_EQ(current_toolbar_scope(), std::pair(root(), false));
    const NodeId page = label("page");
    // The override replaces the tree's root as the fallback target while no scope is pushed;
    // clearing it brings the root back.
    set_toolbar_root_override(page);
    EXPECT_EQ(current_toolbar_target(), page);
    EXPECT_EQ(current_toolbar_scope(), std::pair(page, false));
    set_toolbar_root_override(std::nullopt);
    pop_toolbar_owner();  // empty stays empty
    EXPECT_EQ(top_toolbar_owner(), nullptr);
    EXPECT_EQ(toolbar_scope_flag(), 0);

    auto handle = std::make_shared<int>(7);
    // The owner and the target are different nodes here, so the checks below can tell them apart:
    // the captured scope names page, the target names bar_.
    push_toolbar_owner(ToolbarScope{page, bar_, handle, 3});
    const ToolbarContext context = capture_toolbar_context();
    EXPECT_EQ(context.target, bar_);
    EXPECT_EQ(context.scope, std::pair(page, true));
    EXPECT_EQ(context.handle, handle);
    EXPECT_EQ(context.flag, 3);
    const NodeId field = label("field");
    // The link takes the target of the scope on top of the stack, which is bar_ here and not the
    // root.
    link_to_toolbar_target(field);
    EXPECT_EQ(toolbar_target_of(field), bar_);
    pop_toolbar_owner();
    EXPECT_EQ(current_toolbar_target(), root());
    link_to_toolbar_target(field);  // replaces the earlier pair
    EXPECT_EQ(toolbar_target_of(field), root());
}

TEST_F(ToolbarTest, AdditionsInsideOneBatchRebuildOnce) {
    add({item("a")});
    add({item("b")});
    add({item("c")});
    // Each add outside a batch ends its own turn, so three additions give three rebuilds.
    EXPECT_EQ(mock().count("set_header_items"), 3u);
    mock().clear_calls();
    vesk_reactive::batch([&] {
        add({item("d")});
        add({item("e")});
        add({item("f")});
        EXPECT_EQ(mock().count("set_header_items"), 0u);
    });
    EXPECT_EQ(mock().count("set_header_items"), 1u);
    EXPECT_EQ(ids(backend_bar()), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

// A change waits for the end of the turn; when the turn fails instead and
// the recovery drops what waited, later changes must still reach the bar.
TEST_F(ToolbarTest, AChangeWhoseTurnFailsDoesNotStopLaterRebuilds) {
    const struct {
        const char* name;
        // Sets the failure up; answers what the handler does after its change.
        std::function<std::function<void()>()> arm;
    } cases[] = {
        {"the handler that changed the bar",
         [] { return [] { throw std::runtime_error("the handler broke"); }; }},
        {"an effect the same turn runs",
         [] {
             vesk_reactive::Signal<int> written(0);
             // The first run happens while arming, with the value 0, so it only subscribes and
             // does not throw. Setting 1 inside the batch then makes the rerun throw.
             vesk_reactive::Effect::create([written] {
                 if (written.get() > 0) throw std::runtime_error("the effect broke");
             });
             return [written] { written.set(1); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_tree();
        bar_ = native("vesk.header");
        tree().append_child(root(), bar_);
        const std::function<void()> after_change = c.arm();
        EXPECT_THROW(vesk_reactive::batch([&] {
                         // add pops its scope before returning, so the throw that follows leaves
                         // no owner behind on the stack.
                         add({item("a")});
                         after_change();
                     }),
                     std::runtime_error);
        vesk_reactive::Runtime::recover_after_panic();  // as the containment point would
        add({item("b")});
        // Item a is there although its turn failed: the contribution was recorded and only its
        // rebuild was lost, so the rebuild for b publishes both.
        EXPECT_EQ(ids(backend_bar()), (std::vector<std::string>{"a", "b"}));
    }
}

TEST_F(ToolbarTest, TheBarIsOrderedByPlacementThenByContribution) {
    add({item("x0", Kind{Kind::Button{}}, 0, 0), item("x4", Kind{Kind::Button{}}, 0, 4)});
    add({item("y5", Kind{Kind::Button{}}, 0, 5), item("y1", Kind{Kind::Button{}}, 0, 1),
         item("y0", Kind{Kind::Button{}}, 0, 0), item("y2", Kind{Kind::Button{}}, 0, 2),
         item("y3", Kind{Kind::Button{}}, 0, 3)});
    // Placement 0 does not come first: the groups run 1, 2, 0, 3, 4, 5. Within a group the earlier
    // contribution leads, so x0 stands before y0.
    EXPECT_EQ(ids(published_toolbar_items()), (std::vector<std::string>{"y1", "y2", "x0", "y0", "y3", "x4", "y5"}));
    EXPECT_EQ(ids(backend_bar()), ids(published_toolbar_items()));
}

TEST_F(ToolbarTest, RepeatedIdsAreDroppedWithAWarningEach) {
    add({item("a"), item("b"), item("a")});
    // The repeat is also caught across contributions. Every rebuild merges all items anew, so the
    // repeat inside the first contribution is warned about a second time.
    add({item("a")});
    EXPECT_EQ(ids(published_toolbar_items()), (std::vector<std::string>{"a", "b"}));
    const auto records = records_for("vesk_core::toolbar");
    // Two rebuilds: the first sees one repeat, the second two.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message,
              "toolbar item id a appears twice in one window's bar; only the first is shown (docs/toolbars.md: ids "
              "are unique within a bar)");
}

TEST_F(ToolbarTest, DroppingTheLastUseOfAnIdReleasesItsHandlers) {
    int toggled = 0;
    // The two ids live in different registries: a button runs a menu action, while a toggle
    // reports to a toolbar action. Dropping an item has to release either sort.
    const std::uint64_t menu_id = register_menu_action([] {});
    const std::uint64_t toggle_id = register_toolbar_action([&](const ToolbarEvent&) { ++toggled; });
    const std::uint64_t mine = add({item("save", Kind{Kind::Button{}}, menu_id), item("t", toggle(false), toggle_id)});
    add({item("t2", toggle(false), toggle_id)});  // another contribution uses the toggle's id
    // This drops both items of the contribution. Nothing else uses menu_id, so its handler goes;
    // toggle_id is still carried by t2, so its handler stays.
    set_toolbar_items(mine, {item("other")});
    EXPECT_FALSE(has_menu_action(menu_id));
    deliver_toolbar_event(toggle_id, ToolbarEvent{ToolbarEvent::Toggle{true}});
    EXPECT_EQ(toggled, 1);
    // Keeping an id keeps its handler.
    set_toolbar_items(mine, {item("t", toggle(false), toggle_id)});
    // Keys are handed out in sequence, so mine + 1 is the contribution holding t2. After this, the
    // t put back above is the last use of the id.
    remove_toolbar_contribution(mine + 1);
    deliver_toolbar_event(toggle_id, ToolbarEvent{ToolbarEvent::Toggle{false}});
    EXPECT_EQ(toggled, 2);
    remove_toolbar_contribution(mine);
    deliver_toolbar_event(toggle_id, ToolbarEvent{ToolbarEvent::Toggle{true}});
    EXPECT_EQ(toggled, 2);
    // The bar stays, empty, and every shown item was removed.
    EXPECT_TRUE(published_toolbar_items().empty());
    EXPECT_EQ(mock().last_header_ops(), (std::vector<HeaderOp>{remove_op("t")}));
    // The entry for the bar outlives its last item; only the list inside it becomes empty.
    EXPECT_EQ(core_state().toolbar.bars.borrow()->size(), 1u);
}

// Runs an action when it goes, as an object a handler holds may do: a
// document's controller that takes its toolbar actions away when it closes.
struct RunsWhenDestroyed {
    std::function<void()> action;
    ~RunsWhenDestroyed() { action(); }
};

TEST_F(ToolbarTest, AHandlerWhoseDestructionRegistersOrRemovesActionsCanBeReleased) {
    struct Case {
        const char* name;
        // Lets the handler of the action go, by id or with its last item.
        std::function<void(std::uint64_t)> release;
    };
    const std::vector<Case> cases = {
        {"removed by id", [](std::uint64_t action) { remove_toolbar_action(action); }},
        {"its contribution removed",
         [this](std::uint64_t action) { remove_toolbar_contribution(add({item("t", toggle(false), action)})); }},
        {"its contribution's items replaced",
         [this](std::uint64_t action) { set_toolbar_items(add({item("t", toggle(false), action)}), {item("plain")}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> heard;
        const std::uint64_t sibling = register_toolbar_action([&](const ToolbarEvent&) { heard.push_back("sibling"); });
        std::uint64_t installed = 0;
        auto held = std::make_shared<RunsWhenDestroyed>(RunsWhenDestroyed{[&] {
            // These calls run from a destructor. When doomed is released, they enter the action
            // registry again while that release is still under way, which the registry has to
            // withstand.
            remove_toolbar_action(sibling);
            installed = register_toolbar_action([&](const ToolbarEvent&) { heard.push_back("installed"); });
        }});
        const std::uint64_t doomed = register_toolbar_action([held](const ToolbarEvent&) {});
        // Leaves the handler's capture as the last owner, so that releasing the handler is what
        // destroys the object.
        held.reset();
        c.release(doomed);
        ASSERT_NE(installed, 0u);
        // Delivering to a released id does nothing, so of the three ids only the installed one may
        // be heard.
        for (std::uint64_t action : {doomed, sibling, installed}) {
            deliver_toolbar_event(action, ToolbarEvent{ToolbarEvent::Toggle{true}});
        }
        EXPECT_EQ(heard, (std::vector<std::string>{"installed"}));
        remove_toolbar_action(installed);
    }
}

TEST_F(ToolbarTest, AToggleEventUpdatesTheRecordsWithoutATreeCall) {
    std::vector<ToolbarEvent> heard;
    const std::uint64_t id = register_toolbar_action([&](const ToolbarEvent& e) { heard.push_back(e); });
    add({item("t", toggle(false), id)});
    const std::uint64_t stable = published_toolbar_items()[0].action;
    // The bar publishes a stable id in place of the registered one; the event below is delivered
    // to it and still reaches the handler.
    EXPECT_NE(stable, id);
    mock().clear_calls();
    deliver_toolbar_event(stable, ToolbarEvent{ToolbarEvent::Toggle{true}});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], ToolbarEvent{ToolbarEvent::Toggle{true}});
    EXPECT_TRUE(published_toolbar_items()[0].kind.get_if<Kind::Toggle>()->on);
    EXPECT_TRUE(shown()[0].kind.get_if<Kind::Toggle>()->on);
    // The contribution must change too. A later rebuild starts from the contributions, so an old
    // state left here would switch the toggle back.
    EXPECT_TRUE(core_state().toolbar.contributions.borrow()->begin()->second.items[0].kind.get_if<Kind::Toggle>()->on);
    EXPECT_TRUE(mock().calls().empty());
    // The shown baseline already holds the new state, so the diff comes out empty and nothing is
    // sent.
    request_toolbar_rebuild();
    EXPECT_TRUE(mock().calls().empty());
    // An id no bar item carries still reaches its handler.
    const std::uint64_t loose = register_toolbar_action([&](const ToolbarEvent& e) { heard.push_back(e); });
    deliver_toolbar_event(loose, ToolbarEvent{ToolbarEvent::Submit{"x"}});
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ToolbarTest, UpdatesReachTheBarAndTheBaselineOnlyWhenTheyFit) {
    // The slot is the handle for later updates: update_toolbar_item finds the contribution by slot
    // and the item in it by id.
    const ToolbarSlot slot{label("picker")};
    add({item("seg", segmented(3, 0))}, slot);
    mock().clear_header_records();
    // Index 5 is past the three segments, so neither record may take it. If only the baseline took
    // it, the next diff would compare against a state that was never shown.
    update_toolbar_item(slot, Update{"seg", Update::SetSelected{5}});
    EXPECT_EQ(published_toolbar_items()[0].kind.get_if<Kind::Segmented>()->selected, 0u);
    EXPECT_EQ(shown()[0].kind.get_if<Kind::Segmented>()->selected, 0u);
    update_toolbar_item(slot, Update{"seg", Update::SetSelected{2}});
    EXPECT_EQ(published_toolbar_items()[0].kind.get_if<Kind::Segmented>()->selected, 2u);
    EXPECT_EQ(shown()[0].kind.get_if<Kind::Segmented>()->selected, 2u);
    EXPECT_EQ(backend_bar(), published_toolbar_items());
    // SetLabel carries the tooltip along with the label, so both change in one update.
    update_toolbar_item(slot, Update{"seg", Update::SetLabel{"View", std::string("Choose a view")}});
    EXPECT_EQ(published_toolbar_items()[0].tooltip, "Choose a view");
    // The rebuild has nothing left to send; an unknown slot sends nothing.
    mock().clear_calls();
    request_toolbar_rebuild();
    // bar_ is the bar the item sits on, but no contribution used it as a slot, so the update finds
    // nothing to change.
    update_toolbar_item(ToolbarSlot{bar_}, Update{"seg", Update::SetSelected{1}});
    EXPECT_TRUE(mock().calls().empty());
}

TEST_F(ToolbarTest, StableIdsSurviveRedeclarationAndResolveToTheCurrentHandler) {
    std::vector<std::string> ran;
    auto declare = [&](const std::string& tag) {
        MenuItem::Item entry;
        entry.label = "Share";
        // Each call to declare registers new handlers, and the tag they capture shows later which
        // declaration ran.
        entry.action = register_menu_action([&ran, tag] { ran.push_back("share " + tag); });
        MenuItem::Submenu sub;
        // The separator takes up index 0 of the submenu, so Share sits at path more/1/1: the
        // item's id, the submenu's index, then the entry's index. The separator has no action and
        // gets no stable id.
        sub.entries = {MenuItem{MenuItem::Separator{}}, MenuItem{entry}};
        // The same entry, with the same handler id, appears at two places. Stable ids go by path,
        // so each place still gets its own.
        Kind::Menu menu{{MenuItem{entry}, MenuItem{sub}}};
        return std::vector<ToolbarItem>{
            item("go", Kind{Kind::Button{}}, register_menu_action([&ran, tag] { ran.push_back("go " + tag); })),
            item("more", Kind{menu}, register_toolbar_action([](const ToolbarEvent&) {}))};
    };
    const std::uint64_t key = add(declare("first"));
    const auto first = published_toolbar_items();
    mock().clear_header_records();
    set_toolbar_items(key, declare("second"));
    EXPECT_TRUE(mock().header_op_calls().empty());
    EXPECT_TRUE(mock().performed_updates().empty());
    const auto second = published_toolbar_items();
    // Equal although every handler id changed, because the published actions are the stable ids.
    // This is also why nothing was sent to the toolkit.
    EXPECT_EQ(second, first);
    dispatch_menu_action(second[0].action);
    const auto& entries = second[1].kind.get_if<Kind::Menu>()->entries;
    dispatch_menu_action(entries[0].item()->action);                           // path more/0
    dispatch_menu_action(entries[1].submenu()->entries[1].item()->action);  // path more/1/1
    EXPECT_EQ(ran, (std::vector<std::string>{"go second", "share second", "share second"}));
    const auto& stable = core_state().toolbar.stable_ids.borrow()->at(bar_);
    EXPECT_TRUE(stable.contains("more/0"));
    EXPECT_TRUE(stable.contains("more/1/1"));
    EXPECT_FALSE(stable.contains("more/1/0"));

    // Without actions every alias of the bar goes; forgetting the bar drops
    // its records.
    set_toolbar_items(key, {item("go"), item("more", Kind{Kind::Menu{}})});
    EXPECT_TRUE(core_state().toolbar.aliases.borrow()->empty());
    forget_toolbar_node(bar_);
    EXPECT_TRUE(published_toolbar_items().empty());
    EXPECT_TRUE(core_state().toolbar.shown.borrow()->empty());
    EXPECT_TRUE(core_state().toolbar.stable_ids.borrow()->empty());
    EXPECT_TRUE(core_state().toolbar.contributions.borrow()->empty());
}

TEST_F(ToolbarTest, ABarWithoutAViewIsPutWholeOnceItHasOne) {
    // A wrapper has no native view, so the bar can be published but there is nowhere to send it
    // yet.
    const NodeId later = wrapper();
    tree().append_child(root(), later);
    push_toolbar_owner(ToolbarScope{later, later, nullptr, 0});
    const std::uint64_t key = add_toolbar_items({}, {item("a"), item("b", toggle(false))});
    pop_toolbar_owner();
    EXPECT_EQ(mock().count("set_header_items"), 0u);  // the tree answered false before the backend
    // A send that failed must not be recorded as shown; otherwise the next diff would skip items
    // the toolkit never received.
    EXPECT_TRUE(core_state().toolbar.shown.borrow()->empty());
    ASSERT_TRUE(tree().set_native_view(later, mock().create_window_root(), 100, 40));
    // Only the state of b differs from the earlier declaration, yet the baseline is empty, so both
    // items go out as Puts. The Put of b already carries its on state, so no update follows.
    set_toolbar_items(key, {item("a"), item("b", toggle(true))});
    ASSERT_EQ(mock().header_op_calls().size(), 1u);
    EXPECT_EQ(mock().last_header_ops().size(), 2u);
    EXPECT_TRUE(mock().performed_updates().empty());
    EXPECT_EQ(mock().header_bar(tree().native_view(later)), published_toolbar_items());
}

TEST_F(ToolbarTest, AutomationInputShowsTheTextThenDeliversIt) {
    std::string heard;
    const std::uint64_t id = register_toolbar_action([&](const ToolbarEvent& e) {
        // std::get throws if the event holds anything but Text, so an event of another kind fails
        // the test.
        heard = std::get<ToolbarEvent::Text>(e.value).text;
    });
    add({item("find", search(), id)});
    const std::uint64_t stable = published_toolbar_items()[0].action;
    mock().clear_header_records();
    input_toolbar_text(stable, ToolbarEvent{ToolbarEvent::Text{"oslo"}});
    EXPECT_EQ(heard, "oslo");
    // Unlike a toggle event, which only changes the records, automation input is also sent to the
    // toolkit as a SetText.
    EXPECT_EQ(mock().performed_updates(), (std::vector<Update>{Update{"find", Update::SetText{"oslo"}}}));
    EXPECT_EQ(shown()[0].kind.get_if<Kind::Search>()->text, "oslo");
    EXPECT_EQ(published_toolbar_items()[0].kind.get_if<Kind::Search>()->text, "oslo");
}

TEST_F(ToolbarTest, ARelabelKeepsTheRestAndTravelsAsUpdates) {
    const std::uint64_t key = add({item("a"), item("b"), item("c")});
    mock().clear_header_records();
    // Labels go to items by position. Two labels for three items leave the last one, c, as it was.
    relabel_toolbar_items(key, {{"A", std::string("first")}, {"B", std::nullopt}});
    EXPECT_TRUE(mock().header_op_calls().empty());
    EXPECT_EQ(mock().performed_updates(),
              (std::vector<Update>{Update{"a", Update::SetLabel{"A", std::string("first")}},
                                   Update{"b", Update::SetLabel{"B", std::nullopt}}}));
    EXPECT_EQ(backend_bar(), published_toolbar_items());
    EXPECT_EQ(published_toolbar_items()[2].label, "c");
}

TEST_F(ToolbarTest, TheSidebarToggleAsksTheSplitView) {
    const NodeId split = native("vesk.split");
    EXPECT_TRUE(toggle_sidebar(split));
    EXPECT_FALSE(toggle_sidebar(bar_));
    // The count takes in the call for bar_ as well, so its refusal comes only after the toolkit
    // has been asked.
    EXPECT_EQ(mock().count("set_pane_visible"), 2u);
}

// A bar that leaves the tree in the same turn as its contributions (a page
// disposed, then its node) takes its items off the backend's bar: the
// rebuild at the turn's end finds no view to send the removals to, and the
// backend bar is the window's, which stays.
TEST_F(ToolbarTest, ABarLeavingTheTreeTakesItsItemsAlong) {
    struct Case {
        const char* name;
        bool remove_an_ancestor;
        bool contribution_first;
    };
    const Case cases[] = {
        {"the bar, its items dropped first", false, true},
        {"the bar, its items dropped after", false, false},
        {"a page holding the bar, its items dropped first", true, true},
        {"a page holding the bar, its items dropped after", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_tree();
        const NodeId page = wrapper();
        tree().append_child(root(), page);
        bar_ = native("vesk.header");
        tree().append_child(page, bar_);
        const std::uint64_t key = add({item("find", search("rome")), item("pin", toggle(true))});
        // Taken while the bar is still in the tree, because the node can no longer be asked for
        // its view once it has been removed.
        const ViewRef view = tree().native_view(bar_);
        ASSERT_EQ(ids(mock().header_bar(view)), (std::vector<std::string>{"find", "pin"}));
        const NodeId leaving = c.remove_an_ancestor ? page : bar_;
        vesk_reactive::batch([&] {
            // In this order the removal leaves a rebuild waiting when the node goes. In the other
            // order the contribution is dropped for a bar that has already left. Both must end
            // with nothing shown.
            if (c.contribution_first) remove_toolbar_contribution(key);
            tree_remove_node(leaving);
            if (!c.contribution_first) remove_toolbar_contribution(key);
        });
        EXPECT_TRUE(mock().header_bar(view).empty());
        EXPECT_TRUE(published_toolbar_items().empty());
        // The record itself must be gone, not just emptied, so no baseline stays behind for a node
        // that has left the tree.
        EXPECT_TRUE(core_state().toolbar.shown.borrow()->empty());
    }
}

}  // namespace
}  // namespace vesk_core::testing
