// Native measurement of spinners and text areas: a spinner answers its
// recorded size whatever the proposal; a text area's height follows its
// text within its line range. Native baselines are the widget's own.
#include "../../src/lib/control_records.h"
#include "display_support.h"
#include "vesk/core/tree/props.h"
#include "vesk/spec/controls/color_picker/color_props.h"
#include "vesk/spec/controls/combo_box/combo_props.h"
#include "vesk/spec/controls/search_field/search_props.h"
#include "vesk/spec/controls/stepper/stepper_props.h"
#include "vesk/spec/controls/time_picker/time_props.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::Size;
using vesk_core::SizeProposal;

class NativeMeasurement : public BackendTest {};

TEST_F(NativeMeasurement, SpinnersAnswerTheirSize) {
    struct Case {
        std::uint8_t large;
        double size;
    };
    for (const Case c : {Case{1, 48}, Case{0, 24}}) {
        vesk_core::ProgressProps props;
        props.large = c.large;
        auto view = toolkit_->create_view("vesk.progress", std::any(props), 1);
        for (const SizeProposal proposal : {SizeProposal{}, SizeProposal{300.0, 10.0}}) {
            const Size size = toolkit_->measure_label(view, "vesk.progress", proposal);
            EXPECT_EQ(size.width, c.size);
            EXPECT_EQ(size.height, c.size);
        }
    }
}

TEST_F(NativeMeasurement, TextAreasGrowWithinTheirLines) {
    // The line height is the area's font's, measured when the area is
    // built; the expected heights are counted in it.
    double line = 0;
    const auto height = [&](std::string text, std::uint32_t min_lines, std::uint32_t max_lines) {
        vesk_core::TextAreaProps props(std::move(text));
        props.min_lines = min_lines;
        props.max_lines = max_lines;
        auto view = toolkit_->create_view("vesk.text_area", std::any(props), 1);
        const auto record = detail::control_state().text_areas.get(widget_of(view));
        EXPECT_TRUE(record && *record);
        line = record && *record ? (**record).line_height : 0;
        EXPECT_GT(line, 0);
        // In a window, as every text area the tree measures is.
        GtkWindow* window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_child(window, widget_of(view));
        gtk_window_present(window);
        iterate_until([&] { return gtk_widget_get_mapped(widget_of(view)); });
        // The text view lays its lines out on idles: measure until the
        // answer holds still.
        Size size = toolkit_->measure_label(view, "vesk.text_area", SizeProposal{200.0, std::nullopt});
        int steady = 0;
        iterate_until([&] {
            iterate_for(std::chrono::milliseconds(20));
            const Size again = toolkit_->measure_label(view, "vesk.text_area", SizeProposal{200.0, std::nullopt});
            steady = again.height == size.height ? steady + 1 : 0;
            size = again;
            return steady >= 5;
        });
        EXPECT_EQ(size.width, 200);
        gtk_window_destroy(window);
        return size.height;
    };
    std::string many;
    for (int i = 0; i < 12; ++i) many += "line\n";
    // Each height is taken before its expectation reads the line height.
    const double empty = height("", 2, 0);
    EXPECT_DOUBLE_EQ(empty, 8 + 2 * line) << "the minimum lines hold an empty text";
    const double capped = height(many, 2, 3);
    EXPECT_DOUBLE_EQ(capped, 8 + 3 * line) << "the maximum lines cap a long text";
    const double open = height(many, 2, 0);
    EXPECT_GT(open, 8 + 3 * line) << "without a maximum the text decides";
    const double inverted = height(many, 5, 3);
    EXPECT_DOUBLE_EQ(inverted, 8 + 5 * line) << "a maximum below the minimum keeps the minimum";
}

