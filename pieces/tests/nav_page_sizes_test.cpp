// The navigation split view's pages over the mock toolkit with the GTK
// backend's answers: before the backend says anything the layout guesses
// (the sidebar beside the page), and once the backend reports the size it
// gave each page, that size is what the page and its content are laid out
// at, also where the native split has hidden its sidebar for want of room.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "piece_test_support.h"
#include "nav_test_route.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;

using Route = KeyRoute;

constexpr double kHeight = 400;

class NavPageSizes : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        answer_nav_caps_like_gtk();
        scope_ = vesk_reactive::Owner::create();
        resize(1040);
        std::vector<NavItem<Route>> items;
        for (const char* key : {"a", "b"}) items.emplace_back(Route{key}, vesk_core::Text(std::string("T") + key));
        Nav<Route> nav = Nav<Route>(path_).items(std::move(items)).page_builder([](const Route& r) -> BoxedPiece {
            return box_piece(NativeLabel("page " + r.key));
        });
        view_ = vesk_reactive::with_owner(scope_, [&] { return std::move(nav).build_view(root()); });
        vesk_core::tree_relayout();
    }
    void TearDown() override {
        vesk_reactive::Owner::dispose(scope_);
        PieceTest::TearDown();
    }

    void resize(double width) {
        vesk_core::tree_set_root_size(width, kHeight);
        vesk_core::tree_relayout();
    }
    NodeId sidebar_page() { return children(view_.nav_node).at(0); }
    NodeId content_page() { return children(view_.nav_node).at(1); }
    // What the backend does after each allocation of the split's panes.
    void report(NodeId page, double width) {
        mock().emit_to(tree().node(page)->native_view, vesk_core::NodeEvent(vesk_core::event::Resized{width, kHeight}));
        vesk_core::pump_events();
    }
    double laid_out_width(NodeId node) { return vesk_core::tree_frame(node).value().width; }
    // The width the backend was told for the page's content.
    double content_width(NodeId page) {
        const NodeId label = children(page).at(0);
        return mock().widget(tree().node(label)->native_view)->geometry.value().width;
    }

    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
    vesk_reactive::OwnerKey scope_;
    NavBuilt<Route> view_;
};

TEST_F(NavPageSizes, BeforeAnyReportTheSidebarIsBesideThePage) {
    EXPECT_EQ(laid_out_width(sidebar_page()), 240);
    EXPECT_EQ(laid_out_width(content_page()), 1040 - 241);
    // Too narrow for the sidebar beside a page of 200, the split folds and
    // the page gets the whole width.
    resize(441);
    EXPECT_EQ(laid_out_width(content_page()), 441 - 241);
    resize(440);
    EXPECT_EQ(laid_out_width(content_page()), 440);
    resize(320);
    EXPECT_EQ(laid_out_width(content_page()), 320);
}

// A window made narrower and wider again across the point where the
// native split hides its sidebar (it shows it again only with some room
// to spare): the page follows what the backend reports, never the guess.
TEST_F(NavPageSizes, ThePageHasTheWidthTheBackendGaveIt) {
    struct Step {
        const char* what;
        double window;
        std::optional<double> sidebar;  // none: the backend hid it
        double page;
    };
    const std::vector<Step> steps = {
        {"wide", 1040, 240, 799},
        {"too narrow for the sidebar", 360, std::nullopt, 360},
        {"wider, the sidebar still hidden", 464, std::nullopt, 464},
        {"room for the sidebar again", 465, 240, 224},
        {"narrower, the sidebar at its minimum", 361, 160, 200},
        {"hidden once more", 360, std::nullopt, 360},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        resize(step.window);
        if (step.sidebar) report(sidebar_page(), *step.sidebar);
        report(content_page(), step.page);
        EXPECT_EQ(laid_out_width(content_page()), step.page);
        EXPECT_EQ(content_width(content_page()), step.page);
        if (step.sidebar) {
            EXPECT_EQ(laid_out_width(sidebar_page()), *step.sidebar);
        }
    }
}

// The page of another route goes where the last one was: it is laid out at
// once at the width the backend gave that one, not squeezed beside a
// sidebar the backend does not show.
TEST_F(NavPageSizes, TheNextPageTakesTheReportedSizeOfTheOneItReplaces) {
    resize(320);
    report(content_page(), 320);
    const NodeId first = content_page();
    path_.set({Route{"b"}});
    vesk_reactive::Runtime::run_turn();
    ASSERT_NE(content_page(), first);
    EXPECT_EQ(laid_out_width(content_page()), 320);
    EXPECT_EQ(content_width(content_page()), 320);
    // What the backend says of the new page still wins.
    report(content_page(), 300);
    EXPECT_EQ(content_width(content_page()), 300);
}

}  // namespace
}  // namespace vesk_pieces::testing
