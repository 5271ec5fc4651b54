/*
 * Builds and updates GTK labels and list item rows from what is stored under the widget in the
 * label tables. An update mostly reads the stored value, changes one part, stores the result and
 * applies the whole again, so building and updating share one path. Labels go through
 * store_and_apply to apply_label_record, which shows either plain text under Pango attributes or
 * runs as markup. Rows go through apply_list_item, which finds the row's parts by their child
 * order. Text passes through shown_text on its way to GTK, while the records keep it as given.
 */
#include "vesk/toolkit_gtk/labels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "label_link_clicks.h"
#include "label_records.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "vesk/process/numeric.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/input/gestures.h"
#include "vesk/toolkit_gtk/label_selection.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/text_styles.h"
#include "vesk/toolkit_gtk/theme_settings.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

// NaN is answered with 0 before the cast, because it has no integer value. Halves round away from
// zero, so 2.5 gives 3.
int rounded_units(double value) {
    if (std::isnan(value)) return 0;
    return vesk_process::saturating_cast<int>(std::round(value));
}

// Maps 0..1 to Pango's 16-bit channels: 0.5 gives 32767.5, rounded to 32768. The clamp keeps the
// cast in range, and NaN is caught first because std::clamp would pass it through.
guint16 colour_units(double value) {
    const double unit = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    return static_cast<guint16>(std::round(unit * 65535.0));
}

// A run counts as soon as it holds a link, even one with an empty target.
bool has_link(const std::vector<StyledRun>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const StyledRun& run) { return run.link.has_value(); });
}

