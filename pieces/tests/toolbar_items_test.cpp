// Toolbar items of the pieces over the core's toolbar registry and the mock
// header bar: what each kind converts to, the actions and effects it gets,
// and the rebuild of a computed list across a locale switch with the
// framework catalogue.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/core_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/props.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/toolbar/toolbar_items.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::ToolbarEvent;
using vesk_core::ToolbarItem;
using Kind = vesk_core::ToolbarItemKind;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// Takes lists of PieceToolbarItem through conversion into the core's toolbar registry and checks
// what the bar shows and what a click does. The fixture adds an empty contribution to a header
// node and keeps its key; publish, or a rebuild effect, then puts converted items under that key.
// Events go back by the action id of the shown item, and run_turn lets the effects settle before
// the tests look. Conversion runs under an owner, and disposing that owner ends the actions and
// effects made there.
ToolbarCallback callback(std::function<void()> f) { return std::make_shared<const std::function<void()>>(std::move(f)); }

class ToolbarItems : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        ::unsetenv("VESK_LOCALE");
        vesk_localization::set_locale("en", {});
        bar_ = vesk_core::add_native_node(root(), "vesk.header", std::any(vesk_core::EmptyProps{}), {});
        context_ = ToolbarConversion{vesk_core::ToolbarSlot{bar_}, 3};
        // The scope is on the owner stack just while the contribution is added. The list is empty
        // because only the key is wanted here; the items come later, from publish or a rebuild.
        vesk_core::push_toolbar_owner(vesk_core::ToolbarScope{bar_, bar_, nullptr, 3});
        key_ = vesk_core::add_toolbar_items(context_.slot, {});
        vesk_core::pop_toolbar_owner();
    }
    // Converts under a fresh owner and publishes the items.
    void publish(std::vector<PieceToolbarItem> items) {
        owner_ = vesk_reactive::Owner::create();
        // with_owner makes the new owner current during the conversion, so what the items register
        // ends when owner_ is disposed. Publishing comes after, since it takes the finished items.
        std::vector<ToolbarItem> converted =
            vesk_reactive::with_owner(owner_, [&] { return convert_toolbar_items(std::move(items), context_); });
        vesk_core::set_toolbar_items(key_, std::move(converted));
    }
    std::vector<ToolbarItem> shown() { return vesk_core::published_toolbar_items(); }
    // The action id the piece registered (not the bar's stable id).
    std::uint64_t declared_action(std::size_t index) {
        // Both at calls throw for an unknown key or index, so a missing item fails the test
        // instead of reading past the list.
        return vesk_core::core_state().toolbar.contributions.borrow()->at(key_).items.at(index).action;
    }
    void deliver(std::size_t index, ToolbarEvent event) {
        // The event uses the id the bar published, not the declared one. The turn that follows
        // runs the effects that write state back into the item.
        vesk_core::deliver_toolbar_event(shown().at(index).action, event);
        Runtime::run_turn();
    }

    NodeId bar_;
    ToolbarConversion context_;
    std::uint64_t key_ = 0;
    vesk_reactive::OwnerKey owner_;
};

