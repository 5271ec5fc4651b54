#pragma once
// The props records that node creation reads: the tree mirrors a few of
// their fields into the new node so that automation and the row machinery
// can read a widget's state without asking the widget. The pieces own the
// meaning of every field; the tree reads only those named here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/core/toolkit/draw_command_stream.h"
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

// A "vesk.canvas" node: its drawing, empty at creation; later drawings
// arrive through tree_draw_canvas.
struct CanvasProps {
    std::shared_ptr<const DrawCommandStream> commands = std::make_shared<const DrawCommandStream>();
};

// A "vesk.scroll" node. The GTK backend reads the axis, hide indicators,
// report offsets and report phases; the rest is for backends that use it.
struct ScrollProps {
    std::optional<std::pair<double, double>> offset_range;  // minimum, maximum
    std::optional<double> extra;
    std::uint8_t axis = 0;  // 0 vertical, 1 horizontal
    std::uint8_t hide_indicators = 0;
    std::uint8_t first_setting = 0;
    bool report_offsets = false;
    bool report_phases = false;
    std::uint8_t second_setting = 0;
    bool keyboard_dismiss = false;
    friend bool operator==(const ScrollProps&, const ScrollProps&) = default;
};

// A list item's icon as the backend shows it: none, a built-in symbol
// index, or an image reference.
struct ListItemIcon {
    std::variant<std::monostate, std::uint8_t, std::string> value;
    friend bool operator==(const ListItemIcon&, const ListItemIcon&) = default;
};

// A "vesk.list_item" node: the current value of each part, absent texts
// empty and an absent check state false.
struct ListItemProps {
    std::string title;
    std::string subtitle;
    std::string detail;
    ListItemIcon icon;
    std::optional<ThemeColor> tint;
    bool checked = false;
    friend bool operator==(const ListItemProps&, const ListItemProps&) = default;
};

}  // namespace vesk_core
