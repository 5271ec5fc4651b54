// Stack pages over the mock toolkit: pushed and popped with their binding,
// closed out of order, popped natively first, torn down with their owner.

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "piece_test_support.h"
#include "nav_test_route.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/stack_page.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using Route = KeyRoute;

class StackPages : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        stack_.node = vesk_core::add_node(root(), "vesk.nav", std::any(vesk_core::NavProps{}),
                                          std::make_shared<NavLayout>(vesk_core::NavSplitState{}), {}, true);
        stack_.pages = Nav<Route>(vesk_reactive::Signal<std::vector<Route>>(std::vector<Route>{}))
                           .page_builder([this](const Route& r) -> BoxedPiece {
                               built_.push_back(r.key);
                               if (failing_build_ == r.key) {
                                   failing_build_.clear();
                                   vesk_reactive::on_cleanup(vesk_reactive::Owner::current(),
                                                             [this, k = r.key] { disposed_.push_back(k); });
                                   throw std::runtime_error("the page could not be built");
                               }
                               vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [this, k = r.key] {
                                   disposed_.push_back(k);
                                   if (failing_cleanup_ == k) {
                                       failing_cleanup_.clear();
                                       throw std::runtime_error("the page broke");
                                   }
                               });
                               return box_piece(SizedPiece(5, 5));
                           })
                           .make_model();
        scope_ = vesk_reactive::Owner::create();
    }
    void TearDown() override {
        vesk_reactive::Owner::dispose(scope_);
        PieceTest::TearDown();
    }
    // Declares a page under an owner of its own; answers that owner.
    vesk_reactive::OwnerKey declare(const std::string& key, vesk_reactive::Signal<bool> pushed) {
        const vesk_reactive::OwnerKey owner =
            vesk_reactive::with_owner(scope_, [] { return vesk_reactive::Owner::create(); });
        vesk_reactive::with_owner(owner, [&] {
            stack_page_container(StackPageConfig<Route>{Route{key}, "T" + key, std::nullopt,
                                                        vesk_reactive::Binding<bool>::from_signal(pushed)},
                                 stack_);
        });
        return owner;
    }
    std::vector<std::string> updates() {
        std::vector<std::string> out;
        for (const std::any& update : mock().updates_of(tree().node(stack_.node)->native_view)) {
            const auto* u = std::any_cast<vesk_core::NavUpdate>(&update);
            if (!u) continue;
            if (std::get_if<vesk_core::NavUpdate::Pop>(&u->value)) out.push_back("pop");
            else if (const auto* p = std::get_if<vesk_core::NavUpdate::PagePushed>(&u->value))
                out.push_back("pushed " + p->title);
        }
        return out;
    }
    std::size_t pages() { return children(stack_.node).size(); }
    void set(vesk_reactive::Signal<bool>& s, bool v) {
        s.set(v);
        vesk_reactive::Runtime::run_turn();
    }

    NavStackState<Route> stack_;
    vesk_reactive::OwnerKey scope_;
    std::vector<std::string> built_;
    std::vector<std::string> disposed_;
    // The key of a page whose cleanup throws, once.
    std::string failing_cleanup_;
    // The key of a page whose content throws as it is built, once.
    std::string failing_build_;
};

TEST_F(StackPages, PushedWhileTrueAndPoppedWhenFalse) {
    vesk_reactive::Signal<bool> a(false);
    declare("a", a);
    EXPECT_EQ(pages(), 0u);
    set(a, true);
    EXPECT_EQ(built_, std::vector<std::string>{"a"});
    EXPECT_EQ(stack_.back_handlers->size(), 1u);
    set(a, false);
    EXPECT_EQ(updates(), (std::vector<std::string>{"pushed Ta", "pop"}));
    EXPECT_EQ(disposed_, std::vector<std::string>{"a"});
    EXPECT_EQ(pages(), 0u);
    EXPECT_TRUE(stack_.back_handlers->empty());
}

