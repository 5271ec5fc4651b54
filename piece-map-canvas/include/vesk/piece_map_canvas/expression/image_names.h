#pragma once
// The names of the images a style may draw, for ["image", …], which asks for
// each feature whether its name is among them. A sprite index from a style
// server may hold a hundred thousand names and a tile thousands of features,
// so the names are sorted once, when the sprite loads, and each question is
// a binary search.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_piece_map_canvas {

class ImageNames {
public:
    ImageNames() = default;
    // Any order; repeats count once.
    explicit ImageNames(std::vector<std::string> names);

    bool contains(std::string_view name) const;
    bool empty() const { return names_.empty(); }
    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_;
};

// Work counted on this thread, so that tests can see that the cost of a
// lookup does not grow with the number of names. Only ever added to.
struct ImageNameWork {
    std::uint64_t comparisons = 0;
};
ImageNameWork& image_name_work();

}  // namespace vesk_piece_map_canvas
