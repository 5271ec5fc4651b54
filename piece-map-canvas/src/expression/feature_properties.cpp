/*
 * Stores the properties of map features as entries that point into a table of keys and values
 * which features can share. Each key has a rank, its place among the table's distinct key texts in
 * sorted order; entries are kept sorted by rank, so lookups can search by halves and comparisons
 * can walk two features side by side. A table's serial stands for its key list, which lets a
 * reader remember ranks by serial, so the serial must change whenever the keys do. Writing goes
 * through own_table, which first copies a table that is shared or was handed in. Each change to
 * the entries ends in mark_present, which rebuilds the summary fields.
 */
#include "vesk/piece_map_canvas/expression/feature_properties.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <span>
#include <string_view>

#include "vesk/process/fatal.h"

namespace vesk_piece_map_canvas {

std::uint64_t PropertyTable::next_serial() {
    static std::atomic<std::uint64_t> last{0};
    // Counts from 1, which leaves zero free to mean no table. Relaxed order is enough because the
    // numbers need only be distinct, not ordered against other memory.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

PropertyTable::PropertyTable(PropertyTable&& other) noexcept
    : serial_(other.serial_),
      values_(std::move(other.values_)),
      text_hashes_(std::move(other.text_hashes_)),
      keys_(std::move(other.keys_)) {
    // The moved-from table has lost its keys. Under its old serial, ranks remembered for that
    // serial would still be applied to it.
    other.serial_ = next_serial();
}

PropertyTable& PropertyTable::operator=(PropertyTable&& other) noexcept {
    if (this != &other) {
        serial_ = other.serial_;
        values_ = std::move(other.values_);
        text_hashes_ = std::move(other.text_hashes_);
        keys_ = std::move(other.keys_);
        other.serial_ = next_serial();
    }
    return *this;
}

PropertyTable::PropertyTable(std::vector<std::string> keys, std::vector<ExprValue> values)
    : PropertyTable(RankedKeysPass(), ranked_keys(std::vector<std::string_view>(keys.begin(), keys.end())),
                    std::move(values)) {}

PropertyTable::PropertyTable(RankedKeysPass, std::shared_ptr<const Keys> keys, std::vector<ExprValue> values)
    : serial_(keys->serial), values_(std::move(values)), keys_(std::move(keys)) {
    text_hashes_.reserve(values_.size());
    for (const ExprValue& value : values_) {
        text_hashes_.push_back(value.is_string() ? TextIndex::hash_text(value.as_string()) : 0);
    }
}

// Returns the sorted ranks and the index for a key list, reusing a recent result of this thread
// for the same texts in the same order. Tables built from equal lists then share one serial, and
// ranks remembered for one hold for the other. The result is shared, so it must not be changed
// after it is returned.
std::shared_ptr<const PropertyTable::Keys> PropertyTable::ranked_keys(std::span<const std::string_view> texts) {
    std::uint64_t hash = texts.size();
    for (const auto& text : texts) hash = (hash ^ TextIndex::hash_text(text)) * 0x9E3779B97F4A7C15ull;
    // The lists this thread ranked last, the oldest replaced first. Kept for
    // lists of up to 64 keys and 4 KiB of text only: wider ones are a decoded
    // layer's, which its features share anyway, and the few kept stay small.
    // A list outlives every table of it here, so long keys a tile names (its
    // budget lets a layer have megabytes of them) would stay held after the
    // tile is gone, a list per tile, on every thread that decodes tiles.
    constexpr std::size_t kRecent = 16;
    constexpr std::size_t kKeptKeys = 64;
    constexpr std::size_t kKeptBytes = 4096;
    thread_local std::array<std::shared_ptr<const Keys>, kRecent> recent;
    thread_local std::size_t next = 0;
    for (const std::shared_ptr<const Keys>& keys : recent) {
        // The hash and the count only rule lists out quickly; the full comparison below decides,
        // since different lists can have equal hashes.
        if (keys == nullptr || keys->hash != hash || keys->texts.size() != texts.size()) continue;
        if (std::equal(texts.begin(), texts.end(), keys->texts.begin())) {
            return keys;
        }
    }
    auto made = std::make_shared<Keys>();
    made->texts.assign(texts.begin(), texts.end());
    made->serial = next_serial();
    made->hash = hash;
    const std::vector<std::string>& keys = made->texts;
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorts positions rather than the texts, because callers refer to keys by their place in the
    // given list.
    std::sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    made->ranks.assign(keys.size(), 0);
    made->index.reserve(keys.size());
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Equal texts share one rank. For the keys "b", "a", "b" the ranks become 1, 0, 1.
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++rank;
        made->ranks[order[i]] = rank;
        made->index.insert(keys[order[i]], rank);
    }
    std::size_t bytes = 0;
    for (const std::string& key : keys) bytes += key.size();
    if (keys.size() <= kKeptKeys && bytes <= kKeptBytes) {
        recent[next] = made;
        next = (next + 1) % kRecent;
    }
    return made;
}

// Appends a key and returns its position. Existing positions stay valid, but ranks may shift and
// the serial changes, so the caller has to refresh any rank it stored. Whether the key is already
// there is not checked.
std::uint32_t PropertyTable::add_key(std::string key) {
    std::vector<std::string_view> texts;
    if (keys_ != nullptr) texts.assign(keys_->texts.begin(), keys_->texts.end());
    texts.push_back(key);
    // The views point into the old list, which keys_ holds until the new one is made.
    keys_ = ranked_keys(texts);
    serial_ = keys_->serial;
    return static_cast<std::uint32_t>(texts.size() - 1);
}

std::uint32_t PropertyTable::add_value(ExprValue value) {
    // A hash is added only while there is one for each value; a list that has fallen out of step
    // stays as it is. The hash must be taken before the value is moved below.
    if (text_hashes_.size() == values_.size()) {
        text_hashes_.push_back(value.is_string() ? TextIndex::hash_text(value.as_string()) : 0);
    }
    values_.push_back(std::move(value));
    return static_cast<std::uint32_t>(values_.size() - 1);
}

FeatureProperties::FeatureProperties(const ExprValue::Object& object) { *this = object; }

// Builds the entries over an existing table, which must not be null. They may come in any order
// and repeat a key, but an index outside the table ends the process.
FeatureProperties::FeatureProperties(std::shared_ptr<PropertyTable> table, std::vector<Entry> entries)
    : table_(std::move(table)) {
    const PropertyTable& t = *table_;
    entries_.reserve(entries.size());
    for (const Entry& entry : entries) {
        if (entry.key >= t.key_count() || entry.value >= t.value_count()) {
            vesk_process::fatal("vesk: feature property entry outside its table");
        }
        entries_.push_back(Stored{t.key_rank(entry.key), entry.key, entry.value});
    }
    // The sort has to be stable, so that entries of equal rank keep the order they were given in.
    // From a=1, b=2, a=3 it makes a=1, a=3, b=2, and the loop below keeps a=3 and b=2.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Stored& a, const Stored& b) { return a.rank < b.rank; });
    // Of the entries with one key text, the last one given wins: keep the
    // last of each run.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i + 1 == entries_.size() || entries_[i + 1].rank != entries_[i].rank) entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
    mark_present();
}

// Recomputes the bit set of ranks present and whether entry i holds value i throughout. Ranks 0
// and 2 give the bits 101, which is 5.
void FeatureProperties::mark_present() {
    present_ = 0;
    in_order_ = true;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Stored& entry = entries_[i];
        // Ranks from 64 up have no bit, as shifting a 64-bit number that far is undefined. A
        // missing bit therefore proves absence only for ranks below 64.
        if (entry.rank < 64) present_ |= std::uint64_t{1} << entry.rank;
        in_order_ = in_order_ && entry.value == i;
    }
}

