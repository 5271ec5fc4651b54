#pragma once
// Decoded tiles shared by the map views of one style on the user-interface
// thread: a page that shows a map is made anew on every visit, and its view
// should find the tiles the last view of the same style decoded instead of
// fetching and decoding them again behind a "Loading" box.
//
// Least recently used out past a budget of decoded bytes; emptied when the
// backend reports memory pressure. A view's own tile table still holds what
// its frames use, so an entry dropped here lives on while a view needs it.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/source/tile_id.h"

namespace vesk_piece_map_canvas {

// What a shared tile is charged: what its layers hold (DecodedTile::
// held_bytes), and at least its plain tile bytes twice over.
std::size_t shared_tile_cost(const DecodedTile& tile);

class SharedTileCache {
public:
    static constexpr std::size_t kBudgetBytes = 48u * 1024 * 1024;

    explicit SharedTileCache(std::size_t budget = kBudgetBytes) : budget_(budget) {}

    // `style` names the style document and label language the tile was
    // bucketed for (style_identity).
    std::shared_ptr<const DecodedTile> find(std::uint64_t style, std::string_view source, TileId tile);
    // Keeps `decoded`, replacing what was kept under the key, then drops
    // the least recently used entries past the budget. A tile costing more
    // than the whole budget is not kept.
    void put(std::uint64_t style, std::string_view source, TileId tile, std::shared_ptr<const DecodedTile> decoded);
    void clear();

    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const DecodedTile> tile;
        std::size_t cost = 0;
    };
    static std::string key_of(std::uint64_t style, std::string_view source, TileId tile);

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// This thread's cache; the first call also empties it whenever the backend
// reports memory pressure.
SharedTileCache& shared_tile_cache();

// The identity of a style as its views load it: the document's text and the
// label language its text fields were localized to.
std::uint64_t style_identity(std::string_view document, std::string_view language);

}  // namespace vesk_piece_map_canvas
