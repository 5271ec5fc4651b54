/*
 * Keeps names in a sorted vector without duplicates, so that a lookup is a binary search. Lookups
 * add the comparisons of that search to a counter held per thread.
 */
#include "vesk/piece_map_canvas/expression/image_names.h"

#include <algorithm>
#include <utility>

namespace vesk_piece_map_canvas {

ImageNames::ImageNames(std::vector<std::string> names) : names_(std::move(names)) {
    std::sort(names_.begin(), names_.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

bool ImageNames::contains(std::string_view name) const {
    std::uint64_t& comparisons = image_name_work().comparisons;
    auto at = std::lower_bound(names_.begin(), names_.end(), name, [&](const std::string& candidate,
                                                                       std::string_view wanted) {
        ++comparisons;
        return std::string_view(candidate) < wanted;
    });
    return at != names_.end() && *at == name;
}

ImageNameWork& image_name_work() {
    thread_local ImageNameWork work;
    return work;
}

}  // namespace vesk_piece_map_canvas
