/*
 * Decodes a vector tile, a protobuf message, into layers of named features with geometry and
 * properties. decode_vector_tile walks the tile and passes the bytes of a layer to decode_layer,
 * which gathers the keys, the values and the feature ranges before it decodes the features against
 * one shared PropertyTable. A single byte budget travels by reference through these calls and is
 * drawn down for what the result keeps, so a small input cannot grow without limit. WireReader
 * reports faults as plain strings, which become a LoadError on the way up. One fault fails the
 * whole tile.
 */
#include "vesk/piece_map_canvas/mvt/vector_tile.h"

#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "vesk/process/utf8.h"

namespace vesk_piece_map_canvas {

using vesk_process::Err;
using vesk_process::Result;
using vesk_process::Unit;

namespace {

// Plain text: the limit itself is kTileDecodeBudget, so the figure here has to be changed by hand
// along with it.
constexpr std::string_view kOverBudget = "tile decodes to more than 128 MiB";
// What the layer's table keeps per key beyond its text: the key, its rank,
// and its entry and slots in the table's text index (which holds the text a
// second time).
constexpr std::size_t kKeyCost = 2 * sizeof(std::string) + 2 * sizeof(std::uint32_t) + 4 * sizeof(std::uint64_t);
// Per value beyond its text: the value and its text hash.
constexpr std::size_t kValueCost = sizeof(ExprValue) + sizeof(std::uint32_t);
// Covers the struct alone. Points, part starts and properties are charged when the feature is
// decoded.
constexpr std::size_t kFeatureCost = sizeof(TileFeature);

// Gives the plain string faults of WireReader their common prefix as they turn into a LoadError.
LoadError mvt_error(std::string_view what) { return LoadError::invalid(fmt::format("mvt: {}", what)); }

// Compares before it subtracts, since an unsigned budget would wrap to a huge one. A cost equal to
// the budget passes and leaves 0; a refused cost leaves the budget as it was.
bool take(std::size_t& budget, std::size_t cost) {
    if (cost > budget) return false;
    budget -= cost;
    return true;
}

// Numbers, booleans and empty values hold nothing beyond the ExprValue itself, so they add 0.
std::size_t text_size(const ExprValue& value) { return value.is_string() ? value.as_string().size() : 0; }

}  // namespace

// Returns null on success and a fixed text on a fault, so that success allocates nothing. Seven
// bits come from a byte, lowest group first: 0xAC 0x02 gives 0x2C | (2 << 7) = 44 + 256 = 300.
// After a fault the position stays past the bytes already read.
const char* WireReader::next_varint_slow(std::uint64_t& value) {
    value = 0;
    for (int index = 0; index < 10; ++index) {
        if (position_ >= data_.size()) return "truncated varint";
        std::uint8_t byte = data_[position_++];
        // Nine bytes have filled 63 bits, so just the lowest bit of the tenth still fits; its
        // other value bits are dropped, and a continuation bit here is a fault.
        if (index == 9) {
            if ((byte & 0x80) != 0) return "varint longer than ten bytes";
            value |= std::uint64_t{byte & 1u} << 63;
            return nullptr;
        }
        value |= std::uint64_t{byte & 0x7Fu} << (7 * index);
        if ((byte & 0x80) == 0) return nullptr;
    }
    // Not reached: the tenth byte returns on both of its branches.
    return nullptr;
}

// Result form of next_varint for callers that read one value; the fault text is copied into a
// string only on failure.
Result<std::uint64_t, std::string> WireReader::read_varint() {
    std::uint64_t value = 0;
    if (const char* fault = next_varint(value)) return Err(std::string(fault));
    return value;
}

// Has three outcomes: a fault, an empty optional at the end of the data, or a field number with
// its wire type. The decode loops below stop on the empty one. The byte 0x1A is 26, so field 26 >>
// 3 = 3 and type 26 & 7 = 2, length-delimited.
Result<std::optional<std::pair<std::uint32_t, WireType>>, std::string> WireReader::read_key() {
    if (at_end()) return std::optional<std::pair<std::uint32_t, WireType>>();
    std::uint64_t key = 0;
    if (const char* fault = next_varint(key)) return Err(std::string(fault));
    std::uint64_t low = key & 7;
    // Leaves 0, 1, 2 and 5, so the cast to WireType below yields one of the four types that
    // skip_field handles.
    if (low == 3 || low == 4 || low == 6 || low == 7) return Err(fmt::format("wire type {}", low));
    // Clamped, not truncated: field number 2^32 + 3 would otherwise turn into field 3. The clamped
    // number matches none of the fields decoded here and is skipped as unknown.
    auto field = static_cast<std::uint32_t>(std::min<std::uint64_t>(key >> 3, 0xFFFFFFFFu));
    return std::optional(std::pair(field, static_cast<WireType>(low)));
}

// The result is a view into the reader's own data, not a copy, so those bytes must outlive it.
Result<std::span<const std::uint8_t>, std::string> WireReader::read_bytes() {
    auto length = read_varint();
    if (!length) return Err(length.error());
    // Must come before the sum below, which could wrap: at position 5 a length of 2^64 - 1 would
    // add up to 4 and pass as in range.
    if (*length > std::numeric_limits<std::uint64_t>::max() - position_) return Err(std::string("length overflow"));
    if (position_ + *length > data_.size()) return Err(std::string("truncated field"));
    auto range = data_.subspan(position_, static_cast<std::size_t>(*length));
    position_ += static_cast<std::size_t>(*length);
    return range;
}

Result<std::uint64_t, std::string> WireReader::read_fixed64() {
    // The subtraction is unsigned and relies on the position never being past the end.
    if (data_.size() - position_ < 8) return Err(std::string("truncated field"));
    std::uint64_t value = 0;
    // Shifts the bytes in from the last to the first, which reads little-endian data on a host of
    // either byte order and needs no alignment.
    for (int index = 7; index >= 0; --index) value = (value << 8) | data_[position_ + index];
    position_ += 8;
    return value;
}

Result<std::uint32_t, std::string> WireReader::read_fixed32() {
    if (data_.size() - position_ < 4) return Err(std::string("truncated field"));
    std::uint32_t value = 0;
    // The bytes 00 00 80 3F become 0x3F800000, which decode_value then reads as the float 1.0.
    for (int index = 3; index >= 0; --index) value = (value << 8) | data_[position_ + index];
    position_ += 4;
    return value;
}

// Skips by really reading the field, so a truncated unknown field is still a fault. The decoders
// also come here when a known field arrives with a wire type they do not expect.
Result<Unit, std::string> WireReader::skip_field(WireType type) {
    switch (type) {
        case WireType::Varint: {
            auto value = read_varint();
            if (!value) return Err(value.error());
            return Unit{};
        }
        case WireType::Fixed64: {
            auto value = read_fixed64();
            if (!value) return Err(value.error());
            return Unit{};
        }
        case WireType::Fixed32: {
            auto value = read_fixed32();
            if (!value) return Err(value.error());
            return Unit{};
        }
        case WireType::LengthDelimited: {
            auto range = read_bytes();
            if (!range) return Err(range.error());
            return Unit{};
        }
    }
    return Unit{};
}

// Takes a repeated uint32 in both of its encodings, one varint per field or a packed run. Values
// are appended, so a list split over several fields adds up in order. A type other than Varint is
// read as length-delimited, so callers check the type first. After a fault the list keeps what was
// read before it.
Result<Unit, std::string> WireReader::read_packed_u32(WireType type, std::vector<std::uint32_t>& list) {
    auto push = [&list](std::uint64_t value) -> Result<Unit, std::string> {
        if (value > 0xFFFFFFFFu) return Err(std::string("uint32 out of range"));
        list.push_back(static_cast<std::uint32_t>(value));
        return Unit{};
    };
    if (type == WireType::Varint) {
        auto value = read_varint();
        if (!value) return Err(value.error());
        return push(*value);
    }
    auto range = read_bytes();
    if (!range) return Err(range.error());
    WireReader packed(*range);
    // At least one byte per value. Only a first piece reserves: growing by
    // exact amounts piece after piece would copy the list each time.
    if (list.empty()) list.reserve(range->size());
    // Calls next_varint directly, so no Result is built per value. The inner reader ends with the
    // field, so a varint cut off there is a fault and cannot run on into the next field.
    while (!packed.at_end()) {
        std::uint64_t value = 0;
        if (const char* fault = packed.next_varint(value)) return Err(std::string(fault));
        if (value > 0xFFFFFFFFu) return Err(std::string("uint32 out of range"));
        list.push_back(static_cast<std::uint32_t>(value));
    }
    return Unit{};
}

// Checks the bytes before copying them into a string of its own, which no longer depends on the
// tile's data. `what` just names the text in the fault.
Result<std::string, std::string> read_utf8(std::span<const std::uint8_t> bytes, std::string_view what) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!vesk_process::is_valid_utf8(text)) return Err(fmt::format("{} is not UTF-8", what));
    return std::string(text);
}

