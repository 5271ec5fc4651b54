/*
 * Turns two lists of row keys into remove, insert and move steps, or into a reload when keys
 * repeat or the steps pass kMaxRowOps, and lays out a list's rows from its items, sections and
 * special rows. row_keys_of runs build_rows and gives each row a key; such key lists are what
 * keyed_row_diff compares. The steps must be applied in the order given, since each index refers
 * to the list as the earlier steps left it.
 */
#include "vesk/core/list/row_diff.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <unordered_set>

namespace vesk_core {
namespace {

bool has_duplicates(std::span<const std::uint64_t> keys) {
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(keys.size());
    for (std::uint64_t k : keys) {
        if (!seen.insert(k).second) return true;
    }
    return false;
}

// Positions (into `values`) of one longest strictly increasing subsequence,
// by patience sorting with one predecessor link per element.
std::vector<std::size_t> longest_increasing(const std::vector<std::uint64_t>& values) {
    std::vector<std::size_t> tails;  // index of the smallest tail of each length
    std::vector<std::size_t> previous(values.size(), SIZE_MAX);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // lower_bound finds the first tail not below the value, so an equal value replaces a tail
        // instead of extending the run, which keeps the result strict. For 3, 1, 2 the tails hold
        // index 0, then 1, then 1 and 2, so the positions returned are 1 and 2.
        auto it = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&](std::size_t t, std::uint64_t v) { return values[t] < v; });
        if (it != tails.begin()) previous[i] = *(it - 1);
        if (it == tails.end()) {
            tails.push_back(i);
        } else {
            *it = i;
        }
    }
    std::vector<std::size_t> out(tails.size());
    std::size_t at = tails.empty() ? SIZE_MAX : tails.back();
    // Filled from the back because links only lead to predecessors. The first element's link is
    // SIZE_MAX, which is read last and never used as an index.
    for (std::size_t k = out.size(); k > 0; --k) {
        out[k - 1] = at;
        at = previous[at];
    }
    return out;
}

// Returns order.size() when the value is absent, which places the last new row at the end.
std::size_t position_of(const std::vector<std::uint64_t>& order, std::uint64_t value) {
    auto it = std::find(order.begin(), order.end(), value);
    return static_cast<std::size_t>(it - order.begin());
}

}  // namespace

RowDiff keyed_row_diff(std::span<const std::uint64_t> old_keys,
                       std::span<const std::uint64_t> new_keys) {
    const std::size_t n = old_keys.size();
    const std::size_t m = new_keys.size();
    // Comes before any duplicate check, so equal lists give the default RowDiff even when keys
    // repeat, and so do two empty ones.
    if (n == m && std::equal(old_keys.begin(), old_keys.end(), new_keys.begin())) return {};
    if (n == 0 || m == 0) return RowDiff::reload();

    // Appending is the common case of a growing feed: no map, no subsequence.
    if (n < m && std::equal(old_keys.begin(), old_keys.end(), new_keys.begin())) {
        if (m - n > kMaxRowOps || has_duplicates(new_keys)) return RowDiff::reload();
        // The same index serves each step, because an insert pushes the rows added before it down:
        // 3 old rows growing to 5 give insert(3) twice.
        return RowDiff{false, std::vector<RowOp>(m - n, RowOp::insert(n))};
    }

    std::unordered_map<std::uint64_t, std::uint64_t> new_index;
    new_index.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        if (!new_index.emplace(new_keys[i], i).second) return RowDiff::reload();
    }

    std::vector<RowOp> ops;
    std::vector<std::uint64_t> kept;  // new indices of the survivors, old order reversed
    kept.reserve(std::min(n, m));
    std::unordered_set<std::uint64_t> seen_old;
    seen_old.reserve(n);
    // Walking from the back lets each remove use the old index unchanged, as only rows behind it
    // are gone by then.
    for (std::size_t i = n; i > 0; --i) {
        const std::uint64_t key = old_keys[i - 1];
        if (!seen_old.insert(key).second) return RowDiff::reload();
        if (auto it = new_index.find(key); it != new_index.end()) {
            kept.push_back(it->second);
        } else {
            ops.push_back(RowOp::remove(i - 1));
            if (ops.size() > kMaxRowOps) return RowDiff::reload();
        }
    }
    std::reverse(kept.begin(), kept.end());

    const std::vector<std::size_t> lis = longest_increasing(kept);
    const std::size_t removes = ops.size();
    // Inserts are m less the kept rows, and moves are at most the kept rows outside the
    // subsequence, so this bounds all steps. It cannot wrap, since lis is no longer than kept and
    // kept no longer than m.
    if (m + removes - lis.size() > kMaxRowOps) return RowDiff::reload();

    // 0 new, 1 kept and moving, 2 kept in place.
    std::vector<std::uint8_t> state(m, 0);
    for (std::uint64_t p : kept) state[p] = 1;
    for (std::size_t i : lis) state[kept[i]] = 2;

    std::vector<std::uint64_t> order = std::move(kept);
    // Going from the last new position to the first, row pos + 1 is already settled when pos is
    // put in front of it. Old A B C D and new A D B E give kept 0, 2, 1, where 0 and 1 stay; the
    // steps are remove(2), insert(3), move(1, 2).
    for (std::size_t p = m; p > 0; --p) {
        const std::uint64_t pos = p - 1;
        if (state[pos] == 2) continue;
        if (state[pos] == 1) {
            const std::size_t from = position_of(order, pos);
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
            // Looked up after the erase, so `to` counts positions without the moving row, and a
            // move must be applied that way.
            const std::size_t to = position_of(order, pos + 1);
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), pos);
            if (from != to) ops.push_back(RowOp::move(from, to));
        } else {
            const std::size_t to = position_of(order, pos + 1);
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), pos);
            ops.push_back(RowOp::insert(to));
        }
    }
    return RowDiff{false, std::move(ops)};
}

