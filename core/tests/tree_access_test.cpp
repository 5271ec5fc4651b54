/*
 * Tests how code on one thread shares the single installed element tree and its queues. with_tree
 * takes the tree for the length of one operation, and a second access from inside it is fatal;
 * events and callbacks that arrive meanwhile wait and run once the tree is free, before the outer
 * call returns. The tests share core_state(), whose guard must be back at 0 after an operation
 * fails. Later tests check that the free functions reach the tree and its mock toolkit.
 */
#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core::testing {
namespace {

// Returns the message of the fatal error raised by f, or an empty string if f finishes. Other
// exception types pass through.
std::string fatal_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const vesk_process::FatalError& e) {
        return e.what();
    }
    return "";
}

class NoTree : public ::testing::Test {
protected:
    void SetUp() override { reset_core_state(); }
    void TearDown() override { reset_core_state(); }
};

TEST_F(NoTree, WithTreeFailsAndTryWithTreeAnswersNone) {
    EXPECT_EQ(fatal_text([] { tree_main_root(); }), "vesk: no tree installed on this thread");
    // An arbitrary pending count: the try forms must back out without touching it, and leave the
    // guard at 0.
    core_state().events_pending = 1;
    EXPECT_FALSE(try_with_tree([](ElementTree& t) { return t.main_root(); }));
    EXPECT_FALSE(try_relayout_all());
    EXPECT_EQ(core_state().events_pending, 1);
    EXPECT_EQ(core_state().tree_guard, 0);
}

TEST_F(NoTree, InstallingASecondTreeDropsTheFirstAfterResettingNavigation) {
    std::vector<std::string> order;
    core_state().services.reset_navigation = [&] { order.push_back("reset"); };
    auto make = [] {
        auto mock = std::make_unique<MockToolkit>();
        ViewRef view = mock->create_window_root();
        return std::make_unique<Tree>(std::move(mock), view, 10, 10);
    };
    auto first = make();
    // Taken before the tree is moved away. A weak reference does not keep the view alive, so its
    // expiry below shows that installing the second tree let go of the first.
    std::weak_ptr<View> first_view = first->native_view(first->main_root());
    install_tree(std::move(first));
    install_tree(make());
    EXPECT_EQ(order, (std::vector<std::string>{"reset", "reset"}));
    EXPECT_TRUE(first_view.expired());
    EXPECT_TRUE(has_tree());
}

using Access = TreeTest;

TEST_F(Access, AccessFromInsideAnAccessIsFatalButPostingQueues) {
    std::vector<std::string> seen;
    const NodeId a = label("a");
    tree().append_child(root(), a);
    tree().add_handler(a, handler([&](const NodeEvent&) { seen.push_back("handled"); }));
    std::string nested;
    with_tree([&](ElementTree&) {
        nested = fatal_text([] { tree_main_root(); });
        post_event(a, NodeEvent(event::Activated{}));
        EXPECT_EQ(core_state().events_pending, 1);
        EXPECT_TRUE(seen.empty());  // not before the access ends
    });
    EXPECT_EQ(nested, kTreeInUseMessage);
    EXPECT_EQ(seen, std::vector<std::string>{"handled"});
    EXPECT_EQ(core_state().events_pending, 0);
}

TEST_F(Access, EventPostedWhileFreeIsDispatchedBeforePostReturns) {
    const NodeId a = label("a");
    tree().append_child(root(), a);
    int calls = 0;
    tree().add_handler(a, handler([&](const NodeEvent&) { ++calls; }));
    post_event(a, NodeEvent(event::Activated{}));
    EXPECT_EQ(calls, 1);
}

