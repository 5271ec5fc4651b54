#pragma once
// A decoded tile with its layer buckets, and the job that builds it on the
// blocking pool.
//
//     auto handle = vesk_async::spawn_blocking(
//         [input = std::move(input)]() mutable { return tile_decode_job(std::move(input)); });
//
// The layers never change after decoding, so readers take no lock for them.
// The bucket map and the label cache each sit behind their own mutex, held
// only to look up or insert: buckets are built outside the lock, so two
// threads that miss the same index both build and the later one stays.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vesk/piece_map_canvas/mvt/vector_tile.h"
#include "vesk/piece_map_canvas/source/tile_id.h"
#include "vesk/piece_map_canvas/source/tile_source.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

// The indices, in increasing order, of one tile layer's features that one
// style layer's filter accepts at the tile's zoom.
struct LayerBucket {
    std::vector<std::uint32_t> features;
};

// Symbol placement's cached candidates; the label code defines the list.
struct LabelCandidates;

struct LabelCacheKey {
    std::uint32_t style_layer = 0;
    std::uint32_t quarter_zoom = 0;
    friend bool operator==(const LabelCacheKey&, const LabelCacheKey&) = default;
};

// A hash whose key is drawn per map when the map is created, so that tile
// contents cannot aim at one bucket of every map alike.
struct SeededHash {
    SeededHash();
    std::size_t operator()(std::size_t key) const noexcept;
    std::size_t operator()(const LabelCacheKey& key) const noexcept;
    std::uint64_t seed;
};

class DecodedTile {
public:
    DecodedTile(std::vector<TileLayer> layers, TileId tile);

    const std::vector<TileLayer>& layers() const { return layers_; }
    TileId tile() const { return tile_; }
    // The plain (unpacked) bytes the tile was decoded from.
    std::size_t byte_count() const { return byte_count_; }
    void set_byte_count(std::size_t count) { byte_count_ = count; }
    // About what the layers hold on the heap, counted once when the tile is
    // made: their feature records, points, parts and property entries, and
    // each layer's key and value table. A tile can hold many times its plain
    // bytes (an empty feature is two bytes of tile and a whole record).
    std::size_t held_bytes() const { return held_bytes_; }

    // Get or build the bucket of style layer `index` over `layer`.
    std::shared_ptr<const LayerBucket> bucket(std::size_t index, const StyleLayer& style_layer,
                                              const TileLayer& layer) const;
    std::size_t bucket_count() const;

    std::shared_ptr<const LabelCandidates> cached_labels(const LabelCacheKey& key) const;
    void store_labels(const LabelCacheKey& key, std::shared_ptr<const LabelCandidates> labels) const;

private:
    std::vector<TileLayer> layers_;
    TileId tile_;
    std::size_t byte_count_ = 0;
    std::size_t held_bytes_ = 0;
    mutable std::mutex buckets_mutex_;
    mutable std::unordered_map<std::size_t, std::shared_ptr<const LayerBucket>, SeededHash> buckets_;
    mutable std::mutex labels_mutex_;
    mutable std::unordered_map<LabelCacheKey, std::shared_ptr<const LabelCandidates>, SeededHash> labels_;
};

struct TileDecodeInput {
    // As the source handed it over; the job unpacks it first.
    PackedTile bytes;
    std::string source_id;
    // None before a style has loaded.
    std::shared_ptr<const Style> style;
    TileId tile;
};

vesk_process::Result<std::shared_ptr<const DecodedTile>, LoadError> tile_decode_job(TileDecodeInput input);

// Builds every bucket the tile's source can need: each style layer on
// `source_id` whose source layer the tile holds.
void prefill_buckets(const DecodedTile& tile, const Style& style, std::string_view source_id);

// This thread's running total of bucket building.
std::chrono::nanoseconds& bucket_time();

}  // namespace vesk_piece_map_canvas
