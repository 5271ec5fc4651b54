// Overlay, background, opacity, context menu, the layered node, gestures
// and the row binding.

#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/pieces/decorators/layered.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Color;
using vesk_core::ContainerUpdate;
using vesk_core::Frame;
using vesk_reactive::Owner;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

class Content : public PieceTest {
protected:
    // Dereferences the optional frame directly, so the node must have been laid out first; the
    // tests that use it call tree_relayout beforehand.
    Frame frame(NodeId n) { return *vesk_core::tree_frame(n); }
    // Returns a reference to the mock's own list for the node's native view, so each call shows
    // the updates received up to that moment.
    const std::vector<std::any>& updates(NodeId n) { return mock().updates_of(tree().node(n)->native_view); }
};

TEST_F(Content, AnOverlayTakesThePiecesSizeAndAlignsItsContent) {
    // Filled in by the overlay's builder, which runs inside build, so it holds the content's node
    // once the whole chain has returned.
    NodeId content_node;
    const NodeId aligned = SizedPiece(40, 20)
                               .overlay(
                                   [&](NodeId parent) {
                                       content_node = SizedPiece(60, 10).build(parent);
                                       return content_node;
                                   },
                                   Alignment::BottomLeading)
                               .align(Alignment::TopLeading)
                               .build(root());
    vesk_core::tree_relayout();
    const NodeId overlay = children(aligned).front();
    EXPECT_EQ(*vesk_core::tree_kind(overlay), "vesk.container");
    ASSERT_EQ(children(overlay).size(), 2u);
    // The decorated piece is the first child and the overlay's content the second.
    EXPECT_EQ(children(overlay)[1], content_node);
    EXPECT_EQ(frame(overlay).width, 40);  // not the larger content's 60
    EXPECT_EQ(frame(overlay).height, 20);
    const Frame c = frame(content_node);
    EXPECT_EQ(c.x, 0);
    // Bottom alignment puts the 10 high content at 20 - 10 = 10, and leading alignment puts it at
    // 0. Its width stays 60, so it reaches 20 past the 40 wide piece instead of being squeezed
    // into it.
    EXPECT_EQ(c.y, 10);
    EXPECT_EQ(c.width, 60);
}

TEST_F(Content, ABackgroundSendsOnlyChangedPaints) {
    Signal<int> theme(0);
    Signal<double> alpha(1);
    const NodeId fixed = SizedPiece(5, 5).background(ThemeColor::role(2)).build(root());
    // A fixed colour is looked for in the props the widget holds, whereas the computed paint below
    // is followed through the updates sent to the node.
    const auto& props = std::any_cast<const ContainerProps&>(mock().widget(tree().node(fixed)->native_view)->props);
    EXPECT_EQ(props.background, Paint::solid(ThemeColor::role(2)));

    const NodeId n = SizedPiece(5, 5)
                         .background([theme, alpha] {
                             // Read only to subscribe to the signal. The paint does not depend on
                             // it, so changing it reruns the function and yields an equal paint.
                             theme.get();
                             return Paint::solid(ThemeColor::role(2, alpha.get()));
                         })
                         .build(root());
    theme.set(1);  // an equal paint
    Runtime::run_turn();
    // The empty list covers the first run as well: neither the initial paint nor the equal one
    // after it was sent as an update.
    EXPECT_TRUE(updates(n).empty());
    alpha.set(0.5);
    Runtime::run_turn();
    // Halving the alpha makes the paint differ, so exactly one update is expected. The assertion
    // also guards the call to back() below.
    ASSERT_EQ(updates(n).size(), 1u);
    const auto& sent = std::any_cast<const ContainerUpdate&>(updates(n).back());
    EXPECT_EQ(std::get<ContainerUpdate::Background>(sent.value).paint, Paint::solid(ThemeColor::role(2, 0.5)));
}

