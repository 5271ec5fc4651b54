// Native size measurement: what the element tree asks GTK for the kinds
// whose size only GTK knows. Labels are measured with a fresh Pango layout
// of their own context and record, so wrapping and line limits follow the
// label's settings, not its current allocation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "container_records.h"
#include "control_records.h"
#include "label_records.h"
#include "size_request.h"
#include "toolkit_state.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/measurement.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/text_styles.h"
#include "vesk/toolkit_gtk/theme_settings.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

int rounded(double value) { return std::isnan(value) ? 0 : vesk_process::saturating_cast<int>(std::round(value)); }

std::optional<double> proposed(std::optional<double> value) {
    if (!value || std::isnan(*value)) return std::nullopt;
    return value;
}

std::pair<int, int> natural_size(GtkWidget* widget, int width_for_height = -1) {
    int width = 0;
    int height = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width_for_height, nullptr, &height, nullptr, nullptr);
    return {width, height};
}

int natural_height(GtkWidget* widget, int for_width = -1) {
    int height = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, for_width, nullptr, &height, nullptr, nullptr);
    return height;
}

}  // namespace

LabelLayoutSettings label_layout_settings(GtkWidget* label) {
    LabelLayoutSettings settings;
    std::optional<detail::LabelRecord> record = detail::label_tables().labels.get(label);
    if (!record) return settings;
    settings.wrap = record->wrap;
    settings.max_lines = record->max_lines;
    settings.truncation = record->truncation;
    // Spacing in pixels at the same pixel size drawing uses.
    const double pixel_size = text_style_pixel_size(record->style, screen_dpi());
    if (auto units = letter_spacing_units(record->letter_spacing, pixel_size)) settings.letter_spacing = *units / 1024.0;
    if (record->styled) {
        TextStyleLook look{record->style, record->letter_spacing, record->line_height, record->color};
        // Links are GtkLabel's own markup, which Pango refuses (it would
        // measure nothing); the linked text takes the same room without.
        std::vector<vesk_core::StyledRun> runs = record->styled->runs;
        for (vesk_core::StyledRun& run : runs) run.link.reset();
        settings.markup = text_style_markup(look, record->styled->text, runs, screen_dpi());
    }
    return settings;
}

Size measure_label_layout(GtkWidget* widget, const LabelLayoutSettings& settings, SizeProposal proposal) {
    GtkLabel* label = GTK_LABEL(widget);
    PangoLayout* layout = pango_layout_new(gtk_widget_get_pango_context(widget));
    if (settings.markup) {
        pango_layout_set_markup(layout, settings.markup->c_str(), -1);
    } else {
        pango_layout_set_text(layout, gtk_label_get_text(label), -1);
        if (PangoAttrList* attributes = gtk_label_get_attributes(label)) pango_layout_set_attributes(layout, attributes);
    }
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int natural_width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &natural_width, &height);
    double content_width = natural_width + std::ceil(std::max(settings.letter_spacing, 0.0));
    if (auto width = proposed(proposal.width)) content_width = std::min(content_width, *width);
    const int width_units = vesk_process::saturating_cast<int>(std::round(std::max(content_width, 0.0) * 1024.0));
    const std::uint32_t budget =
        settings.wrap ? std::min<std::uint32_t>(settings.max_lines, std::numeric_limits<std::int32_t>::max()) : 1;
    static constexpr PangoEllipsizeMode kModes[] = {PANGO_ELLIPSIZE_END, PANGO_ELLIPSIZE_START, PANGO_ELLIPSIZE_MIDDLE,
                                                    PANGO_ELLIPSIZE_NONE};
    if (settings.wrap && budget == 0) {
        pango_layout_set_width(layout, width_units);
        pango_layout_get_pixel_size(layout, nullptr, &height);
    } else {
        pango_layout_set_ellipsize(layout, kModes[std::min<std::uint8_t>(settings.truncation, 3)]);
        pango_layout_set_width(layout, width_units);
        if (settings.wrap) pango_layout_set_height(layout, -static_cast<int>(budget));
        pango_layout_get_pixel_size(layout, nullptr, &height);
        if (settings.wrap && pango_layout_get_line_count(layout) > static_cast<int>(budget)) {
            PangoLayoutIter* iter = pango_layout_get_iter(layout);
            for (std::uint32_t line = 1; line < budget; ++line) pango_layout_iter_next_line(iter);
            PangoRectangle logical{};
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            pango_layout_iter_free(iter);
            height = vesk_process::saturating_cast<int>(std::ceil((logical.y + logical.height) / 1024.0));
        }
    }
    g_object_unref(layout);
    return {std::ceil(std::max(content_width, 0.0)), static_cast<double>(height)};
}