// The caller owns the returned list and must unref it. The attributes are inserted with no range
// set, so they cover the whole text whatever its length. Sizes are worked out at the present
// screen_dpi(), which means a new list is needed when that changes.
PangoAttrList* record_attributes(const detail::LabelRecord& record) {
    const TextStyle& style = record.style;
    PangoAttrList* list = pango_attr_list_new();
    // Monospace wins over a custom family; with neither, no family is set and the widget's own
    // font stays.
    if (style.monospace) {
        pango_attr_list_insert(list, pango_attr_family_new("monospace"));
    } else if (style.font.tag() == vesk_core::Font::kCustomTag) {
        pango_attr_list_insert(list, pango_attr_family_new(std::string(style.font.family()).c_str()));
    }
    pango_attr_list_insert(list, pango_attr_size_new(style_pango_size(style, screen_dpi())));
    pango_attr_list_insert(list, pango_attr_weight_new(static_cast<PangoWeight>(pango_weight_of_index(style_weight_index(style)))));
    if (style.italic) pango_attr_list_insert(list, pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (std::string features = style_font_features(style); !features.empty())
        pango_attr_list_insert(list, pango_attr_font_features_new(features.c_str()));
    // Spacing and line height are stored relative to this size, so a spacing of 0.05 at 16 pixels
    // means 0.8 pixels. A change of style therefore changes both, even when the record's numbers
    // stay the same.
    const double pixel_size = text_style_pixel_size(style, screen_dpi());
    if (auto spacing = letter_spacing_units(record.letter_spacing, pixel_size))
        pango_attr_list_insert(list, pango_attr_letter_spacing_new(*spacing));
    if (auto height = line_height_units(record.line_height, pixel_size))
        pango_attr_list_insert(list, pango_attr_line_height_new_absolute(*height));
    if (record.color) {
        const Color c = resolve_color(*record.color);
        pango_attr_list_insert(list, pango_attr_foreground_new(colour_units(c.r), colour_units(c.g), colour_units(c.b)));
        // The alpha goes with the colour even when it is whole: without one,
        // GTK draws the colour at the theme's text alpha (0.8 in the light
        // style), which pales an accent below the contrast it was chosen for.
        const double alpha = std::isnan(c.a) ? 0.0 : std::max(c.a, 0.0);
        // At least 1, because Pango's renderer reads an alpha of 0 as "not set" and a fully
        // transparent colour would then be drawn opaque or at the default. An alpha of 0.5 gives
        // 32768, and 1.2 gives 78642, which is cut to 65535 below.
        const int units = std::max(rounded_units(alpha * 65535.0), 1);
        pango_attr_list_insert(list, pango_attr_foreground_alpha_new(static_cast<guint16>(std::min(units, 65535))));
    }
    return list;
}

// Values above 3 behave like 3 and give no ellipsis.
PangoEllipsizeMode ellipsize_of(std::uint8_t truncation) {
    switch (truncation) {
        case 0: return PANGO_ELLIPSIZE_END;
        case 1: return PANGO_ELLIPSIZE_START;
        case 2: return PANGO_ELLIPSIZE_MIDDLE;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

// Leaves `styled` empty and target_for_links false; the builder adds the runs, and store_and_apply
// decides the flag.
detail::LabelRecord record_from(const LabelProps& props, GtkWidget* label) {
    detail::LabelRecord record;
    record.style = props.style;
    record.letter_spacing = props.letter_spacing;
    record.line_height = props.line_height;
    record.max_lines = props.max_lines;
    record.truncation = props.truncation;
    record.color = props.color;
    record.wrap = props.wrap != 0;
    record.widget = label;
    return record;
}

// Sets the text only when the label shows another.
void set_text_if_changed(GtkLabel* label, const std::string& given) {
    // The comparison uses the converted text, since that is what the label holds; the given text
    // would differ each time the conversion alters something.
    const std::string text = detail::shown_text(given);
    const char* shown = gtk_label_get_text(label);
    if (shown != nullptr && std::strlen(shown) == text.size() && text.compare(shown) == 0) return;
    gtk_label_set_text(label, text.c_str());
}

// Takes the record by value because it may change target_for_links. The changed copy is the one
// stored, so that a later update without links knows whether to undo the targeting.
void store_and_apply(GtkWidget* label, detail::LabelRecord record) {
    const bool linked = record.styled && has_link(record.styled->runs);
    // The flag is set only when the links caused the change. A label that was already a target
    // keeps that state when its links go, and on a second linked update the flag comes along in
    // the stored record.
    if (linked && !gtk_widget_get_can_target(label)) {
        gtk_widget_set_can_target(label, TRUE);
        record.target_for_links = true;
    } else if (!linked && record.target_for_links) {
        // The links that made the label a pointer target are gone: clicks
        // pass to the widgets below again, as they do through a label built
        // without links, unless the label has since become a target for
        // input of its own.
        record.target_for_links = false;
        if (!gtk_label_get_selectable(GTK_LABEL(label)) && !is_made_input_target(label))
            gtk_widget_set_can_target(label, FALSE);
    }
    detail::label_tables().labels.insert(label, record);
    apply_label_record(label, record);
}

// The record of a label, or a fresh one when an update finds none.
detail::LabelRecord record_of(GtkWidget* label) {
    // This is a copy, so changes to it count only once store_and_apply has put it back. A label
    // without a record starts from the defaults, and applying those also resets its wrapping,
    // ellipsis and attributes.
    if (auto record = detail::label_tables().labels.get(label)) return *record;
    detail::LabelRecord fresh;
    fresh.widget = label;
    detail::purge_when_finalized(G_OBJECT(label));
    return fresh;
}

}  // namespace

// Sets each property in both directions, so nothing of an earlier record lingers. In the unstyled
// case it touches only the attributes, not the text: callers must have put the plain text into the
// label beforehand.
void apply_label_record(GtkWidget* widget, const detail::LabelRecord& record) {
    if (widget == nullptr || !GTK_IS_LABEL(widget)) return;
    GtkLabel* label = GTK_LABEL(widget);
    if (record.styled) {
        // GTK merges a label's attribute list with the attributes from its markup, so a list left
        // from a plain record would mix with the looks of the runs.
        gtk_label_set_attributes(label, nullptr);
        TextStyleLook look{record.style, record.letter_spacing, record.line_height, record.color};
        const std::string markup = text_style_markup(look, record.styled->text, record.styled->runs, screen_dpi());
        gtk_label_set_markup(label, markup.c_str());
    } else {
        PangoAttrList* list = record_attributes(record);
        gtk_label_set_attributes(label, list);
        // The label holds its own reference; this drops the one from record_attributes.
        pango_attr_list_unref(list);
    }
    gtk_label_set_wrap(label, record.wrap);
    // A line limit counts only with wrapping. Wrapping with max_lines 3 gives three lines and an
    // ellipsis, wrapping with 0 grows freely without one, and no wrapping gives a single line with
    // an ellipsis. The limit is capped at G_MAXINT because a larger unsigned value would turn
    // negative as an int.
    const bool limited = record.wrap && record.max_lines > 0;
    gtk_label_set_lines(label, limited ? static_cast<int>(std::min<std::uint32_t>(record.max_lines, G_MAXINT)) : -1);
    const bool ellipsizes = record.max_lines > 0 || !record.wrap;
    gtk_label_set_ellipsize(label, ellipsizes ? ellipsize_of(record.truncation) : PANGO_ELLIPSIZE_NONE);
    // Clips text drawn past the label's box, as can happen with truncation 3, where no ellipsis
    // shortens it.
    gtk_widget_set_overflow(widget, limited ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
}

GtkWidget* build_label_widget(std::string_view kind, const std::any& props, std::uint64_t node) {
    const auto* label_props = std::any_cast<LabelProps>(&props);
    if (label_props == nullptr) {
        // Interned because the temporary string ends with this statement, while an interned one
        // stays valid for the life of the process.
        vesk_spec::placeholder_record(g_intern_string(std::string(kind).c_str()), "gtk");
        return gtk_label_new(placeholder_text(kind).c_str());
    }
    GtkWidget* widget = gtk_label_new(detail::shown_text(label_props->text).c_str());
    GtkLabel* label = GTK_LABEL(widget);
    // Must come before store_and_apply, which looks at this state to tell whether links make the
    // label a target.
    gtk_widget_set_can_target(widget, FALSE);
    static constexpr float kXAlign[] = {0.0f, 0.5f, 1.0f, 0.0f};
    static constexpr GtkJustification kJustify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER, GTK_JUSTIFY_RIGHT,
                                                    GTK_JUSTIFY_FILL};
    // Keeps the index inside both tables: an alignment of 9 is read as 3, which fills lines and
    // places the text at the left.
    const std::uint8_t alignment = std::min<std::uint8_t>(label_props->alignment, 3);
    gtk_label_set_xalign(label, kXAlign[alignment]);
    gtk_label_set_justify(label, kJustify[alignment]);
    gtk_label_set_yalign(label, 0.0f);
    gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    detail::purge_when_finalized(G_OBJECT(widget));
    detail::LabelRecord record = record_from(*label_props, widget);
    if (label_props->dim) gtk_widget_add_css_class(widget, "dim-label");
    // With runs, the markup replaces the text the label was created with; without them that text
    // stays.
    if (!label_props->runs.empty()) record.styled = detail::StyledLabelText{label_props->text, label_props->runs};
    store_and_apply(widget, std::move(record));
    // Returning Stop tells GTK the link is handled, so it does not open the target itself.
    // Connected even when there are no links yet, because a later update can bring some.
    connect_signal_result<GtkLabel*, const char*>(widget, "activate-link", [node](GtkLabel*, const char* uri) {
        emit_node_event(node, event::LinkActivated{uri ? uri : ""});
        return Propagation::Stop;
    });
    detail::follow_clicked_links_exactly(widget, node);
    if (label_props->selectable) {
        // The order matters: note_label_text keeps the text only if the label already has a
        // selection record, and watch_label_selection creates it.
        watch_label_selection(widget, node);
        note_label_text(widget, label_props->text);
    }
    return widget;
}

void update_label(GtkWidget* widget, const LabelUpdate& update) {
    if (widget == nullptr || !GTK_IS_LABEL(widget)) return;
    GtkLabel* label = GTK_LABEL(widget);
    const auto* plain = std::get_if<LabelUpdate::PlainText>(&update.value);
    if (plain) {
        // Noted as given, before shown_text, because selections are reported in bytes of the given
        // text. It has no effect on a label whose selection is not watched.
        note_label_text(widget, plain->text);
    } else if (const auto* styled = std::get_if<LabelUpdate::StyledText>(&update.value)) {
        note_label_text(widget, styled->text);
    }
    detail::LabelRecord record = record_of(widget);
    // Plain text over plain text changes no look, as the attributes cover text of any length, so
    // the record is neither stored nor applied again.
    if (plain && !record.styled) {
        set_text_if_changed(label, plain->text);
        return;
    }
    if (plain) {
        // A plain text replaces the runs the label was built or last
        // styled with: kept in the record, they would leave the new text
        // without the label's own attributes, and the next colour, style or
        // layout change would bring the old text back with them.
        record.styled.reset();
        // Set without comparing, because markup may show the very same words and its looks and
        // links still have to go. It must happen before store_and_apply, which for an unstyled
        // record sets no text.
        gtk_label_set_text(label, detail::shown_text(plain->text).c_str());
    }
    if (const auto* color = std::get_if<LabelUpdate::Color>(&update.value)) {
        record.color = color->color;
    } else if (const auto* style = std::get_if<LabelUpdate::Style>(&update.value)) {
        record.style = style->style;
    } else if (const auto* layout = std::get_if<LabelUpdate::Layout>(&update.value)) {
        record.letter_spacing = layout->letter_spacing;
        record.line_height = layout->line_height;
        record.max_lines = layout->max_lines;
        record.truncation = layout->truncation;
    } else if (const auto* styled = std::get_if<LabelUpdate::StyledText>(&update.value)) {
        // Styled text without runs is treated as plain text, so the label goes back to the
        // record's own attributes.
        if (!styled->runs.empty()) {
            record.styled = detail::StyledLabelText{styled->text, styled->runs};
        } else {
            record.styled.reset();
            // A label still showing markup shows the same text with the
            // runs' looks and links: only setting the text drops them.
            if (gtk_label_get_use_markup(label))
                gtk_label_set_text(label, detail::shown_text(styled->text).c_str());
            else
                set_text_if_changed(label, styled->text);
        }
    }
    store_and_apply(widget, std::move(record));
}

// --- List item rows ----------------------------------------------------------------------

namespace {

// The row's parts, in child order.
struct RowParts {
    GtkWidget* leading = nullptr;
    GtkWidget* title = nullptr;
    GtkWidget* subtitle = nullptr;
    GtkWidget* detail = nullptr;
    GtkWidget* check = nullptr;
};

// Relies on the order build_list_item_widget appends in: leading, column, detail, check, with
// title and subtitle inside the column. Moving or adding a child there means changing this walk
// too.
std::optional<RowParts> parts_of(GtkWidget* row) {
    if (row == nullptr || !GTK_IS_BOX(row)) return std::nullopt;
    RowParts parts;
    parts.leading = gtk_widget_get_first_child(row);
    GtkWidget* column = parts.leading ? gtk_widget_get_next_sibling(parts.leading) : nullptr;
    parts.detail = column ? gtk_widget_get_next_sibling(column) : nullptr;
    parts.check = parts.detail ? gtk_widget_get_next_sibling(parts.detail) : nullptr;
    parts.title = column ? gtk_widget_get_first_child(column) : nullptr;
    parts.subtitle = parts.title ? gtk_widget_get_next_sibling(parts.title) : nullptr;
    // A missing child leaves the later pointers null, so testing `check` also covers leading,
    // column and detail, and testing `subtitle` covers the title.
    if (!parts.check || !parts.subtitle || !GTK_IS_LABEL(parts.title) || !GTK_IS_LABEL(parts.subtitle) ||
        !GTK_IS_LABEL(parts.detail))
        return std::nullopt;
    return parts;
}

// Returns null when the icon holds neither a symbol nor a name. The tint reaches named assets
// only; symbols are made without it.
GtkWidget* icon_widget(const ListItemProps& props) {
    if (const auto* symbol = std::get_if<std::uint8_t>(&props.icon.value)) {
        if (auto name = symbol_icon_name(*symbol)) return gtk_image_new_from_icon_name(name->c_str());
        return symbol_image(*symbol);
    }
    if (const auto* name = std::get_if<std::string>(&props.icon.value)) {
        std::optional<Color> tint;
        // The tint becomes a fixed colour here, so the row has to be applied again to show a
        // different one.
        if (props.tint) tint = resolve_color(*props.tint);
        return asset_image(*name, tint);
    }
    return nullptr;
}

}  // namespace

GtkWidget* build_list_item_widget(const ListItemProps& props) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_margin_top(row, 8);
    gtk_widget_set_margin_bottom(row, 8);
    GtkWidget* leading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_valign(leading, GTK_ALIGN_CENTER);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(column, TRUE);
    GtkWidget* title = gtk_label_new(nullptr);
    GtkWidget* subtitle = gtk_label_new(nullptr);
    for (GtkWidget* label : {title, subtitle}) {
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_box_append(GTK_BOX(column), label);
    }
    gtk_widget_add_css_class(subtitle, "dim-label");
    gtk_widget_add_css_class(subtitle, "caption");
    GtkWidget* detail = gtk_label_new(nullptr);
    gtk_widget_add_css_class(detail, "dim-label");
    gtk_widget_add_css_class(detail, "numeric");
    GtkWidget* check = gtk_image_new_from_icon_name("object-select-symbolic");
    gtk_widget_add_css_class(check, "accent");
    // This is the child order parts_of reads back.
    for (GtkWidget* part : {leading, column, detail, check}) gtk_box_append(GTK_BOX(row), part);

    // list_item_rows holds bare pointers, so a row's entries must not outlive it.
    detail::purge_when_finalized(G_OBJECT(row));
    auto& tables = detail::label_tables();
    tables.list_items.insert(row, props);
    tables.list_item_rows.insert(row, row);
    // Fills the labels, which are still empty, and needs the children in place to find them.
    apply_list_item(row, props);
    return row;
}

void apply_list_item(GtkWidget* row, const ListItemProps& props) {
    std::optional<RowParts> parts = parts_of(row);
    if (!parts) return;
    while (GtkWidget* child = gtk_widget_get_first_child(parts->leading)) gtk_box_remove(GTK_BOX(parts->leading), child);
    // The icon is made anew on each call, even when only a text changed, after the loop above has
    // emptied the box.
    GtkWidget* icon = icon_widget(props);
    if (icon != nullptr) {
        if (GTK_IS_IMAGE(icon)) gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
        gtk_box_append(GTK_BOX(parts->leading), icon);
    }
    // Hidden rather than left empty, because a visible empty box would still get the row's 12
    // pixel spacing next to it.
    gtk_widget_set_visible(parts->leading, icon != nullptr);
    gtk_label_set_text(GTK_LABEL(parts->title), detail::shown_text(props.title).c_str());
    gtk_label_set_text(GTK_LABEL(parts->subtitle), detail::shown_text(props.subtitle).c_str());
    gtk_widget_set_visible(parts->subtitle, !props.subtitle.empty());
    gtk_label_set_text(GTK_LABEL(parts->detail), detail::shown_text(props.detail).c_str());
    gtk_widget_set_visible(parts->detail, !props.detail.empty());
    gtk_widget_set_visible(parts->check, props.checked);

    // Joins the parts that have text into one spoken name: title "Inbox", no subtitle and detail
    // "3" give "Inbox, 3".
    std::string accessible;
    for (const std::string* part : {&props.title, &props.subtitle, &props.detail}) {
        if (part->empty()) continue;
        if (!accessible.empty()) accessible += ", ";
        accessible += *part;
    }
    // The -1 ends the variable argument list; GTK would read on past the arguments without it.
    gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   detail::shown_text(accessible).c_str(), -1);
    gtk_accessible_update_state(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_SELECTED, props.checked ? TRUE : FALSE, -1);
}

