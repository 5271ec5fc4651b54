// Property updates through the element tree reach the widgets and come back
// as no events; updates that do not fit (a foreign type, a widget of another
// class, indices past the end, NaN) change nothing.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../src/lib/control_builders.h"
#include "display_support.h"
#include "tree_support.h"
#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Adds nothing to ElementTreeTest; it only gives the tests below their own suite name.
class TreeUpdates : public ElementTreeTest {};

// Builds one control of each kind, writes to them through the tree, then reads the GTK widgets
// directly, so a value that stopped in the tree's own record would not pass. The recorded events
// in seen_ are checked in three stages: none after the tree's writes, one after the toggle's
// update, one after a change made on the widget itself.
TEST_F(TreeUpdates, ReactiveUpdatesReachTheWidgetsWithoutEchoes) {
    const NodeId slider = native("vesk.slider", SliderProps(0.1));
    const NodeId field = native("vesk.text_field", TextFieldProps("a"));
    const NodeId toggle = native("vesk.toggle", ToggleProps(false));
    const NodeId picker = native("vesk.picker", PickerProps({"x", "y", "z"}, 0));
    const NodeId area = native("vesk.text_area", TextAreaProps("t"));
    const NodeId label = native("vesk.label", LabelProps({}, "old"));

    tree_update_node(slider, SliderUpdate{SliderUpdate::Value{0.9}}, false);
    tree_update_node(field, TextFieldUpdate{TextFieldUpdate::Text{"from the model", 0}}, false);
    tree_update_node(picker, PickerUpdate{PickerUpdate::Selected{2}}, false);
    tree_update_node(area, TextAreaUpdate{TextAreaUpdate::Text{"lines"}}, false);
    tree_update_node(label, LabelUpdate{LabelUpdate::PlainText{"new"}}, false);
    // The text area is written twice, by an update and then by this call. The later write must
    // win, so the check below expects this text and not "lines".
    tree_set_text(area, "set through the tree");
    // Runs the main loop until the drop-down shows the new choice. Positions count from zero, so 2
    // is "z", the last of the three options.
    ASSERT_TRUE(iterate_until([&] { return gtk_drop_down_get_selected(GTK_DROP_DOWN(widget(picker))) == 2u; }));

    EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(widget(slider))), 0.9);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget(field))), "from the model");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(label))), "new");
    EXPECT_EQ(detail::text_area_text(widget(area)), "set through the tree");
    // The toggle has been created but not yet updated here. Its update does report an event, so it
    // has to come after this check.
    EXPECT_TRUE(seen_.empty()) << "the backend's own writes come back as nothing";

    // A toggle's change is reported like the user's, by design.
    tree_update_node(toggle, ToggleUpdate{ToggleUpdate::Value{true}}, false);
    // An ASSERT rather than an EXPECT: with no event recorded, the test must stop before it reads
    // seen_[0].
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].event, NodeEvent(event::Toggled{true}));

    // The user's own change does come back.
    seen_.clear();
    // Setting the range directly bypasses the tree, so GTK's value change reaches the backend as a
    // drag by the user would. 0.25 is exact in binary, so the event can be compared for equality.
    gtk_range_set_value(GTK_RANGE(widget(slider)), 0.25);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].node, slider.packed());
    EXPECT_EQ(seen_[0].event, NodeEvent(event::ValueChanging{0.25}));
}

// --- Updates that do not fit -------------------------------------------------------------------

class BadUpdates : public BackendTest {};

