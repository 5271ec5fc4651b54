#include "vesk/piece_map_canvas/expression/feature_properties.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "vesk/process/fatal.h"

namespace vesk_piece_map_canvas {

std::uint64_t PropertyTable::next_serial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

PropertyTable::PropertyTable(PropertyTable&& other) noexcept
    : keys_(std::move(other.keys_)),
      values_(std::move(other.values_)),
      text_hashes_(std::move(other.text_hashes_)),
      ranks_(std::move(other.ranks_)),
      rank_index_(std::move(other.rank_index_)),
      serial_(other.serial_) {
    other.serial_ = next_serial();
}

PropertyTable& PropertyTable::operator=(PropertyTable&& other) noexcept {
    if (this != &other) {
        keys_ = std::move(other.keys_);
        values_ = std::move(other.values_);
        text_hashes_ = std::move(other.text_hashes_);
        ranks_ = std::move(other.ranks_);
        rank_index_ = std::move(other.rank_index_);
        serial_ = other.serial_;
        other.serial_ = next_serial();
    }
    return *this;
}

PropertyTable::PropertyTable(std::vector<std::string> keys, std::vector<ExprValue> values)
    : keys_(std::move(keys)), values_(std::move(values)), serial_(0) {
    rank_keys();
    text_hashes_.reserve(values_.size());
    for (const ExprValue& value : values_) {
        text_hashes_.push_back(value.is_string() ? TextIndex::hash_text(value.as_string()) : 0);
    }
}

void PropertyTable::rank_keys() {
    serial_ = next_serial();
    std::vector<std::uint32_t> order(keys_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    ranks_.assign(keys_.size(), 0);
    rank_index_ = TextIndex();
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys_[order[i]] != keys_[order[i - 1]]) ++rank;
        ranks_[order[i]] = rank;
        rank_index_.insert(keys_[order[i]], rank);
    }
}

std::uint32_t PropertyTable::add_key(std::string key) {
    keys_.push_back(std::move(key));
    rank_keys();
    return static_cast<std::uint32_t>(keys_.size() - 1);
}

std::uint32_t PropertyTable::add_value(ExprValue value) {
    if (text_hashes_.size() == values_.size()) {
        text_hashes_.push_back(value.is_string() ? TextIndex::hash_text(value.as_string()) : 0);
    }
    values_.push_back(std::move(value));
    return static_cast<std::uint32_t>(values_.size() - 1);
}

FeatureProperties::FeatureProperties(const ExprValue::Object& object) { *this = object; }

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

void FeatureProperties::mark_present() {
    present_ = 0;
    for (const Stored& entry : entries_) {
        if (entry.rank < 64) present_ |= std::uint64_t{1} << entry.rank;
    }
}

FeatureProperties& FeatureProperties::operator=(const ExprValue::Object& object) {
    std::vector<std::string> keys;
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
    table_ = std::make_shared<PropertyTable>(std::move(keys), std::move(values));
    own_ = true;
    mark_present();
    return *this;
}

FeatureProperties::Iterator FeatureProperties::find(std::string_view key) const {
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

PropertyTable& FeatureProperties::own_table() {
    if (own_ && table_.use_count() == 1) return *table_;
    ExprValue::Object copy = to_object();
    *this = copy;
    return *table_;
}

ExprValue& FeatureProperties::operator[](std::string_view key) {
    PropertyTable& table = own_table();
    auto found = std::lower_bound(entries_.begin(), entries_.end(), key, [&table](const Stored& entry, std::string_view k) {
        return compare_key(table.key(entry.key), k) < 0;
    });
    if (found != entries_.end() && compare_key(table.key(found->key), key) == 0) return table.value_slot(found->value);
    std::uint32_t key_index = table.add_key(std::string(key));
    std::uint32_t value_index = table.add_value(ExprValue());
    found = entries_.insert(found, Stored{0, key_index, value_index});
    // The new key moved the ranks after it.
    for (Stored& entry : entries_) entry.rank = table.key_rank(entry.key);
    mark_present();
    return table.value_slot(found->value);
}

bool FeatureProperties::emplace(std::string_view key, ExprValue value) {
    if (contains(key)) return false;
    (*this)[key] = std::move(value);
    return true;
}

ExprValue::Object FeatureProperties::to_object() const {
    ExprValue::Object object;
    for (const Stored& entry : entries_) object.emplace_hint(object.end(), table_->key(entry.key), table_->value(entry.value));
    return object;
}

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
