// The cover over the mock toolkit: presentation, replacement, the two-step
// dismissal, the shield, the sheet fallback and the route level.

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/shield/shield.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/cover/cover.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::CoverUpdate;

class CoverPiece : public PieceTest {
protected:
    Cover cover() {
        return Cover(presented_, std::make_shared<const std::function<BoxedPiece(const std::string&)>>(
                                     [this](const std::string& key) -> BoxedPiece {
                                         log_.push_back("build " + key);
                                         vesk_reactive::on_cleanup(vesk_reactive::Owner::current(),
                                                                   [this, key] { log_.push_back("dispose " + key); });
                                         return box_piece(SizedPiece(10, 10));
                                     }));
    }
    void present(std::optional<std::string> key) {
        presented_.set(std::move(key));
        vesk_reactive::Runtime::run_turn();
    }
    // "present", "dismiss", "shield 1" for each update the node got.
    std::vector<std::string> updates(NodeId n) {
        std::vector<std::string> out;
        for (const std::any& u : mock().updates_of(tree().node(n)->native_view)) {
            const auto* c = std::any_cast<CoverUpdate>(&u);
            if (!c) continue;
            if (std::get_if<CoverUpdate::Present>(&c->value)) out.push_back("present");
            else if (std::get_if<CoverUpdate::Dismiss>(&c->value)) out.push_back("dismiss");
            else out.push_back(std::string("shield ") + (std::get<CoverUpdate::Flag>(c->value).value ? "1" : "0"));
        }
        return out;
    }
    const CoverUpdate::Present& last_present(NodeId n) {
        const CoverUpdate::Present* found = nullptr;
        for (const std::any& u : mock().updates_of(tree().node(n)->native_view)) {
            if (const auto* c = std::any_cast<CoverUpdate>(&u)) {
                if (const auto* p = std::get_if<CoverUpdate::Present>(&c->value)) found = p;
            }
        }
        EXPECT_NE(found, nullptr);
        static const CoverUpdate::Present none;
        return found ? *found : none;
    }
    void confirm_dismissal(NodeId n) { mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::Kind60{})); }
    void raise_shield() {
        vesk_core::shield_record().shields.borrow_mut()->push_back("sheet");
        vesk_core::shield_changed().notify();
        vesk_reactive::Runtime::run_turn();
    }

    vesk_reactive::Signal<std::optional<std::string>> presented_{std::nullopt};
    std::vector<std::string> log_;
};

TEST_F(CoverPiece, PresentsReplacesAndIgnoresTheKeyItAlreadyShows) {
    const NodeId n = cover().build(root());
    EXPECT_TRUE(children(n).empty());
    present("a");
    present("a");
    EXPECT_EQ(children(n).size(), 1u);
    present("b");
    EXPECT_EQ(log_, (std::vector<std::string>{"build a", "dispose a", "build b"}));
    EXPECT_EQ(children(n).size(), 1u);
    EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "present"}));
}

TEST_F(CoverPiece, DismissalWaitsForTheBackendAndTheSameKeyPresentsAgainAfterIt) {
    const NodeId n = cover().build(root());
    present("a");
    present(std::nullopt);
    EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "dismiss"}));
    EXPECT_EQ(children(n).size(), 1u);  // still shown until the backend confirms
    confirm_dismissal(n);
    EXPECT_TRUE(children(n).empty());
    EXPECT_EQ(log_, (std::vector<std::string>{"build a", "dispose a"}));
    confirm_dismissal(n);  // an unrequested confirmation changes nothing

    present("a");
    EXPECT_EQ(log_, (std::vector<std::string>{"build a", "dispose a", "build a"}));
    EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "dismiss", "present"}));
}

// Content whose cleanup throws as the dismissal is confirmed: the failure
// is contained where the confirmation arrived, and the cover still counts as
// showing nothing, so presenting the same key again shows it again.
TEST_F(CoverPiece, AContentCleanupThatThrowsDoesNotKeepTheKeyFromPresentingAgain) {
    int builds = 0;
    int cleanups = 0;
    const NodeId n = Cover(presented_, std::make_shared<const std::function<BoxedPiece(const std::string&)>>(
                                           [&](const std::string&) -> BoxedPiece {
                                               ++builds;
                                               vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [&] {
                                                   if (++cleanups == 1) throw std::runtime_error("the sheet broke");
                                               });
                                               return box_piece(SizedPiece(10, 10));
                                           }))
                         .build(root());
    present("a");
    present(std::nullopt);
    confirm_dismissal(n);
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(children(n).empty());
    present("a");
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(children(n).size(), 1u);
    EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "dismiss", "present"}));
}