TEST_F(ToolbarItems, EachKindConvertsToItsCoreItem) {
    // Both selections start out of range: 7 with three choices shows the last one, index 2, and 4
    // with no choices shows 0.
    Signal<std::uint64_t> wide(7);
    Signal<std::uint64_t> none(4);
    std::vector<PieceToolbarItem> items(5);
    items[0].id = "plain";
    items[0].label = Source<std::string>(std::string("Plain"));
    items[0].first_flag = 1;
    items[0].second_flag = 2;
    items[0].placement = 1;
    items[1].id = "three";
    items[1].kind = ToolbarSelectionKind{{ToolbarChoice{std::string("a"), std::nullopt}, ToolbarChoice{std::string("b"), std::nullopt},
                                         ToolbarChoice{std::string("c"), std::nullopt}},
                                        vesk_reactive::Binding<std::uint64_t>::from_signal(wide)};
    items[1].tooltip = Source<std::string>(std::string("Pick"));
    items[2].id = "empty";
    items[2].kind = ToolbarSelectionKind{{}, vesk_reactive::Binding<std::uint64_t>::from_signal(none)};
    items[3].id = "caption";
    items[3].kind = ToolbarCaptionKind{};
    items[4].id = "gap";
    items[4].kind = ToolbarSeparatorKind{};
    publish(std::move(items));

    const std::vector<ToolbarItem> bar = shown();
    ASSERT_EQ(bar.size(), 5u);
    EXPECT_EQ(bar[0].label, "Plain");
    EXPECT_FALSE(bar[0].tooltip.has_value());
    EXPECT_EQ(declared_action(0), 0u) << "a button without a handler has no action";
    // The two flags of the item arrive as hint_a and hint_b, the 3 set up by the fixture as
    // bar_hint, and the placement unchanged.
    EXPECT_EQ(std::tuple(bar[0].hint_a, bar[0].hint_b, bar[0].bar_hint, bar[0].placement), std::tuple(1, 2, 3, 1));
    EXPECT_EQ(bar[1].kind.get_if<Kind::Segmented>()->selected, 2u);
    EXPECT_EQ(bar[1].tooltip, "Pick");
    EXPECT_EQ(bar[2].kind.get_if<Kind::Segmented>()->selected, 0u);
    EXPECT_EQ(bar[3].kind.code(), 5);
    EXPECT_EQ(bar[4].kind.code(), 6);
    // Captions and separators get 0, the value for no action, just like the button without a
    // handler.
    EXPECT_EQ(std::tuple(declared_action(3), declared_action(4)), std::tuple(0u, 0u));

    deliver(1, ToolbarEvent{ToolbarEvent::Select{1}});
    EXPECT_EQ(wide.get_untracked(), 1u);
    // The click wrote 1 through the binding. A later 9 from the application is out of range again
    // and shows as 2.
    wide.set(9);
    Runtime::run_turn();
    EXPECT_EQ(shown()[1].kind.get_if<Kind::Segmented>()->selected, 2u);
}

// Two ways to hold the state: the first toggle shows its source and only reports clicks through
// the callback, while the second writes clicks into its signal.
TEST_F(ToolbarItems, ACallbackToggleShowsWhatTheApplicationHolds) {
    Signal<bool> held(false);
    int asked = 0;
    Signal<bool> bound(false);
    std::vector<PieceToolbarItem> items(2);
    items[0].id = "ignoring";
    items[0].kind = ToolbarCallbackToggleKind{Source<bool>::computed([held] { return held.get(); }),
                                              callback([&] { ++asked; })};
    items[1].id = "bound";
    items[1].kind = ToolbarBoundToggleKind{Source<bool>::computed([bound] { return bound.get(); }), bound};
    publish(std::move(items));

    // held is false and the callback only counts, so the request for true is passed on once and
    // the item goes back to false.
    deliver(0, ToolbarEvent{ToolbarEvent::Toggle{true}});
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(shown()[0].kind.get_if<Kind::Toggle>()->on) << "the ignored click is undone";
    deliver(0, ToolbarEvent{ToolbarEvent::Toggle{false}});
    EXPECT_EQ(asked, 1) << "a click that matches the state asks nothing";
    held.set(true);
    Runtime::run_turn();
    EXPECT_TRUE(shown()[0].kind.get_if<Kind::Toggle>()->on);

    deliver(1, ToolbarEvent{ToolbarEvent::Toggle{true}});
    EXPECT_TRUE(bound.get_untracked());
    deliver(1, ToolbarEvent{ToolbarEvent::Select{0}});  // another tag: ignored
    EXPECT_TRUE(bound.get_untracked());
    bound.set(false);
    Runtime::run_turn();
    EXPECT_FALSE(shown()[1].kind.get_if<Kind::Toggle>()->on);
}