void update_list_item(GtkWidget* row, const ListItemUpdate& update) {
    auto& tables = detail::label_tables();
    // A row without stored props starts from empty ones, so its first update also clears the parts
    // it does not name.
    ListItemProps props = tables.list_items.get(row).value_or(ListItemProps{});
    // An alternative without a branch here compiles and changes nothing, so a new kind of update
    // needs its own.
    std::visit(
        [&](const auto& part) {
            using T = std::decay_t<decltype(part)>;
            if constexpr (std::is_same_v<T, ListItemUpdate::Title>) props.title = part.text;
            else if constexpr (std::is_same_v<T, ListItemUpdate::Subtitle>) props.subtitle = part.text;
            else if constexpr (std::is_same_v<T, ListItemUpdate::Detail>) props.detail = part.text;
            else if constexpr (std::is_same_v<T, ListItemUpdate::Icon>) props.icon = part.icon;
            else if constexpr (std::is_same_v<T, ListItemUpdate::Tint>) props.tint = part.tint;
            else if constexpr (std::is_same_v<T, ListItemUpdate::Checked>) props.checked = part.checked;
        },
        update.value);
    // Checked before storing, so that a widget not built like a row gets no entry in the table.
    if (!parts_of(row)) return;
    detail::purge_when_finalized(G_OBJECT(row));
    tables.list_items.insert(row, props);
    apply_list_item(row, props);
}

}  // namespace vesk_toolkit_gtk
