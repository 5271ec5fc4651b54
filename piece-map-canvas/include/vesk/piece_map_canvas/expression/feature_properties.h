#pragma once
// A feature's properties, as "get", "has" and "properties" read them.
//
// The features of one tile layer share one table of keys and values, the way
// the tile itself stores them; a feature keeps only pairs of indices into the
// table, sorted by key text. So a feature's properties cost eight bytes each,
// values that many features share (a road class) exist once, and a lookup
// compares key texts that every feature of the layer shares and that stay in
// cache, where a map per feature spread its keys and values over nodes of
// its own. Evaluating a style over a tile reads every feature once: what it
// costs is mostly what it must fetch from memory.
//
// Reading looks like an ordered map from text to value (keys in ascending
// byte order). A feature built by hand (tests, tools) gets a table of its
// own; changing the properties of a feature whose table other features share
// first gives it a copy of its own, so a change never shows in another feature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/text_index.h"

namespace vesk_piece_map_canvas {

// The keys and values of one tile layer, each at the index the tile gives it,
// or of one feature built by hand.
//
// The keys and how they rank live in a list that tables with the same key
// texts in the same order share: a thread finds the last few lists it ranked
// again, so features built one by one from their own objects (as GeoJSON-like
// input is, where every feature brings the same few keys) share one list, one
// rank index and one serial instead of sorting and indexing their keys each.
class PropertyTable {
public:
    PropertyTable() : serial_(next_serial()) {}
    PropertyTable(std::vector<std::string> keys, std::vector<ExprValue> values);
    // A copy ranks its keys as the original does, so it keeps the serial; a
    // table moved from is left with none of its keys and a serial of its own.
    PropertyTable(const PropertyTable&) = default;
    PropertyTable& operator=(const PropertyTable&) = default;
    PropertyTable(PropertyTable&& other) noexcept;
    PropertyTable& operator=(PropertyTable&& other) noexcept;
    ~PropertyTable() = default;

    std::size_t key_count() const { return keys_ == nullptr ? 0 : keys_->texts.size(); }
    std::size_t value_count() const { return values_.size(); }
    const std::string& key(std::uint32_t index) const { return keys_->texts[index]; }
    const ExprValue& value(std::uint32_t index) const { return values_[index]; }
    // The place of key `index` in byte order among the table's keys; equal
    // texts have equal ranks.
    std::uint32_t key_rank(std::uint32_t index) const { return keys_->ranks[index]; }
    // The rank of the key with this text, or null when the table has none.
    const std::uint32_t* find_rank(std::string_view text) const {
        return keys_ == nullptr ? nullptr : keys_->index.find(text);
    }
    const std::uint32_t* find_rank(std::string_view text, std::uint32_t hash) const {
        return keys_ == nullptr ? nullptr : keys_->index.find(text, hash);
    }
    // Names how this table ranks key texts: never the same for two tables
    // that rank any text differently, in the whole process (tables made
    // later with other keys, or changed, take new ones). So a rank found
    // once can be kept for the table's serial and used for every feature of
    // the layer, and for every feature built with the same keys.
    std::uint64_t serial() const { return serial_; }

    // Tables are filled before features index them: adding a key ranks
    // every key again, which moves the ranks features were sorted by.
    std::uint32_t add_key(std::string key);
    std::uint32_t add_value(ExprValue value);
    // A value to change in place; the table stops keeping text hashes.
    ExprValue& value_slot(std::uint32_t index) {
        text_hashes_.clear();
        return values_[index];
    }
    // The TextIndex hash of text value `index`, made once with the table,
    // or null when the table keeps none (it was changed in place) or the
    // value is no text.
    const std::uint32_t* text_hash(std::uint32_t index) const {
        // The table keeps a hash for every value or for none.
        return values_[index].is_string() && !text_hashes_.empty() ? &text_hashes_[index] : nullptr;
    }

    // Lets only FeatureProperties make a table from keys ranked already.
    class RankedKeysPass {
        RankedKeysPass() = default;
        friend class FeatureProperties;
        friend class PropertyTable;
    };

private:
    friend class FeatureProperties;

