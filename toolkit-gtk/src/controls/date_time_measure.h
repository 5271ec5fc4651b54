#pragma once
// The one measure the date and time pickers share: the natural size, at
// least 60 × 22.

#include <optional>

#include "vesk/spec/renderer.h"

namespace vesk_toolkit_gtk::detail {

vesk_spec::MeasuredSize measure_date_or_time(vesk_core::Toolkit& toolkit, vesk_spec::NativeHandle widget,
                                             std::optional<double> proposed_width);

}  // namespace vesk_toolkit_gtk::detail
