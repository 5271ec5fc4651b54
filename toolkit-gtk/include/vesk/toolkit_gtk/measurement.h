#pragma once
// How a label is measured: its layout settings (from its record, or the
// defaults without one) and the Pango measurement that follows them.

#include <cstdint>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk {

struct LabelLayoutSettings {
    bool wrap = true;
    std::uint32_t max_lines = 0;  // 0 unlimited
    std::uint8_t truncation = 0;  // 0 end, 1 start, 2 middle, 3 none
    double letter_spacing = 0;    // pixels
    std::optional<std::string> markup;  // the styled text, as shown
};

LabelLayoutSettings label_layout_settings(GtkWidget* label);

// The label's size for the proposal, with a fresh layout in its own Pango
// context: the width never exceeds a proposed width, and a wrapping label
// with a line limit is as high as that many lines.
vesk_core::Size measure_label_layout(GtkWidget* label, const LabelLayoutSettings& settings,
                                     vesk_core::SizeProposal proposal);

// A text area's natural height within its line range: 8 plus line height
// times the minimum lines, up to 8 plus line height times the maximum lines
// (0: no maximum); a maximum below the minimum gives the minimum height.
double text_area_height(double natural, double line_height, std::uint32_t min_lines, std::uint32_t max_lines);

}  // namespace vesk_toolkit_gtk
