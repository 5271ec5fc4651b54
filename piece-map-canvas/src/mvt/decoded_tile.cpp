/*
 * Turns a tile's bytes into a shared tile that carries two caches, one of feature lists per style
 * layer and one of label candidates. The decode job unpacks, decodes, builds the tile and, given a
 * style, fills the feature lists before handing the tile out; a list not filled there is built on
 * first request. Both caches change behind const methods, each under its own mutex, so threads can
 * share one tile. The tile's memory is estimated once, at construction, and leaves the caches out.
 */
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"

#include <atomic>
#include <random>

#include "vesk/piece_map_canvas/expression/eval_context.h"
#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas {
namespace {

// Each step can be undone (the multipliers are odd), so different inputs give different outputs;
// zero stays zero.
std::uint64_t mix(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// One draw from the system per thread; every map after that steps a
// counter through the mixer.
std::uint64_t next_seed() {
    thread_local std::uint64_t state = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    // The step is odd, so the counter passes through all 2^64 states before a seed repeats on this
    // thread.
    state += 0x9E3779B97F4A7C15ull;
    return mix(state);
}

// What the allocator takes beyond a block's own bytes, about.
constexpr std::size_t kBlockOverhead = 16;

template <typename T>
std::size_t block_bytes(const std::vector<T>& list) {
    return list.capacity() == 0 ? 0 : list.capacity() * sizeof(T) + kBlockOverhead;
}

std::size_t table_bytes(const PropertyTable& table) {
    std::size_t bytes = sizeof(PropertyTable) + kBlockOverhead;
    for (std::uint32_t index = 0; index < table.value_count(); ++index) {
        const ExprValue& value = table.value(index);
        bytes += sizeof(ExprValue) + sizeof(std::uint32_t) + (value.is_string() ? value.as_string().size() : 0);
    }
    // Each key's text is kept twice: in the list and in its text index.
    for (std::uint32_t index = 0; index < table.key_count(); ++index) {
        // With a 32-byte std::string, a key of 4 bytes counts 2 * (32 + 4) + 16 = 88.
        bytes += 2 * (sizeof(std::string) + table.key(index).size()) + 4 * sizeof(std::uint32_t);
    }
    return bytes;
}

std::size_t held_by(const std::vector<TileLayer>& layers) {
    std::size_t bytes = block_bytes(layers);
    for (const TileLayer& layer : layers) {
        bytes += layer.name.capacity() + block_bytes(layer.features);
        // A decoded layer's features share one table; features made by hand
        // have one each.
        const PropertyTable* last_table = nullptr;
        for (const TileFeature& feature : layer.features) {
            bytes += block_bytes(feature.points) + block_bytes(feature.part_starts);
            // Skipping here leaves last_table alone, so a feature without properties does not make
            // the next one count the same table again.
            if (feature.properties.empty()) continue;
            bytes += feature.properties.size() * sizeof(FeatureProperties::Stored) + kBlockOverhead;
            const PropertyTable* table = feature.properties.table();
            if (table != nullptr && table != last_table) bytes += table_bytes(*table);
            last_table = table;
        }
    }
    return bytes;
}

}  // namespace

SeededHash::SeededHash() : seed(next_seed()) {}

std::size_t SeededHash::operator()(std::size_t key) const noexcept {
    return static_cast<std::size_t>(mix(key ^ seed));
}

std::size_t SeededHash::operator()(const LabelCacheKey& key) const noexcept {
    // Style layer 3 with quarter_zoom 50 gives 0x300000032 before the seed is applied.
    return static_cast<std::size_t>(mix(((std::uint64_t{key.style_layer} << 32) | key.quarter_zoom) ^ seed));
}

std::chrono::nanoseconds& bucket_time() {
    thread_local std::chrono::nanoseconds total{0};
    return total;
}

// The size is taken from the member, since the parameter has been moved from; layers_ must
// therefore stay declared before held_bytes_.
DecodedTile::DecodedTile(std::vector<TileLayer> layers, TileId tile)
    : layers_(std::move(layers)), tile_(tile), held_bytes_(held_by(layers_)) {}

// The index alone is the cache key, so a caller must pass the same style layer and tile layer for
// an index each time. Filtering runs outside the lock: two threads that miss together both build a
// list, and the later one stays in the map while each caller keeps its own valid pointer.
std::shared_ptr<const LayerBucket> DecodedTile::bucket(std::size_t index, const StyleLayer& style_layer,
                                                       const TileLayer& layer) const {
    {
        std::lock_guard lock(buckets_mutex_);
        if (auto found = buckets_.find(index); found != buckets_.end()) return found->second;
    }
    auto started = std::chrono::steady_clock::now();
    auto built = std::make_shared<LayerBucket>();
    built->features.reserve(layer.features.size());
    EvalContext context;
    // Filters see the tile's own zoom, not that of a view, which lets one result serve every later
    // request.
    context.zoom = static_cast<double>(tile_.z);
    for (std::size_t feature = 0; feature < layer.features.size(); ++feature) {
        context.feature = &layer.features[feature];
        if (filter_accepts(style_layer.filter, context)) built->features.push_back(static_cast<std::uint32_t>(feature));
    }
    bucket_time() += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    std::shared_ptr<const LayerBucket> shared = std::move(built);
    // Declared outside the locked block, so that if this is the last owner the old list is freed
    // after the mutex is released.
    std::shared_ptr<const LayerBucket> replaced;
    {
        std::lock_guard lock(buckets_mutex_);
        auto& slot = buckets_[index];
        replaced = std::move(slot);
        slot = shared;
    }
    return shared;
}

std::size_t DecodedTile::bucket_count() const {
    std::lock_guard lock(buckets_mutex_);
    return buckets_.size();
}

std::shared_ptr<const LabelCandidates> DecodedTile::cached_labels(const LabelCacheKey& key) const {
    std::lock_guard lock(labels_mutex_);
    auto found = labels_.find(key);
    // Null means not stored yet.
    return found == labels_.end() ? nullptr : found->second;
}

void DecodedTile::store_labels(const LabelCacheKey& key, std::shared_ptr<const LabelCandidates> labels) const {
    // Declared before the lock and so destroyed after it: old labels are freed with the mutex
    // released.
    std::shared_ptr<const LabelCandidates> replaced;
    std::lock_guard lock(labels_mutex_);
    auto& slot = labels_[key];
    replaced = std::move(slot);
    slot = std::move(labels);
}

// The position in style.layers becomes the bucket key, so later lookups must count layers the same
// way.
void prefill_buckets(const DecodedTile& tile, const Style& style, std::string_view source_id) {
    for (std::size_t index = 0; index < style.layers.size(); ++index) {
        const StyleLayer& style_layer = style.layers[index];
        if (!style_layer.source || *style_layer.source != source_id || !style_layer.source_layer) continue;
        for (const TileLayer& layer : tile.layers()) {
            if (layer.name != *style_layer.source_layer) continue;
            (void)tile.bucket(index, style_layer, layer);
            // Only the first tile layer of a given name is used.
            break;
        }
    }
}

vesk_process::Result<std::shared_ptr<const DecodedTile>, LoadError> tile_decode_job(TileDecodeInput input) {
    auto plain = unpack_tile(std::move(input.bytes));
    if (!plain) return vesk_process::Err(plain.error());
    auto layers = decode_vector_tile(*plain);
    if (!layers) return vesk_process::Err(layers.error());
    auto tile = std::make_shared<DecodedTile>(std::move(*layers), input.tile);
    // This is the unpacked size, not the size of the bytes passed in.
    tile->set_byte_count(plain->size());
    if (input.style) prefill_buckets(*tile, *input.style, input.source_id);
    return std::shared_ptr<const DecodedTile>(std::move(tile));
}

}  // namespace vesk_piece_map_canvas