namespace {

// Decodes one entry of a layer's value list. If several known fields are present the last one
// wins, and an empty message yields a default ExprValue, so the entry still takes its place and
// later indices stay right.
Result<ExprValue, std::string> decode_value(std::span<const std::uint8_t> bytes) {
    WireReader reader(bytes);
    ExprValue value;
    for (;;) {
        auto key = reader.read_key();
        if (!key) return Err(key.error());
        if (!*key) return value;
        auto [field, type] = **key;
        if (field == 1 && type == WireType::LengthDelimited) {
            auto range = reader.read_bytes();
            if (!range) return Err(range.error());
            auto text = read_utf8(*range, "string value");
            if (!text) return Err(text.error());
            value = ExprValue(std::move(*text));
        } else if (field == 2 && type == WireType::Fixed32) {
            auto bits = reader.read_fixed32();
            if (!bits) return Err(bits.error());
            // The bits are reinterpreted as a float first and then widened, as numbers are held as
            // double.
            value = ExprValue(static_cast<double>(std::bit_cast<float>(*bits)));
        } else if (field == 3 && type == WireType::Fixed64) {
            auto bits = reader.read_fixed64();
            if (!bits) return Err(bits.error());
            value = ExprValue(std::bit_cast<double>(*bits));
        } else if (field >= 4 && field <= 7 && type == WireType::Varint) {
            auto raw = reader.read_varint();
            if (!raw) return Err(raw.error());
            // The signed and the unsigned field differ just in this cast: 64 one bits are -1 as
            // field 4 and about 1.8e19 as field 5. Integers beyond 2^53 are rounded in the double.
            if (field == 4) value = ExprValue(static_cast<double>(static_cast<std::int64_t>(*raw)));
            if (field == 5) value = ExprValue(static_cast<double>(*raw));
            if (field == 6) {
                // Zigzag decoding, where the lowest bit carries the sign: raw 3 gives 1 ^ -1 = -2,
                // raw 4 gives 2 ^ 0 = 2.
                auto decoded = static_cast<std::int64_t>(*raw >> 1) ^ -static_cast<std::int64_t>(*raw & 1);
                value = ExprValue(static_cast<double>(decoded));
            }
            if (field == 7) value = ExprValue(*raw != 0);
        } else {
            auto skipped = reader.skip_field(type);
            if (!skipped) return Err(skipped.error());
        }
    }
}

// Zigzag for coordinate steps: word 1 gives -1, word 2 gives 1. The mask is computed unsigned,
// which wraps by definition, and the result is widened for the 64-bit cursor of decode_geometry.
std::int64_t zigzag32(std::uint32_t word) {
    auto decoded = static_cast<std::int32_t>((word >> 1) ^ (0u - (word & 1u)));
    return decoded;
}

// The points and parts a command list makes at most, every fault of the
// list found on the way: the lists are reserved (and charged) once at that
// size, so that a feature holds no more than what was charged for it.
struct GeometrySize {
    // An upper bound: it counts a closing point that decode_geometry leaves out when the ring
    // already ends where it began.
    std::size_t points = 0;
    std::size_t parts = 0;
};

// Checks the whole list so that decode_geometry can index it unchecked; both must read commands
// alike. A word holds the command in its low three bits and the count above: 9 is MoveTo once, 18
// is LineTo twice, 15 is ClosePath. A polygon of 9, 18 and 15 with their coordinates measures 1 +
// 2 + 1 = 4 points and 1 part.
Result<GeometrySize, LoadError> measure_geometry(const std::vector<std::uint32_t>& words, bool point_feature,
                                                 bool polygon) {
    GeometrySize size;
    std::size_t index = 0;
    // Whether the part has points since its last ClosePath, which may then
    // repeat its first point.
    bool open = false;
    while (index < words.size()) {
        std::uint32_t word = words[index++];
        std::uint32_t command = word & 7;
        std::uint32_t count = word >> 3;
        if (command == 1 || command == 2) {
            if (count == 0) return Err(mvt_error("geometry command with count 0"));
            // Compares with what is left instead of adding to the index. A pair is two words, so a
            // count of 3 needs 6 more.
            if (words.size() - index < 2 * std::size_t{count}) {
                return Err(mvt_error("geometry command overruns the stream"));
            }
            // Such points would belong to no part.
            if (command == 2 && size.parts == 0) return Err(mvt_error("LineTo before any MoveTo"));
            // In a point feature the pairs of a LineTo start parts as well, the same choice
            // decode_geometry makes with new_parts.
            if (command == 1 || point_feature) size.parts += count;
            size.points += count;
            index += 2 * std::size_t{count};
            open = true;
        } else if (command == 7) {
            // The count of a ClosePath is not looked at. A second one in a row adds nothing,
            // because `open` is already false.
            if (polygon && open) ++size.points;
            open = false;
        } else {
            return Err(mvt_error(fmt::format("geometry command {}", command)));
        }
    }
    return size;
}

// Turns the command list into absolute points and the index at which a part starts. The feature's
// geometry type must be set before the call, since it decides how parts begin and whether rings
// are closed.
Result<Unit, LoadError> decode_geometry(const std::vector<std::uint32_t>& words, TileFeature& feature,
                                        std::size_t& budget) {
    bool point_feature = feature.type() == GeomType::Point;
    bool polygon = feature.type() == GeomType::Polygon;
    auto size = measure_geometry(words, point_feature, polygon);
    if (!size) return Err(size.error());
    // Charged before the reserves below, so a list over the budget is refused before its memory is
    // requested.
    if (!take(budget, size->points * sizeof(TilePoint) + size->parts * sizeof(std::uint32_t))) {
        return Err(mvt_error(kOverBudget));
    }
    feature.points.reserve(size->points);
    feature.part_starts.reserve(size->parts);
    // The cursor runs on through all commands and parts, as the coordinates are steps from the
    // previous point. ClosePath does not move it.
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    std::size_t index = 0;
    while (index < words.size()) {
        std::uint32_t word = words[index++];
        std::uint32_t command = word & 7;
        std::uint32_t count = word >> 3;
        if (command == 1 || command == 2) {
            bool new_parts = command == 1 || point_feature;
            for (std::uint32_t pair = 0; pair < count; ++pair) {
                cx += zigzag32(words[index++]);
                cy += zigzag32(words[index++]);
                // Taken before the point is added, so the index is that of the part's first point.
                if (new_parts) feature.part_starts.push_back(static_cast<std::uint32_t>(feature.points.size()));
                feature.points.push_back({static_cast<double>(cx), static_cast<double>(cy)});
            }
        } else if (polygon && !feature.part_starts.empty()) {
            // ClosePath (measure_geometry let no other command through).
            std::size_t start = feature.part_starts.back();
            if (start == feature.points.size()) continue;
            TilePoint first = feature.points[start];
            // A ring that already ends on its first point is not closed twice. A ring of one point
            // and a repeated ClosePath stop here too.
            if (feature.points.back() == first) continue;
            feature.points.push_back(first);
        }
    }
    return Unit{};
}

}  // namespace

