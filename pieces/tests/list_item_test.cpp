// List items on a backend with native list items and composed.

#include <any>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/leaves/symbols.h"
#include "vesk/pieces/structure/list_item.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/spec/symbols.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::ListItemUpdate;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// Checks the two forms a list item can take. With the mock's default answers it is a single native
// widget: the props hold the values known at build, and later changes arrive as ListItemUpdate
// messages. With Cap::ListItem answered Unsupported it is composed of child nodes instead. The
// helpers lead from a tree node through its native_view to what the mock recorded for it. Signal
// writes are followed by Runtime::run_turn before the result is read. A last test compares the
// pieces' symbol documents with the shared table.
class ListItems : public PieceTest {
protected:
    const vesk_core::ListItemProps& props(NodeId n) {
        // The reference form of any_cast throws std::bad_any_cast on another type, so asking about
        // a node that is not a native list item ends the test instead of reading wrong props.
        return std::any_cast<const vesk_core::ListItemProps&>(mock().widget(tree().node(n)->native_view)->props);
    }
    const std::vector<std::any>& updates(NodeId n) { return mock().updates_of(tree().node(n)->native_view); }
};

TEST_F(ListItems, NativeFixedPartsGoIntoThePropsWithoutEffects) {
    ListItem item{Source<std::string>("Paris")};
    item.checked = Source<bool>(true);
    item.icon = ListItemIconSource{std::uint8_t{43}};
    const NodeId n = std::move(item).build(root());
    EXPECT_EQ(props(n).title, "Paris");
    EXPECT_EQ(props(n).subtitle, "");
    EXPECT_EQ(props(n).detail, "");
    EXPECT_TRUE(props(n).checked);
    EXPECT_EQ(props(n).icon, vesk_core::ListItemIcon{std::uint8_t{43}});
    EXPECT_EQ(tree().node(n)->layout_params.fills_width, 1);
    EXPECT_EQ(tree().node(n)->layout_params.edge_to_edge, 1);
    EXPECT_FALSE(ListItem{Source<std::string>("x")}.build(root()).is_none());
    EXPECT_FALSE(props(children(root()).back()).checked);  // an absent check state
}

TEST_F(ListItems, NativeBindingsSendOnlyChangesWithTheirRelayoutFlags) {
    Signal<std::string> title("a");
    Signal<std::string> icon("img:a");
    Signal<double> alpha(1);
    Signal<int> noise(0);
    // Reading noise makes the computation run again without changing its result. That separates
    // recomputing, which may happen freely, from sending, which must wait for a changed value.
    ListItem item{Source<std::string>::computed([title, noise] {
        noise.get();
        return title.get();
    })};
    item.icon = ListItemIconSource{std::make_shared<const std::function<std::string()>>([icon, noise] {
        noise.get();
        return icon.get();
    })};
    item.tint = Source<vesk_core::ThemeColor>::computed([alpha] { return vesk_core::ThemeColor::role(1, alpha.get()); });
    const NodeId n = std::move(item).build(root());
    noise.set(1);  // same title, same icon
    Runtime::run_turn();
    EXPECT_TRUE(updates(n).empty());
    icon.set("img:b");
    Runtime::run_turn();
    ASSERT_EQ(updates(n).size(), 1u);
    const auto& sent = std::any_cast<const ListItemUpdate&>(updates(n)[0]);
    EXPECT_EQ(std::get<ListItemUpdate::Icon>(sent.value).icon, vesk_core::ListItemIcon{std::string("img:b")});
    // One icon update is already recorded. NaN differs from itself, so both of these turns send a
    // tint: 1 + 2 = 3 updates.
    alpha.set(std::nan(""));
    Runtime::run_turn();
    alpha.set(std::nan(""));
    Runtime::run_turn();
    EXPECT_EQ(updates(n).size(), 3u);  // a NaN component never compares equal
    title.set("b");
    Runtime::run_turn();
    EXPECT_TRUE(std::holds_alternative<ListItemUpdate::Title>(std::any_cast<const ListItemUpdate&>(updates(n).back()).value));
}

TEST_F(ListItems, TheComposedRowAlwaysHasFourChildrenAndTogglesItsCheckMark) {
    // The answer has to be in place before build; without it the item takes the native form the
    // tests above read.
    mock().set_support_answer(vesk_core::Cap::ListItem, vesk_core::CapSupport::Unsupported);
    const NodeId plain = ListItem{Source<std::string>("Paris")}.build(root());
    ASSERT_EQ(children(plain).size(), 1u);  // the fill wrapper's content
    const NodeId row = children(plain)[0];
    EXPECT_EQ(children(row).size(), 4u);

    Signal<bool> checked(false);
    Signal<int> noise(0);
    ListItem item{Source<std::string>("Rome")};
    item.checked = Source<bool>::computed([checked, noise] {
        noise.get();
        return checked.get();
    });
    item.icon = ListItemIconSource{std::uint8_t{53}};  // no drawing (Text): an empty 20 × 20 space
    const NodeId outer = std::move(item).build(root());
    const NodeId inner = children(outer)[0];
    const auto parts = children(inner);
    ASSERT_EQ(parts.size(), 4u);
    // The fourth part is the check mark's place. It stays as an empty node while unchecked, which
    // keeps the row at four children, and the mark comes and goes beneath it.
    const NodeId region = parts[3];
    EXPECT_TRUE(children(region).empty());
    checked.set(true);
    Runtime::run_turn();
    ASSERT_EQ(children(region).size(), 1u);
    const NodeId mark = children(region)[0];
    noise.set(1);
    Runtime::run_turn();
    EXPECT_EQ(children(region)[0], mark);  // rebuilt only on a change
    checked.set(false);
    Runtime::run_turn();
    EXPECT_TRUE(children(region).empty());
}

// The pieces draw the backends' symbols: one table, the same documents, and
// one shared document per symbol.
TEST(SymbolDocuments, EverySymbolWithADrawingHasTheSharedTablesDocument) {
    std::size_t drawn = 0;
    // The counter is wider than the index: a std::uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned i = 0; i < 256; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        const std::shared_ptr<const std::string> document = symbol_svg(index);
        const std::optional<std::string> expected = vesk_spec::symbol_svg_document(index);
        // Both sides must agree on whether a drawing exists before either is dereferenced.
        ASSERT_EQ(document != nullptr, expected.has_value()) << i;
        if (!document) continue;
        ++drawn;
        EXPECT_EQ(*document, *expected) << i;
        // Compares the shared pointers, not the text, so a second call must return the very same
        // document object.
        EXPECT_EQ(symbol_svg(index), document) << "made again for " << i;
    }
    EXPECT_EQ(drawn, 55u);
    EXPECT_NE(symbol_svg(kSymbolCheckmark), nullptr);
}

}  // namespace
}  // namespace vesk_pieces::testing