// A bound toggle or a selection whose handler puts its value back (the
// application refuses the click) shows the value it holds again. The effect
// that pushes the value saw no change from its last run and sent nothing:
// the item went on showing the click, in the records and on the widget.
TEST_F(ToolbarItems, AClickTheHandlerPutsBackIsUndone) {
    Signal<bool> pinned(false);
    Signal<std::uint64_t> mode(0);
    // The handlers hold refuse by reference, so flipping it later changes what the published items
    // do. The signals are captured by copy, and a copy shares its value with the original.
    bool refuse = true;
    std::vector<PieceToolbarItem> items(2);
    items[0].id = "pin";
    items[0].kind = ToolbarBoundToggleKind{Source<bool>::computed([pinned] { return pinned.get(); }), pinned};
    // The handler runs after the click has been written to pinned, which is why setting false here
    // undoes it.
    items[0].handler = callback([&, pinned] {
        if (refuse) pinned.set(false);
    });
    items[1].id = "mode";
    items[1].kind = ToolbarSelectionKind{{ToolbarChoice{std::string("List"), std::nullopt},
                                          ToolbarChoice{std::string("Map"), std::nullopt}},
                                         vesk_reactive::Binding<std::uint64_t>::from_signal(mode)};
    items[1].handler = callback([&, mode] {
        if (refuse) mode.set(0);
    });
    publish(std::move(items));
    const vesk_core::ViewRef view = vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.native_view(bar_); });
    // Drops the records made by publishing, so that performed_updates below holds only what the
    // two clicks caused.
    mock().clear_header_records();

    deliver(0, ToolbarEvent{ToolbarEvent::Toggle{true}});
    deliver(1, ToolbarEvent{ToolbarEvent::Select{1}});
    EXPECT_FALSE(pinned.get_untracked());
    EXPECT_FALSE(shown()[0].kind.get_if<Kind::Toggle>()->on);
    EXPECT_EQ(shown()[1].kind.get_if<Kind::Segmented>()->selected, 0u);
    // Exactly one update for each item, in click order. The signals end at the values they began
    // with, so comparing with the last run would find nothing to send.
    EXPECT_EQ(mock().performed_updates(),
              (std::vector<vesk_core::ToolbarItemUpdate>{{"pin", vesk_core::ToolbarItemUpdate::SetOn{false}},
                                                         {"mode", vesk_core::ToolbarItemUpdate::SetSelected{0}}}))
        << "the widgets show the click until they are told";

    // An accepted click is what the widget shows already.
    refuse = false;
    mock().clear_header_records();
    deliver(0, ToolbarEvent{ToolbarEvent::Toggle{true}});
    deliver(1, ToolbarEvent{ToolbarEvent::Select{1}});
    EXPECT_TRUE(pinned.get_untracked());
    EXPECT_EQ(mode.get_untracked(), 1u);
    EXPECT_TRUE(shown()[0].kind.get_if<Kind::Toggle>()->on);
    EXPECT_EQ(shown()[1].kind.get_if<Kind::Segmented>()->selected, 1u);
    EXPECT_EQ(mock().header_bar(view)[0].kind.get_if<Kind::Toggle>()->on, true);
}

TEST_F(ToolbarItems, EnabledAndMenuEntriesFollowTheirSources) {
    Signal<bool> enabled(true);
    int chosen = 0;
    std::vector<PieceToolbarItem> items(1);
    items[0].id = "more";
    items[0].enabled = Source<bool>::computed([enabled] { return enabled.get(); });
    // Share has a callback and gets an action id; By name has a null one and gets 0. The separator
    // takes a place of its own, so the menu has three entries.
    items[0].kind = ToolbarMenuKind{{
        ToolbarMenuEntry{ToolbarMenuEntry::Item{std::string("Share"), callback([&] { ++chosen; }), "share", true, 2}},
        ToolbarMenuEntry{ToolbarMenuEntry::Separator{}},
        ToolbarMenuEntry{ToolbarMenuEntry::Submenu{std::string("Sort"),
                                                   {ToolbarMenuEntry{ToolbarMenuEntry::Item{std::string("By name"), nullptr, std::nullopt, true, 2}}}}},
    }};
    publish(std::move(items));
    const std::vector<ToolbarItem> bar = shown();
    const auto* menu = bar[0].kind.get_if<Kind::Menu>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->entries.size(), 3u);
    const std::uint64_t share = menu->entries[0].item()->action;
    EXPECT_EQ(menu->entries[0].item()->id, "share");
    EXPECT_TRUE(menu->entries[1].is_separator());
    EXPECT_EQ(menu->entries[2].submenu()->entries[0].item()->action, 0u);
    vesk_core::dispatch_menu_action(share);
    EXPECT_EQ(chosen, 1);

    enabled.set(false);
    Runtime::run_turn();
    EXPECT_FALSE(shown()[0].enabled);
    // Disposal removes the action but leaves the contribution's records, so the old id can still
    // be read from them and looked up.
    vesk_reactive::Owner::dispose(owner_);
    EXPECT_FALSE(vesk_core::has_menu_action(vesk_core::core_state().toolbar.contributions.borrow()->at(key_)
                                                .items[0]
                                                .kind.get_if<Kind::Menu>()
                                                ->entries[0]
                                                .item()
                                                ->action))
        << "the entry's action goes with the conversion's owner";
}