TEST_F(Content, OpacityIsAnimatedOnTheFirstRunAndOnEveryNaN) {
    // Drops whatever was recorded earlier, so that the counts in this test start from zero.
    mock().clear_calls();
    const NodeId n = SizedPiece(5, 5).opacity(0.5).build(root());
    const auto calls = mock().calls_named("animate_opacity");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].detail, "0.5");
    EXPECT_EQ(calls[0].widget, vesk_core::MockToolkit::id_of(tree().node(n)->native_view));

    // NaN is unequal to everything, itself included, so a comparison with the last value sent can
    // never find it unchanged.
    Signal<double> value(std::nan(""));
    Signal<int> other(0);
    SizedPiece(5, 5)
        .opacity([value, other] {
            // Subscribes to a signal that has no part in the result, which gives the test a way to
            // rerun the function with the same opacity.
            other.get();
            return value.get();
        })
        .build(root());
    other.set(1);
    Runtime::run_turn();
    value.set(0.25);
    Runtime::run_turn();
    other.set(2);  // 0.25 again: nothing
    Runtime::run_turn();
    // The 1 is the fixed opacity at the top. The 3 are the first run with NaN, the rerun with NaN
    // after other became 1, and the change to 0.25. The last rerun gives 0.25 again and adds
    // nothing.
    EXPECT_EQ(mock().count("animate_opacity"), 1u + 3u);
}

TEST_F(Content, EachContextMenuOpeningDisposesTheLastOnesEntries) {
    std::vector<std::string> log;
    // The layer is built under an owner of its own, so that the test can dispose it at the end and
    // see what goes with it.
    const vesk_reactive::OwnerKey owner = Owner::create();
    int opening = 0;
    const NodeId layer = vesk_reactive::with_owner(owner, [&] {
        return NativeLabel("row")
            .context_menu(std::make_shared<const std::function<std::vector<vesk_core::MenuItem>(double, double)>>(
                [&](double x, double y) {
                    // Each opening keeps its own copy of the number. A cleanup that read the
                    // shared counter would log "dispose 2" for the first opening, as the counter
                    // has moved on by then.
                    const int n = ++opening;
                    log.push_back("build " + std::to_string(n) + " at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
                    // Registered on whichever owner is current while the entries are built. It
                    // runs when the next opening replaces this one or when the surrounding owner
                    // is disposed, whichever comes first.
                    vesk_reactive::on_cleanup(Owner::current(), [&log, n] { log.push_back("dispose " + std::to_string(n)); });
                    vesk_core::MenuItem::Item entry;
                    entry.label = "Open";
                    return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem{entry}};
                }))
            .build(vesk_core::tree_main_root());
    });
    // The menu wraps the label in a layer node, which is what build returns, yet the menu is
    // looked up below by the label inside that layer.
    EXPECT_TRUE(dynamic_cast<vesk_core::LayerLayout*>(tree().node(layer)->behaviour.get()));
    const NodeId label = children(layer).front();
    auto builder = vesk_core::tree_menu_for(label);
    ASSERT_TRUE(builder);
    // The braces hold the point of the opening, passed on to the function above as x and y.
    EXPECT_EQ((*builder)({1, 2}).front().item()->label, "Open");
    (*builder)({3, 4});
    // The order matters: the first opening's entries are disposed before the second opening's are
    // built, so the two never exist side by side.
    EXPECT_EQ(log, (std::vector<std::string>{"build 1 at 1,2", "dispose 1", "build 2 at 3,4"}));
    // No third opening takes place, so the second one's entries are released by disposing the
    // owner the layer was built under.
    Owner::dispose(owner);
    EXPECT_EQ(log.back(), "dispose 2");
}

TEST_F(Content, ALayeredNodeLaysOutAsItsContentAndTakesItsEdgeHint) {
    // Set on the content only; the check on the inner layer further down shows that the layered
    // node takes the value over.
    vesk_core::LayoutParams edge;
    edge.edge_to_edge = 1;
    const NodeId layer =
        Layered(FnPiece([edge](NodeId parent) {
            return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::FixedSizeLayout>(30, 12), edge, false);
        }))
            .align(Alignment::TopLeading)
            .build(root());
    // The node returned by build is the one added by the alignment, so the layered node is its
    // first child.
    const NodeId inner_layer = children(layer).front();
    const NodeId extra = SizedPiece(50, 50).build(inner_layer);  // a second child: an empty rect
    vesk_core::tree_relayout();
    EXPECT_EQ(tree().node(inner_layer)->layout_params.edge_to_edge, 1);
    EXPECT_EQ(frame(inner_layer).width, 30);
    // The layered node and its content are both 30 wide. The second child asks for 50 by 50 but
    // neither enlarges the layer nor gets any room itself.
    EXPECT_EQ(frame(children(inner_layer).front()).width, 30);
    EXPECT_EQ(frame(extra).width, 0);
    EXPECT_EQ(frame(extra).height, 0);
}

