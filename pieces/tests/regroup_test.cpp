// The sidebar regroup rules: every refusal, the moves and unchanged drops
// of the rules' edge cases, the list-record model, a seeded random check
// against what a regroup may ever name, and the two drag handlers.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/pieces/nav/regroup.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using Model = SectionModel<std::string>;
using Outcome = RegroupOutcome<std::string>;
using Move = RegroupMove<std::string>;

// Rows named by letters; `starts` maps a starting row to its section key
// ("" for a section without key).
Model model(const std::string& rows, const std::map<std::size_t, std::string>& starts) {
    Model m;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m.rows.emplace_back(1, rows[i]);
        const auto it = starts.find(i);
        m.section_start.push_back(it != starts.end());
        m.section_key.push_back(it != starts.end() && !it->second.empty() ? std::optional(it->second) : std::nullopt);
    }
    return m;
}

MobilityTest<std::string> mobility(std::map<std::string, RowMobility> special = {}) {
    return std::make_shared<const std::function<RowMobility(const std::string&)>>(
        [special = std::move(special)](const std::string& route) {
            const auto it = special.find(route);
            return it == special.end() ? RowMobility::Movable : it->second;
        });
}

std::string describe(const Outcome& outcome) {
    if (const auto* d = std::get_if<RegroupDenied>(&outcome)) return d->message;
    if (std::holds_alternative<RegroupUnchanged>(outcome)) return "unchanged";
    const Move& m = std::get<Move>(outcome);
    return "move " + m.route + " before " + m.before.value_or("-") + " into " + m.section_key.value_or("-");
}

TEST(Regroup, DisplayPositionRulesAndTheirMessages) {
    namespace denied = regroup_denied;
    struct Case {
        Model model;
        std::map<std::string, RowMobility> special;
        std::size_t from, to;
        std::string expected;
    };
    const Model leading = model("ABC", {{2, "s2"}});               // A B [h] C
    const Model both = model("ABC", {{0, "s0"}, {2, "s2"}});       // [h] A B [h] C
    const Model pair = model("AB", {{0, "s0"}});                   // [h] A B
    const Model three = model("ABCD", {{0, "x"}, {2, "y"}});       // [h] A B [h] C D
    const Model empty_header = model("ABC", {{0, ""}, {1, "t"}});  // [h] A [h] B C
    const std::vector<Case> cases = {
        {leading, {}, 1, 0, "move B before A into -"},
        {both, {}, 4, 0, denied::kNoSectionAbove},
        {both, {}, 1, 1, "unchanged"},
        {both, {{"A", RowMobility::Sorted}}, 1, 1, denied::kSortedOrder},
        {pair, {}, 1, 2, "move A before - into s0"},
        {both, {}, 0, 1, denied::kHeaderOrOutOfRange},
        {both, {}, 5, 1, denied::kHeaderOrOutOfRange},
        {both, {}, 1, 5, denied::kTargetOutOfRange},
        {three, {{"D", RowMobility::Fixed}}, 1, 4, denied::kFixedRowHolds},
        {three, {{"A", RowMobility::Fixed}}, 1, 4, denied::kFixedOrOutOfRange},
        {three, {{"A", RowMobility::Sorted}}, 1, 4, "move A before D into y"},
        {three, {}, 1, 5, "move A before - into y"},
        {three, {}, 4, 3, "move C before - into x"},  // in front of a header: the end of the section above
        {empty_header, {}, 4, 3, "move C before B into t"},
        {empty_header, {}, 4, 2, "move C before - into -"},
        {empty_header, {}, 3, 1, "move B before A into -"},  // a section without key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(regroup_at(c.model, mobility(c.special), c.from, c.to)), c.expected)
            << c.from << " -> " << c.to;
    }
}

TEST(Regroup, RowLevelRefusals) {
    namespace denied = regroup_denied;
    const Model m = model("ABCD", {{0, "x"}, {2, "y"}});
    struct Case {
        std::size_t row, target;
        std::optional<std::size_t> before;
        const char* expected;
    };
    for (const Case& c : {Case{9, 0, std::nullopt, denied::kFixedOrOutOfRange},
                          Case{0, 9, std::nullopt, denied::kNoSectionStarts},
                          Case{0, 1, std::nullopt, denied::kNoSectionStarts},
                          Case{0, 2, 0, denied::kBeforeOutsideSection},
                          Case{0, 2, 1, denied::kBeforeOutsideSection},
                          Case{2, 2, 2, denied::kBeforeOutsideSection}}) {
        EXPECT_EQ(describe(regroup_rows(m, mobility(), c.row, c.target, c.before)), c.expected);
    }
}