// A presentation that fails while another is on screen: the first one's
// content is gone, so the cover must not stay up empty over the window,
// out of reach of the back keys and of the presented signal. It leaves the
// screen, and the key that failed can be presented again.
TEST_F(CoverPiece, APresentationThatFailsOverAShownOneTakesTheCoverDown) {
    struct Case {
        const char* name;
        const char* failing_build;    // the key whose content throws as it is built
        const char* failing_cleanup;  // the key whose content throws as it is disposed
    };
    const Case cases[] = {
        {"the new content's build throws", "b", ""},
        {"the shown content's cleanup throws", "", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A signal of its own: the covers of earlier cases still follow theirs.
        const vesk_reactive::Signal<std::optional<std::string>> presented{std::nullopt};
        const auto present = [&](std::optional<std::string> key) {
            presented.set(std::move(key));
            vesk_reactive::Runtime::run_turn();
        };
        std::string failing_build = c.failing_build;
        std::string failing_cleanup = c.failing_cleanup;
        const NodeId n =
            Cover(presented, std::make_shared<const std::function<BoxedPiece(const std::string&)>>(
                                  [&](const std::string& key) -> BoxedPiece {
                                      if (failing_build == key) {
                                          failing_build.clear();
                                          throw std::runtime_error("the sheet broke");
                                      }
                                      vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [&, key] {
                                          if (failing_cleanup != key) return;
                                          failing_cleanup.clear();
                                          throw std::runtime_error("the sheet broke");
                                      });
                                      return box_piece(SizedPiece(10, 10));
                                  }))
                .build(root());
        present("a");
        presented.set("b");
        EXPECT_THROW(vesk_reactive::Runtime::run_turn(), std::runtime_error);
        vesk_reactive::Runtime::recover_after_panic();  // as the containment point would
        EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "dismiss"}));
        confirm_dismissal(n);
        EXPECT_TRUE(children(n).empty());

        present(std::nullopt);
        EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "dismiss"})) << "nothing is up to dismiss";
        present("b");
        EXPECT_EQ(children(n).size(), 1u);
        EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "dismiss", "present"}));
        present(std::nullopt);
        EXPECT_EQ(updates(n).back(), "dismiss");
        TearDown();
    }
}

// After a replacement that failed took the cover down, the application
// shows what was shown before it again (a back button setting the earlier
// key): it is built and shown, not taken for the value already applied.
TEST_F(CoverPiece, TheKeyShownBeforeAFailedReplacementPresentsAgain) {
    bool fail = false;
    std::vector<std::string> built;
    const NodeId n = Cover(presented_, std::make_shared<const std::function<BoxedPiece(const std::string&)>>(
                                           [&](const std::string& key) -> BoxedPiece {
                                               if (key == "broken" && fail) throw std::runtime_error("the sheet broke");
                                               built.push_back(key);
                                               return box_piece(SizedPiece(10, 10));
                                           }))
                         .build(root());
    present("a");
    fail = true;
    presented_.set("broken");
    EXPECT_THROW(vesk_reactive::Runtime::run_turn(), std::runtime_error);
    vesk_reactive::Runtime::recover_after_panic();  // as the containment point would
    vesk_reactive::Runtime::run_turn();             // the turn after, as the next event brings
    confirm_dismissal(n);
    EXPECT_TRUE(children(n).empty());

    present("a");
    EXPECT_EQ(built, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(children(n).size(), 1u);
    EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "dismiss", "present"}));
    // The key that failed is tried again when it is asked for again.
    fail = false;
    present("broken");
    EXPECT_EQ(built.back(), "broken");
}

// A cover inside another cover's content whose key is already held when
// that content is built (it was left set, or the content sets it): the
// backend stacks covers in the order they present, so the inner one must
// present after the cover it lies in, or it sits unseen beneath it while
// its key counts as shown. Each cover's inner covers come right after it.
TEST_F(CoverPiece, ACoverShownByTheContentOfAnotherPresentsAfterIt) {
    using Signal = vesk_reactive::Signal<std::optional<std::string>>;
    // The background's width names the cover in its present.
    const auto named = [](Signal signal, std::vector<Cover> inside) {
        auto covers = std::make_shared<std::vector<Cover>>(std::move(inside));
        return Cover(signal, std::make_shared<const std::function<BoxedPiece(const std::string&)>>(
                                 [covers](const std::string&) -> BoxedPiece {
                                     std::vector<BoxedPiece> children;
                                     children.push_back(box_piece(SizedPiece(10, 10)));
                                     for (const Cover& c : *covers) children.push_back(box_piece(Cover(c)));
                                     return box_piece(stack_of(0, 0, std::move(children)));
                                 }))
            .background(std::make_shared<const std::function<CoverBackground(const std::string&)>>(
                [](const std::string& key) {
                    return CoverBackground{vesk_core::ThemeColor::role(3), static_cast<double>(key.size()), 0};
                }));
    };
    // Keys of distinct lengths: "o" outer, "in" inner, "deep" inside inner, "beside" beside inner.
    const NodeId outer =
        named(presented_, {named(Signal(std::string("in")), {named(Signal(std::string("deep")), {})}),
                           named(Signal(std::string("beside")), {})})
            .build(root());
    mock().clear_calls();
    present("o");

    std::vector<std::string> order;
    const auto name_of = [&](std::uint64_t widget) -> std::string {
        std::vector<NodeId> walk{outer};
        while (!walk.empty()) {
            const NodeId n = walk.back();
            walk.pop_back();
            const vesk_core::Node* node = tree().node(n);
            if (vesk_core::MockToolkit::id_of(node->native_view) == widget)
                return std::to_string(static_cast<int>(last_present(n).width));
            walk.insert(walk.end(), node->children.begin(), node->children.end());
        }
        return "?";
    };
    for (const vesk_core::MockCall& call : mock().calls_named("update_view"))
        if (call.detail == "vesk.cover") order.push_back(name_of(call.widget));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "4", "6"}));
}

