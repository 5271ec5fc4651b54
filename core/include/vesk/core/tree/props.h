#pragma once
// The props records that node creation reads: the tree mirrors a few of
// their fields into the new node so that automation and the row machinery
// can read a widget's state without asking the widget. The pieces own the
// meaning of every field; the tree reads only those named here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk/geometry/color.h"

namespace vesk_core {

// The leading style fields of a label, copied as one unit.
struct TextStyle {
    std::optional<double> size;
    std::optional<double> weight;
    std::optional<vesk_geometry::Color> color;
    std::optional<std::string> family;
    std::uint8_t alignment = 0;
    std::optional<std::uint32_t> max_lines;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct LabelProps {
    TextStyle style;
    std::string text;
};

struct NavMenuProps {
    std::optional<std::int64_t> selected;
};

struct ButtonProps {
    std::string title;
    bool enabled = true;
    bool checked = false;
};

struct ToggleProps {
    bool value = false;
    bool enabled = true;
};

struct SliderProps {
    double value = 0;
    bool enabled = true;
};

struct TextFieldProps {
    std::string text;
    bool enabled = true;
};

struct ProgressProps {
    std::optional<double> fraction;  // absent = indeterminate
};

struct PickerProps {
    std::vector<std::string> options;
    std::uint64_t selected = 0;
    bool enabled = true;
};

struct TextAreaProps {
    std::string text;
};

// The props of a node that has no content of its own ("vesk.layout").
struct EmptyProps {};

}  // namespace vesk_core