TEST_F(Content, GesturesGoOnThePiecesNodeWithTheirHandlers) {
    std::vector<std::string> log;
    const NodeId n = NativeLabel("tap me")
                         .on_tap([&] { log.push_back("first"); })
                         .on_tap_at(std::make_shared<const std::function<void(vesk_core::Point)>>(
                             [&](vesk_core::Point p) { log.push_back("at " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y))); }))
                         .build(root());
    EXPECT_EQ(*vesk_core::tree_kind(n), "vesk.label");  // no node of their own
    vesk_core::post_event(n, vesk_core::event::Tap{3, 4});
    // One tap reaches both handlers in the order they were added, and only the second is given the
    // point.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "at 3,4"}));

    struct Case {
        std::uint8_t option;
        std::size_t option_calls;
    };
    // With kNoInputOption the toolkit gets no option call at all, rather than a call carrying that
    // value. Option 1 results in exactly one, and the gesture is enabled once either way.
    for (const Case& c : {Case{kNoInputOption, 0}, Case{1, 1}}) {
        // Cleared for each case, so the counts below belong to a single label.
        mock().clear_calls();
        int drags = 0;
        NativeLabel("drag")
            .on_drag(std::make_shared<const std::function<void(const NodeEvent&)>>([&](const NodeEvent&) { ++drags; }),
                     c.option)
            .build(root());
        EXPECT_EQ(mock().count("enable_gesture"), 1u);
        EXPECT_EQ(mock().count("set_input_option"), c.option_calls) << int(c.option);
    }
}

// A row model over a fixed map of keys to item names.
struct FixtureModel {
    using Key = std::string;
    using State = std::string;
    std::map<std::string, std::string> items;
    std::vector<std::string> refreshed;
    // A key without an item gives nullopt, which the binding test uses for a row whose item has
    // gone.
    std::optional<std::string> item_for_key(const std::string& key) const {
        auto it = items.find(key);
        return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // The signal is passed by value but stands for the same state, so setting it here is seen
    // through the caller's copy. The key is logged as well, so a test can tell whether a refresh
    // took place.
    void refresh_row(Signal<State> state, const std::string& key) {
        refreshed.push_back(key);
        state.set("row " + key);
    }
};

TEST_F(Content, TheRowBindingFollowsTheRowToItsNewKey) {
    auto model = std::make_shared<FixtureModel>();
    // Two keys share an item name on purpose: moving from "a" to "b" changes the key while the id
    // text stays "item-same".
    model->items = {{"a", "same"}, {"b", "same"}, {"c", "other"}};
    Signal<RowSlot<std::string>> slot(RowSlot<std::string>{"a", 0});
    Signal<std::string> state("row a");
    // Starts at a value that none of the slots carry, so a write by the first run would show.
    auto position = std::make_shared<double>(-1);
    RowIdFormatter<FixtureModel> formatter =
        std::make_shared<const std::function<std::string(const std::string&)>>([](const std::string& item) { return "item-" + item; });
    mock().clear_calls();
    // The key passed here equals the one already in the slot, so the first run finds the row where
    // it was built and only applies the id.
    const NodeId n = NativeLabel("row").row_binding(model, slot, state, std::string("a"), position, formatter).build(root());
    EXPECT_EQ(tree().node(n)->element_id, "item-same");
    EXPECT_EQ(tree().node(n)->tweaked, 1);
    EXPECT_TRUE(model->refreshed.empty());  // the first run touches nothing
    EXPECT_EQ(*position, -1);
    EXPECT_EQ(mock().count("set_accessible_identity"), 1u);

    slot.set(RowSlot<std::string>{"b", 7});  // the same id text: applied again
    Runtime::run_turn();
    EXPECT_EQ(model->refreshed, (std::vector<std::string>{"b"}));
    EXPECT_EQ(state.get_untracked(), "row b");
    EXPECT_EQ(*position, 7);
    // The identity is sent a second time although its text is the same, so what triggers it is the
    // change of key and not a comparison of ids.
    EXPECT_EQ(mock().count("set_accessible_identity"), 2u);

    slot.set(RowSlot<std::string>{"gone", 8});  // no item: the id stays
    Runtime::run_turn();
    EXPECT_EQ(tree().node(n)->element_id, "item-same");
    // A key without an item does not end the binding: the next slot with a known key gives the
    // node its new id.
    slot.set(RowSlot<std::string>{"c", 9});
    Runtime::run_turn();
    EXPECT_EQ(tree().node(n)->element_id, "item-other");
}

}  // namespace
}  // namespace vesk_pieces::testing