// The starting values differ from the ones the updates carry (0.5 against 0.9, "same" against
// "x"), so an update that got through would show.
TEST_F(BadUpdates, ForeignTypesOtherClassesAndWildValuesChangeNothing) {
    ViewRef slider = toolkit_->create_view("vesk.slider", SliderProps(0.5), 1);
    ViewRef bar = toolkit_->create_view("vesk.progress", [] {
        ProgressProps p;
        p.fraction = 0.5;
        return p;
    }(), 2);
    ViewRef label = toolkit_->create_view("vesk.label", LabelProps({}, "same"), 3);
    ViewRef buttons = toolkit_->create_view("vesk.picker", [] {
        PickerProps p({"a", "b"}, 1);
        p.style = 2;
        return p;
    }(), 4);
    ViewRef drop = toolkit_->create_view("vesk.picker", PickerProps({"a", "b"}, 1), 5);
    ViewRef field = toolkit_->create_view("vesk.text_field", TextFieldProps("abc"), 6);

    // `view` points at the local references above, which must outlive the table; a null pointer
    // stands for an empty view.
    struct Case {
        const char* name;
        const ViewRef* view;
        const char* kind;
        std::any update;
    };
    // A case can fail to fit in its update's type, its widget's class or its value. For the
    // two-item drop-down, 2 is the first index past the end. The largest 64-bit index, cut to 32
    // bits, would become 4294967295, which GTK reads as "nothing selected" and would clear the
    // choice.
    const Case cases[] = {
        {"foreign type", &slider, "vesk.slider", LabelUpdate{LabelUpdate::PlainText{"x"}}},
        {"no update at all", &slider, "vesk.slider", std::any{}},
        {"slider update on a label", &label, "vesk.slider", SliderUpdate{SliderUpdate::Value{0.9}}},
        {"label text on a slider", &slider, "vesk.label", LabelUpdate{LabelUpdate::PlainText{"x"}}},
        {"text on a slider", &slider, "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Text{"x", 0}}},
        {"NaN value", &slider, "vesk.slider", SliderUpdate{SliderUpdate::Value{std::nan("")}}},
        {"NaN fraction", &bar, "vesk.progress", ProgressUpdate{ProgressUpdate::Fraction{std::nan("")}}},
        {"index past the end", &buttons, "vesk.picker", PickerUpdate{PickerUpdate::Selected{99}}},
        {"drop-down index past the end", &drop, "vesk.picker", PickerUpdate{PickerUpdate::Selected{2}}},
        {"index past 32 bits", &drop, "vesk.picker",
         PickerUpdate{PickerUpdate::Selected{std::numeric_limits<std::uint64_t>::max()}}},
        {"picker update on a label", &label, "vesk.picker", PickerUpdate{PickerUpdate::Options{{"q"}}}},
        {"text area update on a field", &field, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Text{"x"}}},
        {"image update on a label", &label, "vesk.image", ImageUpdate{ImageUpdate::Tint{std::nullopt}}},
        {"button update on a slider", &slider, "vesk.button", ButtonUpdate{ButtonUpdate::Title{"x"}}},
        {"toggle update on a slider", &slider, "vesk.toggle", ToggleUpdate{ToggleUpdate::Value{true}}},
        {"divider update, no renderer", &slider, "vesk.divider", SliderUpdate{SliderUpdate::Value{0.9}}},
        {"unknown kind", &slider, "vesk.sliderr", SliderUpdate{SliderUpdate::Value{0.9}}},
        {"a null view", nullptr, "vesk.slider", SliderUpdate{SliderUpdate::Value{0.9}}},
    };
    for (const Case& c : cases) {
        // The widgets are not reset between cases, so each case relies on the earlier ones having
        // changed nothing. Checking the other widgets too catches an update that lands on the
        // wrong one.
        toolkit_->update_view(c.view ? *c.view : ViewRef{}, c.kind, c.update, nullptr);
        EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(widget_of(slider))), 0.5) << c.name;
        EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget_of(bar))), 0.5) << c.name;
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget_of(label))), "same") << c.name;
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget_of(field))), "abc") << c.name;
        EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(widget_of(drop))), 1u) << c.name;
        EXPECT_EQ(g_list_model_get_n_items(gtk_drop_down_get_model(GTK_DROP_DOWN(widget_of(drop)))), 2u) << c.name;
    }
    // Lets the main loop run briefly, so that an event queued by one of the updates would be in
    // the log before it is checked.
    iterate_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log_.events.empty());
}

// A renderer's kind takes its updates; built-in kinds without a branch reach
// it too when one is registered for them.
int g_divider_updates = 0;

TEST(RendererUpdates, KindsWithoutABranchGoToTheirRenderer) {
    ensure_gtk();
    // The unary plus turns a lambda into a plain function pointer, which works only without
    // captures. That is why the update counter is a global and not a local of the test.
    vesk_spec::RendererFactory factories[] = {+[] {
        vesk_spec::Renderer r;
        r.kind = "vesk.divider";
        r.build = +[](vesk_core::Toolkit&, const std::any&, std::uint64_t) -> vesk_spec::NativeHandle {
            return gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
        };
        r.update = +[](vesk_core::Toolkit&, vesk_spec::NativeHandle, const std::any& update) {
            // Given a pointer, any_cast returns null for another type instead of throwing, so only
            // updates holding an int are counted.
            if (std::any_cast<int>(&update)) ++g_divider_updates;
        };
        return r;
    }};
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build(factories));
    ViewRef divider = toolkit->create_view("vesk.divider", DividerProps{}, 1);
    toolkit->update_view(divider, "vesk.divider", std::any(5), nullptr);
    // The kind passed in picks the route, not the kind the view was created with. The same int is
    // sent again, so if this call reached the renderer the count would be 2.
    toolkit->update_view(divider, "vesk.slider", std::any(5), nullptr);  // a built-in branch: not the renderer
    EXPECT_EQ(g_divider_updates, 1);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
