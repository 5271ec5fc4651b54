#pragma once
// Text measured without a widget (the map's labels lay out their own text),
// the system text scale, font weights, and the merge of partial text styles.
//
// Backend answers are cached in two generations of kMeasureGeneration
// entries: a full current generation becomes the previous one, and a hit in
// the previous one is copied forward, so the cache stays bounded without
// tracking use order. Estimates, made when no backend answers, are never
// cached.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/core/toolkit/records.h"

namespace vesk_core {

inline constexpr std::size_t kMeasureGeneration = 512;

struct MeasureFont {
    std::optional<std::string> family;
    double size = 0;             // logical pixels
    std::uint8_t weight = 255;   // 0..8 for 100..900; 255 unset
    std::uint8_t style = 0;      // passed through to the backend
};

TextMetrics measure_text(std::string_view text, const MeasureFont& font);
// n code points at size s: n × s × 0.6 wide, s × 1.2 high, baseline 0.9 × s,
// cap height 0.7 × s.
TextMetrics estimate_text_metrics(std::string_view text, double size);
// The CSS weight of a weight index: index × 100 + 100, or 0 when unset.
std::uint16_t font_weight_value(std::uint8_t index);

// The system text-scale factor, read tracked (the running effect or memo
// follows it); 1.0 without a tree or an answer.
double text_scale();
// The system text scale or font changed: forgets the measured texts,
// notifies the readers, then, when a tree is installed and free, marks every
// node for measuring and lays out. Answers whether it reached the tree.
bool refresh_text_scale();
// How many times the text scale or font changed on this thread: a layout
// that keeps a text width across layouts (a form's label column) starts it
// over when this moves. 0 without a `CoreState`.
std::uint64_t text_metrics_generation();

// A partial text style has the accessibility record's shape: four optional
// texts, a (kind, value) pair whose kind 0 means unset, two flags and two
// three-state options (2 unset). The overlay's present texts replace, its
// pair is copied when set, the flags are OR-ed and its set options copied.
using PartialTextStyle = AccessibilityRecord;
PartialTextStyle merge_text_style(PartialTextStyle base, const PartialTextStyle& overlay);

}  // namespace vesk_core
