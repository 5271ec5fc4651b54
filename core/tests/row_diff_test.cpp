// The keyed row diff and the display rows it works on.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "vesk/core/list/row_diff.h"

namespace vesk_core {
namespace {

using Keys = std::vector<std::uint64_t>;

// Replays the operations on a shadow copy of the old keys, as a native
// list would; inserted rows are placeholders filled from the new keys at
// the end. Answers the failure, or none when the replay gives `after`.
std::optional<std::string> replay(const Keys& before, const Keys& after,
                                  const std::vector<RowOp>& ops) {
    // An insert does not say which key it brings, so a new row is held as an empty optional while
    // surviving rows keep their old key.
    std::vector<std::optional<std::uint64_t>> shadow(before.begin(), before.end());
    for (const RowOp& op : ops) {
        switch (op.tag) {
            case RowOpTag::Insert:
                // An insert may point just past the last row, which appends. Remove and move need
                // a row that exists, so they already fail at an index equal to the size.
                if (op.a > shadow.size()) return "insert past the end";
                shadow.insert(shadow.begin() + static_cast<std::ptrdiff_t>(op.a), std::nullopt);
                break;
            case RowOpTag::Remove:
                if (op.a >= shadow.size()) return "remove past the end";
                shadow.erase(shadow.begin() + static_cast<std::ptrdiff_t>(op.a));
                break;
            // The target index counts in the list after the row has been taken out. For move(2, 0)
            // on a, b, c, taking out c leaves a, b, and inserting at 0 gives c, a, b. That is why
            // `op.b` is checked after the erase.
            case RowOpTag::Move: {
                if (op.a >= shadow.size()) return "move from past the end";
                auto row = shadow[op.a];
                shadow.erase(shadow.begin() + static_cast<std::ptrdiff_t>(op.a));
                if (op.b > shadow.size()) return "move to past the end";
                shadow.insert(shadow.begin() + static_cast<std::ptrdiff_t>(op.b), row);
                break;
            }
        }
    }
    if (shadow.size() != after.size()) return "length differs";
    for (std::size_t i = 0; i < after.size(); ++i) {
        // A placeholder agrees with whatever key the new list has there, so this proves the place
        // of the surviving rows and no more. A check that rows were not needlessly removed and
        // inserted again has to count the operations.
        if (shadow[i] && *shadow[i] != after[i]) return "row " + std::to_string(i) + " differs";
    }
    return std::nullopt;
}

// Length of the longest strictly increasing subsequence. `tails[i]` is the smallest value that can
// end such a run of i + 1 values, so the list stays sorted and can be searched by halves. For 2,
// 0, 1 it goes {2}, {0}, {0, 1}, which gives 2.
std::size_t lis_length(const std::vector<std::uint64_t>& v) {
    std::vector<std::uint64_t> tails;
    for (auto x : v) {
        auto it = std::lower_bound(tails.begin(), tails.end(), x);
        if (it == tails.end()) tails.push_back(x); else *it = x;
    }
    return tails.size();
}

// Consecutive keys without duplicates. Callers pass a start such as 5000 to get new rows that
// cannot clash with old ones counted up from 1.
Keys iota_keys(std::uint64_t n, std::uint64_t from = 1) {
    Keys k(n);
    for (std::uint64_t i = 0; i < n; ++i) k[i] = from + i;
    return k;
}

struct DiffCase {
    const char* name;
    Keys before;
    Keys after;
    bool reset;
    std::vector<RowOp> ops;
};

TEST(KeyedRowDiff, EdgeCasesFromTheTable) {
    const std::uint64_t a = 10, b = 11, c = 12, d = 13;
    // Operations apply one after another, each to the list the previous one left. Removes
    // therefore run from the back, 3, 2, 0, so that none shifts the index of the next. Two
    // appended rows both carry index 2, the old length, as rows are filled in only at the end. An
    // empty side or a duplicate key on either side gives a reset, but two equal lists, even both
    // empty, give no operations at all.
    const std::vector<DiffCase> cases = {
        {"unchanged", {a, b, c}, {a, b, c}, false, {}},
        {"both empty", {}, {}, false, {}},
        {"append two", {a, b}, {a, b, c, d}, false, {RowOp::insert(2), RowOp::insert(2)}},
        {"rotate right", {a, b, c}, {c, a, b}, false, {RowOp::move(2, 0)}},
        {"remove middle", {a, b, c}, {a, c}, false, {RowOp::remove(1)}},
        {"prepend", {a, b, c}, {d, a, b, c}, false, {RowOp::insert(0)}},
        {"empty to one", {}, {a}, true, {}},
        {"one to empty", {a}, {}, true, {}},
        {"duplicate in append", {a}, {a, a}, true, {}},
        {"duplicate new", {a, b}, {b, b}, true, {}},
        {"duplicate old", {a, a}, {a, b}, true, {}},
        {"removes descend", {a, b, c, d}, {b}, false,
         {RowOp::remove(3), RowOp::remove(2), RowOp::remove(0)}},
    };
    for (const DiffCase& t : cases) {
        SCOPED_TRACE(t.name);
        const RowDiff diff = keyed_row_diff(t.before, t.after);
        EXPECT_EQ(diff.reset, t.reset);
        EXPECT_EQ(diff.ops, t.ops);
    }
}

TEST(KeyedRowDiff, TheAppendCapIs512Rows) {
    const Keys base = iota_keys(3);
    Keys grown = base;
    for (std::uint64_t i = 0; i < 512; ++i) grown.push_back(1000 + i);
    const RowDiff at_cap = keyed_row_diff(base, grown);
    ASSERT_FALSE(at_cap.reset);
    EXPECT_EQ(at_cap.ops.size(), 512u);
    // The index stays at 3, the length of the old list, for each of the 512 rows and does not
    // climb with them.
    EXPECT_TRUE(std::all_of(at_cap.ops.begin(), at_cap.ops.end(),
                            [](const RowOp& op) { return op == RowOp::insert(3); }));
    // The 513th new row goes past the cap, and the whole answer becomes a reset instead of a
    // cut-off list of operations.
    grown.push_back(5000);
    EXPECT_TRUE(keyed_row_diff(base, grown).reset);
}

TEST(KeyedRowDiff, MoreThan512GeneralOperationsReset) {
    const Keys before = iota_keys(600);
    Keys reversed(before.rbegin(), before.rend());
    // In a reversed list no two rows keep their order, so one row can stay and the other 599 would
    // have to move.
    EXPECT_TRUE(keyed_row_diff(before, reversed).reset);
    // 599 removes reset; exactly 512 are still animated.
    EXPECT_TRUE(keyed_row_diff(before, Keys{before[87]}).reset);  // 599 removes
    // Dropping the first 512 of 600 rows leaves 88 and takes exactly 512 removes.
    const Keys tail(before.begin() + 512, before.end());
    const RowDiff cut = keyed_row_diff(before, tail);
    ASSERT_FALSE(cut.reset);
    EXPECT_EQ(cut.ops.size(), 512u);
}

// Each kind of edit at the cap: exactly 512 operations are still animated,
// one more resets.
TEST(KeyedRowDiff, EveryKindOfEditResetsJustPastTheCap) {
    const Keys before = iota_keys(600);
    // Removes are what is left out: keeping 88 of 600 rows takes 512 of them, keeping 87 takes
    // 513.
    auto keep_last = [&](std::size_t count) {
        return Keys(before.end() - static_cast<std::ptrdiff_t>(count), before.end());
    };
    auto prepend = [&](std::size_t count) {
        Keys k = iota_keys(count, 5000);
        k.insert(k.end(), before.begin(), before.begin() + 3);
        return k;
    };
    // `count` moves when the rows that stay in order outnumber them.
    const Keys longer = iota_keys(1100);
    // With 1100 rows, bringing 513 to the front still leaves 587 in order, so moving the 513 is
    // the cheaper way. With just 600 rows the other 87 would be moved instead, and the cap would
    // not be reached.
    auto last_to_front = [&](std::size_t count) {
        Keys k(longer.end() - static_cast<std::ptrdiff_t>(count), longer.end());
        k.insert(k.end(), longer.begin(), longer.end() - static_cast<std::ptrdiff_t>(count));
        return k;
    };
    // Shows that the cap counts all operations together: 256 removes and 256 inserts make 512 and
    // pass, and one more remove resets although each kind alone is far below the cap.
    auto swap_halves = [&](std::size_t removes, std::size_t inserts) {  // first rows leave, new rows come last
        Keys k(before.begin() + static_cast<std::ptrdiff_t>(removes), before.end());
        Keys extra = iota_keys(inserts, 5000);
        k.insert(k.end(), extra.begin(), extra.end());
        return k;
    };
    const Keys three(before.begin(), before.begin() + 3);
    struct Case {
        const char* name;
        Keys from, to;
        std::size_t ops;
        bool reset;
    };
    const Case cases[] = {
        {"512 removes", before, keep_last(88), 512, false},
        {"513 removes", before, keep_last(87), 0, true},
        {"512 inserts before", three, prepend(512), 512, false},
        {"513 inserts before", three, prepend(513), 0, true},
        {"512 moves", longer, last_to_front(512), 512, false},
        {"513 moves", longer, last_to_front(513), 0, true},
        {"256 removes and 256 inserts", before, swap_halves(256, 256), 512, false},
        {"257 removes and 256 inserts", before, swap_halves(257, 256), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowDiff diff = keyed_row_diff(c.from, c.to);
        EXPECT_EQ(diff.reset, c.reset);
        if (c.reset) {
            // A reset stands for rebuilding the list, so it must not carry a partial list of
            // operations as well.
            EXPECT_TRUE(diff.ops.empty());
        } else {
            EXPECT_EQ(diff.ops.size(), c.ops);
            EXPECT_EQ(replay(c.from, c.to, diff.ops), std::nullopt);
        }
    }
}

// Random old and new key lists over a small key space (so that they share
// rows), with duplicates now and then: every non-reset answer replays to the
// new list, removes and inserts exactly the rows that left and came, and
// moves no more rows than the survivors outside the longest increasing run.
TEST(KeyedRowDiff, SeededRandomEditsReplayOnAShadowCopy) {
    // The seed is fixed and the C++ standard defines this generator's output, so a failing round
    // number names the same lists on the next run.
    std::mt19937_64 rng(0x5EEDu);
    int resets = 0, animated = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::uint64_t space = 4 + rng() % 60;
        auto draw = [&](bool unique) {
            Keys k;
            // The length is at most the number of different keys. A longer one would keep a unique
            // draw looping below without ever finding an unused key.
            const std::size_t len = rng() % (space + 1);
            std::unordered_set<std::uint64_t> used;
            while (k.size() < len) {
                const std::uint64_t key = rng() % space;
                if (unique && !used.insert(key).second) continue;
                k.push_back(key);
            }
            return k;
        };
        const bool duplicates = rng() % 10 == 0;
        Keys before = draw(!duplicates);
        // One round in four keeps the old list, so that equal lists come up often enough to be
        // tested.
        Keys after = (rng() % 4 == 0) ? before : draw(!duplicates);
        if (rng() % 6 == 0) {  // an append
            after = before;
            // Extra keys start at 1000, above the largest drawn key of 62, so an append brings no
            // duplicate of its own. A count of 0 leaves the two lists equal.
            for (std::uint64_t extra = 1000, count = rng() % 5; count > 0; --count) after.push_back(extra++);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const RowDiff diff = keyed_row_diff(before, after);

        // Measured from the lists rather than taken from `duplicates`, because a draw that allows
        // repeats may still happen to have none.
        const bool dup = std::unordered_set<std::uint64_t>(before.begin(), before.end()).size() != before.size() ||
                         std::unordered_set<std::uint64_t>(after.begin(), after.end()).size() != after.size();
        const bool equal = before == after;
        // Equality has to be judged first: equal lists need no change even when they hold
        // duplicates or are both empty, which would otherwise count as a reset.
        if (equal) {
            EXPECT_FALSE(diff.reset);
            EXPECT_TRUE(diff.ops.empty());
            continue;
        }
        if (dup || before.empty() || after.empty()) {
            EXPECT_TRUE(diff.reset);
            ++resets;
            continue;
        }
        // The cap cannot be the cause of a reset here: the old list has at most 63 rows and the
        // new one at most 67, far from 512 operations.
        ASSERT_FALSE(diff.reset);
        ++animated;
        EXPECT_EQ(replay(before, after, diff.ops), std::nullopt);

        std::unordered_set<std::uint64_t> old_set(before.begin(), before.end());
        std::unordered_set<std::uint64_t> new_set(after.begin(), after.end());
        std::vector<std::uint64_t> kept_old_positions;  // survivors' old positions, in new order
        for (auto key : after) {
            if (old_set.count(key)) {
                kept_old_positions.push_back(static_cast<std::uint64_t>(
                    std::find(before.begin(), before.end(), key) - before.begin()));
            }
        }
        std::size_t inserts = 0, removes = 0, moves = 0;
        for (const RowOp& op : diff.ops) {
            if (op.tag == RowOpTag::Insert) ++inserts;
            if (op.tag == RowOpTag::Remove) ++removes;
            if (op.tag == RowOpTag::Move) ++moves;
        }
        EXPECT_EQ(removes, before.size() - kept_old_positions.size());
        EXPECT_EQ(inserts, after.size() - kept_old_positions.size());
        // Survivors in the longest increasing run can stay put and the others move once each. For
        // a, b, c turned into c, a, b, the old positions are 2, 0, 1, the longest run is 0, 1, and
        // 3 - 2 allows one move.
        EXPECT_LE(moves, kept_old_positions.size() - lis_length(kept_old_positions));
    }
    // Both paths were exercised.
    EXPECT_GT(resets, 100);
    EXPECT_GT(animated, 1000);
}

TEST(BuildRows, SectionsSpecialRowsAndEmptyState) {
    // A header is placed wherever the section key changes, so A, B, A makes three sections and the
    // rows header, item, header, item, header, item, with the items at 1, 3 and 5. The second A
    // section gets another id than the first because the id also takes in a count of earlier
    // sections with that key.
    const Keys section_of = {'A', 'B', 'A'};
    SectionKeyFn fn = [&](std::uint64_t i) { return section_of[i]; };
    const BuiltRows rows = build_rows(3, &fn, RowFlags{});
    ASSERT_EQ(rows.sections.size(), 3u);
    EXPECT_EQ(rows.sections[0].id, section_id('A', 0));
    EXPECT_EQ(rows.sections[2].id, section_id('A', 1));
    EXPECT_NE(rows.sections[0].id, rows.sections[2].id);
    EXPECT_EQ(rows.item_rows, (Keys{1, 3, 5}));
    EXPECT_EQ(rows.rows[4], (RowEntry{RowKind::SectionHeader, 0, 2}));

    RowFlags all{true, true, true, true, true};
    // With all flags set, an empty list and a list of one both have five rows: the special row at
    // index 2 appears while there are no items and gives way to the first item.
    const BuiltRows empty = build_rows(0, nullptr, all);
    ASSERT_EQ(empty.rows.size(), 5u);
    EXPECT_EQ(empty.rows[2], (RowEntry{RowKind::Special, 2, 0}));
    const BuiltRows one = build_rows(1, nullptr, all);
    ASSERT_EQ(one.rows.size(), 5u);
    EXPECT_EQ(one.rows[2], (RowEntry{RowKind::Item, 0, 0}));
}

TEST(BuildRows, RowKeysKeepHeaderIdentityAcrossAnUpdate) {
    const Keys items_before = {1, 2, 3};
    const Keys sections_before = {7, 7, 8};
    const Keys items_after = {1, 3};
    const Keys sections_after = {7, 8};
    RowFlags flags;
    flags.footer = true;
    // The six rows are header 7, item 1, item 2, header 8, item 3 and the footer. Headers and the
    // footer have keys that do not depend on their position, so when item 2 leaves they count as
    // the same rows and the diff is one remove at index 2.
    const Keys before = row_keys_of(items_before, &sections_before, flags);
    const Keys after = row_keys_of(items_after, &sections_after, flags);
    EXPECT_EQ(before.back(), kSpecialRowKeyBase + 3);
    const RowDiff diff = keyed_row_diff(before, after);
    ASSERT_FALSE(diff.reset);
    EXPECT_EQ(diff.ops, (std::vector<RowOp>{RowOp::remove(2)}));  // only item 2 goes
}

}  // namespace
}  // namespace vesk_core