// For one key, different occurrences give different ids, because the multiplier is odd and the
// rotation and xors lose nothing. Two pairs that differ in both key and occurrence can still meet
// in one id.
std::uint64_t section_id(std::uint64_t key, std::uint64_t occurrence) {
    return std::rotl(key ^ (occurrence * 0x9E3779B97F4A7C15ULL), 29) ^ 0xD1B54A32D192ED03ULL;
}

// item_rows and the rows in sections rise strictly, and RowLayout's binary searches depend on
// that. Keys 7, 7, 9, 7 without special rows give headers at rows 0, 3 and 5 and items at rows 1,
// 2, 4 and 6.
BuiltRows build_rows(std::uint64_t count, const SectionKeyFn* section_key, RowFlags flags) {
    BuiltRows out;
    out.rows.reserve(count + count / 4 + 5);
    out.item_rows.resize(count);
    auto special = [&](SpecialRow sub) {
        out.rows.push_back(RowEntry{RowKind::Special, static_cast<std::uint8_t>(sub), 0});
    };
    if (flags.top_spacer) special(SpecialRow::TopSpacer);
    if (flags.header) special(SpecialRow::Header);
    if (count == 0 && flags.empty_state) special(SpecialRow::EmptyState);
    if (count > 0 && section_key && *section_key) {
        std::unordered_map<std::uint64_t, std::uint64_t> occurrences;
        std::uint64_t previous = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t k = (*section_key)(i);
            // The test on i lets a first key of 0 open a section although previous starts at 0.
            if (i == 0 || k != previous) {
                std::uint64_t& occ = occurrences[k];
                out.sections.push_back(Section{out.rows.size(), section_id(k, occ)});
                ++occ;
                out.rows.push_back(RowEntry{RowKind::SectionHeader, 0, i});
            }
            previous = k;
            out.item_rows[i] = out.rows.size();
            out.rows.push_back(RowEntry{RowKind::Item, 0, i});
        }
    } else {
        for (std::uint64_t i = 0; i < count; ++i) {
            out.item_rows[i] = out.rows.size();
            out.rows.push_back(RowEntry{RowKind::Item, 0, i});
        }
    }
    if (flags.footer) special(SpecialRow::Footer);
    if (flags.bottom_spacer) special(SpecialRow::BottomSpacer);
    return out;
}

std::vector<std::uint64_t> row_keys_of(std::span<const std::uint64_t> item_keys,
                                       const std::vector<std::uint64_t>* section_keys,
                                       RowFlags flags) {
    // Rows are items: their keys are the item keys.
    if (!section_keys && !flags.any()) return {item_keys.begin(), item_keys.end()};
    SectionKeyFn fn;
    if (section_keys) {
        fn = [section_keys](std::uint64_t i) {
            // Items past the end of a short section_keys list share the key 0.
            return i < section_keys->size() ? (*section_keys)[i] : 0;
        };
    }
    const BuiltRows built = build_rows(item_keys.size(), section_keys ? &fn : nullptr, flags);
    std::vector<std::uint64_t> keys;
    keys.reserve(built.rows.size());
    std::size_t next_section = 0;
    for (const RowEntry& row : built.rows) {
        switch (row.kind) {
            case RowKind::Item:
                keys.push_back(row.value < item_keys.size() ? item_keys[row.value] : 0);
                break;
            case RowKind::SectionHeader:
                // build_rows pushes one Section with each SectionHeader row, so a running index
                // pairs them.
                keys.push_back(built.sections[next_section++].id);
                break;
            default:
                keys.push_back(kSpecialRowKeyBase + row.sub);
                break;
        }
    }
    return keys;
}

}  // namespace vesk_core
