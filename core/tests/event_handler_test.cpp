// Owner-scoped handlers and their delivery: order, inert handlers, one batch
// per event, handlers added during delivery, gesture redirection, wrappers
// for focus, events posted during delivery and the registration's flush.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "tree_test_support.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

namespace vesk_core::testing {
namespace {

using vesk_reactive::Owner;

// Checks how events posted to a node reach its handlers. The fixture puts one label under the
// root, and logged() adds handlers that write their name and the event's kind number to log_,
// which then reads as a trace of the delivery. A handler belongs to the owner that was current
// when it was registered. Events are delivered before post_event returns, unless a delivery is
// already running or the tree is taken; then they wait in a queue.
class EventHandlers : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        node_ = label("target");
        tree().append_child(root(), node_);
    }
    // Registers a reaction that logs "<name>:<kind>" under `owner`.
    void logged(NodeId node, std::string name, OwnerKey owner) {
        // The owner only has to be current during the registration, which is when the handler is
        // tied to it.
        vesk_reactive::with_owner(owner, [&] {
            register_event_handler(node, [this, name](const NodeEvent& e) {
                log_.push_back(name + ":" + std::to_string(e.kind()));
            });
        });
    }
    NodeId node_;
    std::vector<std::string> log_;
};

TEST_F(EventHandlers, RunInRegistrationOrderWithEqualEventsUnderTheirOwner) {
    const OwnerKey scope = Owner::create();
    std::vector<NodeEvent> seen;
    std::vector<OwnerKey> owners;
    for (int i = 0; i < 2; ++i) {
        vesk_reactive::with_owner(scope, [&] {
            register_event_handler(node_, [&](const NodeEvent& e) {
                seen.push_back(e);
                owners.push_back(Owner::current());
            });
        });
    }
    post_event(node_, event::TextChanged{"hello"});
    EXPECT_EQ(seen, (std::vector<NodeEvent>{event::TextChanged{"hello"}, event::TextChanged{"hello"}}));
    // Each handler runs with its registration owner as the current one, although the event is
    // posted outside that scope.
    EXPECT_EQ(owners, (std::vector<OwnerKey>{scope, scope}));
    EXPECT_NE(Owner::current(), scope);
}

TEST_F(EventHandlers, ADisposedOwnersHandlerIsInertWhileTheNodeLives) {
    const OwnerKey gone = Owner::create();
    const OwnerKey kept = Owner::create();
    int drops = 0;
    // Counts destructions. It sits behind a shared pointer, so copies of the handler share one
    // object and the count rises only when the last of them goes.
    struct Counter {
        explicit Counter(int* d) : drops(d) {}
        Counter(const Counter&) = delete;
        ~Counter() { ++*drops; }
        int* drops;
    };
    vesk_reactive::with_owner(gone, [&] {
        register_event_handler(node_, [this, c = std::make_shared<Counter>(&drops)](const NodeEvent&) {
            log_.push_back("gone");
        });
    });
    logged(node_, "kept", kept);
    // Silences the handler but does not remove it from the node.
    Owner::dispose(gone);
    post_event(node_, event::Activated{});
    EXPECT_EQ(log_, std::vector<std::string>{"kept:0"});
    EXPECT_EQ(drops, 0);  // the captures stay until the node goes
    tree_remove_node(node_);
    EXPECT_EQ(drops, 1);
}

TEST_F(EventHandlers, TwoWritesInOneReactionRunTheirEffectOnceAfterIt) {
    vesk_reactive::Signal<int> a(0), b(0);
    std::vector<std::pair<int, int>> runs;
    // Runs once on creation, which gives the {0, 0} entry and ties the effect to both signals.
    vesk_reactive::Effect::create([&] { runs.emplace_back(a.get(), b.get()); });
    register_event_handler(node_, [&](const NodeEvent&) {
        a.set(1);
        b.set(2);
        runs.emplace_back(-1, -1);  // the effect has not run in between
    });
    post_event(node_, event::Activated{});
    // The writes of a reaction form one batch. Without it the effect would run between them and
    // log {1, 0} ahead of the marker.
    EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0, 0}, {-1, -1}, {1, 2}}));
}