    // Key texts ranked once, never changed after: tables with equal texts
    // share it, across threads too.
    struct Keys {
        std::vector<std::string> texts;
        std::vector<std::uint32_t> ranks;
        TextIndex index;
        std::uint64_t serial = 0;
        // Of the texts in order, to find the list again.
        std::uint64_t hash = 0;
    };

public:
    // A table of `keys` as ranked_keys makes them and of `values`; public
    // for make_shared, which keeps a feature's own table and its count in
    // one block.
    PropertyTable(RankedKeysPass, std::shared_ptr<const Keys> keys, std::vector<ExprValue> values);

private:
    // The ranked list of `texts`: one this thread ranked lately when it
    // holds the same texts in the same order.
    static std::shared_ptr<const Keys> ranked_keys(std::span<const std::string_view> texts);
    static std::uint64_t next_serial();

    // The serial and the values first: what a read fetches of a table of
    // its own, which features built by hand each have.
    std::uint64_t serial_;
    std::vector<ExprValue> values_;
    // One per value while the table keeps them (0 for values that are no text).
    std::vector<std::uint32_t> text_hashes_;
    // Null for a table without keys.
    std::shared_ptr<const Keys> keys_;
};

class FeatureProperties {
public:
    // One property: indices into the table.
    struct Entry {
        std::uint32_t key = 0;
        std::uint32_t value = 0;
    };
    // An entry as kept, with its key's rank beside it so that a lookup
    // compares numbers in this feature's own memory.
    struct Stored {
        std::uint32_t rank = 0;
        std::uint32_t key = 0;
        std::uint32_t value = 0;
    };
    // What iteration yields, as a map's entries do.
    struct Item {
        const std::string& first;
        const ExprValue& second;
    };
    class Iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Item;
        Iterator() = default;
        Iterator(const PropertyTable* table, const Stored* entry) : table_(table), entry_(entry) {}
        Item operator*() const { return Item{table_->key(entry_->key), table_->value(entry_->value)}; }
        // For `it->first`: the item lives in the returned holder.
        struct Arrow {
            Item item;
            const Item* operator->() const { return &item; }
        };
        Arrow operator->() const { return Arrow{**this}; }
        Iterator& operator++() {
            ++entry_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++entry_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.entry_ == b.entry_; }

    private:
        const PropertyTable* table_ = nullptr;
        const Stored* entry_ = nullptr;
    };

    FeatureProperties() = default;
    explicit FeatureProperties(const ExprValue::Object& object);
    // A feature of a decoded layer: `entries` index `table` (an index outside
    // it is a fatal error); of the entries with one key text the last given
    // wins.
    FeatureProperties(std::shared_ptr<PropertyTable> table, std::vector<Entry> entries);

    FeatureProperties& operator=(const ExprValue::Object& object);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    Iterator begin() const { return Iterator(table_.get(), entries_.data()); }
    Iterator end() const { return Iterator(table_.get(), entries_.data() + entries_.size()); }

    // The value under `key` with the text hash its table keeps for it
    // (null when none), or null.
    const ExprValue* get(std::string_view key, std::uint32_t hash, const std::uint32_t*& value_hash) const {
        value_hash = nullptr;
        const Stored* entry = find_entry(key, hash);
        if (entry == nullptr) return nullptr;
        value_hash = table_->text_hash(entry->value);
        return &table_->value(entry->value);
    }

    // The value under the key of table rank `rank` (see PropertyTable::
    // find_rank) with the text hash its table keeps for it, or null. Only on
    // properties with a table, which the rank came from.
    const ExprValue* get_ranked(std::uint32_t rank, const std::uint32_t*& value_hash) const {
        value_hash = nullptr;
        std::uint32_t index = 0;
        if (!find_value_ranked(rank, index)) return nullptr;
        value_hash = table_->text_hash(index);
        return &table_->value(index);
    }
    // The same without the text hash.
    const ExprValue* get_ranked(std::uint32_t rank) const {
        std::uint32_t index = 0;
        return find_value_ranked(rank, index) ? &table_->value(index) : nullptr;
    }

    // The value under `key`, or null: the key's rank from the table's hash
    // index, then a search of this feature's entries, which are in rank order.
    const ExprValue* get(std::string_view key) const {
        return entries_.empty() ? nullptr : get(key, TextIndex::hash_text(key));
    }
    // The same with the key's TextIndex::hash_text already made.
    const ExprValue* get(std::string_view key, std::uint32_t hash) const {
        const Stored* entry = find_entry(key, hash);
        return entry == nullptr ? nullptr : &table_->value(entry->value);
    }
    bool contains(std::string_view key) const { return get(key) != nullptr; }
    Iterator find(std::string_view key) const;
    // The value under a key that is there; reading an absent key is a
    // fatal error.
    const ExprValue& at(std::string_view key) const;