// Replaces everything with a fresh table for this feature alone. One number serves as rank, key
// position and value position, which holds because the object's keys are distinct and already
// sorted.
FeatureProperties& FeatureProperties::operator=(const ExprValue::Object& object) {
    std::vector<std::string_view> keys;
    std::vector<ExprValue> values;
    keys.reserve(object.size());
    values.reserve(object.size());
    entries_.clear();
    entries_.reserve(object.size());
    for (const auto& [key, value] : object) {
        auto index = static_cast<std::uint32_t>(keys.size());
        keys.push_back(key);
        values.push_back(value);
        entries_.push_back(Stored{index, index, index});  // an object's keys come in order
    }
    table_ = std::make_shared<PropertyTable>(PropertyTable::RankedKeysPass(), PropertyTable::ranked_keys(keys),
                                             std::move(values));
    own_ = true;
    mark_present();
    return *this;
}

FeatureProperties::Iterator FeatureProperties::find(std::string_view key) const {
    // The entries' rank order is also the order of their key texts, so the search can compare
    // texts directly. With no entries the comparison is not called, and the table is not touched.
    auto found = std::lower_bound(entries_.begin(), entries_.end(), key, [this](const Stored& entry, std::string_view k) {
        return compare_key(table_->key(entry.key), k) < 0;
    });
    if (found == entries_.end() || compare_key(table_->key(found->key), key) != 0) return end();
    return Iterator(table_.get(), entries_.data() + (found - entries_.begin()));
}