TEST_F(EventHandlers, AHandlerAddedDuringDeliverySeesOnlyTheNextEvent) {
    bool added = false;
    register_event_handler(node_, [&](const NodeEvent& e) {
        log_.push_back("first:" + std::to_string(e.kind()));
        // Keeps the second event from registering another handler.
        if (added) return;
        added = true;
        register_event_handler(node_, [this](const NodeEvent& later) {
            log_.push_back("added:" + std::to_string(later.kind()));
        });
    });
    post_event(node_, event::Activated{});
    post_event(node_, event::Submitted{});
    // The added handler misses the first event (kind 0) and sees the second (kind 2), after the
    // older handler.
    EXPECT_EQ(log_, (std::vector<std::string>{"first:0", "first:2", "added:2"}));
}

TEST_F(EventHandlers, GesturesGoToTheNodeCarryingThemAndFocusAlsoToTheWrappers) {
    const NodeId outer = wrapper();
    const NodeId inner_wrapper = wrapper();
    const NodeId leaf = label("leaf");
    tree().append_child(root(), outer);
    tree().append_child(outer, inner_wrapper);
    tree().append_child(inner_wrapper, leaf);
    // Only the outer wrapper carries the tap, so a tap on the leaf skips the leaf and the inner
    // wrapper.
    tree().record_gesture(outer, GestureKind::Tap);
    const OwnerKey owner = Owner::current();
    logged(leaf, "leaf", owner);
    logged(inner_wrapper, "inner", owner);
    logged(outer, "outer", owner);

    post_event(leaf, event::Tap{1, 2});
    EXPECT_EQ(log_, std::vector<std::string>{"outer:12"});
    log_.clear();
    post_event(leaf, event::FocusChanged{true});
    // Focus changes go to the target first and then outwards through its wrappers.
    EXPECT_EQ(log_, (std::vector<std::string>{"leaf:11", "inner:11", "outer:11"}));
    log_.clear();
    post_event(leaf, event::TextChanged{"x"});  // other kinds: the target only
    EXPECT_EQ(log_, std::vector<std::string>{"leaf:1"});
}

TEST_F(EventHandlers, AnEventPostedDuringDeliveryComesAfterTheRemainingHandlers) {
    register_event_handler(node_, [&](const NodeEvent& e) {
        log_.push_back("A:" + std::to_string(e.kind()));
        // Limited to Activated, since answering Submitted with another Submitted would never end.
        if (e.is<event::Activated>()) post_event(node_, event::Submitted{});
    });
    logged(node_, "B", Owner::current());
    post_event(node_, event::Activated{});
    // The event posted by A waits until B has seen the first one, so both handlers see the two
    // events in the same order.
    EXPECT_EQ(log_, (std::vector<std::string>{"A:0", "B:0", "A:2", "B:2"}));
}

TEST_F(EventHandlers, EventsQueuedWhileTheTreeWasTakenReachANewHandlerByItsFlush) {
    {
        // While the guard holds the tree, post_event can only queue the event. The inner block
        // ends the guard before a handler is registered.
        detail::TreeGuard taken(core_state());
        post_event(node_, event::TextChanged{"early"});
    }
    EXPECT_EQ(core_state().events_pending, 1);
    logged(node_, "new", Owner::current());
    // Registering delivers the queued event, and the new handler is already in place by then.
    EXPECT_EQ(log_, std::vector<std::string>{"new:1"});
}

TEST_F(EventHandlers, AFailingReactionRestoresTheOwnerAndStopsTheEventsOtherHandlers) {
    const OwnerKey scope = Owner::create();
    vesk_reactive::with_owner(scope, [&] {
        register_event_handler(node_, [](const NodeEvent&) { throw std::runtime_error("reaction failed"); });
    });
    logged(node_, "after", Owner::current());
    const OwnerKey before = Owner::current();
    // The exception does not leave post_event, so the checks after it can run.
    post_event(node_, event::Activated{});  // contained by the pump
    EXPECT_EQ(Owner::current(), before);
    // The handler registered after the failing one is skipped for this event.
    EXPECT_TRUE(log_.empty());
    // The count must return to zero after a failure too, or the core would still look busy
    // delivering.
    EXPECT_EQ(core_state().pumping, 0);
}

}  // namespace
}  // namespace vesk_core::testing
