// The form group's child owner with its label-width cell, and the sidebar
// computations.

#include <map>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/pieces/decorators/form_group.h"
#include "vesk/pieces/decorators/sidebar.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_reactive::Owner;
using vesk_reactive::OwnerKey;

// A form row as the rows use the cell: widen it to the caption, then lay
// out from the column.
FnPiece caption_row(double caption_width, std::vector<double>& columns) {
    // The cell is looked up when the piece is built, not when it is made, so the owner current at
    // that moment decides the group. columns is held by reference and must outlive the piece.
    return FnPiece([caption_width, &columns](NodeId parent) {
        FormLabelColumn cell = current_label_column();
        if (cell && cell->width < caption_width) cell->width = caption_width;
        columns.push_back(cell ? cell->width : caption_width);
        return EmptyPiece().build(parent);
    });
}

class FormGroup : public PieceTest {};

TEST_F(FormGroup, RowsShareTheirGroupsCellOnly) {
    std::vector<double> columns;
    auto group = [&](std::vector<double> widths) {
        return FnPiece([&columns, widths](NodeId parent) {
            const NodeId stack = EmptyPiece().build(parent);
            for (double w : widths) caption_row(w, columns).build(stack);
            caption_row(0, columns).build(stack);  // a row laid out after the others
            return stack;
        });
    };
    const OwnerKey before = Owner::current();
    build_in_child_owner(group({40, 90, 60}), root());
    EXPECT_EQ(Owner::current(), before);
    build_in_child_owner(group({10}), root());
    // The first group gives 40, 90, then 90 for both 60 and 0, since a cell only grows. The second
    // starts from a new cell, so it gives 10 and 10 and not 90.
    EXPECT_EQ(columns, (std::vector<double>{40, 90, 90, 90, 10, 10}));

    columns.clear();
    caption_row(30, columns).build(root());  // outside any group: its own caption
    EXPECT_EQ(columns, (std::vector<double>{30}));
    EXPECT_FALSE(current_label_column());
}

TEST_F(FormGroup, TheScopeEndsWithItsParentAndSurvivesAFailedBuild) {
    const OwnerKey parent = Owner::create();
    std::vector<std::string> log;
    OwnerKey scope;
    vesk_reactive::with_owner(parent, [&] {
        build_in_child_owner(FnPiece([&](NodeId p) {
                                 scope = Owner::current();
                                 // The callback is registered on the child owner, so its running
                                 // when just the parent is disposed shows that the child goes down
                                 // with it.
                                 vesk_reactive::on_cleanup(scope, [&log] { log.push_back("row cleanup"); });
                                 return EmptyPiece().build(p);
                             }),
                             root());
    });
    EXPECT_NE(scope, parent);
    EXPECT_TRUE(Owner::is_alive(scope));
    Owner::dispose(parent);
    EXPECT_FALSE(Owner::is_alive(scope));
    EXPECT_EQ(log, (std::vector<std::string>{"row cleanup"}));

    const OwnerKey current = Owner::current();
    OwnerKey failed_scope;
    // The return type must be spelled out: a lambda that only throws would be deduced as returning
    // void, which is no NodeId.
    EXPECT_THROW(build_in_child_owner(FnPiece([&](NodeId) -> NodeId {
                                          failed_scope = Owner::current();
                                          throw std::runtime_error("row failed");
                                      }),
                                      root()),
                 std::runtime_error);
    // The previous owner has to be put back on the exception path too, or whatever is built next
    // would land in the failed scope. The failed scope itself is not disposed by the throw.
    EXPECT_EQ(Owner::current(), current);
    EXPECT_TRUE(Owner::is_alive(failed_scope));
}

struct Route {
    std::string name;
    std::string_view path() const { return name; }
};

TEST(Sidebar, RouteKeysAndFlags) {
    EXPECT_TRUE(nav_route_keys(std::span<const Route>()).empty());
    const std::vector<Route> routes{{"discover"}, {"trip"}, {"settings"}};
    EXPECT_EQ(nav_route_keys(std::span<const Route>(routes).first(2)), (std::vector<std::string>{"discover", "trip"}));
    EXPECT_EQ(row_flags(std::span<const Route>(routes), [](const Route& r) { return r.name == "trip"; }),
              (std::vector<bool>{false, true, false}));
    std::uint8_t answer = 0;
    // The callable returns 0, 1 and 2 in turn. With a byte answer 2 is what sets the flag, so 1
    // gives false, unlike a bool true.
    EXPECT_EQ(row_flags(std::span<const Route>(routes), [&](const Route&) -> std::uint8_t { return answer++; }),
              (std::vector<bool>{false, false, true}));
}