namespace {

// The flat tag and command lists of one feature, reused from feature to
// feature of a tile.
struct FeatureScratch {
    // Alternating indices, key then value, into the layer's PropertyTable.
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> geometry;
};

// The features of a layer index its key and value table, which they share
// (`table`): a property takes one entry of the feature's own. It is charged
// that entry and also the texts it names, key and text value, since what
// reads a feature's properties out (queries, "properties") copies them: a
// large text that many features name is refused here rather than there.
Result<TileFeature, LoadError> decode_feature_into(std::span<const std::uint8_t> bytes,
                                                   const std::shared_ptr<PropertyTable>& table,
                                                   std::size_t& budget, FeatureScratch& scratch) {
    WireReader reader(bytes);
    TileFeature feature;
    std::vector<std::uint32_t>& tags = scratch.tags;
    std::vector<std::uint32_t>& geometry = scratch.geometry;
    // Clearing keeps the capacity for reuse; without it the feature would inherit the tags and
    // commands of the one before.
    tags.clear();
    geometry.clear();
    for (;;) {
        auto key = reader.read_key();
        if (!key) return Err(mvt_error(key.error()));
        if (!*key) break;
        auto [field, type] = **key;
        if (field == 1 && type == WireType::Varint) {
            auto id = reader.read_varint();
            if (!id) return Err(mvt_error(id.error()));
            // Held as a double, so ids above 2^53 can lose their last digits.
            feature.id = ExprValue(static_cast<double>(*id));
        } else if (field == 2 && (type == WireType::Varint || type == WireType::LengthDelimited)) {
            auto read = reader.read_packed_u32(type, tags);
            if (!read) return Err(mvt_error(read.error()));
        } else if (field == 3 && type == WireType::Varint) {
            auto geometry_type = reader.read_varint();
            if (!geometry_type) return Err(mvt_error(geometry_type.error()));
            // Lets 0 to 3 through, which also makes the narrowing to one byte below lossless.
            if (*geometry_type >= 4) return Err(mvt_error(fmt::format("geometry type {}", *geometry_type)));
            feature.geometry_type = static_cast<std::uint8_t>(*geometry_type);
        } else if (field == 4 && (type == WireType::Varint || type == WireType::LengthDelimited)) {
            auto read = reader.read_packed_u32(type, geometry);
            if (!read) return Err(mvt_error(read.error()));
        } else {
            auto skipped = reader.skip_field(type);
            if (!skipped) return Err(mvt_error(skipped.error()));
        }
    }
    // Checked after the loop because the tags may arrive in several pieces, and only the joined
    // list has to be even.
    if (tags.size() % 2 != 0) return Err(mvt_error("feature tags are not key/value pairs"));
    std::vector<FeatureProperties::Entry> entries;
    entries.reserve(tags.size() / 2);
    for (std::size_t index = 0; index < tags.size(); index += 2) {
        std::uint32_t k = tags[index];
        std::uint32_t v = tags[index + 1];
        // Both indices come from the tile and must be checked before the table is read with them
        // in the charge below.
        if (k >= table->key_count()) return Err(mvt_error(fmt::format("tag key index {} out of range", k)));
        if (v >= table->value_count()) return Err(mvt_error(fmt::format("tag value index {} out of range", v)));
        if (!take(budget, sizeof(FeatureProperties::Stored) + table->key(k).size() + text_size(table->value(v)))) {
            return Err(mvt_error(kOverBudget));
        }
        entries.push_back(FeatureProperties::Entry{k, v});
    }
    // A feature without tags keeps its default properties and takes no share of the table.
    if (!entries.empty()) feature.properties = FeatureProperties(table, std::move(entries));
    // Waits until all fields are read: the commands may come before the geometry type in the
    // message, and their meaning depends on it.
    auto drawn = decode_geometry(geometry, feature, budget);
    if (!drawn) return Err(drawn.error());
    return feature;
}

}  // namespace

