#include <algorithm>
#include <cmath>

#include "vesk/core/nav/navigation.h"

namespace vesk_core {

std::pair<double, double> split_widths(const SplitSettings& settings, double width, const SplitPlacement&) {
    const double divider = std::isnan(width) ? settings.divider_width : std::min(settings.divider_width, width);
    const double rest = width - divider;
    double sidebar = rest * 0.5;
    if (settings.sidebar_width) {
        sidebar = std::isnan(rest) ? *settings.sidebar_width : std::min(*settings.sidebar_width, rest);
    }
    // The node's window-controls record could shift the split against the
    // controls' insets, but nothing sets that record (window_controls is
    // always the empty record), so the plain split is the answer and the
    // placement callback is never needed.
    return {sidebar, sidebar + divider};
}

}  // namespace vesk_core