TEST(Regroup, ListRecordsBecomeTheSectionModel) {
    auto header = [](std::optional<std::string> key) {
        SidebarRow<std::string> r;
        r.section_id = std::move(key);
        return r;
    };
    auto row = [](std::string route) {
        SidebarRow<std::string> r;
        r.route = route;
        r.key = route;
        return r;
    };
    const Model m = Model::from_list_rows(
        {row("A"), header("lost"), header("s"), row("B"), row("C"), header(std::nullopt), row("D"), header("end")});
    EXPECT_EQ(m.rows, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(m.section_start, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(m.section_key, (std::vector<std::optional<std::string>>{std::nullopt, "s", std::nullopt, std::nullopt}));
}

TEST(Regroup, RandomDropsNeverMoveAFixedRowAndNameOnlyTargetSectionRows) {
    std::mt19937 random(20261227);
    for (int round = 0; round < 400; ++round) {
        const std::size_t count = 1 + random() % 8;
        std::string rows;
        std::map<std::size_t, std::string> starts;
        std::map<std::string, RowMobility> special;
        for (std::size_t i = 0; i < count; ++i) {
            rows.push_back(static_cast<char>('A' + i));
            if (random() % 3 == 0) starts[i] = "k" + std::to_string(i);
            special[std::string(1, rows.back())] = static_cast<RowMobility>(random() % 3);
        }
        const Model m = model(rows, starts);
        const std::size_t shown = count + starts.size();
        const std::size_t from = random() % (shown + 1);
        const std::size_t to = random() % (shown + 1);
        const Outcome outcome = regroup_at(m, mobility(special), from, to);
        const auto* move = std::get_if<Move>(&outcome);
        if (!move) continue;
        EXPECT_NE(special[move->route], RowMobility::Fixed);
        // The target section: the one whose key the move names, or the
        // leading section; `before` must lie in it.
        if (!move->before) continue;
        const std::size_t before = static_cast<std::size_t>(move->before->front() - 'A');
        std::size_t start = before;
        while (start > 0 && !m.section_start[start]) --start;
        EXPECT_EQ(m.section_start[start] ? m.section_key[start] : std::nullopt, move->section_key)
            << rows << " " << from << " -> " << to;
        EXPECT_NE(*move->before, move->route);
    }
}

class RegroupHandlers : public PieceTest {};

TEST_F(RegroupHandlers, OnlyLegalMovesAndRouteRowsReachTheApplication) {
    auto row = [](std::string route) {
        SidebarRow<std::string> r;
        r.route = route;
        return r;
    };
    SidebarRow<std::string> header;
    header.section_id = "s";
    vesk_reactive::Signal<std::vector<SidebarRow<std::string>>> records(
        std::vector<SidebarRow<std::string>>{row("A"), row("B"), header, row("C")});
    std::vector<std::string> heard;
    const auto regroup = sidebar_regroup_handler<std::string>(
        records, mobility({{"C", RowMobility::Fixed}}),
        std::make_shared<const std::function<void(const Move&)>>(
            [&](const Move& m) { heard.push_back("move " + m.route + " " + m.before.value_or("-")); }));
    const auto reorder = sidebar_reorder_handler<std::string>(
        records, std::make_shared<const std::function<void(const std::string&, const std::string&)>>(
                     [&](const std::string& a, const std::string& b) { heard.push_back("reorder " + a + " " + b); }));
    regroup(1, 0);  // B in front of A
    regroup(1, 1);  // unchanged: nothing
    regroup(3, 0);  // C is fixed: nothing
    regroup(0, 4);  // out of range: nothing
    reorder(0, 3);
    reorder(0, 2);  // a header: nothing
    reorder(0, 7);  // out of range: nothing
    EXPECT_EQ(heard, (std::vector<std::string>{"move B A", "reorder A C"}));
}

}  // namespace
}  // namespace vesk_pieces::testing
