// Boxed routes, the route stack over an application's signal, and the
// boxing of a view's configuration: what the navigation view compiled for
// boxed routes sees must be what the application's typed values say.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "piece_test_support.h"
#include "vesk/pieces/nav/any_route.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

// Its equality looks past the key, so two routes with one key can differ,
// and a route with the empty key need not be the default one.
struct PayloadRoute {
    std::string key;
    // Not part of path(), so it is what tells two routes with one key apart.
    int payload = 0;
    // The view points into key and is valid only while this route lives unchanged.
    std::string_view path() const { return key; }
    static std::optional<PayloadRoute> parse(std::string_view text) {
        // The one text that is refused. Other texts parse, with 7 as a payload that shows a value
        // came from here.
        if (text == "bad") return std::nullopt;
        return PayloadRoute{std::string(text), 7};
    }
    std::optional<vesk_core::Text> title() const { return vesk_core::Text("title of " + key); }
    friend bool operator==(const PayloadRoute&, const PayloadRoute&) = default;
};

// A second route type with the same key shape and no title, for checking that two boxes holding
// different types stay different and that unboxing to the wrong type fails.
struct OtherRoute {
    std::string key;
    std::string_view path() const { return key; }
    static std::optional<OtherRoute> parse(std::string_view text) { return OtherRoute{std::string(text)}; }
    std::optional<vesk_core::Text> title() const { return std::nullopt; }
    friend bool operator==(const OtherRoute&, const OtherRoute&) = default;
};

// The boxed route must itself satisfy the route concept, since Nav<AnyRoute> below is the same
// template instantiated for it; a gap shows up here at compile time.
static_assert(NavRoute<AnyRoute>);