// Decodes a single feature outside a layer. It builds a table and scratch lists for this one call,
// where decode_layer shares them among many features. Building the table is not charged to the
// budget; the texts the feature names and its geometry are.
Result<TileFeature, LoadError> decode_feature(std::span<const std::uint8_t> bytes,
                                             const std::vector<std::string>& keys,
                                             const std::vector<ExprValue>& values, std::size_t& budget) {
    FeatureScratch scratch;
    return decode_feature_into(bytes, std::make_shared<PropertyTable>(keys, values), budget, scratch);
}

namespace {

// Works in two passes, since features may stand before the keys and values they index. The first
// pass only notes where the features lie; the second decodes them once the table is complete.
Result<TileLayer, LoadError> decode_layer(std::span<const std::uint8_t> bytes, std::size_t& budget,
                                          FeatureScratch& scratch) {
    WireReader reader(bytes);
    std::optional<std::string> name;
    TileLayer layer;
    std::vector<std::string> keys;
    std::vector<ExprValue> values;
    // Views into `bytes`, which stays valid for the whole call.
    std::vector<std::span<const std::uint8_t>> feature_ranges;
    auto fail = [](const std::string& text) { return LoadError(mvt_error(text)); };
    for (;;) {
        auto key = reader.read_key();
        if (!key) return Err(fail(key.error()));
        if (!*key) break;
        auto [field, type] = **key;
        if (field == 1 && type == WireType::LengthDelimited) {
            auto range = reader.read_bytes();
            if (!range) return Err(fail(range.error()));
            auto text = read_utf8(*range, "layer name");
            if (!text) return Err(fail(text.error()));
            // A repeated name is charged again and replaces the earlier one.
            if (!take(budget, text->size())) return Err(mvt_error(kOverBudget));
            name = std::move(*text);
        } else if (field == 2 && type == WireType::LengthDelimited) {
            auto range = reader.read_bytes();
            if (!range) return Err(fail(range.error()));
            // Charged when the range is noted: an empty feature takes two bytes in the tile but a
            // whole TileFeature in memory.
            if (!take(budget, sizeof(std::span<const std::uint8_t>) + kFeatureCost)) {
                return Err(mvt_error(kOverBudget));
            }
            feature_ranges.push_back(*range);
        } else if (field == 3 && type == WireType::LengthDelimited) {
            auto range = reader.read_bytes();
            if (!range) return Err(fail(range.error()));
            auto text = read_utf8(*range, "key");
            if (!text) return Err(fail(text.error()));
            if (!take(budget, kKeyCost + 2 * text->size())) return Err(mvt_error(kOverBudget));
            keys.push_back(std::move(*text));
        } else if (field == 4 && type == WireType::LengthDelimited) {
            auto range = reader.read_bytes();
            if (!range) return Err(fail(range.error()));
            auto value = decode_value(*range);
            if (!value) return Err(fail(value.error()));
            if (!take(budget, kValueCost + text_size(*value))) return Err(mvt_error(kOverBudget));
            values.push_back(std::move(*value));
        } else if ((field == 5 || field == 15) && type == WireType::Varint) {
            auto number = reader.read_varint();
            if (!number) return Err(fail(number.error()));
            // Refused, not narrowed: 2^32 would be cut to 0.
            if (*number > 0xFFFFFFFFu) return Err(mvt_error("uint32 out of range"));
            (field == 5 ? layer.extent : layer.version) = static_cast<std::uint32_t>(*number);
        } else {
            auto skipped = reader.skip_field(type);
            if (!skipped) return Err(fail(skipped.error()));
        }
    }
    // The optional tells a missing name from an empty one, which is accepted.
    if (!name) return Err(mvt_error("layer without a name"));
    // Drawing divides by the extent. A layer that does not give one keeps the value TileLayer
    // starts with.
    if (layer.extent == 0) return Err(mvt_error("layer extent 0"));
    layer.name = std::move(*name);
    layer.features.reserve(feature_ranges.size());
    // Owned jointly by the features that have properties, so it lives as long as the last of them.
    auto table = std::make_shared<PropertyTable>(std::move(keys), std::move(values));
    for (auto range : feature_ranges) {
        auto feature = decode_feature_into(range, table, budget, scratch);
        if (!feature) return Err(feature.error());
        layer.features.push_back(std::move(*feature));
    }
    return layer;
}

}  // namespace

// Returns all the layers or a fault, not a partial tile. Empty input gives an empty list. Budget
// and scratch are shared by the layers, so many modest layers count together against the same
// limit.
Result<std::vector<TileLayer>, LoadError> decode_vector_tile(std::span<const std::uint8_t> bytes) {
    WireReader reader(bytes);
    std::vector<TileLayer> layers;
    std::size_t budget = kTileDecodeBudget;
    FeatureScratch scratch;
    for (;;) {
        auto key = reader.read_key();
        if (!key) return Err(mvt_error(key.error()));
        if (!*key) break;
        auto [field, type] = **key;
        // Layers are field 3; everything else at the top level is read past.
        if (field == 3 && type == WireType::LengthDelimited) {
            auto range = reader.read_bytes();
            if (!range) return Err(mvt_error(range.error()));
            if (!take(budget, sizeof(TileLayer))) return Err(mvt_error(kOverBudget));
            auto layer = decode_layer(*range, budget, scratch);
            if (!layer) return Err(layer.error());
            layers.push_back(std::move(*layer));
        } else {
            auto skipped = reader.skip_field(type);
            if (!skipped) return Err(mvt_error(skipped.error()));
        }
    }
    return layers;
}

}  // namespace vesk_piece_map_canvas
