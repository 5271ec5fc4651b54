#pragma once
// The vector-tile decoder: protocol-buffer layers of features with tags and
// command-encoded geometry, into layers of ready-made features.
//
// The first fault rejects the whole tile with LoadError::Invalid "mvt: ...".
// What decoding allocates (the layers' key and value tables, the features'
// records, property entries, points and parts) is counted against
// kTileDecodeBudget, and so are the texts each property names, which reading
// the properties out copies: tags let a small tile point many features at
// one large value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/tile_feature.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

inline constexpr std::size_t kTileDecodeBudget = std::size_t{128} << 20;

struct TileLayer {
    std::string name;
    std::vector<TileFeature> features;
    std::uint32_t version = 1;
    std::uint32_t extent = 4096;
};

enum class WireType : std::uint8_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

// A read position over borrowed bytes. Every read answers the fault text
// without the "mvt: " prefix.
class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool at_end() const { return position_ >= data_.size(); }
    std::size_t position() const { return position_; }

    vesk_process::Result<std::uint64_t, std::string> read_varint();
    // None at the end of the message.
    vesk_process::Result<std::optional<std::pair<std::uint32_t, WireType>>, std::string> read_key();
    vesk_process::Result<vesk_process::Unit, std::string> skip_field(WireType type);
    vesk_process::Result<std::span<const std::uint8_t>, std::string> read_bytes();
    vesk_process::Result<std::uint64_t, std::string> read_fixed64();
    vesk_process::Result<std::uint32_t, std::string> read_fixed32();
    // One value (Varint) or every varint of a packed range (LengthDelimited).
    vesk_process::Result<vesk_process::Unit, std::string> read_packed_u32(WireType type,
                                                                          std::vector<std::uint32_t>& list);

    // The varint at the read position into `value`; the fault text, or null.
    const char* next_varint(std::uint64_t& value) {
        if (position_ < data_.size() && data_[position_] < 0x80) {
            value = data_[position_++];
            return nullptr;
        }
        return next_varint_slow(value);
    }

private:
    const char* next_varint_slow(std::uint64_t& value);

    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

// Valid UTF-8 as a string, else "{what} is not UTF-8".
vesk_process::Result<std::string, std::string> read_utf8(std::span<const std::uint8_t> bytes,
                                                         std::string_view what);

vesk_process::Result<std::vector<TileLayer>, LoadError> decode_vector_tile(std::span<const std::uint8_t> bytes);

// One feature against its layer's tables; `budget` is what copies may still
// take and is lowered by what this feature takes.
vesk_process::Result<TileFeature, LoadError> decode_feature(std::span<const std::uint8_t> bytes,
                                                           const std::vector<std::string>& keys,
                                                           const std::vector<ExprValue>& values,
                                                           std::size_t& budget);

}  // namespace vesk_piece_map_canvas
