#pragma once
// Checks of the runtime's link lists shared by the tests that change links
// in many ways: both lists a link sits in are well formed, and each end of
// every link finds it from the other.

#include <gtest/gtest.h>

#include <cstddef>

#include "lib/detail/runtime_state.h"

namespace reactive_test {

// The node's sources and subscribers are doubly linked lists whose ends
// match the node's head and tail; every source link names the node as its
// subscriber and a live source that lists the link among its subscribers
// exactly once (and the same the other way round).
inline void expect_links_agree(const vesk_reactive::detail::ReactiveNode& node) {
    using vesk_reactive::detail::Link;
    const Link* before = nullptr;
    for (const Link* l = node.sources_head; l != nullptr; l = l->next_source) {
        ASSERT_EQ(l->subscriber, &node) << "a source link of another node";
        ASSERT_EQ(l->prev_source, before) << "a source link's back pointer";
        ASSERT_NE(l->source, nullptr);
        ASSERT_TRUE(l->source->is_live()) << "a source is stale";
        std::size_t found = 0;
        for (const Link* s = l->source->subscribers_head; s != nullptr; s = s->next_subscriber)
            if (s == l) ++found;
        EXPECT_EQ(found, 1u) << "the source lists the link " << found << " times";
        before = l;
    }
    EXPECT_EQ(vesk_reactive::detail::warm(node).sources_tail, before) << "the sources' tail";
    before = nullptr;
    for (const Link* l = node.subscribers_head; l != nullptr; l = l->next_subscriber) {
        ASSERT_EQ(l->source, &node) << "a subscriber link of another node";
        ASSERT_EQ(l->prev_subscriber, before) << "a subscriber link's back pointer";
        ASSERT_NE(l->subscriber, nullptr);
        ASSERT_TRUE(l->subscriber->is_live()) << "a subscriber is stale";
        std::size_t found = 0;
        for (const Link* s = l->subscriber->sources_head; s != nullptr; s = s->next_source)
            if (s == l) ++found;
        EXPECT_EQ(found, 1u) << "the subscriber lists the link " << found << " times";
        before = l;
    }
    EXPECT_EQ(vesk_reactive::detail::warm(node).subscribers_tail, before) << "the subscribers' tail";
}

}  // namespace reactive_test