TEST_F(CoverPiece, EscapeDismissesUnlessTheShieldIsUp) {
    const NodeId n = cover().build(root());
    present("a");
    raise_shield();
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::BackRequested{false}));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(presented_.get_untracked(), std::optional<std::string>("a"));
    EXPECT_EQ(updates(n), (std::vector<std::string>{"present", "shield 1"}));

    vesk_core::shield_record().shields.borrow_mut()->clear();
    vesk_core::shield_changed().notify();
    vesk_reactive::Runtime::run_turn();
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::BackRequested{false}));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(presented_.get_untracked(), std::nullopt);
    EXPECT_EQ(updates(n).back(), "dismiss");
}

TEST_F(CoverPiece, SheetFallsBackToATransparentCoverOnlyWithoutSheetSupport) {
    const vesk_core::ThemeColor transparent = vesk_core::ThemeColor::fixed(vesk_core::Color{0, 0, 0, 0});
    auto background = std::make_shared<const std::function<CoverBackground(const std::string&)>>(
        [](const std::string&) { return CoverBackground{vesk_core::ThemeColor::role(3), 320, 200}; });
    struct Case {
        vesk_core::CapSupport sheets;
        bool half_height;
        bool want_transparent;
    };
    for (const Case& c : {Case{vesk_core::CapSupport::Unsupported, false, true},
                          Case{vesk_core::CapSupport::Native, false, false},
                          Case{vesk_core::CapSupport::Unsupported, true, false}}) {
        SetUp();
        mock().set_support_answer(vesk_core::Cap::CoverSheet, c.sheets);
        // No size classes computed yet: the width class is none.
        const NodeId n = cover().sheet(c.half_height).background(background).build(root());
        present("a");
        const CoverUpdate::Present& p = last_present(n);
        if (c.want_transparent) {
            EXPECT_EQ(p.background, transparent);
            EXPECT_EQ(p.width, 0);
        } else {
            EXPECT_EQ(p.background, vesk_core::ThemeColor::role(3));
            EXPECT_EQ(p.width, 320);
            EXPECT_EQ(p.height, 200);
        }
        TearDown();
    }
}

TEST_F(CoverPiece, ARoutedCoverPresentsPathsAndGoesBack) {
    const NodeId n = cover().routed().build(root());
    EXPECT_TRUE(vesk_core::open_url("receipt"));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(presented_.get_untracked(), std::optional<std::string>("receipt"));
    EXPECT_EQ(children(n).size(), 1u);
    EXPECT_EQ(vesk_core::current_route_path(), std::optional<std::string>("receipt"));
    EXPECT_TRUE(cover_ops::take_text(presented_));
    EXPECT_FALSE(cover_ops::take_text(presented_));  // nothing held: false, nothing changes
    EXPECT_EQ(cover_ops::read_as_list(presented_), std::vector<std::string>{});
}

// "/" (or a level registering while a deep link still has segments to
// hand out) asks every level for its root: for a cover that is nothing
// shown, never a cover of the empty key over the whole window.
TEST_F(CoverPiece, TheEmptyRouteDismissesARoutedCoverAndPresentsNothing) {
    const NodeId n = cover().routed().build(root());
    EXPECT_FALSE(vesk_core::open_url("/"));  // nothing shown: a level below may take it
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(presented_.get_untracked(), std::nullopt);
    EXPECT_TRUE(children(n).empty());

    EXPECT_TRUE(vesk_core::open_url("receipt"));
    vesk_reactive::Runtime::run_turn();
    EXPECT_TRUE(vesk_core::open_url("/"));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(presented_.get_untracked(), std::nullopt);
    EXPECT_EQ(vesk_core::current_route_path(), std::optional<std::string>(""));
    EXPECT_EQ(log_, (std::vector<std::string>{"build receipt"}));
}

TEST_F(CoverPiece, SizeReportsRelayoutOnlyWhenTheSizeChanges) {
    const NodeId n = cover().build(root());
    present("a");
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::Resized{300, 200}));
    const NodeId content = children(n).at(0);
    ASSERT_TRUE(vesk_core::tree_frame(content).has_value());
    EXPECT_EQ(vesk_core::tree_frame(content)->width, 300);
    EXPECT_EQ(vesk_core::tree_frame(content)->height, 200);
}

}  // namespace
}  // namespace vesk_pieces::testing
