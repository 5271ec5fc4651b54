#pragma once
// The median of one field over the samples of child-process runs.

#include <algorithm>
#include <vector>

namespace vesk_bench {

template <typename T, typename F>
double median(const std::vector<T>& values, F field) {
    if (values.empty()) return 0;
    std::vector<double> xs;
    xs.reserve(values.size());
    for (const T& v : values) xs.push_back(field(v));
    std::sort(xs.begin(), xs.end());
    const std::size_t n = xs.size();
    return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

}  // namespace vesk_bench
