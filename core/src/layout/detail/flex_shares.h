#pragma once
// How free space is shared among flexible children by their weights.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vesk_core::detail {

// Each weight's part of `free`: weight × free ÷ the total weight. Weights
// so large that the product or the total overflows would make that NaN or
// infinite, and a NaN width puts every later sibling at a NaN position; they
// share in proportion to the largest weight instead, and infinite weights
// take the space equally among themselves. Weights are positive.
inline std::vector<double> weighted_shares(const std::vector<double>& weights, double free) {
    double total = 0;
    for (double w : weights) total += w;
    std::vector<double> shares;
    shares.reserve(weights.size());
    bool finite = true;
    for (double w : weights) {
        shares.push_back(w * free / total);
        finite = finite && std::isfinite(shares.back());
    }
    if (finite || !std::isfinite(free)) return shares;
    const double largest = *std::max_element(weights.begin(), weights.end());
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> scaled;
    scaled.reserve(weights.size());
    double scaled_total = 0;
    for (double w : weights) {
        scaled.push_back(largest == infinity ? (w == infinity ? 1.0 : 0.0) : w / largest);
        scaled_total += scaled.back();
    }
    for (std::size_t i = 0; i < weights.size(); ++i) shares[i] = free * scaled[i] / scaled_total;
    return shares;
}

}  // namespace vesk_core::detail