// A form row aligns its caption on its field's baseline at every layout,
// and every layout but the first meets the field with the size request its
// last placement left: the baseline must be the widget's own all the same,
// and the request must still be there afterwards.
TEST_F(NativeMeasurement, BaselinesIgnoreThePlacedSizeRequest) {
    struct Case {
        const char* kind;
        std::any props;
        double width;
    };
    const Case cases[] = {
        {"vesk.text_field", std::any(vesk_core::TextFieldProps("A little time away")), 597},
        {"vesk.label", std::any(vesk_core::LabelProps(vesk_core::TextStyle{}, "Trip name")), 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto view = toolkit_->create_view(c.kind, c.props, 1);
        const std::optional<double> unplaced = toolkit_->measure_view(view, c.kind, c.width);
        ASSERT_TRUE(unplaced.has_value());
        EXPECT_GT(*unplaced, 0);
        toolkit_->place_view(view, {0, 0, c.width, 34}, nullptr);
        EXPECT_EQ(toolkit_->measure_view(view, c.kind, c.width), unplaced) << "placed at the measured width";
        EXPECT_EQ(toolkit_->measure_view(view, c.kind, c.width - 40), unplaced) << "asked for a narrower width";
        int w = 0, h = 0;
        gtk_widget_get_size_request(widget_of(view), &w, &h);
        EXPECT_EQ(w, static_cast<int>(c.width));
        EXPECT_EQ(h, 34);
    }
}

// Placement leaves every widget with a size request of the frame it gave,
// and GTK answers at least that request: measured with it in place, a
// control that was once larger (its text at a larger text scale, a longer
// choice) kept that size at every later layout and never shrank back.
TEST(NativeMeasurementOfControls, ControlsIgnoreThePlacedSizeRequest) {
    ensure_gtk();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build_from_registrations());
    toolkit->set_event_sink([](std::uint64_t, vesk_core::NodeEvent) {});
    vesk_core::ProgressProps bar;
    bar.fraction = 0.5;
    const std::pair<const char*, std::any> cases[] = {
        {"vesk.picker", std::any(vesk_core::PickerProps({"Economy", "Business"}))},
        {"vesk.slider", std::any(vesk_core::SliderProps(0.5))},
        {"vesk.text_field", std::any(vesk_core::TextFieldProps("A little time away"))},
        {"vesk.progress", std::any(bar)},
        {"vesk.piece.stepper", std::any(vesk_spec::StepperProps{2, 1, 8, 1, 0})},
        {"vesk.piece.datepicker", std::any(vesk_core::DateProps{})},
        {"vesk.piece.timepicker", std::any(vesk_spec::TimeProps{})},
        {"vesk.piece.combobox", std::any(vesk_spec::ComboProps{{"Paris", "Rome"}, "", "City"})},
        {"vesk.piece.searchfield", std::any(vesk_spec::SearchProps{})},
        {"vesk.piece.colorpicker", std::any(vesk_spec::ColorProps{})},
    };
    GtkWidget* fixed = g_object_ref_sink(gtk_fixed_new());
    for (const auto& [kind, props] : cases) {
        SCOPED_TRACE(kind);
        const vesk_core::ViewRef view = toolkit->create_view(kind, props, 1);
        gtk_fixed_put(GTK_FIXED(fixed), widget_of(view), 0, 0);
        const Size unplaced = toolkit->measure_label(view, kind, SizeProposal{});
        ASSERT_GT(unplaced.height, 0);
        // Placed larger, as at the last layout before the text shrank.
        toolkit->place_view(view, {0, 0, unplaced.width + 150, unplaced.height + 40}, nullptr);
        int w = 0, h = 0;
        gtk_widget_get_size_request(widget_of(view), &w, &h);
        ASSERT_EQ(h, static_cast<int>(unplaced.height) + 40) << "placement sets the request";
        const Size placed = toolkit->measure_label(view, kind, SizeProposal{});
        EXPECT_EQ(placed.width, unplaced.width);
        EXPECT_EQ(placed.height, unplaced.height);
        gtk_widget_get_size_request(widget_of(view), &w, &h);
        EXPECT_EQ(h, static_cast<int>(unplaced.height) + 40) << "and keeps it";
    }
    g_object_unref(fixed);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
