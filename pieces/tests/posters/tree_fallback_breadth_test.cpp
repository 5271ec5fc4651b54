// The tree piece's list fallback over a wide tree: opening or closing one row
// of a tree with hundreds of open rows costs work in proportion to the rows
// shown, whether the open rows are the application's binding or the tree's
// own set. The work is counted as the heap bytes allocated meanwhile, which
// a copy of the open set per row shown makes grow with the product of the
// two.

#include <optional>
#include <ranges>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "poster_support.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/pieces/structure/tree_piece.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/testing/counting_heap.h"

namespace vesk_pieces::testing {
namespace {

using vesk_reactive::Signal;
namespace event = vesk_core::event;

struct Node {
    std::string key;
    std::optional<std::string> parent;
    friend bool operator==(const Node&, const Node&) = default;
};
using Nodes = std::vector<Node>;
using WideTree = TreePiece<Node>;

std::string parent_key(int i) { return "folder-" + std::to_string(i); }

// A chain of folders, each inside the one before.
Nodes folder_chain(int depth) {
    Nodes nodes;
    for (int i = 0; i < depth; ++i)
        nodes.push_back(Node{parent_key(i), i == 0 ? std::nullopt : std::optional<std::string>(parent_key(i - 1))});
    return nodes;
}

// Root folders, each holding one file.
Nodes wide_tree(int folders) {
    Nodes nodes;
    for (int i = 0; i < folders; ++i) {
        nodes.push_back(Node{parent_key(i), std::nullopt});
        nodes.push_back(Node{"file-" + std::to_string(i), parent_key(i)});
    }
    return nodes;
}

class WideFallbackTree : public PosterTest {
protected:
    // A tree of the items `items` answers, each row an empty piece.
    static WideTree tree_of(std::function<Nodes()> items) {
        return WideTree(std::make_shared<const std::function<Nodes()>>(std::move(items)),
                        std::make_shared<const std::function<std::string(const Node&)>>(
                            [](const Node& n) { return n.key; }),
                        std::make_shared<const std::function<std::optional<std::string>(const Node&)>>(
                            [](const Node& n) { return n.parent; }),
                        std::make_shared<const std::function<BoxedPiece(const WideTree::Handle&)>>(
                            [](const WideTree::Handle&) { return box_piece(EmptyPiece()); }));
    }
    WideTree make(int folders) { return tree_of([nodes = wide_tree(folders)] { return nodes; }); }
    void build(WideTree tree) {
        mock().set_support_answer(vesk_core::Cap::Tree, vesk_core::CapSupport::Unsupported);
        owner_ = vesk_reactive::Owner::create();
        node_ = vesk_reactive::with_owner(*owner_, [&] { return std::move(tree).build(root()); });
        loop().drain();
    }
    void TearDown() override {
        if (owner_) vesk_reactive::Owner::dispose(*owner_);
        PosterTest::TearDown();
    }
    std::uint64_t rows() { return vesk_core::tree_list_config(node_)->row_count(); }
    // The bytes allocated while the automation's expand step opens or closes
    // one folder and the list follows.
    std::size_t toggle(int folder, bool open) {
        return vesk_testing::heap_allocated_during([&] {
            vesk_core::post_event(node_, vesk_core::NodeEvent(event::TreeRowExpanded{row_key(parent_key(folder)), open}));
            vesk_reactive::Runtime::run_turn();
            loop().drain();
        });
    }

    NodeId node_;
    std::optional<vesk_reactive::OwnerKey> owner_;
};

// Far below one copy of the open set per row shown (about 80 bytes a folder
// each time), far above what listing the rows once takes.
constexpr std::size_t kBytesPerRowShown = 2048;

TEST_F(WideFallbackTree, OneRowOfManyOpenOnesTogglesInProportionToTheRowsShown) {
    // The tree's own set is filled by opening the folders one by one.
    for (const auto& [through_binding, folders] : {std::pair{true, 1000}, std::pair{false, 300}}) {
        SCOPED_TRACE(through_binding ? "expanded binding" : "the tree's own set");
        KeyTextSet all;
        for (int i = 0; i < folders; ++i) all.insert(parent_key(i));
        Signal<KeyTextSet> expanded(all);
        WideTree tree = make(folders);
        if (through_binding) tree = std::move(tree).expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded));
        build(std::move(tree));
        if (!through_binding) {
            for (int i = 0; i < folders; ++i) toggle(i, true);
        }
        const std::uint64_t all_rows = 2u * static_cast<std::uint64_t>(folders);
        ASSERT_EQ(rows(), all_rows);