// A page whose cleanup throws as it is popped: the failure goes on to
// whoever ran the turn, but the page still goes whole: the pop reaches the
// native view and no back handler is left for a page that is gone.
TEST_F(StackPages, APageWhoseCleanupThrowsStillGoesWhole) {
    vesk_reactive::Signal<bool> a(true);
    declare("a", a);
    failing_cleanup_ = "a";
    a.set(false);
    EXPECT_THROW(vesk_reactive::Runtime::run_turn(), std::runtime_error);
    vesk_reactive::Runtime::recover_after_panic();  // as the containment point would
    EXPECT_EQ(disposed_, std::vector<std::string>{"a"});
    EXPECT_EQ(updates(), (std::vector<std::string>{"pushed Ta", "pop"}));
    EXPECT_EQ(pages(), 0u);
    EXPECT_TRUE(stack_.back_handlers->empty());
}

// A page whose content throws as it is built leaves nothing behind: no node
// beside the pages shown, no back handler that would swallow the next back,
// and what the content made is disposed. Pushing it again builds it whole.
TEST_F(StackPages, APageWhoseContentThrowsLeavesTheStackAsItWas) {
    vesk_reactive::Signal<bool> a(true);
    vesk_reactive::Signal<bool> b(false);
    declare("a", a);
    declare("b", b);
    const NavBackHandler top = stack_.back_handlers->back();
    const auto sizes = *stack_.page_map;
    failing_build_ = "b";
    b.set(true);
    EXPECT_THROW(vesk_reactive::Runtime::run_turn(), std::runtime_error);
    vesk_reactive::Runtime::recover_after_panic();  // as the containment point would
    EXPECT_EQ(pages(), 1u);
    ASSERT_EQ(stack_.back_handlers->size(), 1u);
    EXPECT_EQ(stack_.back_handlers->back(), top);
    EXPECT_EQ(*stack_.page_map, sizes);
    EXPECT_EQ(disposed_, std::vector<std::string>{"b"});
    EXPECT_EQ(updates(), std::vector<std::string>{"pushed Ta"});

    set(b, false);
    set(b, true);
    EXPECT_EQ(built_, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(pages(), 2u);
    EXPECT_EQ(updates(), (std::vector<std::string>{"pushed Ta", "pushed Tb"}));
    (*stack_.back_handlers->back())(0);  // back closes b, the top page
    vesk_reactive::Runtime::run_turn();
    EXPECT_FALSE(b.get_untracked());
    EXPECT_TRUE(a.get_untracked());
    EXPECT_EQ(pages(), 1u);
}

TEST_F(StackPages, ClosingAPageBelowTheTopKeepsTheTopAndItsHandler) {
    vesk_reactive::Signal<bool> a(true);
    vesk_reactive::Signal<bool> b(true);
    declare("a", a);
    declare("b", b);
    const NavBackHandler top = stack_.back_handlers->back();
    set(a, false);
    // No pop: the native view's top page is b's.
    EXPECT_EQ(updates(), (std::vector<std::string>{"pushed Ta", "pushed Tb"}));
    ASSERT_EQ(stack_.back_handlers->size(), 1u);
    EXPECT_EQ(stack_.back_handlers->back(), top);
    EXPECT_EQ(disposed_, std::vector<std::string>{"a"});
    // Back now closes b.
    (*stack_.back_handlers->back())(0);
    vesk_reactive::Runtime::run_turn();
    EXPECT_FALSE(b.get_untracked());
    EXPECT_EQ(updates().back(), "pop");
}

TEST_F(StackPages, ANativePopIsNotSentAgain) {
    vesk_reactive::Signal<bool> a(true);
    declare("a", a);
    (*stack_.back_handlers->back())(1);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(updates(), std::vector<std::string>{"pushed Ta"});
    EXPECT_EQ(pages(), 0u);
    EXPECT_TRUE(stack_.back_handlers->empty());
}

TEST_F(StackPages, DisposingTheOwnerTearsThePageDownOnce) {
    vesk_reactive::Signal<bool> a(true);
    vesk_reactive::Signal<bool> b(true);
    const vesk_reactive::OwnerKey owner_a = declare("a", a);
    const vesk_reactive::OwnerKey owner_b = declare("b", b);
    set(b, false);  // b already went: its cleanup finds nothing
    const std::size_t sent = updates().size();
    vesk_reactive::Owner::dispose(owner_b);
    EXPECT_EQ(updates().size(), sent);
    vesk_reactive::Owner::dispose(owner_a);
    EXPECT_EQ(updates().back(), "pop");
    EXPECT_EQ(pages(), 0u);
    EXPECT_EQ(disposed_, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace vesk_pieces::testing