Size GtkToolkit::measure_label(const ViewRef& view, std::string_view kind, SizeProposal proposal) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return {};
    const std::optional<double> width = proposed(proposal.width);
    const std::optional<double> height = proposed(proposal.height);
    switch (native_kind_of(kind)) {
        case NativeKind::List:
        case NativeKind::Tree:
        case NativeKind::Canvas: return {width.value_or(0), height.value_or(0)};
        case NativeKind::Divider: return {width.value_or(0), 1};
        // Bars, pickers, sliders and fields are measured without the size
        // request their last placement set, as every other kind: with it GTK
        // answers at least that size, so a control once placed larger (its
        // text at a larger text scale, a longer choice) never shrank back.
        case NativeKind::Progress: {
            if (std::optional<double> size = detail::control_state().spinners.get(widget)) return {*size, *size};
            const int h = detail::without_size_request(widget, [widget] { return natural_height(widget); });
            return {width.value_or(180), static_cast<double>(std::max(h, 6))};
        }
        case NativeKind::NavMenu: {
            std::size_t entries = 0;
            if (auto record = detail::container_tables().nav_menus.get(widget); record && *record)
                entries = (*record)->rows.titles.size();
            return {width.value_or(220), height.value_or(8.0 + 36.0 * static_cast<double>(entries))};
        }
        case NativeKind::Picker: {
            auto [w, h] = detail::without_size_request(widget, [widget] { return natural_size(widget); });
            return {static_cast<double>(std::max(w, 60)), static_cast<double>(std::max(h, 22))};
        }
        case NativeKind::Slider:
        case NativeKind::TextField: {
            const int h = detail::without_size_request(widget, [widget] { return natural_height(widget); });
            return {width.value_or(180), static_cast<double>(std::max(h, 24))};
        }
        case NativeKind::TextArea: {
            int natural_w = 0;
            gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_w, nullptr, nullptr);
            const double w = std::max(width.value_or(static_cast<double>(natural_w)), 120.0);
            const auto record = detail::control_state().text_areas.get(widget);
            if (!record || !*record) return {w, 44};
            const detail::TextAreaRecord& area = **record;
            // Without the size request placement set, which would feed back.
            const int natural_h = detail::without_size_request(GTK_WIDGET(area.view), [&] {
                int h = 0;
                gtk_widget_measure(GTK_WIDGET(area.view), GTK_ORIENTATION_VERTICAL, rounded(w), nullptr, &h, nullptr,
                                   nullptr);
                return h;
            });
            return {w, text_area_height(natural_h, area.line_height, area.min_lines, area.max_lines)};
        }
        case NativeKind::ListItem: {
            auto [w, h] = detail::without_size_request(widget, [&] {
                int natural_w = 0;
                gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_w, nullptr, nullptr);
                const int for_width = width ? rounded(*width) : -1;
                return std::make_pair(natural_w, natural_height(widget, for_width));
            });
            return {width.value_or(static_cast<double>(w)), static_cast<double>(std::max(h, 44))};
        }
        case NativeKind::Label: {
            if (!GTK_IS_LABEL(widget)) {
                auto [w, h] = natural_size(widget);
                return {static_cast<double>(w), static_cast<double>(h)};
            }
            return measure_label_layout(widget, label_layout_settings(widget), proposal);
        }
        default: break;
    }
    if (const vesk_spec::Renderer* renderer = renderers().find(kind); renderer != nullptr && renderer->has_measure()) {
        const vesk_spec::MeasuredSize measured = renderer->measure(*this, widget, width);
        return {measured.width, measured.height};
    }
    auto [w, h] = detail::without_size_request(widget, [&] { return natural_size(widget); });
    // A button's title gives way with an ellipsis, so the button takes no
    // more than the room it is offered: at its natural width whatever the
    // room, one long title (a long translation, a name) widened its stack
    // past the window, and every text and control beside it ran off the
    // window's edge with it.
    if (width && native_kind_of(kind) == NativeKind::Button)
        return {std::min(static_cast<double>(w), *width), static_cast<double>(h)};
    return {static_cast<double>(w), static_cast<double>(h)};
}

double text_area_height(double natural, double line_height, std::uint32_t min_lines, std::uint32_t max_lines) {
    const double low = 8.0 + line_height * min_lines;
    if (max_lines == 0) return std::max(natural, low);
    const double high = 8.0 + line_height * max_lines;
    // Fewer maximum lines than minimum lines leave no range: the minimum
    // height holds.
    if (!(high >= low)) return low;
    return std::clamp(natural, low, high);
}

}  // namespace vesk_toolkit_gtk