TEST_F(Access, CallbackPostedDuringAnAccessRunsBeforeTheAccessReturns) {
    std::vector<std::string> order;
    with_tree([&](ElementTree&) {
        // The callback enters the tree itself, which would be fatal during the operation, so it
        // has to wait until the guard is released.
        run_or_post_callback([&] {
            order.push_back("callback");
            // The tree is free again here.
            EXPECT_TRUE(tree_contains(tree_main_root()));
        });
        order.push_back("operation");
    });
    order.push_back("returned");
    EXPECT_EQ(order, (std::vector<std::string>{"operation", "callback", "returned"}));
    // Outside an access it runs at once.
    bool ran = false;
    run_or_post_callback([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(Access, FailingOperationFreesTheTree) {
    // The guard must be given up while the exception unwinds; otherwise later accesses on this
    // thread would find the tree taken.
    EXPECT_EQ(fatal_text([] { with_tree([](ElementTree&) { vesk_process::fatal("boom"); }); }), "boom");
    EXPECT_EQ(core_state().tree_guard, 0);
    EXPECT_TRUE(tree_contains(tree_main_root()));
    EXPECT_TRUE(try_with_tree([](ElementTree&) {}));
}

TEST_F(Access, TryWithTreeDoesNothingWhileTheTreeIsTaken) {
    with_tree([&](ElementTree&) {
        EXPECT_FALSE(try_with_tree([](ElementTree& t) { return t.main_root(); }));
    });
}

TEST_F(Access, DrainRunsCallbacksPostedByCallbacksInTheSameCall) {
    std::vector<int> order;
    // Pushed straight into the queue, since run_or_post_callback would run it at once on a free
    // tree. It adds 3 while 2 is already waiting, so the drain has to cope with a queue that grows
    // and keep its order: 1, 2, 3.
    core_state().posted_callbacks.push_back([&] {
        order.push_back(1);
        core_state().posted_callbacks.push_back([&] { order.push_back(3); });
    });
    core_state().posted_callbacks.push_back([&] { order.push_back(2); });
    drain_posted_callbacks();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(Access, FailingPostedTaskIsContainedAndLogged) {
    int recovered = 0;
    core_state().reactive.recover_after_panic = [&] { ++recovered; };
    // The failure does not reach the caller; it turns into one log record and one call to the
    // recovery hook.
    run_or_post_callback([] { vesk_process::fatal("task failed"); });
    const auto logs = records_for("vesk_core");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].message.find("Cause: task failed"), std::string::npos);
    EXPECT_EQ(recovered, 1);
}

TEST_F(Access, FunctionsReachTheirOperations) {
    const NodeId box = add_node(root(), "vesk.container", {}, std::make_shared<DefaultLayout>(), {}, false);
    const NodeId inner = add_layout_node(box, std::make_shared<InsetLayout>(Insets{4, 6, 0, 0}), {}, false);
    const NodeId leaf = add_native_node(inner, "vesk.label", LabelProps{{}, "hi"}, {});
    EXPECT_EQ(tree_kind(leaf), "vesk.label");
    EXPECT_EQ(tree_parent(leaf), inner);
    EXPECT_EQ(tree_child_count(box), 1u);
    EXPECT_FALSE(tree_root_frame());
    tree_relayout();
    EXPECT_EQ(tree_root_frame(), (Frame{0, 0, 400, 300}));
    tree().node(root())->behaviour = std::make_shared<InsetLayout>(Insets{10, 20, 0, 0});
    tree_relayout_from(root());
    // The insets read top then left, so 4 and 6 put the leaf at x 6, y 4. The root's 10 and 20
    // count only in root coordinates: 6 + 20 = 26 and 4 + 10 = 14.
    EXPECT_EQ(tree_frame(leaf), (Frame{6, 4, 16, 16}));
    EXPECT_EQ(tree_frame_in_root(leaf), (Frame{26, 14, 16, 16}));
    EXPECT_EQ(tree_frame_centre(leaf, std::nullopt), (Point{8, 8}));
    EXPECT_EQ(tree_frame_centre(leaf, Point{1, 2}), (Point{1, 2}));

    EXPECT_EQ(tree_element_visible("nope").error(), "no element nope");
    tree_assign_element_id(leaf, "leaf");
    EXPECT_TRUE(tree_element_visible("leaf"));
    const NodeId hidden = add_layout_node(box, std::make_shared<FixedSizeLayout>(0.0, 0.0), {}, false);
    tree_assign_element_id(hidden, "hidden");
    tree_relayout();
    EXPECT_EQ(tree_element_visible("hidden").error(), "hidden has no visible frame");

    tree_link_nodes(inner, leaf);
    tree_set_element_id(inner, "linked");
    // After linking, an id set on inner lands on the leaf, replacing its earlier one, and inner
    // has none.
    EXPECT_EQ(tree().element_id(leaf), "linked");
    EXPECT_FALSE(tree().element_id(inner));

    tree_relayout_remove(box);
    EXPECT_FALSE(tree_contains(leaf));
    EXPECT_EQ(mock().count("remove_view"), 2u);
}

TEST_F(Access, SetTextUpdatesFieldsAndSynthesizesForOthers) {
    const NodeId field = add_native_node(root(), "vesk.text_field", TextFieldProps{}, {});
    const NodeId area = add_native_node(root(), "vesk.text_area", TextAreaProps{}, {});
    const NodeId other = add_native_node(root(), "vesk.label", LabelProps{}, {});
    std::vector<NodeEvent> seen;
    register_event_handler(other, [&](const NodeEvent& e) { seen.push_back(e); });
    tree_set_text(field, "f");
    tree_set_text(area, "a");
    tree_set_text(other, "o");
    EXPECT_EQ(tree_widget_state(field)->text, "f");
    EXPECT_EQ(mock().widget(tree().native_view(area))->text, "a");
    ASSERT_EQ(seen.size(), 1u);
    // For a label the text arrives as a custom event at the node's handler, while the two text
    // widgets above take it into their own state.
    EXPECT_EQ(seen[0], NodeEvent(event::Custom{"o", "vesk:synthesized-text", 0}));
}

TEST_F(Access, UpdateRelayoutLaysOutTheNewSizeInTheSameCall) {
    const NodeId l = add_native_node(root(), "vesk.label", LabelProps{{}, "ab"}, {});
    tree_relayout();
    EXPECT_EQ(tree_frame(l)->width, 16);
    // Each character is 8 wide here, so two give 16 and four give 32. No tree_relayout follows, so
    // the new width must come from this call.
    tree_update_relayout(l, LabelUpdate{LabelUpdate::PlainText{"abcd"}}, true);
    EXPECT_EQ(tree_frame(l)->width, 32);
}

TEST_F(Access, RegisteredHandlersSkipDeadOwners) {
    bool alive = true;
    // alive is read when an event is dispatched, not just when the handler is registered, so
    // flipping it later silences the handler: the second event adds no call.
    core_state().reactive.owner_alive = [&](OwnerKey) { return alive; };
    const NodeId n = add_native_node(root(), "vesk.button", ButtonProps{}, {});
    int calls = 0;
    register_event_handler(n, [&](const NodeEvent&) { ++calls; });
    post_event(n, NodeEvent(event::Activated{}));
    alive = false;
    post_event(n, NodeEvent(event::Activated{}));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vesk_core::testing
