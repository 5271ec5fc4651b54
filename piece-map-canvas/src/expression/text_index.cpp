#include "vesk/piece_map_canvas/expression/text_index.h"

#include <random>

namespace vesk_piece_map_canvas {

std::uint64_t TextIndex::make_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

void TextIndex::place(std::uint32_t hash, std::uint32_t entry) {
    std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = Slot{hash, entry};
}

void TextIndex::insert(std::string_view text, std::uint32_t value) {
    if (find(text) != nullptr) return;
    entries_.push_back(Entry{std::string(text), value});
    // At most half full, so that a miss ends at an empty slot soon.
    if (entries_.size() * 2 > slots_.size()) {
        std::size_t size = slots_.empty() ? 8 : slots_.size() * 2;
        while (entries_.size() * 2 > size) size *= 2;
        slots_.assign(size, Slot{});
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            place(hash_text(entries_[i].text), static_cast<std::uint32_t>(i + 1));
        }
        return;
    }
    place(hash_text(text), static_cast<std::uint32_t>(entries_.size()));
}

}  // namespace vesk_piece_map_canvas