TEST(Sidebar, RowStatus) {
    using Statuses = std::optional<std::vector<std::pair<Route, std::uint8_t>>>;
    // Pairs with status 2 are passed over, so trip answers 1 here and not the earlier 2 or the
    // later 0. 2 is also the answer for a header, for a path without a pair, or when there are no
    // statuses.
    const Statuses twice = std::vector<std::pair<Route, std::uint8_t>>{{{"trip"}, 2}, {{"trip"}, 1}, {{"trip"}, 0}};
    struct Case {
        const char* name;
        std::string_view path;
        bool header;
        Statuses statuses;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"first pair not 2", "trip", false, twice, 1},
        {"no pair for the path", "discover", false, twice, 2},
        {"a header", "trip", true, twice, 2},
        {"no status callable", "trip", false, std::nullopt, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(sidebar_row_status(c.path, c.header, c.statuses), c.status) << c.name;
}

struct Row {
    std::optional<std::string> title;
    std::optional<vesk_core::ThemeColor> tint;
    // Row has no operator==; the tuple of references can be compared member by member and stays
    // valid only while the row lives.
    auto columns() const { return std::tie(title, tint); }
};

TEST(Sidebar, ChangedRowsAndIndexSets) {
    using vesk_core::ThemeColor;
    const std::vector<Row> before{{"a", ThemeColor::role(1)}, {"b", std::nullopt}, {"c", ThemeColor::role(2)}};
    std::vector<Row> after = before;
    EXPECT_TRUE(indices_where(0, 0, sidebar_row_changed(before, after)).empty());
    EXPECT_TRUE(indices_where(0, 3, sidebar_row_changed(before, after)).empty());
    after[2].tint = ThemeColor::role(2, 1.0);  // an override is a change
    EXPECT_EQ(indices_where(0, 3, sidebar_row_changed(before, after)), (std::vector<std::size_t>{2}));
    after = before;
    after[1].tint = ThemeColor::role(0);  // absent against present
    after[0].title.reset();
    EXPECT_EQ(indices_where(0, 3, sidebar_row_changed(before, after)), (std::vector<std::size_t>{0, 1}));
    after = before;
    after.push_back({"d", std::nullopt});  // only one side has row 3
    // The range runs to 4, one past the three rows of before, so the comparison must cope with an
    // index that one side lacks.
    EXPECT_EQ(indices_where(0, 4, sidebar_row_changed(before, after)), (std::vector<std::size_t>{3}));

    EXPECT_EQ(indices_except(0, 4, 2), (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_EQ(indices_except(0, 4, 9), (std::vector<std::size_t>{0, 1, 2, 3}));
    int calls = 0;
    // A range whose start is past its end yields nothing and never calls the function, although 3
    // - 5 would wrap around in std::size_t.
    EXPECT_TRUE(collect_indexed(5, 3, [&](std::size_t i) { return ++calls + int(i); }).empty());
    EXPECT_EQ(calls, 0);
    const auto squares = collect_indexed(2, 5, [](std::size_t i) { return i * i; });
    EXPECT_EQ(squares, (std::vector<std::size_t>{4, 9, 16}));
    // The space is reserved for exactly 5 - 2 = 3 results; growth by doubling would end at 4.
    EXPECT_EQ(squares.capacity(), 3u);

    std::vector<std::string> entries{"x"};
    const std::vector<std::optional<std::string>> optional{"a", "b", std::nullopt, "c"};
    // Copying appends after x and ends at the first absent entry, so c behind it is not taken.
    collect_present_entries(entries, optional);
    EXPECT_EQ(entries, (std::vector<std::string>{"x", "a", "b"}));
}

class SidebarPieces : public PieceTest {};

TEST_F(SidebarPieces, SectionToggleRowIdsAndSpacers) {
    vesk_reactive::Signal<std::set<std::string>> collapsed_signal(std::set<std::string>{"Asia"});
    const auto collapsed = vesk_reactive::Binding<std::set<std::string>>::from_signal(collapsed_signal);
    std::vector<std::string> calls;
    const SectionCallback on_section = [&](std::string title, bool expanded) {
        calls.push_back(title + (expanded ? " open" : " shut"));
    };
    sidebar_section_toggle("header:Europe", false, collapsed, &on_section);
    sidebar_section_toggle("header:Asia", true, collapsed, &on_section);
    // The title is what follows header: in the key. Here it is empty, which still counts as a
    // section and puts an empty string in the set.
    sidebar_section_toggle("header:", false, collapsed, &on_section);
    // Neither this key nor header without its colon names a section, so the set and the calls stay
    // as they are.
    sidebar_section_toggle("city-3", false, collapsed, &on_section);
    sidebar_section_toggle("header", false, collapsed, nullptr);
    EXPECT_EQ(collapsed.get_untracked(), (std::set<std::string>{"", "Europe"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"Europe shut", "Asia open", " shut"}));

    EXPECT_EQ(sidebar_row_id("header:Europe").text(), "sidebar:header%3AEurope");

    const std::map<std::string, int> items{{"trip", 2}};
    auto item_for_key = [&](std::string_view key) -> std::optional<int> {
        auto it = items.find(std::string(key));
        return it == items.end() ? std::nullopt : std::optional<int>(it->second);
    };
    // An item of 2 gives the entries {2, 2}, each then converted to text; the key gone has no item
    // to pass on, so its menu is empty.
    auto menu_for = [](int item) { return std::vector<int>(static_cast<std::size_t>(item), item); };
    auto convert = [](int entry) { return "entry " + std::to_string(entry); };
    EXPECT_EQ(sidebar_row_menu_entries("trip", item_for_key, menu_for, convert),
              (std::vector<std::string>{"entry 2", "entry 2"}));
    EXPECT_TRUE(sidebar_row_menu_entries("gone", item_for_key, menu_for, convert).empty());

    for (double side : {20.0, 16.0}) {
        const NodeId n = build_boxed(side == 20 ? sidebar_spacer_20() : sidebar_spacer_16(), root());
        const vesk_core::Size s = vesk_core::measure_cached(tree(), n, {});
        EXPECT_EQ(s.width, side);
        EXPECT_EQ(s.height, side);
        // Both sides of a spacer are fixed, so it is a measure boundary like a frame with two
        // constant sides.
        EXPECT_EQ(tree().node(n)->measure_boundary, 1);
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
