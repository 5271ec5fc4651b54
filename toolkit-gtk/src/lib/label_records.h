#pragma once
// The records of label widgets and list item rows: what each was built
// from, kept under the widget so that updates can change one part and apply
// the whole record again, and measurement can read how the label lays out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/tree/text_style.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"
#include "vesk/spec/side_table.h"

namespace vesk_toolkit_gtk::detail {

// A text with its runs, shown as Pango markup.
struct StyledLabelText {
    std::string text;
    std::vector<vesk_core::StyledRun> runs;
    friend bool operator==(const StyledLabelText&, const StyledLabelText&) = default;
};

struct LabelRecord {
    vesk_core::TextStyle style{vesk_core::Font::named(6)};  // scale 1, default weight
    std::optional<StyledLabelText> styled;
    double letter_spacing = 0;  // in units of the font's pixel size
    double line_height = 0;     // a multiple of the font's pixel size
    std::uint32_t max_lines = 0;
    std::uint8_t truncation = 0;  // 0 end, 1 start, 2 middle, 3 none
    std::optional<vesk_core::ThemeColor> color;
    bool wrap = false;
    // Its links made the label a pointer target, which it was not before.
    bool target_for_links = false;
    // The label itself; the entry leaves the table when the label goes.
    GtkWidget* widget = nullptr;
};

struct LabelTables {
    LabelTables();
    vesk_spec::SideTable<LabelRecord> labels;
    // List item rows: the content each shows, and the registry of live rows
    // that the theme refresh walks.
    vesk_spec::SideTable<vesk_core::ListItemProps> list_items;
    vesk_spec::SideTable<GtkWidget*> list_item_rows;
};

// The thread's tables (in ToolkitState).
LabelTables& label_tables();

}  // namespace vesk_toolkit_gtk::detail