TEST_F(ToolbarItems, ALocaleSwitchRebuildsAComputedListOnceAndDropsTheOldActions) {
    int evaluations = 0;
    int presses = 0;
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    vesk_reactive::with_owner(owner, [&] {
        // The effect evaluates the list right away, without a turn, which gives the count of 1
        // below. The tr calls inside depend on the locale, so a switch runs the list again.
        toolbar_rebuild_effect(
            key_, context_,
            std::make_shared<const std::function<std::vector<PieceToolbarItem>()>>([&] {
                ++evaluations;
                std::vector<PieceToolbarItem> items(2);
                items[0].id = "vesk::sidebar_toggle";
                items[0].label = Source<std::string>(vesk_localization::tr("vesk_toggle_sidebar"));
                items[0].handler = callback([&] { ++presses; });
                items[1].id = "minus";
                items[1].label = Source<std::string>(vesk_localization::tr("vesk_stepper_decrement"));
                // Each evaluation makes a new signal, so the rebuilt toggle shares no state with
                // the one it replaces.
                items[1].kind = ToolbarBoundToggleKind{false, Signal<bool>(false)};
                return items;
            }));
    });
    EXPECT_EQ(evaluations, 1);
    const std::string english = shown()[0].label;
    EXPECT_EQ(english, "Toggle Sidebar");
    // Kept from before the switch: the button's id is looked up among the menu actions, the
    // toggle's among the toolbar handlers.
    const std::uint64_t old_button = declared_action(0);
    const std::uint64_t old_toggle = declared_action(1);

    vesk_localization::locale_signal().set("fr");
    // Two labels depend on the locale, but the turn evaluates the list once.
    Runtime::run_turn();
    EXPECT_EQ(evaluations, 2);
    EXPECT_NE(shown()[0].label, english);
    EXPECT_EQ(shown()[1].label, vesk_localization::tr("vesk_stepper_decrement"));
    EXPECT_FALSE(vesk_core::has_menu_action(old_button));
    // The rebuilt button gets a new id, so an id kept from the old list can't reach the new
    // handler.
    EXPECT_NE(declared_action(0), old_button);
    EXPECT_TRUE(vesk_core::has_menu_action(declared_action(0)));
    EXPECT_FALSE(vesk_core::core_state().toolbar.handlers.borrow()->contains(old_toggle));
    vesk_core::dispatch_menu_action(shown()[0].action);
    EXPECT_EQ(presses, 1);

    // Disposing before the locale changes back shows that the effect no longer listens; the
    // actions of its last list go as well.
    vesk_reactive::Owner::dispose(owner);
    vesk_localization::locale_signal().set("en");
    Runtime::run_turn();
    EXPECT_EQ(evaluations, 2) << "the effect ends with its owner";
    EXPECT_FALSE(vesk_core::has_menu_action(declared_action(0)));
}

// A cleanup of the items shown before that throws as a rebuild replaces
// them: the failure goes on to whoever ran the turn, but the bar still gets
// the new items, rather than keeping buttons whose actions went with the
// old ones.
TEST_F(ToolbarItems, ACleanupThatThrowsDuringARebuildStillPublishesTheNewItems) {
    int presses = 0;
    int cleanups = 0;
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    vesk_reactive::with_owner(owner, [&] {
        toolbar_rebuild_effect(
            key_, context_, std::make_shared<const std::function<std::vector<PieceToolbarItem>()>>([&] {
                // Registered on the owner of the current evaluation, so it runs when the next
                // rebuild replaces that list. Only the first cleanup throws, which lets the
                // dispose at the end go through quietly.
                vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [&] {
                    if (++cleanups == 1) throw std::runtime_error("the bar broke");
                });
                std::vector<PieceToolbarItem> items(1);
                items[0].id = "vesk::sidebar_toggle";
                items[0].label = Source<std::string>(vesk_localization::tr("vesk_toggle_sidebar"));
                items[0].handler = callback([&] { ++presses; });
                return items;
            }));
    });
    const std::uint64_t old_button = declared_action(0);
    vesk_localization::locale_signal().set("fr");
    EXPECT_THROW(Runtime::run_turn(), std::runtime_error);
    Runtime::recover_after_panic();  // as the containment point would
    // The second evaluation has registered a cleanup of its own, but that one waits for the
    // dispose, so the count is still 1.
    EXPECT_EQ(cleanups, 1);
    EXPECT_NE(declared_action(0), old_button);
    EXPECT_TRUE(vesk_core::has_menu_action(declared_action(0)));
    vesk_core::dispatch_menu_action(declared_action(0));
    EXPECT_EQ(presses, 1);
    // Runs the second cleanup here, while the counter it refers to still exists.
    vesk_reactive::Owner::dispose(owner);
}

}  // namespace
}  // namespace vesk_pieces::testing
