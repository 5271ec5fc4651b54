#pragma once
// Display rows of a list and the keyed diff between two row sequences.
//
// A list's items become display rows: optional special rows (spacers,
// header, empty state, footer), section headers when the list has sections,
// and one row per item. Every row has a key; the keyed diff compares the
// old and new row keys and answers either a short list of row operations,
// which a native list can animate while it keeps its recycled cells, or a
// reset, after which the native list reloads whole.
//
// Pure functions: no tree, no toolkit.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vesk_core {

enum class RowOpTag : std::uint8_t { Insert = 0, Remove = 1, Move = 2 };

// One operation on the current row sequence, applied in order. Insert puts
// a new row at `a`; Remove takes the row at `a` out; Move takes the row at
// `a` out and puts it back at `b`, counted in the sequence without it.
struct RowOp {
    RowOpTag tag = RowOpTag::Insert;
    std::uint64_t a = 0;
    std::uint64_t b = 0;

    static RowOp insert(std::uint64_t index) { return {RowOpTag::Insert, index, 0}; }
    static RowOp remove(std::uint64_t index) { return {RowOpTag::Remove, index, 0}; }
    static RowOp move(std::uint64_t from, std::uint64_t to) { return {RowOpTag::Move, from, to}; }
    friend bool operator==(const RowOp&, const RowOp&) = default;
};

// Either operations (possibly none: nothing changed) or a reset.
struct RowDiff {
    bool reset = false;
    std::vector<RowOp> ops;

    static RowDiff reload() { return RowDiff{true, {}}; }
};

// Beyond this many operations a reload is cheaper than animating each.
inline constexpr std::size_t kMaxRowOps = 512;

// The keyed diff. Duplicate keys on either side, an empty old or new
// sequence (unless both are empty) and more than kMaxRowOps operations
// answer a reset. Otherwise the removes come first, in descending old
// index order, then the moves and inserts; rows on a longest increasing
// subsequence of the survivors' new positions never move.
RowDiff keyed_row_diff(std::span<const std::uint64_t> old_keys,
                       std::span<const std::uint64_t> new_keys);

// --- Display rows -----------------------------------------------------------

enum class RowKind : std::uint8_t { SectionHeader = 0, Item = 1, Special = 2, None = 255 };

// Sub-kinds of special rows, in display order.
enum class SpecialRow : std::uint8_t {
    TopSpacer = 0,
    Header = 1,
    EmptyState = 2,
    Footer = 3,
    BottomSpacer = 4
};

// kind, sub (special rows), value (section header: its first item; item
// row: the item index).
struct RowEntry {
    RowKind kind = RowKind::None;
    std::uint8_t sub = 0;
    std::uint64_t value = 0;
    friend bool operator==(const RowEntry&, const RowEntry&) = default;
};

// The key of a special row is this plus its sub-kind.
inline constexpr std::uint64_t kSpecialRowKeyBase = 0x5DA75C0FF5E70001ULL;

struct RowFlags {
    bool top_spacer = false;
    bool header = false;
    bool empty_state = false;
    bool footer = false;
    bool bottom_spacer = false;
    bool any() const { return top_spacer || header || empty_state || footer || bottom_spacer; }
};

struct Section {
    std::uint64_t row = 0;
    std::uint64_t id = 0;
    friend bool operator==(const Section&, const Section&) = default;
};

struct BuiltRows {
    std::vector<RowEntry> rows;
    std::vector<std::uint64_t> item_rows;  // display row of each item
    std::vector<Section> sections;         // one per header, in row order
};

using SectionKeyFn = std::function<std::uint64_t(std::uint64_t item)>;

// The display rows of `count` items. A section starts at the first item
// and wherever an item's section key differs from the previous item's; a
// key that comes back later opens a further section with a different id.
BuiltRows build_rows(std::uint64_t count, const SectionKeyFn* section_key, RowFlags flags);

// The id of the `occurrence`-th section (from 0) with section key `key`.
std::uint64_t section_id(std::uint64_t key, std::uint64_t occurrence);

// The row keys of a list's state given its item keys and, for a list with
// sections, one section key per item (a missing entry counts as 0).
std::vector<std::uint64_t> row_keys_of(std::span<const std::uint64_t> item_keys,
                                       const std::vector<std::uint64_t>* section_keys,
                                       RowFlags flags);

}  // namespace vesk_core
