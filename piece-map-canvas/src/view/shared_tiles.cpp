#include "vesk/piece_map_canvas/view/shared_tiles.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/lifecycle/lifecycle.h"

namespace vesk_piece_map_canvas {

std::size_t shared_tile_cost(const DecodedTile& tile) {
    return std::max(2 * tile.byte_count(), tile.held_bytes()) + 1024;
}

std::string SharedTileCache::key_of(std::uint64_t style, std::string_view source, TileId tile) {
    return fmt::format("{:016x}/{}/{}/{}/{}", style, tile.z, tile.x, tile.y, source);
}

std::shared_ptr<const DecodedTile> SharedTileCache::find(std::uint64_t style, std::string_view source, TileId tile) {
    auto it = index_.find(key_of(style, source, tile));
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->tile;
}

void SharedTileCache::put(std::uint64_t style, std::string_view source, TileId tile,
                          std::shared_ptr<const DecodedTile> decoded) {
    if (!decoded) return;
    std::string key = key_of(style, source, tile);
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    const std::size_t cost = shared_tile_cost(*decoded);
    if (cost > budget_) return;
    entries_.push_front(Entry{key, std::move(decoded), cost});
    index_.emplace(std::move(key), entries_.begin());
    bytes_ += cost;
    while (bytes_ > budget_ && !entries_.empty()) {
        const Entry& last = entries_.back();
        bytes_ -= last.cost;
        index_.erase(last.key);
        entries_.pop_back();
    }
}

void SharedTileCache::clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

SharedTileCache& shared_tile_cache() {
    thread_local SharedTileCache cache;
    // The handler lives in the thread's core state, which a test or an
    // embedder may drop and make anew: the handler holds a token, and once
    // the token is gone with its state the next call registers again.
    thread_local std::weak_ptr<const int> registered;
    if (registered.expired() && vesk_core::try_core_state() != nullptr) {
        auto token = std::make_shared<const int>(0);
        registered = token;
        vesk_core::on_lifecycle(vesk_core::LifecyclePhase::DidReceiveMemoryWarning,
                                [token] {
                                    static_cast<void>(token);
                                    shared_tile_cache().clear();
                                });
    }
    return cache;
}

std::uint64_t style_identity(std::string_view document, std::string_view language) {
    // FNV-1a over both, the language after a separator no JSON text holds.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash](std::string_view text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ull;
        }
    };
    mix(document);
    mix(std::string_view("\0", 1));
    mix(language);
    // 0 stands for a style of no document (set by hand), which shares nothing.
    return hash == 0 ? 1 : hash;
}

}  // namespace vesk_piece_map_canvas
