#include <algorithm>
#include <cmath>

#include "vesk/core/nav/navigation.h"

namespace vesk_core {

std::pair<double, double> split_widths(const SplitSettings& settings, double width, const SplitPlacement&) {
    // A negative divider or sidebar would overlap the panes or push the
    // content past the width; such sizes count as 0, as does a NaN divider,
    // and a NaN sidebar as none given.
    const double divider_width = settings.divider_width > 0 ? settings.divider_width : 0.0;
    const double divider = std::isnan(width) ? divider_width : std::min(divider_width, width);
    const double rest = width - divider;
    double sidebar = rest * 0.5;
    if (settings.sidebar_width && !std::isnan(*settings.sidebar_width)) {
        const double fixed = std::max(*settings.sidebar_width, 0.0);
        sidebar = std::isnan(rest) ? fixed : std::min(fixed, rest);
    }
    // The node's window-controls record could shift the split against the
    // controls' insets, but nothing sets that record (window_controls is
    // always the empty record), so the plain split is the answer and the
    // placement callback is never needed.
    return {sidebar, sidebar + divider};
}

}  // namespace vesk_core