    // The value under `key`, inserted as null when absent. The values are
    // kept side by side, as in a flat map: a reference returned here holds
    // until the next key is added, so `props["a"] = props["b"]` with "a"
    // absent reads freed memory (copy the value first, or use
    // insert_or_assign, which takes its value by copy).
    ExprValue& operator[](std::string_view key);
    void insert_or_assign(std::string_view key, ExprValue value) { (*this)[key] = std::move(value); }
    // As a map's emplace: adds the property unless the key is there; true
    // when it was added.
    bool emplace(std::string_view key, ExprValue value);

    ExprValue::Object to_object() const;
    const PropertyTable* table() const { return table_.get(); }

    friend bool operator==(const FeatureProperties& a, const FeatureProperties& b);
    friend bool operator==(const FeatureProperties& a, const ExprValue::Object& b);

    // Byte order (unsigned bytes, then length), as std::string orders; keys
    // are short and usually differ in their first byte, so inline beats a
    // call to memcmp.
    static int compare_key(std::string_view a, std::string_view b) {
        std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i) {
            auto x = static_cast<unsigned char>(a[i]);
            auto y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }

private:
    const Stored* find_entry(std::string_view key, std::uint32_t hash) const {
        if (entries_.empty()) return nullptr;
        const std::uint32_t* found = table_->find_rank(key, hash);
        return found == nullptr ? nullptr : find_ranked(*found);
    }
    // The table index of the value under rank `rank`, as find_ranked finds
    // it, without a pointer to test on the way: the road of every read.
    bool find_value_ranked(std::uint32_t rank, std::uint32_t& index) const {
        if (rank < 64) {
            // A rank's bit is set only when an entry has it, so there are
            // entries to index.
            if ((present_ >> rank & 1u) == 0) return false;
            const std::uint64_t lower = present_ & ((std::uint64_t{1} << rank) - 1);
            const unsigned place = rank < 8 ? kBitCounts[lower] : bit_count(lower);
            // A feature built from an object reads no entry: one fetch
            // fewer from a block of its own.
            index = in_order_ ? place : entries_.data()[place].value;
            return true;
        }
        const Stored* entry = find_ranked(rank);
        if (entry == nullptr) return false;
        index = entry->value;
        return true;
    }
    const Stored* find_ranked(std::uint32_t rank) const {
        const Stored* entries = entries_.data();
        if (entries_.empty()) return nullptr;
        if (rank < 64) {
            // The entry's place is the number of lower ranks present.
            if ((present_ >> rank & 1u) == 0) return nullptr;
            const std::uint64_t lower = present_ & ((std::uint64_t{1} << rank) - 1);
            return &entries[rank < 8 ? kBitCounts[lower] : bit_count(lower)];
        }
        std::size_t count = entries_.size();
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            std::size_t middle = (low + high) / 2;
            std::uint32_t here = entries[middle].rank;
            if (here == rank) return &entries[middle];
            if (here < rank) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return nullptr;
    }

    // Makes the table this feature's own before a change.
    PropertyTable& own_table();
    // Sets present_ and in_order_ from entries_, after every change of them.
    void mark_present();
    // The bits set in `x`, without a call: the baseline instruction set has
    // no population count, and the library's is a function.
    static constexpr std::array<std::uint8_t, 256> kBitCounts = [] {
        std::array<std::uint8_t, 256> counts{};
        for (unsigned i = 1; i < 256; ++i) counts[i] = static_cast<std::uint8_t>(counts[i / 2] + (i & 1u));
        return counts;
    }();
    static unsigned bit_count(std::uint64_t x) {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
    }

    std::shared_ptr<PropertyTable> table_;
    // In rank order, one per key text.
    std::vector<Stored> entries_;
    // Bit r set when an entry has rank r, for the ranks below 64 (most
    // layers have fewer keys): a lookup finds its entry by counting bits
    // instead of searching.
    std::uint64_t present_ = 0;
    // True when the table was made for this feature's own entries, each
    // with a value slot of its own (a decoded layer's entries may share one).
    bool own_ = false;
    // True when every entry's value index is its place among the entries,
    // as in a table made from an object, so that a read needs no entry.
    bool in_order_ = false;
};

}  // namespace vesk_piece_map_canvas