const ExprValue& FeatureProperties::at(std::string_view key) const {
    const ExprValue* value = get(key);
    if (value == nullptr) vesk_process::fatal("vesk: feature property read that the feature does not have");
    return *value;
}

// Returns a table that may be written to. It is reused only if this feature made it and nobody
// else holds it; otherwise this feature's own entries are copied into a new one, which renumbers
// their keys and values, so positions read before the call are void.
PropertyTable& FeatureProperties::own_table() {
    if (own_ && table_.use_count() == 1) return *table_;
    ExprValue::Object copy = to_object();
    *this = copy;
    return *table_;
}

// Finds the value under the key, or adds the key with a null value, as a map does. The table is
// fetched before the search, because making it may rebuild the entries.
ExprValue& FeatureProperties::operator[](std::string_view key) {
    PropertyTable& table = own_table();
    auto found = std::lower_bound(entries_.begin(), entries_.end(), key, [&table](const Stored& entry, std::string_view k) {
        return compare_key(table.key(entry.key), k) < 0;
    });
    if (found != entries_.end() && compare_key(table.key(found->key), key) == 0) return table.value_slot(found->value);
    std::uint32_t key_index = table.add_key(std::string(key));
    std::uint32_t value_index = table.add_value(ExprValue());
    // Inserting at the place the search found keeps the entries sorted by text. Rank 0 is a
    // placeholder until the loop below reads all ranks again: adding "b" to "a" and "c" moves "c"
    // from rank 1 to 2.
    found = entries_.insert(found, Stored{0, key_index, value_index});
    // The new key moved the ranks after it.
    for (Stored& entry : entries_) entry.rank = table.key_rank(entry.key);
    mark_present();
    return table.value_slot(found->value);
}

// Leaves an existing value alone and returns false, even if that value is null.
bool FeatureProperties::emplace(std::string_view key, ExprValue value) {
    if (contains(key)) return false;
    (*this)[key] = std::move(value);
    return true;
}

ExprValue::Object FeatureProperties::to_object() const {
    ExprValue::Object object;
    // The entries come in key order, so each one belongs at the end and the hint spares the search
    // for its place.
    for (const Stored& entry : entries_) object.emplace_hint(object.end(), table_->key(entry.key), table_->value(entry.value));
    return object;
}

// Both sides are sorted by key without repeats, so equal sets of properties line up pair by pair,
// whichever tables they use.
bool operator==(const FeatureProperties& a, const FeatureProperties& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || !(x->second == y->second)) return false;
    }
    return true;
}

bool operator==(const FeatureProperties& a, const ExprValue::Object& b) {
    if (a.size() != b.size()) return false;
    auto y = b.begin();
    for (auto x = a.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || !(x->second == y->second)) return false;
    }
    return true;
}

}  // namespace vesk_piece_map_canvas