TEST(BoxedRoute, EqualityIsTheBoxedTypesOwn) {
    const struct {
        const char* what;
        AnyRoute a;
        AnyRoute b;
        bool equal;
    } cases[] = {
        {"equal values", AnyRoute::box(PayloadRoute{"a", 1}), AnyRoute::box(PayloadRoute{"a", 1}), true},
        {"one key, other payload", AnyRoute::box(PayloadRoute{"a", 1}), AnyRoute::box(PayloadRoute{"a", 2}), false},
        {"other keys", AnyRoute::box(PayloadRoute{"a", 1}), AnyRoute::box(PayloadRoute{"b", 1}), false},
        {"one key, other types", AnyRoute::box(PayloadRoute{"a", 0}), AnyRoute::box(OtherRoute{"a"}), false},
        {"empty and empty", AnyRoute(), AnyRoute(), true},
        {"empty and the default value", AnyRoute(), AnyRoute::box(PayloadRoute{}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // Equality is asked in both directions because the two operands can hold different types,
        // or nothing.
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    }
}

TEST(BoxedRoute, AnswersTheValuesKeyTitleAndDefaultness) {
    const AnyRoute route = AnyRoute::box(PayloadRoute{"paris", 3});
    EXPECT_EQ(route.path(), "paris");
    ASSERT_TRUE(route.title().has_value());
    EXPECT_EQ(route.title()->resolve_untracked(), "title of paris");
    EXPECT_EQ(route.get<PayloadRoute>(), (PayloadRoute{"paris", 3}));
    EXPECT_FALSE(route.is_default());

    // Defaultness is the type's equality with its default value, not an
    // empty key.
    EXPECT_TRUE(AnyRoute::box(PayloadRoute{}).is_default());
    // The key is empty but payload 1 differs from the default 0, so this is not the default route.
    EXPECT_FALSE(AnyRoute::box(PayloadRoute{"", 1}).is_default());
    EXPECT_TRUE(is_default_route(AnyRoute()));
    EXPECT_EQ(AnyRoute().path(), "");
    // On an empty box unbox falls back to the type's default value, whereas get, tested below,
    // treats the same box as a fatal error.
    EXPECT_EQ(AnyRoute().unbox<PayloadRoute>(), PayloadRoute{});

    // get demands exactly the boxed type: a different route type and an empty box both raise
    // FatalError. The cast to void just discards the unused result.
    EXPECT_THROW((void)route.get<OtherRoute>(), vesk_process::FatalError);
    EXPECT_THROW((void)AnyRoute().get<PayloadRoute>(), vesk_process::FatalError);
}

class BoxedRouteStackTest : public PieceTest {};

TEST_F(BoxedRouteStackTest, ReadsAndWritesTheApplicationsSignal) {
    vesk_reactive::Signal<std::vector<PayloadRoute>> typed(std::vector<PayloadRoute>{{"a", 1}});
    // Built over the typed signal, the stack works as a view of it: reads box the signal's values
    // and writes unbox into it, as the two halves of this test show.
    const AnyRouteStack stack(typed);

    std::vector<std::string> seen;
    // The first function reads and the second receives the result. The pair runs once on creation,
    // which is why seen holds "a;" before any turn.
    vesk_reactive::property_effect(
        [stack] {
            std::string keys;
            for (const AnyRoute& route : stack.get()) keys += std::string(route.path()) + ";";
            return keys;
        },
        [&seen](const std::string& keys) { seen.push_back(keys); });
    ASSERT_EQ(seen, (std::vector<std::string>{"a;"}));

    // A write of the application's signal reaches a reader of the stack.
    typed.set({{"a", 1}, {"b", 2}});
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(seen, (std::vector<std::string>{"a;", "a;b;"}));

    // A write through the stack lands in the signal as the typed values.
    stack.set({AnyRoute::box(PayloadRoute{"c", 5})});
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(typed.get_untracked(), (std::vector<PayloadRoute>{{"c", 5}}));
    EXPECT_EQ(seen.back(), "c;");

    EXPECT_EQ(stack.get_untracked(), (std::vector<AnyRoute>{AnyRoute::box(PayloadRoute{"c", 5})}));
    // The stack knows the application's type, so its default is a boxed PayloadRoute{}, not an
    // empty box, and parse gives what PayloadRoute::parse gives.
    EXPECT_EQ(stack.default_route(), AnyRoute::box(PayloadRoute{}));
    EXPECT_EQ(stack.parse("rome"), AnyRoute::box(PayloadRoute{"rome", 7}));
    EXPECT_FALSE(stack.parse("bad").has_value());
}

TEST_F(BoxedRouteStackTest, AStackOfItsOwnHoldsBoxedRoutes) {
    const AnyRouteStack stack(std::vector<AnyRoute>{AnyRoute::box(OtherRoute{"x"})});
    EXPECT_EQ(stack.get_untracked(), (std::vector<AnyRoute>{AnyRoute::box(OtherRoute{"x"})}));
    stack.set({});
    EXPECT_TRUE(stack.get_untracked().empty());
    // With no typed signal behind it the stack has no route type to ask: the default is an empty
    // box and parse refuses even "x", which OtherRoute would accept.
    EXPECT_TRUE(stack.default_route().empty());
    EXPECT_FALSE(stack.parse("x").has_value());
}

// Every callable of the configuration that takes routes is handed the
// application's own values, in the application's order; the fields that
// name no route are taken over as they were.
TEST_F(BoxedRouteStackTest, BoxingAViewKeepsWhatItsCallablesSee) {
    using R = PayloadRoute;
    vesk_reactive::Signal<std::vector<R>> path(std::vector<R>{});
    std::vector<std::string> calls;
    // Writes what was called with key and payload, so "page d/1" is the page builder given
    // PayloadRoute{"d", 1}. The payload shows that the whole value arrived, not just its key.
    auto note = [&calls](std::string what, const R& route) {
        calls.push_back(what + " " + route.key + "/" + std::to_string(route.payload));
    };

    NavItem<R> item(R{"a", 1}, vesk_core::Text("A"));
    item.page_builder = std::make_shared<const std::function<BoxedPiece(const R&)>>([&](const R& r) {
        note("item page", r);
        return BoxedPiece();
    });
    Nav<R> nav = Nav<R>(path)
                     .items({std::move(item)})
                     .group(std::make_shared<const std::function<std::vector<NavItem<R>>()>>(
                         [] { return std::vector<NavItem<R>>{NavItem<R>(R{"g", 2}, vesk_core::Text("G"))}; }))
                     .page_builder([&](const R& r) {
                         note("page", r);
                         return BoxedPiece();
                     })
                     .with_title(vesk_core::Text("Title"))
                     .with_sidebar_width(250);
    nav.initial_route = R{"i", 3};
    nav.restore_key = "key";
    // True for payload 4 alone, so the result seen through the box depends on the payload having
    // been unboxed.
    nav.route_predicate = std::make_shared<const std::function<bool(const R&)>>([&](const R& r) {
        note("predicate", r);
        return r.payload == 4;
    });
    nav.keep_page_predicate = std::make_shared<const std::function<bool(const R&)>>([&](const R& r) {
        note("keep", r);
        return false;
    });
    nav.on_row_activated = std::make_shared<const std::function<void(const R&)>>([&](const R& r) { note("row", r); });
    nav.row_marks = std::make_shared<const std::function<std::vector<R>()>>([] { return std::vector<R>{{"m", 5}}; });
    nav.row_progress = std::make_shared<const std::function<std::vector<std::pair<R, std::optional<double>>>()>>(
        [] { return std::vector<std::pair<R, std::optional<double>>>{{R{"p", 6}, 0.5}}; });
    NavReorder<R> reorder;
    reorder.mode = NavReorderMode::Regroup;
    reorder.mobility = std::make_shared<const std::function<std::uint8_t(const R&)>>([&](const R& r) {
        note("mobility", r);
        return std::uint8_t{2};
    });
    reorder.on_move = std::make_shared<const std::function<void(R, R)>>([&](R moved, R target) {
        note("moved", moved);
        note("onto", target);
    });
    // Both parts of a regroup besides the route are optional: before is noted only when present,
    // and a missing section key is noted as "none".
    reorder.on_regroup = std::make_shared<const std::function<void(const RegroupMove<R>&)>>(
        [&](const RegroupMove<R>& move) {
            note("regroup", move.route);
            if (move.before) note("before", *move.before);
            calls.push_back("section " + move.section_key.value_or("none"));
        });
    nav.reorder = std::move(reorder);

    // Takes the typed view by move; from here on the test speaks to the boxed view, and to the
    // application's path signal at the end.
    Nav<AnyRoute> boxed = detail::boxed_nav(std::move(nav));
    auto box = [](std::string key, int payload) { return AnyRoute::box(R{std::move(key), payload}); };

    EXPECT_EQ(boxed.title.resolve_untracked(), "Title");
    EXPECT_EQ(boxed.sidebar_width, 250.0);
    EXPECT_EQ(boxed.restore_key, "key");
    EXPECT_EQ(boxed.initial_route, box("i", 3));
    // The item and the group keep the order they were added in.
    ASSERT_EQ(boxed.entries.size(), 2u);
    const auto& boxed_item = std::get<NavItem<AnyRoute>>(boxed.entries[0].value);
    EXPECT_EQ(boxed_item.route, box("a", 1));
    EXPECT_EQ(boxed_item.title.resolve_untracked(), "A");
    (*boxed_item.page_builder)(box("a", 1));
    const auto& group = std::get<NavEntry<AnyRoute>::Group>(boxed.entries[1].value);
    // The group is still a function after boxing; calling it runs the application's one and boxes
    // the items it returns.
    const std::vector<NavItem<AnyRoute>> grouped = (*group)();
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped[0].route, box("g", 2));
    (*boxed.default_page_builder)(box("d", 1));
    EXPECT_TRUE((*boxed.route_predicate)(box("q", 4)));
    EXPECT_FALSE((*boxed.keep_page_predicate)(box("k", 1)));
    (*boxed.on_row_activated)(box("r", 1));
    // Marks and progress run the other way: the application's function returns typed routes and
    // the caller gets them boxed. They call no note, so they leave no line in calls.
    EXPECT_EQ((*boxed.row_marks)(), (std::vector<AnyRoute>{box("m", 5)}));
    const auto progress = (*boxed.row_progress)();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].first, box("p", 6));
    EXPECT_EQ(progress[0].second, 0.5);
    ASSERT_TRUE(boxed.reorder.has_value());
    EXPECT_EQ(boxed.reorder->mode, NavReorderMode::Regroup);
    EXPECT_EQ((*boxed.reorder->mobility)(box("f", 1)), 2);
    (*boxed.reorder->on_move)(box("x", 1), box("y", 2));
    (*boxed.reorder->on_regroup)(RegroupMove<AnyRoute>{box("s", 1), box("t", 2), "sec"});
    (*boxed.reorder->on_regroup)(RegroupMove<AnyRoute>{box("s", 1), std::nullopt, std::nullopt});

    // The lines follow the order of the calls above. The first regroup gives three lines, since
    // before is set, and the second gives two, with no before and section "none".
    EXPECT_EQ(calls, (std::vector<std::string>{"item page a/1", "page d/1", "predicate q/4", "keep k/1", "row r/1",
                                               "mobility f/1", "moved x/1", "onto y/2", "regroup s/1", "before t/2",
                                               "section sec", "regroup s/1", "section none"}));

    // The boxed stack is the application's signal.
    boxed.path.set({box("z", 9)});
    // No turn is run: a write through the boxed path is in the application's signal at once.
    EXPECT_EQ(path.get_untracked(), (std::vector<R>{{"z", 9}}));
}

}  // namespace
}  // namespace vesk_pieces::testing