        const std::size_t closing = toggle(folders / 2, false);
        EXPECT_EQ(rows(), all_rows - 1);
        const std::size_t opening = toggle(folders / 2, true);
        EXPECT_EQ(rows(), all_rows);
        EXPECT_LT(closing, kBytesPerRowShown * all_rows);
        EXPECT_LT(opening, kBytesPerRowShown * all_rows);

        vesk_reactive::Owner::dispose(*owner_);
        owner_.reset();
        loop().drain();
    }
}

// A deep tree, every row open (a chain of folders each inside the last):
// when its items change, the native tree's rows reload and the open rows
// are opened again parents first, at a cost in proportion to the rows, not
// to the rows times their depth.
TEST_F(WideFallbackTree, ADeepOpenTreeReloadsInProportionToItsRows) {
    constexpr int kDepth = 3000;
    KeyTextSet all;
    for (int i = 0; i < kDepth; ++i) all.insert(parent_key(i));
    Signal<Nodes> items(folder_chain(kDepth));
    Signal<KeyTextSet> expanded(all);
    WideTree tree = tree_of([items] { return items.get(); });
    owner_ = vesk_reactive::Owner::create();
    node_ = vesk_reactive::with_owner(*owner_, [&] {
        return std::move(tree).expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded)).build(root());
    });
    loop().drain();

    std::size_t opened = 0;
    const std::size_t allocated = vesk_testing::heap_allocated_during([&] {
        const std::size_t before = mock().updates_of(tree_->native_view(node_)).size();
        items.update([](Nodes& nodes) { nodes.push_back(Node{"file", parent_key(kDepth - 1)}); });
        vesk_reactive::Runtime::run_turn();
        loop().drain();
        for (const std::any& u : mock().updates_of(tree_->native_view(node_)) | std::views::drop(before)) {
            const auto* t = std::any_cast<vesk_core::TreeUpdate>(&u);
            if (t && std::holds_alternative<vesk_core::TreeUpdate::SetExpanded>(t->value)) ++opened;
        }
    });
    EXPECT_EQ(opened, static_cast<std::size_t>(kDepth));
    // A walk up to the root for every open row allocates depth² / 2 keys.
    EXPECT_LT(allocated, kBytesPerRowShown * kDepth);
}

// Revealing the innermost row of a deep closed tree opens every row above
// it and adds each to the application's open set, at a cost in proportion
// to the rows opened, not to the rows times the set's size.
TEST_F(WideFallbackTree, RevealingADeepRowOpensItsRowsInProportion) {
    constexpr int kDepth = 3000;
    Signal<KeyTextSet> expanded(KeyTextSet{});
    Signal<std::optional<std::string>> reveal(std::nullopt);
    WideTree tree = tree_of([chain = folder_chain(kDepth)] { return chain; });
    owner_ = vesk_reactive::Owner::create();
    node_ = vesk_reactive::with_owner(*owner_, [&] {
        return std::move(tree)
            .expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded))
            .reveal(vesk_reactive::Binding<std::optional<std::string>>::from_signal(reveal))
            .build(root());
    });
    loop().drain();

    const std::size_t allocated = vesk_testing::heap_allocated_during([&] {
        reveal.set(parent_key(kDepth - 1));
        vesk_reactive::Runtime::run_turn();
        loop().drain();
    });
    EXPECT_EQ(expanded.get_untracked().size(), static_cast<std::size_t>(kDepth - 1));
    // A copy of the open set for every row opened allocates depth² / 2 keys.
    EXPECT_LT(allocated, kBytesPerRowShown * kDepth);
}

}  // namespace
}  // namespace vesk_pieces::testing
