// The custom control renderers on real widgets: each value arrives as a
// user's change would (a spin, a day on the calendar, text in the entry, a
// colour chosen, a toggle), and every change made in code stays quiet.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../../src/controls/locale_text.h"
#include "../../src/lib/control_builders.h"
#include "../../src/lib/control_records.h"
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/process/fatal.h"
#include "vesk/spec/controls/color_picker/color_props.h"
#include "vesk/spec/controls/combo_box/combo_props.h"
#include "vesk/spec/controls/disclosure/disclosure_props.h"
#include "vesk/spec/controls/search_field/search_props.h"
#include "vesk/spec/controls/stepper/stepper_props.h"
#include "vesk/spec/controls/time_picker/time_props.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/runtime.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;
using vesk_spec::ColorProps;
using vesk_spec::ColorUpdate;
using vesk_spec::ComboProps;
using vesk_spec::ComboUpdate;
using vesk_spec::DisclosureProps;
using vesk_spec::DisclosureUpdate;
using vesk_spec::SearchProps;
using vesk_spec::SearchUpdate;
using vesk_spec::StepperProps;
using vesk_spec::StepperUpdate;
using vesk_spec::TimeProps;
using vesk_spec::TimeUpdate;

constexpr std::uint64_t kNode = 77;

// A backend whose registry holds what the program registered at link time.
class CustomControls : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build_from_registrations());
        toolkit_->set_event_sink(log_.sink());
    }
    void TearDown() override { close_window(window_); }

    ViewRef build(const char* kind, std::any props) { return toolkit_->create_view(kind, props, kNode); }
    void update(const ViewRef& view, const char* kind, std::any value) {
        toolkit_->update_view(view, kind, value, nullptr);
    }
    const vesk_spec::Renderer& renderer(const char* kind) {
        const vesk_spec::Renderer* found = toolkit_->renderers().find(kind);
        if (found == nullptr) vesk_process::fatal(std::string("no renderer for ") + kind);
        return *found;
    }
    vesk_spec::MeasuredSize measure(const char* kind, const ViewRef& view, std::optional<double> width = {}) {
        return renderer(kind).measure(*toolkit_, widget_of(view), width);
    }
    // The named-data events: (name, value text).
    std::vector<std::pair<std::string, std::string>> values() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Recorded& r : log_.of_kind<event::Custom>()) {
            const auto* custom = r.event.get_if<event::Custom>();
            out.emplace_back(std::string(custom->name_view()), custom->text);
        }
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Recorded& r : log_.of_kind<event::TextChanged>()) out.push_back(r.event.get_if<event::TextChanged>()->text);
        return out;
    }
    GtkWidget* show(const ViewRef& view) {
        window_ = show_in_window(widget_of(view));
        return window_ ? widget_of(view) : nullptr;
    }

    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
    GtkWindow* window_ = nullptr;
};

using Pair = std::pair<std::string, std::string>;

// --- Registration and the shared conventions ---------------------------------------------------

struct KindCase {
    const char* kind;
    std::any props;
    std::any foreign_update;  // the right type for the kind, sent to a foreign widget
    const char* message;
};

std::vector<KindCase> kind_cases() {
    return {
        {"vesk.piece.stepper", StepperProps{1, 0, 10, 1, 0}, StepperUpdate{4}, "vesk renderer: props are not StepperProps"},
        {"vesk.piece.combobox", ComboProps{{"a"}, "", ""}, ComboUpdate{ComboUpdate::Text{"x"}},
         "vesk renderer: props are not ComboProps"},
        {"vesk.piece.datepicker", DateProps{}, DateUpdate{DateUpdate::Value{Date{2026, 3, 7}}},
         "vesk renderer: props are not DateProps"},
        {"vesk.piece.timepicker", TimeProps{}, TimeUpdate{TimeUpdate::Value{1, 2, 3}},
         "vesk renderer: props are not TimeProps"},
        {"vesk.piece.searchfield", SearchProps{}, SearchUpdate{"x"}, "vesk renderer: props are not SearchProps"},
        {"vesk.piece.colorpicker", ColorProps{}, ColorUpdate{{0, 1, 0, 1}}, "vesk renderer: props are not ColorProps"},
        {"vesk.piece.disclosure", DisclosureProps{"More", false}, DisclosureUpdate{DisclosureUpdate::Expanded{true}},
         "vesk renderer: props are not DisclosureProps"},
    };
}

TEST_F(CustomControls, EveryKindIsRegisteredAndStopsOnPropsOfAnotherType) {
    for (const KindCase& c : kind_cases()) {
        const vesk_spec::Renderer& r = renderer(c.kind);
        EXPECT_TRUE(r.has_measure()) << c.kind;
        EXPECT_EQ(r.has_teardown(), std::string_view(c.kind) != "vesk.piece.disclosure") << c.kind;
        try {
            (void)build(c.kind, std::any(std::string("wrong")));
            ADD_FAILURE() << c.kind << " built with foreign props";
        } catch (const vesk_process::FatalError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(CustomControls, ForeignUpdatesForeignWidgetsAndTornDownWidgetsAreIgnored) {
    for (const KindCase& c : kind_cases()) {
        ViewRef view = build(c.kind, c.props);
        update(view, c.kind, std::any(std::string("an update of another type")));
        update(view, c.kind, std::any(42));
        ViewRef label = toolkit_->create_view("vesk.label", LabelProps({}, "not a control"), 1);
        update(label, c.kind, c.foreign_update);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget_of(label))), "not a control") << c.kind;
        if (const auto& r = renderer(c.kind); r.has_teardown()) {
            r.teardown(*toolkit_, widget_of(view));
            update(view, c.kind, c.foreign_update);
        }
    }
    EXPECT_TRUE(log_.events.empty());
}

// --- Stepper --------------------------------------------------------------------------------------

TEST_F(CustomControls, StepperShowsTheClampedValueAndReportsOnlyTheUsersSteps) {
    ViewRef view = build("vesk.piece.stepper", StepperProps{5, 0, 3, 0.5, 1});
    auto* spin = GTK_SPIN_BUTTON(widget_of(view));
    EXPECT_EQ(gtk_spin_button_get_value(spin), 3) << "GTK clamps into the range";
    EXPECT_EQ(gtk_spin_button_get_digits(spin), 1u);
    update(view, "vesk.piece.stepper", StepperUpdate{3});
    update(view, "vesk.piece.stepper", StepperUpdate{1});
    EXPECT_EQ(gtk_spin_button_get_value(spin), 1);
    EXPECT_TRUE(log_.events.empty());

    gtk_spin_button_spin(spin, GTK_SPIN_STEP_FORWARD, 0);
    EXPECT_EQ(values(), (std::vector<Pair>{{"stepper:value", "1.5"}}));
    const vesk_spec::MeasuredSize size = measure("vesk.piece.stepper", view);
    EXPECT_GE(size.width, 96);
    EXPECT_GE(size.height, 24);
}

TEST_F(CustomControls, StepperPlusButtonClickedByTheUser) {
    ViewRef view = build("vesk.piece.stepper", StepperProps{2, 0, 10, 1, 0});
    GtkWidget* spin = show(view);
    ASSERT_NE(spin, nullptr);
    GtkWidget* plus = nullptr;  // the last button of the row
    for (GtkWidget* c = gtk_widget_get_first_child(spin); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_BUTTON(c)) plus = c;
    ASSERT_NE(plus, nullptr);
    ASSERT_TRUE(click(plus));
    EXPECT_TRUE(iterate_until([&] { return !values().empty(); }));
    EXPECT_EQ(values(), (std::vector<Pair>{{"stepper:value", "3"}}));
}

TEST_F(CustomControls, StepperWithoutAUsableRangeOrStepStillBuilds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const StepperProps cases[] = {
        {nan, nan, nan, nan, 0}, {1, 5, 0, 0, 3}, {0, -inf, inf, inf, 4000}, {nan, 0, 1, -0.25, 2}};
    for (const StepperProps& props : cases) {
        ViewRef view = build("vesk.piece.stepper", props);
        ASSERT_TRUE(GTK_IS_SPIN_BUTTON(widget_of(view)));
        update(view, "vesk.piece.stepper", StepperUpdate{nan});
        gtk_spin_button_spin(GTK_SPIN_BUTTON(widget_of(view)), GTK_SPIN_STEP_FORWARD, 0);
    }
}

// --- Combo box and search field -----------------------------------------------------------------

TEST_F(CustomControls, ComboBoxKeepsTypedTextAcrossNewItemsAndSkipsUnchangedText) {
    ViewRef view = build("vesk.piece.combobox", ComboProps{{"Paris", "Rome"}, "", "City"});
    GtkWidget* entry = gtk_combo_box_get_child(GTK_COMBO_BOX(widget_of(view)));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "City");

    gtk_editable_set_text(GTK_EDITABLE(entry), "Par");  // the user's typing
    EXPECT_EQ(texts(), (std::vector<std::string>{"Par"}));
    update(view, "vesk.piece.combobox", ComboUpdate{ComboUpdate::Items{{"Paris", "Parma", "Pau"}}});
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Par");

    gtk_editable_set_position(GTK_EDITABLE(entry), 1);
    update(view, "vesk.piece.combobox", ComboUpdate{ComboUpdate::Text{"Par"}});
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 1) << "an unchanged text is not set";
    update(view, "vesk.piece.combobox", ComboUpdate{ComboUpdate::Text{"Rome"}});
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Rome");
    EXPECT_EQ(texts().size(), 1u) << "the control's own writes are not reported";

    gtk_combo_box_set_active(GTK_COMBO_BOX(widget_of(view)), 1);  // a choice from the list
    ASSERT_GT(texts().size(), 1u);
    EXPECT_EQ(texts().back(), "Parma") << "the chosen text arrives like typed text";

    ViewRef bare = build("vesk.piece.combobox", ComboProps{});
    GtkWidget* bare_entry = gtk_combo_box_get_child(GTK_COMBO_BOX(widget_of(bare)));
    EXPECT_EQ(gtk_entry_get_placeholder_text(GTK_ENTRY(bare_entry)), nullptr);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(bare_entry)), "");
    const vesk_spec::MeasuredSize proposed = measure("vesk.piece.combobox", bare, 260.0);
    EXPECT_EQ(proposed.width, 260);
    EXPECT_GE(measure("vesk.piece.combobox", bare, 10.0).width, 120);
}

// Rows added to or taken from a tree model something already watches (as
// the combo box and its drop list watch the model they show): each such row
// reaches the watchers, at a cost that grows with the rows they hold.
class WatchedRowChanges {
public:
    WatchedRowChanges() {
        g_type_class_unref(g_type_class_ref(GTK_TYPE_LIST_STORE));  // the model signals exist
        for (const char* name : {"row-inserted", "row-deleted"}) {
            const guint signal = g_signal_lookup(name, GTK_TYPE_TREE_MODEL);
            hooks_.emplace_back(signal, g_signal_add_emission_hook(signal, 0, &seen, this, nullptr));
        }
    }
    ~WatchedRowChanges() {
        for (const auto& [signal, hook] : hooks_) g_signal_remove_emission_hook(signal, hook);
    }
    int count() const { return count_; }

private:
    static gboolean seen(GSignalInvocationHint* hint, guint, const GValue* params, gpointer self) {
        auto* model = static_cast<GObject*>(g_value_peek_pointer(&params[0]));
        if (g_signal_has_handler_pending(model, hint->signal_id, 0, FALSE))
            ++static_cast<WatchedRowChanges*>(self)->count_;
        return TRUE;
    }
    std::vector<std::pair<guint, gulong>> hooks_;
    int count_ = 0;
};

std::vector<std::string> combo_items(GtkWidget* combo) {
    std::vector<std::string> out;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    for (bool more = model && gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &iter, 0, &text, -1);
        out.emplace_back(text == nullptr ? "" : text);
        g_free(text);
    }
    return out;
}

std::vector<std::string> numbered(const char* stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(fmt::format("{} {}", stem, i));
    return out;
}

// A long list of items arrives in the drop list whole, in one step, when the
// combo box is built and when its items are replaced, not row by row into
// the list it already shows.
TEST_F(CustomControls, ComboBoxShowsItsItemsInOneStepWhenBuiltAndReplaced) {
    struct Case {
        const char* name;
        std::vector<std::string> built;
        std::optional<std::vector<std::string>> replaced;
    };
    const Case cases[] = {
        {"built with many", numbered("built", 300), std::nullopt},
        {"built with none", {}, std::nullopt},
        {"many replaced by more", numbered("old", 300), numbered("new", 400)},
        {"many replaced by none", numbered("old", 300), std::vector<std::string>{}},
        {"none replaced by many", {}, numbered("new", 300)},
    };
    for (const Case& c : cases) {
        WatchedRowChanges changes;
        ViewRef view = build("vesk.piece.combobox", ComboProps{c.built, "", ""});
        GtkWidget* combo = widget_of(view);
        ASSERT_TRUE(GTK_IS_COMBO_BOX(combo)) << c.name;
        EXPECT_EQ(changes.count(), 0) << c.name << ": rows went one by one into the shown list";
        EXPECT_EQ(combo_items(combo), c.built) << c.name;
        if (!c.replaced) continue;

        GtkEditable* entry = GTK_EDITABLE(gtk_combo_box_get_child(GTK_COMBO_BOX(combo)));
        gtk_editable_set_text(entry, "typed");
        const int after_build = changes.count();
        int models_shown = 0;
        const gulong watch = g_signal_connect_swapped(combo, "notify::model", G_CALLBACK(+[](int* n) { ++*n; }),
                                                      &models_shown);
        update(view, "vesk.piece.combobox", ComboUpdate{ComboUpdate::Items{*c.replaced}});
        g_signal_handler_disconnect(combo, watch);
        EXPECT_EQ(changes.count() - after_build, 0) << c.name << ": rows went one by one into or out of the shown list";
        EXPECT_EQ(models_shown, 1) << c.name;
        EXPECT_EQ(combo_items(combo), *c.replaced) << c.name;
        EXPECT_STREQ(gtk_editable_get_text(entry), "typed") << c.name;
    }
}

// The combo box's own arrow button, which opens the drop list.
GtkWidget* combo_arrow(GtkWidget* widget) {
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_TOGGLE_BUTTON(c)) return c;
        if (GtkWidget* inner = combo_arrow(c)) return inner;
    }
    return nullptr;
}

TEST_F(CustomControls, ComboBoxReportsAChoiceFromItsListOnceAsTheChosenText) {
    struct Case {
        const char* name;
        const char* typed;  // before the list is opened
        int item;           // of Paris, Rome, Paris, (empty)
        const char* chosen;
    };
    const Case cases[] = {
        {"into an empty entry", "", 1, "Rome"},
        {"over typed text", "lyon", 0, "Paris"},
        {"a title another item has too", "rom", 2, "Paris"},
        {"the empty title over typed text", "rome", 3, ""},
    };
    for (const Case& c : cases) {
        log_.events.clear();
        ViewRef view = build("vesk.piece.combobox", ComboProps{{"Paris", "Rome", "Paris", ""}, "", ""});
        GtkWidget* combo = show(view);
        ASSERT_NE(combo, nullptr) << c.name;
        GtkWidget* entry = gtk_combo_box_get_child(GTK_COMBO_BOX(combo));
        gtk_widget_grab_focus(entry);
        type_text(c.typed);
        settle();
        log_.events.clear();

        ASSERT_TRUE(click(combo_arrow(combo))) << c.name;
        settle();
        for (int i = 0; i < c.item; ++i) press_key(GDK_KEY_Down);
        press_key(GDK_KEY_Return);
        settle();
        ASSERT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), c.item) << c.name;
        EXPECT_EQ(texts(), (std::vector<std::string>{c.chosen})) << c.name;

        // Typing after the choice is reported as ever.
        log_.events.clear();
        gtk_widget_grab_focus(entry);
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        type_text("x");
        settle();
        EXPECT_EQ(texts(), (std::vector<std::string>{std::string(c.chosen) + "x"})) << c.name;
        close_window(window_);
        window_ = nullptr;
    }
}

TEST_F(CustomControls, SearchFieldReportsTheUsersSearchOnlyEvenAfterGtksDelay) {
    ViewRef view = build("vesk.piece.searchfield", SearchProps{"lyon", "Search"});
    GtkWidget* entry = widget_of(view);
    ASSERT_TRUE(GTK_IS_SEARCH_ENTRY(entry));
    gchar* placeholder = nullptr;
    g_object_get(entry, "placeholder-text", &placeholder, nullptr);
    EXPECT_STREQ(placeholder, "Search");
    g_free(placeholder);

    gtk_editable_set_position(GTK_EDITABLE(entry), 2);
    update(view, "vesk.piece.searchfield", SearchUpdate{"lyon"});
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 2) << "an unchanged text is not set";
    update(view, "vesk.piece.searchfield", SearchUpdate{"nice"});
    iterate_for(std::chrono::milliseconds(400));  // past GTK's search delay
    EXPECT_TRUE(texts().empty()) << "neither the first text nor an update is the user's";

    int at = 4;
    gtk_editable_insert_text(GTK_EDITABLE(entry), "s", 1, &at);  // the user's typing
    ASSERT_TRUE(iterate_until([&] { return !texts().empty(); }));
    iterate_for(std::chrono::milliseconds(300));
    EXPECT_EQ(texts(), (std::vector<std::string>{"nices"}));
}

// An entry holds some 65,000 characters and cuts a longer text there. A
// search the program gives that is longer is still the program's own once
// cut: GTK's late report of it carried the cut text, which was taken for
// the user's and handed the application its search shortened.
TEST_F(CustomControls, ASearchLongerThanTheEntryHoldsStaysTheProgramsOwn) {
    const std::string longer = std::string(65535, 'q') + std::string(100, 'r');
    struct Case {
        const char* what;
        SearchProps props;
        std::optional<std::string> written;
    };
    const Case cases[] = {
        {"built with it", SearchProps{longer, ""}, std::nullopt},
        {"written to it", SearchProps{"lyon", ""}, longer},
        {"written after a short one", SearchProps{"", ""}, longer + "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.events.clear();
        ViewRef view = build("vesk.piece.searchfield", c.props);
        GtkWidget* entry = widget_of(view);
        if (c.written) update(view, "vesk.piece.searchfield", SearchUpdate{*c.written});
        const std::size_t held = std::string_view(gtk_editable_get_text(GTK_EDITABLE(entry))).size();
        ASSERT_LT(held, longer.size());
        iterate_for(std::chrono::milliseconds(400));  // past GTK's search delay
        EXPECT_TRUE(texts().empty()) << texts().front().size() << " characters reported";

        // The user's own change after it is reported.
        gtk_editable_delete_text(GTK_EDITABLE(entry), 0, 1);
        ASSERT_TRUE(iterate_until([&] { return !texts().empty(); }));
        EXPECT_EQ(texts().back().size(), held - 1);
    }
}

// A field given a text with bytes that are no UTF-8 holds it with each of
// them as U+FFFD. That repaired text is still the program's own: the search
// field's late report of it, and the same text given again, reported no
// change the user made, nor moved the cursor. Placeholders and a combo
// box's items are repaired likewise.
TEST_F(CustomControls, AFieldsTextThatIsNoUtf8IsRepairedAndStaysTheProgramsOwn) {
    const char* given = "caf\xC3 \xFF after";
    const char* repaired = "caf\xEF\xBF\xBD \xEF\xBF\xBD after";
    const auto itself = [](GtkWidget* widget) { return widget; };
    const auto combo_entry = [](GtkWidget* combo) { return gtk_combo_box_get_child(GTK_COMBO_BOX(combo)); };
    struct Field {
        const char* kind;
        std::any first;
        std::any again;
        GtkWidget* (*entry)(GtkWidget*);
        bool has_placeholder;
    };
    const Field fields[] = {
        {"vesk.text_field", TextFieldProps(given), TextFieldUpdate{TextFieldUpdate::Text{given, 0}}, itself, false},
        {"vesk.piece.searchfield", SearchProps{given, given}, SearchUpdate{given}, itself, true},
        {"vesk.piece.combobox", ComboProps{{given, "Oslo"}, given, given}, ComboUpdate{ComboUpdate::Text{given}},
         combo_entry, true},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.kind);
        log_.events.clear();
        ViewRef view = build(field.kind, field.first);
        GtkWidget* shown = show(view);
        ASSERT_NE(shown, nullptr);
        GtkWidget* entry = field.entry(shown);
        ASSERT_TRUE(GTK_IS_EDITABLE(entry));
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), repaired);
        if (field.has_placeholder) {
            gchar* placeholder = nullptr;
            g_object_get(entry, "placeholder-text", &placeholder, nullptr);
            EXPECT_STREQ(placeholder, repaired);
            g_free(placeholder);
        }
        gtk_editable_set_position(GTK_EDITABLE(entry), 2);
        update(view, field.kind, field.again);
        EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 2) << "an unchanged text is not set";
        iterate_for(std::chrono::milliseconds(400));  // past GTK's search delay
        EXPECT_EQ(texts(), std::vector<std::string>()) << "the program's own text is no change of the user's";
        close_window(window_);
        window_ = nullptr;
    }

    ViewRef combo = build("vesk.piece.combobox", ComboProps{{given, "Oslo"}, "", ""});
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget_of(combo)));
    GtkTreeIter first;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &first));
    gchar* item = nullptr;
    gtk_tree_model_get(model, &first, 0, &item, -1);
    EXPECT_STREQ(item, repaired);
    g_free(item);
}

// Text the application gives a text, search or combo box field (its first
// text, a later change of the value it is bound to) is not the user's edit:
// Control+Z takes back the user's typing and no more. Kept in GTK's
// history, it emptied a field the user never touched, and went back with
// the typing after it.
TEST_F(CustomControls, UndoInAFieldTakesBackTheUsersTypingAndNotTheApplicationsText) {
    struct Field {
        const char* kind;
        std::any (*first)(const char*);
        std::any (*change)(const char*);
        GtkWidget* (*entry)(GtkWidget*);  // the text entry of the view's widget
    };
    const auto itself = [](GtkWidget* widget) { return widget; };
    const Field fields[] = {
        {"vesk.text_field", [](const char* text) { return std::any(TextFieldProps(text)); },
         [](const char* text) { return std::any(TextFieldUpdate{TextFieldUpdate::Text{text, 0}}); }, itself},
        {"vesk.piece.searchfield", [](const char* text) { return std::any(SearchProps{text, ""}); },
         [](const char* text) { return std::any(SearchUpdate{text}); }, itself},
        {"vesk.piece.combobox", [](const char* text) { return std::any(ComboProps{{"Oslo"}, text, ""}); },
         [](const char* text) { return std::any(ComboUpdate{ComboUpdate::Text{text}}); },
         [](GtkWidget* combo) { return gtk_combo_box_get_child(GTK_COMBO_BOX(combo)); }},
    };
    struct Case {
        const char* name;
        const char* first;    // the field's first text
        const char* before;   // typed before the application's change, or null
        const char* changed;  // the application's change, or null
        const char* typed;    // typed afterwards, or null
        int undos;            // Control+Z presses
        bool redo;            // then Control+Shift+Z
        const char* shown;
    };
    const Case cases[] = {
        {"an untouched field", "Lisbon", nullptr, nullptr, nullptr, 1, false, "Lisbon"},
        {"typing into the first text", "Lisbon", nullptr, nullptr, "xy", 2, false, "Lisbon"},
        {"typing after a change", "Lisbon", nullptr, "Porto", "xy", 2, false, "Porto"},
        {"typing before a change", "Lisbon", "ab", "Porto", nullptr, 1, false, "Porto"},
        {"redo after undo", "Lisbon", nullptr, "Porto", "xy", 1, true, "Portoxy"},
    };
    for (const Field& field : fields) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(field.kind) + ", " + c.name);
            ViewRef view = build(field.kind, field.first(c.first));
            GtkWidget* shown = show(view);
            ASSERT_NE(shown, nullptr);
            GtkWidget* entry = field.entry(shown);
            ASSERT_TRUE(GTK_IS_EDITABLE(entry));
            ASSERT_TRUE(gtk_widget_grab_focus(entry));
            gtk_editable_set_position(GTK_EDITABLE(entry), -1);
            settle();
            if (c.before) {
                type_text(c.before);
                settle();
            }
            if (c.changed) update(view, field.kind, field.change(c.changed));
            gtk_editable_set_position(GTK_EDITABLE(entry), -1);
            if (c.typed) type_text(c.typed);
            for (int i = 0; i < c.undos; ++i) press_key(GDK_KEY_z, kControl);
            if (c.redo) press_key(GDK_KEY_z, kControl | kShift);
            settle();
            EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), c.shown);
            close_window(window_);
            window_ = nullptr;
        }
    }
}

// The number a stepper or a time field shows is the program's text, written
// from the value: Control+Z takes back the user's typing in it and no more.
// Kept in GTK's history, it emptied a field the user never typed in (or
// showed a number from before the value changed) while the value stayed.
TEST_F(CustomControls, UndoInANumberFieldTakesBackOnlyTheUsersTyping) {
    struct Control {
        const char* kind;
        std::any props;
        std::any change;  // the application's new value, shown as "5"
        const char* first;
    };
    const Control controls[] = {
        {"vesk.piece.stepper", StepperProps{2, 0, 99, 1, 0}, StepperUpdate{5}, "2"},
        {"vesk.piece.timepicker", TimeProps{false, true, 2, 0, 0}, TimeUpdate{TimeUpdate::Value{5, 0, 0}}, "02"},
    };
    enum class Before { Nothing, Change, Step };
    struct Case {
        const char* name;
        Before before;
        const char* typed;  // typed at the end afterwards, or null
        int undos;
        const char* shown;  // the stepper's text; the time field's has two digits
    };
    const Case cases[] = {
        {"an untouched field", Before::Nothing, nullptr, 1, "2"},
        {"after the application's change", Before::Change, nullptr, 1, "5"},
        {"after a step", Before::Step, nullptr, 1, "3"},
        {"typing after a change", Before::Change, "1", 2, "5"},
    };
    for (const Control& control : controls) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(control.kind) + ", " + c.name);
            ViewRef view = build(control.kind, control.props);
            GtkWidget* shown = show(view);
            ASSERT_NE(shown, nullptr);
            GtkWidget* spin = shown;
            while (spin != nullptr && !GTK_IS_SPIN_BUTTON(spin)) spin = gtk_widget_get_first_child(spin);
            ASSERT_NE(spin, nullptr);
            ASSERT_TRUE(gtk_widget_grab_focus(spin));
            settle();
            ASSERT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin)), control.first);
            if (c.before == Before::Change) update(view, control.kind, control.change);
            if (c.before == Before::Step) gtk_spin_button_spin(GTK_SPIN_BUTTON(spin), GTK_SPIN_STEP_FORWARD, 0);
            gtk_editable_set_position(GTK_EDITABLE(spin), -1);
            if (c.typed) type_text(c.typed);
            settle();
            log_.events.clear();
            for (int i = 0; i < c.undos; ++i) press_key(GDK_KEY_z, kControl);
            settle();
            const std::string expected = control.first[1] != '\0' ? std::string("0") + c.shown : c.shown;
            EXPECT_EQ(gtk_editable_get_text(GTK_EDITABLE(spin)), expected);
            EXPECT_EQ(values(), (std::vector<std::pair<std::string, std::string>>{})) << "the value stays";
            close_window(window_);
            window_ = nullptr;
        }
    }
}

// A change handler that upper-cases a field's text while the user types is
// obeyed: the field shows the program's text with the caret after it, so
// the next keys follow it, GTK logs nothing, and Control+Z brings back none
// of the lower-case typing. A search field reports its text after a pause,
// outside the key press: there GTK's caret went to the start of the text.
TEST_F(CustomControls, FieldTextTheProgramWritesWhileTheUserTypesReplacesTheTyping) {
    struct Field {
        const char* kind;
        std::any props;
        std::any (*change)(const char*);
        GtkWidget* (*entry)(GtkWidget*);
    };
    const auto itself = [](GtkWidget* widget) { return widget; };
    const Field fields[] = {
        {"vesk.text_field", TextFieldProps(""),
         [](const char* text) { return std::any(TextFieldUpdate{TextFieldUpdate::Text{text, 0}}); }, itself},
        {"vesk.piece.searchfield", SearchProps{"", ""}, [](const char* text) { return std::any(SearchUpdate{text}); },
         itself},
        {"vesk.piece.combobox", ComboProps{{"Oslo"}, "", ""},
         [](const char* text) { return std::any(ComboUpdate{ComboUpdate::Text{text}}); },
         [](GtkWidget* combo) { return gtk_combo_box_get_child(GTK_COMBO_BOX(combo)); }},
    };
    std::vector<std::string>& warnings = gtk_logged(G_LOG_LEVEL_WARNING);
    for (const Field& field : fields) {
        SCOPED_TRACE(field.kind);
        ViewRef view = build(field.kind, field.props);
        toolkit_->set_event_sink([&](std::uint64_t node, NodeEvent event) {
            const auto* changed = event.get_if<event::TextChanged>();
            if (node != kNode || changed == nullptr) return;
            std::string upper = changed->text;
            for (char& ch : upper) ch = g_ascii_toupper(ch);
            update(view, field.kind, field.change(upper.c_str()));
        });
        GtkWidget* shown = show(view);
        ASSERT_NE(shown, nullptr);
        GtkWidget* entry = field.entry(shown);
        ASSERT_TRUE(GTK_IS_EDITABLE(entry));
        ASSERT_TRUE(gtk_widget_grab_focus(entry));
        settle();
        warnings.clear();
        type_text("abc");
        EXPECT_TRUE(iterate_until([&] { return std::string_view(gtk_editable_get_text(GTK_EDITABLE(entry))) == "ABC"; }))
            << gtk_editable_get_text(GTK_EDITABLE(entry));
        EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 3);
        type_text("d");
        EXPECT_TRUE(iterate_until([&] { return std::string_view(gtk_editable_get_text(GTK_EDITABLE(entry))) == "ABCD"; }))
            << gtk_editable_get_text(GTK_EDITABLE(entry));
        press_key(GDK_KEY_z, kControl);
        settle();
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "ABCD") << "after Control+Z";
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        toolkit_->set_event_sink(log_.sink());
        close_window(window_);
        window_ = nullptr;
    }
}

TEST_F(CustomControls, SearchFieldMeasuresAtTheProposedWidthWithoutItsSizeRequest) {
    ViewRef view = build("vesk.piece.searchfield", SearchProps{});
    GtkWidget* entry = widget_of(view);
    gtk_widget_set_size_request(entry, 500, 90);
    int natural_height = 0;
    gtk_widget_set_size_request(entry, -1, -1);
    gtk_widget_measure(entry, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural_height, nullptr, nullptr);
    gtk_widget_set_size_request(entry, 500, 90);

    const vesk_spec::MeasuredSize wide = measure("vesk.piece.searchfield", view, 300.0);
    EXPECT_EQ(wide.width, 300);
    EXPECT_EQ(wide.height, std::max(natural_height, 24));
    EXPECT_EQ(measure("vesk.piece.searchfield", view, 80.0).width, 120);
    int w = 0, h = 0;
    gtk_widget_get_size_request(entry, &w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 90) << "the size request is restored";
}

// --- Date and time pickers -----------------------------------------------------------------------

GtkCalendar* calendar_of(GtkWidget* widget) {
    if (GTK_IS_CALENDAR(widget)) return GTK_CALENDAR(widget);
    GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(widget));
    return popover ? GTK_CALENDAR(gtk_popover_get_child(popover)) : nullptr;
}

void choose_day(GtkCalendar* calendar, int year, int month, int day) {
    GDateTime* chosen = g_date_time_new_local(year, month, day, 0, 0, 0);
    gtk_calendar_select_day(calendar, chosen);
    g_date_time_unref(chosen);
}

// Switches the interface's language live, as the localization's locale
// signal does for a running application, and runs the turn that follows.
void switch_interface_locale(const std::string& tag) {
    vesk_localization::locale_signal().set(tag);
    vesk_reactive::Runtime::run_turn();
}

// The interface's language for the length of a test.
class InterfaceLocale {
public:
    explicit InterfaceLocale(const std::string& tag)
        : saved_(vesk_reactive::untrack([] { return vesk_localization::locale_signal().get(); })) {
        switch_interface_locale(tag);
    }
    ~InterfaceLocale() { switch_interface_locale(saved_); }

private:
    std::string saved_;
};

// The C library's locale for dates, for the length of a test.
class TimeLocale {
public:
    explicit TimeLocale(const char* name) : saved_(std::setlocale(LC_TIME, nullptr)) { std::setlocale(LC_TIME, name); }
    ~TimeLocale() { std::setlocale(LC_TIME, saved_.c_str()); }

private:
    std::string saved_;
};

// A date picker whose calendar is open when the program takes the picker
// out of its window (its page popped) closes the calendar: left open, it
// kept the window's pointer grab, and the window took no click at all.
TEST_F(CustomControls, ADatePickerLeavingItsWindowClosesItsCalendar) {
    ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2026, 1, 15}, true, 0});
    GtkWidget* button = widget_of(view);
    ASSERT_TRUE(GTK_IS_MENU_BUTTON(button));
    gtk_widget_set_size_request(button, 120, 60);
    int clicks = 0;
    GtkWidget* beside = counting_label(120, 60, &clicks);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), button);
    gtk_box_append(GTK_BOX(box), beside);
    window_ = show_in_window(box);
    ASSERT_NE(window_, nullptr);
    GtkWidget* popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)));
    ASSERT_NE(popover, nullptr);

    ASSERT_TRUE(click(button));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(popover); })) << "the calendar opens";
    gtk_box_remove(GTK_BOX(box), button);
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(popover)) << "the calendar is closed";
    ASSERT_TRUE(click(beside, 1, 60, 30));
    settle();
    EXPECT_EQ(clicks, 1) << "a click beside after the picker left";
}

// A drop-down picker or a date picker turned off while its list or
// calendar is open (by its own enabled flag, or with the region around it)
// closes it: left open, it stayed on screen greyed out, took no choice and
// no Escape, and the next click anywhere only closed it.
TEST_F(CustomControls, APickerTurnedOffWhileItsPopoverIsOpenClosesIt) {
    struct Case {
        const char* name;
        const char* kind;
        std::any props;
        std::any disabling;  // empty: the region around the picker is turned off
    };
    const DateProps date{std::nullopt, std::nullopt, Date{2026, 1, 15}, true, 0};
    PickerProps choices(std::vector<std::string>{"alpha", "beta", "gamma"}, 0);
    const Case cases[] = {
        {"a drop-down turned off", "vesk.picker", choices, PickerUpdate{PickerUpdate::Enabled{false}}},
        {"a drop-down's region turned off", "vesk.picker", choices, std::any()},
        {"a date picker turned off", "vesk.piece.datepicker", date, DateUpdate{DateUpdate::Enabled{false}}},
        {"a date picker's region turned off", "vesk.piece.datepicker", date, std::any()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.events.clear();
        ViewRef view = build(c.kind, c.props);
        GtkWidget* opener = widget_of(view);
        gtk_widget_set_size_request(opener, 120, 60);
        int clicks = 0;
        GtkWidget* beside = counting_label(120, 60, &clicks);
        GtkWidget* region = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(region), opener);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), region);
        gtk_box_append(GTK_BOX(box), beside);
        window_ = show_in_window(box);
        ASSERT_NE(window_, nullptr);
        GtkWidget* popover = nullptr;
        for (GtkWidget* w = gtk_widget_get_first_child(opener); w != nullptr; w = gtk_widget_get_next_sibling(w))
            if (GTK_IS_POPOVER(w)) popover = w;
        ASSERT_NE(popover, nullptr);
        const GtkComplaints complaints;

        ASSERT_TRUE(click(opener));
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(popover); })) << "it opens";
        if (c.disabling.has_value()) update(view, c.kind, c.disabling);
        else gtk_widget_set_sensitive(region, false);
        settle();
        EXPECT_FALSE(gtk_widget_is_sensitive(opener));
        EXPECT_FALSE(gtk_widget_get_visible(popover)) << "it closed";
        ASSERT_TRUE(click(beside, 1, 60, 30));
        settle();
        EXPECT_EQ(clicks, 1) << "the first click beside reaches what it falls on";
        EXPECT_EQ(log_.of_kind<event::Selected>().size() + log_.of_kind<event::Custom>().size(), 0u);
        EXPECT_EQ(complaints.since(), std::vector<std::string>());

        // Turned on again, it opens as before.
        if (c.disabling.has_value()) gtk_widget_set_sensitive(opener, true);
        else gtk_widget_set_sensitive(region, true);
        ASSERT_TRUE(click(opener));
        EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(popover); })) << "it opens again";
        gtk_popover_popdown(GTK_POPOVER(popover));
        close_window(window_);
        window_ = nullptr;
    }
}

TEST_F(CustomControls, DatePickerReportsTheChosenDayAndRelabelsItsButton) {
    InterfaceLocale locale("en-US");
    ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2026, 1, 15}, true, 0});
    GtkWidget* button = widget_of(view);
    ASSERT_TRUE(GTK_IS_MENU_BUTTON(button));
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), "Jan 15, 2026");
    GtkCalendar* calendar = calendar_of(button);
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(log_.events.empty());

    choose_day(calendar, 2026, 3, 7);
    EXPECT_EQ(values(), (std::vector<Pair>{{"datepicker:value", "2026-03-07"}}));
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), "Mar 7, 2026");

    gtk_menu_button_set_label(GTK_MENU_BUTTON(button), "stale");
    update(view, "vesk.piece.datepicker", DateUpdate{DateUpdate::Value{Date{2026, 3, 7}}});
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), "Mar 7, 2026") << "relabelled only";
    update(view, "vesk.piece.datepicker", DateUpdate{DateUpdate::Value{Date{2027, 12, 31}}});
    GDateTime* shown = gtk_calendar_get_date(calendar);
    EXPECT_EQ(g_date_time_get_year(shown), 2027);
    EXPECT_EQ(g_date_time_get_day_of_year(shown), 365);
    g_date_time_unref(shown);
    EXPECT_EQ(values().size(), 1u) << "updates report nothing";

    update(view, "vesk.piece.datepicker", DateUpdate{DateUpdate::Enabled{false}});
    EXPECT_FALSE(gtk_widget_get_sensitive(button));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(calendar))) << "only the node's widget changes";
    EXPECT_GE(measure("vesk.piece.datepicker", view).width, 60);
}

// The calendar's arrows, in the order GTK lays them out: the month's back
// and forward, then the year's.
enum CalendarArrow { kPrevMonth, kNextMonth, kPrevYear, kNextYear };

GtkWidget* calendar_arrow(GtkCalendar* calendar, CalendarArrow arrow) {
    std::vector<GtkWidget*> found;
    std::vector<GtkWidget*> pending{GTK_WIDGET(calendar)};
    while (!pending.empty()) {
        GtkWidget* widget = pending.front();
        pending.erase(pending.begin());
        if (GTK_IS_BUTTON(widget)) found.push_back(widget);
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            pending.push_back(c);
    }
    return found.size() == 4 ? found[arrow] : nullptr;
}

std::string calendar_day(GtkCalendar* calendar) {
    GDateTime* shown = gtk_calendar_get_date(calendar);
    const std::string text = fmt::format("{:04}-{:02}-{:02}", g_date_time_get_year(shown),
                                         g_date_time_get_month(shown), g_date_time_get_day_of_month(shown));
    g_date_time_unref(shown);
    return text;
}

// A month or year step moves the calendar's selection with its page, at
// the same day of the month when there is one: that day is what the
// application hears, once, and what the button shows.
TEST_F(CustomControls, DatePickerReportsTheDayAMonthOrYearStepLeavesSelected) {
    InterfaceLocale locale("en-US");
    struct Case {
        Date start;
        // An arrow clicked, or with `arrow` negative the key pressed with Control.
        int arrow;
        unsigned key;
        const char* reported;
        const char* label;
    };
    const Case cases[] = {
        {{2024, 2, 15}, kNextMonth, 0, "2024-03-15", "Mar 15, 2024"},
        {{2024, 3, 15}, kPrevMonth, 0, "2024-02-15", "Feb 15, 2024"},
        {{2024, 12, 31}, kNextMonth, 0, "2025-01-31", "Jan 31, 2025"},
        {{2024, 2, 15}, kPrevYear, 0, "2023-02-15", "Feb 15, 2023"},
        {{2025, 3, 1}, kNextYear, 0, "2026-03-01", "Mar 1, 2026"},
        // The day changes too: GTK's own report, not a second one.
        {{2024, 1, 31}, kNextMonth, 0, "2024-02-29", "Feb 29, 2024"},
        {{2024, 2, 29}, kNextYear, 0, "2025-02-28", "Feb 28, 2025"},
        {{2024, 2, 15}, -1, GDK_KEY_Right, "2024-03-15", "Mar 15, 2024"},
        {{2024, 1, 10}, -1, GDK_KEY_Left, "2023-12-10", "Dec 10, 2023"},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t style : {std::uint8_t{0}, std::uint8_t{2}}) {
            log_.events.clear();
            ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, c.start, true, style});
            GtkWidget* widget = show(view);
            ASSERT_NE(widget, nullptr);
            GtkCalendar* calendar = calendar_of(widget);
            if (style == 0) {
                ASSERT_TRUE(click(widget)) << "opens the popover";
                ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(calendar)); }));
            }
            if (c.arrow >= 0) {
                GtkWidget* arrow = calendar_arrow(calendar, static_cast<CalendarArrow>(c.arrow));
                ASSERT_NE(arrow, nullptr);
                ASSERT_TRUE(click(arrow));
            } else {
                gtk_widget_grab_focus(GTK_WIDGET(calendar));
                press_key(c.key, kControl);
            }
            EXPECT_EQ(calendar_day(calendar), c.reported);
            EXPECT_EQ(values(), (std::vector<Pair>{{"datepicker:value", c.reported}})) << c.reported << " " << int(style);
            if (style == 0) {
                EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(widget)), c.label);
            }
            close_window(window_);
            window_ = nullptr;
        }
    }
}

// A day of the next month, clicked in the grid, steps the page first: only
// that day is reported.
TEST_F(CustomControls, ADayOfTheNextPageIsTheOneReport) {
    ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2024, 2, 15}, true, 2});
    GtkWidget* calendar = show(view);
    ASSERT_NE(calendar, nullptr);
    // The grid's last cell is past the end of February.
    ASSERT_TRUE(click(calendar, 1, gtk_widget_get_width(calendar) - 12, gtk_widget_get_height(calendar) - 10));
    const std::string chosen = calendar_day(GTK_CALENDAR(calendar));
    EXPECT_TRUE(chosen.starts_with("2024-03-")) << chosen;
    EXPECT_NE(chosen, "2024-03-15");
    EXPECT_EQ(values(), (std::vector<Pair>{{"datepicker:value", chosen}}));
}

TEST_F(CustomControls, InlineDatePickerIsTheCalendarItself) {
    ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2024, 2, 29}, false, 2});
    GtkWidget* calendar = widget_of(view);
    ASSERT_TRUE(GTK_IS_CALENDAR(calendar));
    EXPECT_EQ(gtk_widget_get_ancestor(calendar, GTK_TYPE_POPOVER), nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(calendar));
    GDateTime* shown = gtk_calendar_get_date(GTK_CALENDAR(calendar));
    EXPECT_EQ(g_date_time_get_day_of_month(shown), 29);
    g_date_time_unref(shown);
    update(view, "vesk.piece.datepicker", DateUpdate{DateUpdate::Enabled{true}});
    EXPECT_TRUE(gtk_widget_get_sensitive(calendar));
    choose_day(GTK_CALENDAR(calendar), 2024, 3, 1);
    EXPECT_EQ(values(), (std::vector<Pair>{{"datepicker:value", "2024-03-01"}}));
}

TEST_F(CustomControls, DatesGlibRefusesShowTheirLabelOrTheDateTextAndLeaveTheCalendar) {
    InterfaceLocale locale("en-US");
    struct Case {
        Date date;
        std::string label;
    };
    // GLib's calendar knows years 1 to 9999 only; ICU writes later ones.
    // A day that does not exist (no month 13, no year 0) shows the date text.
    const Case cases[] = {{{10000, 1, 1}, "Jan 1, 10000"},
                          {{2026, 2, 30}, "2026-02-30"},
                          {{0, 1, 1}, "0000-01-01"},
                          {{2026, 13, 1}, "2026-13-01"}};
    for (const Case& c : cases) {
        ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, c.date, true, 0});
        GtkWidget* button = widget_of(view);
        EXPECT_EQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), c.label);
        update(view, "vesk.piece.datepicker", DateUpdate{DateUpdate::Value{c.date}});
        EXPECT_EQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), c.label);
    }
    EXPECT_TRUE(log_.events.empty());
}

// A calendar date names a day, not an instant: it is the same day in every
// time zone, also on a day the zone's clocks skipped (Kiribati leapt over
// 31 December 1994, Samoa over 30 December 2011) or whose midnight a
// daylight-saving change skipped. Each zone runs in a child of its own, so
// that no TZ is set in this process.
TEST(DatePickerZones, TheCalendarShowsTheDayGivenInEveryTimeZone) {
    struct Case {
        const char* zone;
        const char* date;
    };
    const Case cases[] = {
        {"Pacific/Kiritimati", "1994-12-31"}, {"Pacific/Apia", "2011-12-30"},
        {"America/Santiago", "2023-09-03"},   {"America/Sao_Paulo", "2018-11-04"},
        {"America/St_Johns", "2024-03-10"},   {"Pacific/Kiritimati", "2024-02-29"},
        {"UTC", "1969-12-31"},                {"America/St_Johns", "0001-01-01"},
        {"Pacific/Kiritimati", "9999-12-31"},
    };
    for (const Case& c : cases) {
        Child child({VESK_GTK_CHILD, "date-days", c.date}, {{"TZ", c.zone}});
        const std::vector<std::string> lines = child.all_lines();
        EXPECT_EQ(child.wait(), 0) << c.zone;
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("ZONE ") + c.zone), lines.end())
            << c.zone << " is not on this machine";
        const std::string expected = std::string("DAY ") + c.date + " " + c.date + " " + c.date;
        std::string said;
        for (const std::string& line : lines) said += line + " | ";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << c.zone << ": " << said;
    }
}

// The keyboard focus of a date picker shown as a button goes to the toggle
// inside it: a screen reader names that toggle by the form's caption, which
// the picker's own widget carries, and then by the date it shows, whatever
// date that is now. The accessible relations are only readable through GTK's
// test context, which a child process with GTK_A11Y=test gets.
TEST(DatePickerNames, TheFocusedToggleIsNamedByTheCaptionAndTheDate) {
    Child child({VESK_GTK_CHILD, "date-names"}, {{"GTK_A11Y", "test"}}, {});
    const std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"DATE-NAME built button+date", "DATE-NAME moved button+date"}));
}

// One date in the languages the interface offers: the date picker's button
// is written in the interface's language (never the C library's LC_TIME),
// in the locale's own digits, and again after a live switch.
TEST_F(CustomControls, DatePickerWritesItsDateInTheInterfacesLanguageAndFollowsALiveSwitch) {
    TimeLocale c_library("C.UTF-8");
    struct Case {
        const char* locale;
        const char* label;
    };
    const Case cases[] = {
        {"en-US", "Jan 29, 2027"},
        {"fr", "29 janv. 2027"},
        {"de", "29.01.2027"},
        {"ja", "2027/01/29"},
        {"zh-CN", "2027年1月29日"},
        {"ko", "2027. 1. 29."},
        {"ar", "\u0662\u0669\u200f/\u0660\u0661\u200f/\u0662\u0660\u0662\u0667"},
    };
    const std::size_t count = std::size(cases);
    for (std::size_t i = 0; i < count; ++i) {
        const Case& before = cases[i];
        const Case& after = cases[(i + 1) % count];
        InterfaceLocale locale(before.locale);
        ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2027, 1, 29}, true, 0});
        GtkWidget* button = show(view);
        ASSERT_NE(button, nullptr);
        EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), before.label) << before.locale;
        switch_interface_locale(after.locale);
        EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(button)), after.label)
            << before.locale << " switched to " << after.locale;
        close_window(window_);
        window_ = nullptr;
    }
}

// A date or time picker that its own enabled flag greys out while the
// keyboard is on it passes the focus on to the next control, as Tab would;
// GTK alone left the focus on nothing.
TEST_F(CustomControls, ADateOrTimePickerDisabledWhileFocusedPassesTheFocusOn) {
    struct Case {
        const char* kind;
        std::any props;
        std::any disabling;
    };
    const Case cases[] = {
        {"vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2026, 1, 15}, true, 0},
         DateUpdate{DateUpdate::Enabled{false}}},
        {"vesk.piece.timepicker", TimeProps{}, TimeUpdate{TimeUpdate::Enabled{false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ViewRef picker = build(c.kind, c.props);
        GtkWidget* after = gtk_button_new_with_label("After");
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(column), widget_of(picker));
        gtk_box_append(GTK_BOX(column), after);
        window_ = show_in_window(column);
        ASSERT_NE(window_, nullptr);
        focus_window(window_);
        ASSERT_TRUE(gtk_widget_grab_focus(widget_of(picker)) ||
                    gtk_widget_child_focus(widget_of(picker), GTK_DIR_TAB_FORWARD));
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
        ASSERT_TRUE(focus != nullptr && (focus == widget_of(picker) || gtk_widget_is_ancestor(focus, widget_of(picker))));

        update(picker, c.kind, c.disabling);
        settle();
        EXPECT_FALSE(gtk_widget_is_sensitive(widget_of(picker)));
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_)), after);
        close_window(window_);
        window_ = nullptr;
    }
}

TEST_F(CustomControls, TimePickerWrapsEachFieldAndReportsTheClockText) {
    ViewRef view = build("vesk.piece.timepicker", TimeProps{false, true, 23, 59, 0});
    GtkWidget* box = widget_of(view);
    std::vector<GtkSpinButton*> spins;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_SPIN_BUTTON(c)) spins.push_back(GTK_SPIN_BUTTON(c));
    ASSERT_EQ(spins.size(), 2u);
    EXPECT_TRUE(gtk_widget_has_css_class(box, "linked"));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(spins[0])), GTK_ORIENTATION_VERTICAL);
    gtk_spin_button_spin(spins[1], GTK_SPIN_STEP_FORWARD, 0);
    EXPECT_EQ(values(), (std::vector<Pair>{{"timepicker:value", "23:00"}})) << "the hour does not carry";

    ViewRef with_seconds = build("vesk.piece.timepicker", TimeProps{true, true, 10, 14, 0});
    spins.clear();
    for (GtkWidget* c = gtk_widget_get_first_child(widget_of(with_seconds)); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_SPIN_BUTTON(c)) spins.push_back(GTK_SPIN_BUTTON(c));
    ASSERT_EQ(spins.size(), 3u);
    gtk_spin_button_spin(spins[1], GTK_SPIN_STEP_FORWARD, 0);
    gtk_spin_button_set_value(spins[2], 5);
    EXPECT_EQ(values(), (std::vector<Pair>{{"timepicker:value", "23:00"},
                                           {"timepicker:value", "10:15"},
                                           {"timepicker:value", "10:15:05"}}));

    update(with_seconds, "vesk.piece.timepicker", TimeUpdate{TimeUpdate::Value{1, 2, 3}});
    EXPECT_EQ(gtk_spin_button_get_value_as_int(spins[0]), 1);
    EXPECT_EQ(gtk_spin_button_get_value_as_int(spins[2]), 3);
    update(with_seconds, "vesk.piece.timepicker", TimeUpdate{TimeUpdate::Enabled{false}});
    EXPECT_FALSE(gtk_widget_get_sensitive(widget_of(with_seconds)));
    EXPECT_EQ(values().size(), 3u) << "updates report nothing";
    EXPECT_GE(measure("vesk.piece.timepicker", with_seconds).height, 22);
}

// A clock is written hours first, left to right, in every script: in a
// right-to-left interface a mirrored row read 07:05 as 05:07. That holds
// for the interface's direction and for a direction given to the node.
TEST_F(CustomControls, TimePickerKeepsTheClockOrderInEitherDirection) {
    struct Case {
        GtkTextDirection interface;
        std::optional<bool> node_right_to_left;
    };
    const Case cases[] = {
        {GTK_TEXT_DIR_LTR, std::nullopt}, {GTK_TEXT_DIR_RTL, std::nullopt},
        {GTK_TEXT_DIR_LTR, true},         {GTK_TEXT_DIR_RTL, false},
        {GTK_TEXT_DIR_RTL, true},
    };
    const GtkTextDirection saved = gtk_widget_get_default_direction();
    for (const Case& c : cases) {
        gtk_widget_set_default_direction(c.interface);
        ViewRef view = build("vesk.piece.timepicker", TimeProps{true, true, 7, 5, 9});
        GtkWidget* box = show(view);
        ASSERT_NE(box, nullptr);
        if (c.node_right_to_left) toolkit_->set_direction(view, "vesk.piece.timepicker", *c.node_right_to_left);
        // Laid out now, so the places read are those of this direction.
        gtk_widget_allocate(box, gtk_widget_get_width(box), gtk_widget_get_height(box), -1, nullptr);
        std::vector<double> lefts;
        for (GtkWidget* child = gtk_widget_get_first_child(box); child; child = gtk_widget_get_next_sibling(child)) {
            if (!GTK_IS_SPIN_BUTTON(child)) continue;
            graphene_rect_t bounds;
            ASSERT_TRUE(gtk_widget_compute_bounds(child, box, &bounds));
            lefts.push_back(bounds.origin.x);
        }
        const std::string where = std::string("interface ") + (c.interface == GTK_TEXT_DIR_RTL ? "rtl" : "ltr") +
                                  ", node " + (c.node_right_to_left ? (*c.node_right_to_left ? "rtl" : "ltr") : "-");
        ASSERT_EQ(lefts.size(), 3u) << where;
        EXPECT_LT(lefts[0], lefts[1]) << "the hour stands before the minute: " << where;
        EXPECT_LT(lefts[1], lefts[2]) << "the minute stands before the second: " << where;
        close_window(window_);
        window_ = nullptr;
    }
    gtk_widget_set_default_direction(saved);
}

// The spin buttons of the time picker and the stepper show their numbers in
// the interface's digits and separator, read what a person types in them,
// and follow a live switch.
TEST_F(CustomControls, SpinButtonsShowAndReadTheInterfacesDigits) {
    InterfaceLocale locale("ar");
    ViewRef time = build("vesk.piece.timepicker", TimeProps{false, true, 7, 5, 0});
    std::vector<GtkSpinButton*> clock;
    for (GtkWidget* c = gtk_widget_get_first_child(widget_of(time)); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_SPIN_BUTTON(c)) clock.push_back(GTK_SPIN_BUTTON(c));
    ASSERT_EQ(clock.size(), 2u);
    ViewRef stepper = build("vesk.piece.stepper", StepperProps{2.5, 0, 10, 0.5, 1});
    GtkWidget* spin = widget_of(stepper);
    const auto text = [](gpointer editable) { return std::string(gtk_editable_get_text(GTK_EDITABLE(editable))); };
    EXPECT_EQ(text(clock[0]), "\u0660\u0667");
    EXPECT_EQ(text(clock[1]), "\u0660\u0665");
    EXPECT_EQ(text(spin), "\u0662\u066b\u0665");

    // Typed in the locale's digits, then committed as Enter does.
    gtk_editable_set_text(GTK_EDITABLE(spin), "\u0663\u066b\u0665");
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), 3.5);
    EXPECT_EQ(values(), (std::vector<Pair>{{"stepper:value", "3.5"}}));
    // Plain ASCII digits are read too.
    gtk_editable_set_text(GTK_EDITABLE(spin), "4.5");
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), 4.5);
    EXPECT_EQ(text(spin), "\u0664\u066b\u0665");
    // Text that is no number leaves the value as it was.
    gtk_editable_set_text(GTK_EDITABLE(spin), "x1");
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), 4.5);

    switch_interface_locale("de");
    EXPECT_EQ(text(clock[0]), "07");
    EXPECT_EQ(text(spin), "4,5");
    gtk_spin_button_spin(clock[1], GTK_SPIN_STEP_FORWARD, 0);
    EXPECT_EQ(text(clock[1]), "06");
    EXPECT_EQ(values().back(), (Pair{"timepicker:value", "07:06"}));
}

// The arrow keys step the value by sums in binary; what the user steps to,
// and what the application hears, is the number the field shows.
TEST_F(CustomControls, ArrowKeyStepsReportTheNumberTheFieldShows) {
    InterfaceLocale locale("en");
    struct Case {
        StepperProps props;
        unsigned key;
        int presses;
        std::vector<std::string> reported;
        // Unchecked when null.
        const char* shown;
    };
    const Case cases[] = {
        {StepperProps{0, 0, 1, 0.1, 1}, GDK_KEY_Up, 3, {"0.1", "0.2", "0.3"}, "0.3"},
        {StepperProps{0.1, 0, 1, 0.1, 1}, GDK_KEY_Up, 12,
         {"0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}, "1.0"},
        {StepperProps{1, 0, 1, 0.1, 1}, GDK_KEY_Down, 12,
         {"0.9", "0.8", "0.7", "0.6", "0.5", "0.4", "0.3", "0.2", "0.1", "0"}, "0.0"},
        {StepperProps{0, -1, 1, 0.01, 2}, GDK_KEY_Down, 3, {"-0.01", "-0.02", "-0.03"}, "-0.03"},
        {StepperProps{9, 0, 10, 3, 0}, GDK_KEY_Up, 2, {"10"}, "10"},
        // Ends with more decimals than the field shows are still reached.
        {StepperProps{0.25, 0.05, 0.95, 0.1, 1}, GDK_KEY_Down, 3, {"0.1", "0.05"}, nullptr},
        {StepperProps{0.7, 0.05, 0.95, 0.1, 1}, GDK_KEY_Up, 4, {"0.8", "0.9", "0.95"}, nullptr},
    };
    for (const Case& c : cases) {
        log_.events.clear();
        ViewRef view = build("vesk.piece.stepper", c.props);
        GtkWidget* spin = show(view);
        ASSERT_NE(spin, nullptr);
        gtk_widget_grab_focus(spin);
        for (int i = 0; i < c.presses; ++i) press_key(c.key);
        ASSERT_TRUE(iterate_until([&] { return values().size() >= c.reported.size(); })) << c.reported.back();
        iterate_for(std::chrono::milliseconds(50));
        std::vector<std::string> reported;
        for (const Pair& p : values()) reported.push_back(p.second);
        EXPECT_EQ(reported, c.reported) << c.reported.back();
        if (c.shown) {
            EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin)), c.shown);
        }
        close_window(window_);
        window_ = nullptr;
    }
}

// A step with more decimals than the field shows is taken, by key, wheel
// and button alike: the field of whole numbers stepping by 0.25 showed 2
// and reported 2 at every press. The sums still lose the binary noise of
// the step (1.3 + 0.3 is 1.6, not 1.6000000000000001).
TEST_F(CustomControls, AStepFinerThanTheFieldShowsIsTaken) {
    InterfaceLocale locale("en");
    enum class Input { Key, Wheel, Button };
    struct Case {
        StepperProps props;
        Input input;
        int presses;
        std::vector<std::string> reported;
        const char* shown;
    };
    const Case cases[] = {
        {StepperProps{2, 0, 10, 0.25, 0}, Input::Key, 3, {"2.25", "2.5", "2.75"}, "3"},
        {StepperProps{2, 0, 10, 0.25, 0}, Input::Wheel, 2, {"2.25", "2.5"}, "2"},
        {StepperProps{2, 0, 10, 0.25, 0}, Input::Button, 1, {"2.25"}, "2"},
        {StepperProps{1, 0, 3, 0.3, 0}, Input::Key, 2, {"1.3", "1.6"}, "2"},
        {StepperProps{0, 0, 1, 0.05, 1}, Input::Key, 3, {"0.05", "0.1", "0.15"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported.back());
        log_.events.clear();
        ViewRef view = build("vesk.piece.stepper", c.props);
        GtkWidget* spin = show(view);
        ASSERT_NE(spin, nullptr);
        GtkWidget* plus = nullptr;  // the last button of the row
        for (GtkWidget* child = gtk_widget_get_first_child(spin); child; child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_BUTTON(child)) plus = child;
        ASSERT_NE(plus, nullptr);
        ASSERT_TRUE(gtk_widget_grab_focus(spin));
        settle();
        for (int i = 0; i < c.presses; ++i) {
            if (c.input == Input::Key) {
                press_key(GDK_KEY_Up);
            } else if (c.input == Input::Wheel) {
                ASSERT_TRUE(move_pointer(spin, 8, 8));
                press_button(4, true);
                press_button(4, false);
            } else {
                ASSERT_TRUE(click(plus));
            }
            settle();
        }
        ASSERT_TRUE(iterate_until([&] { return values().size() >= c.reported.size(); }));
        settle();
        std::vector<std::string> reported;
        for (const Pair& p : values()) reported.push_back(p.second);
        EXPECT_EQ(reported, c.reported);
        if (c.shown) {
            EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(spin)), c.shown);
        }
        close_window(window_);
        window_ = nullptr;
    }
}

// A typed number is kept at the decimals the field shows: the value the
// application hears is the one on screen.
TEST_F(CustomControls, TypedNumbersKeepTheDecimalsTheFieldShows) {
    InterfaceLocale locale("en");
    struct Case {
        StepperProps props;
        const char* typed;
        double value;
        const char* reported;
    };
    const Case cases[] = {
        {StepperProps{2, 1, 8, 1, 0}, "2.7", 3, "3"},
        {StepperProps{2, 1, 8, 1, 0}, "6.2", 6, "6"},
        {StepperProps{2.5, 0, 10, 0.5, 1}, "4.27", 4.3, "4.3"},
        {StepperProps{2.5, 0, 10, 0.5, 2}, "4.27", 4.27, "4.27"},
    };
    for (const Case& c : cases) {
        ViewRef stepper = build("vesk.piece.stepper", c.props);
        GtkWidget* spin = widget_of(stepper);
        const std::size_t before = values().size();
        gtk_editable_set_text(GTK_EDITABLE(spin), c.typed);
        gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
        EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), c.value) << c.typed;
        ASSERT_EQ(values().size(), before + 1) << c.typed;
        EXPECT_EQ(values().back(), (Pair{"stepper:value", c.reported})) << c.typed;
    }
    // An hour field shows whole hours: 7.6 is the 08 it shows, not the 07 a
    // truncation of 7.6 would report.
    ViewRef time = build("vesk.piece.timepicker", TimeProps{false, true, 7, 5, 0});
    GtkSpinButton* hour = nullptr;
    for (GtkWidget* c = gtk_widget_get_first_child(widget_of(time)); c && !hour; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_SPIN_BUTTON(c)) hour = GTK_SPIN_BUTTON(c);
    ASSERT_NE(hour, nullptr);
    gtk_editable_set_text(GTK_EDITABLE(hour), "7.6");
    gtk_spin_button_update(hour);
    EXPECT_EQ(values().back(), (Pair{"timepicker:value", "08:05"}));
}

// GTK reads a spin button's text back before each step and when the focus
// leaves it. A value with more decimals than the field shows (0.06 shown as
// 0.1) is the application's until the user types: the keyboard passing
// through wrote it rounded, and a step began with a report of that rounding.
TEST_F(CustomControls, AStepperTheUserPassesThroughKeepsItsValue) {
    InterfaceLocale locale("en");
    struct Case {
        StepperProps props;
        unsigned key;
        double value;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {StepperProps{0.06, -1, 1, 0.1, 1}, GDK_KEY_Tab, 0.06, {}},
        {StepperProps{0.06, -1, 1, 0.1, 1}, GDK_KEY_Return, 0.06, {}},
        {StepperProps{2.25, 0, 10, 1, 0}, GDK_KEY_Tab, 2.25, {}},
        // One step, reported once, from the 0.1 shown; and the zero it
        // shows is no negative zero.
        {StepperProps{0.06, -1, 1, 0.1, 1}, GDK_KEY_Down, 0, {"0"}},
        {StepperProps{0.06, -1, 1, 0.1, 1}, GDK_KEY_Up, 0.2, {"0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gdk_keyval_name(c.key));
        log_.events.clear();
        ViewRef view = build("vesk.piece.stepper", c.props);
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(column), widget_of(view));
        gtk_box_append(GTK_BOX(column), gtk_button_new_with_label("After"));
        window_ = show_in_window(column);
        ASSERT_NE(window_, nullptr);
        GtkWidget* spin = widget_of(view);
        ASSERT_TRUE(gtk_widget_grab_focus(spin));
        settle();
        press_key(c.key);
        settle();
        EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), c.value);
        std::vector<std::string> reported;
        for (const Pair& p : values()) reported.push_back(p.second);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(std::signbit(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin))), false);
        close_window(window_);
        window_ = nullptr;
    }
}

// An application that moves between pages builds its steppers and pickers
// again and again: one that goes stops following the interface's language
// then, not at the next switch, while the ones still shown keep following.
TEST_F(CustomControls, ControlsThatGoLeaveTheLanguageFollowersAtOnce) {
    InterfaceLocale locale("en-US");
    ViewRef kept = build("vesk.piece.stepper", StepperProps{2.5, 0, 10, 0.5, 1});
    const std::size_t followers = detail::locale_follower_count();
    struct Case {
        const char* kind;
        std::any props;
    };
    const Case cases[] = {
        {"vesk.piece.stepper", StepperProps{1, 0, 10, 1, 0}},
        {"vesk.piece.timepicker", TimeProps{true, true, 10, 14, 0}},
        {"vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2026, 3, 7}, true, 0}},
    };
    for (const Case& c : cases) {
        for (int built = 0; built < 40; ++built) {
            ViewRef view = build(c.kind, c.props);
            GWeakRef widget;
            g_weak_ref_init(&widget, widget_of(view));
            renderer(c.kind).teardown(*toolkit_, widget_of(view));
            view.reset();
            EXPECT_EQ(g_weak_ref_get(&widget), nullptr) << c.kind << " still alive";
            g_weak_ref_clear(&widget);
        }
        EXPECT_EQ(detail::locale_follower_count(), followers) << c.kind;
    }
    switch_interface_locale("de");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget_of(kept))), "2,5");
}

// --- Colour picker, disclosure -------------------------------------------------------------------

TEST_F(CustomControls, ColourPickerReportsTheChosenColourInFullPrecision) {
    ViewRef view = build("vesk.piece.colorpicker", ColorProps{"Pick a colour", {1, 0, 0, 1}, true});
    GtkWidget* button = widget_of(view);
    ASSERT_TRUE(GTK_IS_COLOR_BUTTON(button));
    EXPECT_STREQ(gtk_color_button_get_title(GTK_COLOR_BUTTON(button)), "Pick a colour");
    EXPECT_TRUE(gtk_color_chooser_get_use_alpha(GTK_COLOR_CHOOSER(button)));
    EXPECT_TRUE(log_.events.empty());

    const GdkRGBA chosen{0, 0.2f, 0, 1};  // the user's choice in the dialog
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button), &chosen);
    EXPECT_EQ(values(), (std::vector<Pair>{{"colorpicker:value", "0 0.20000000298023224 0 1"}}));
    update(view, "vesk.piece.colorpicker", ColorUpdate{{1, 0, 0, 1}});
    GdkRGBA shown{};
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &shown);
    EXPECT_EQ(color_text_of(shown.red, shown.green, shown.blue, shown.alpha), "1 0 0 1");
    EXPECT_EQ(values().size(), 1u) << "an update reports nothing";
    EXPECT_GE(measure("vesk.piece.colorpicker", view).width, 44);
}

// The colour dialog, opened as a click on the button opens it, answered
// with its Select button: it hands back the colour it showed.
GtkColorChooserDialog* open_colour_dialog(GtkWidget* button) {
    g_signal_emit_by_name(button, "activate");
    GtkColorChooserDialog* found = nullptr;
    iterate_until([&] {
        GListModel* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows) && found == nullptr; ++i) {
            auto* window = static_cast<GObject*>(g_list_model_get_item(windows, i));
            if (GTK_IS_COLOR_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)))
                found = GTK_COLOR_CHOOSER_DIALOG(window);
            g_object_unref(window);
        }
        return found != nullptr;
    });
    return found;
}

TEST_F(CustomControls, AColourOutsideTheRangeIsShownInsideItAndConfirmedInsideIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        vesk_spec::ControlColor given;
        const char* confirmed;
    };
    const Case cases[] = {
        {{0.5, 0.25, 0, 1}, "0.5 0.25 0 1"},
        {{2, -1, 0.5, 3}, "1 0 0.5 1"},
        {{nan, 0.5, 0, 0.5}, "0 0.5 0 0.5"},
        {{0, 0, 1, nan}, "0 0 1 1"},
    };
    int criticals = 0;
    const guint handler = g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &criticals);
    for (const Case& c : cases) {
        log_.events.clear();
        ViewRef view = build("vesk.piece.colorpicker", ColorProps{"", c.given, true});
        GtkWidget* button = show(view);
        ASSERT_NE(button, nullptr);
        GtkColorChooserDialog* dialog = open_colour_dialog(button);
        ASSERT_NE(dialog, nullptr) << c.confirmed;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        EXPECT_EQ(values(), (std::vector<Pair>{{"colorpicker:value", c.confirmed}})) << c.confirmed;
        close_window(window_);
        window_ = nullptr;
        // Set by the application later, the same holds.
        ViewRef later = build("vesk.piece.colorpicker", ColorProps{});
        update(later, "vesk.piece.colorpicker", ColorUpdate{c.given});
        GdkRGBA held{};
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(widget_of(later)), &held);
        EXPECT_EQ(color_text_of(held.red, held.green, held.blue, held.alpha), c.confirmed);
    }
    g_log_remove_handler("Gtk", handler);
    EXPECT_EQ(criticals, 0) << "GTK refused a colour the button held";
}

// A colour dialog cancelled, or closed because its picker was turned off
// while it was open, leaves the picker's colour as it was and reports
// nothing: the dialog is a window of its own, and a colour chosen in it
// after its picker was turned off was reported as the user's change.
TEST_F(CustomControls, AColourDialogCancelledOrLeftByItsPickerChangesNothing) {
    enum class Ending { Cancelled, PickerTurnedOff, RegionTurnedOff };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        {"cancelled by the user", Ending::Cancelled},
        {"its picker turned off", Ending::PickerTurnedOff},
        {"the region around its picker turned off", Ending::RegionTurnedOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.events.clear();
        ViewRef view = build("vesk.piece.colorpicker", ColorProps{"", {0.5, 0.25, 0, 1}, true});
        GtkWidget* button = widget_of(view);
        GtkWidget* region = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(region), button);
        window_ = show_in_window(region);
        ASSERT_NE(window_, nullptr);
        GtkColorChooserDialog* dialog = open_colour_dialog(button);
        ASSERT_NE(dialog, nullptr);
        const GdkRGBA picked{0, 0, 1, 0.5f};  // the user's colour, not yet confirmed
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &picked);

        if (c.ending == Ending::Cancelled) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        if (c.ending == Ending::PickerTurnedOff) toolkit_->set_enabled(view, false);
        if (c.ending == Ending::RegionTurnedOff) gtk_widget_set_sensitive(region, false);
        settle();
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(dialog))) << "the dialog went";
        // Had it stayed, the user's Select would come next.
        if (gtk_widget_get_visible(GTK_WIDGET(dialog))) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        GdkRGBA held{};
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &held);
        EXPECT_EQ(color_text_of(held.red, held.green, held.blue, held.alpha), "0.5 0.25 0 1");
        EXPECT_EQ(values(), std::vector<Pair>());
        close_window(window_);
        window_ = nullptr;
    }
}

TEST_F(CustomControls, DisclosureReportsTheUsersTogglesOnly) {
    ViewRef view = build("vesk.piece.disclosure", DisclosureProps{"Details", false});
    GtkWidget* expander = widget_of(view);
    ASSERT_TRUE(GTK_IS_EXPANDER(expander));
    int notified = 0;
    g_signal_connect(expander, "notify::expanded", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) {
                         ++*static_cast<int*>(n);
                     }), &notified);

    gtk_expander_set_expanded(GTK_EXPANDER(expander), TRUE);  // the user's toggle
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].event, NodeEvent(event::Toggled{true}));
    update(view, "vesk.piece.disclosure", DisclosureUpdate{DisclosureUpdate::Expanded{true}});
    EXPECT_EQ(notified, 1) << "an update to the current state does not touch the widget";
    update(view, "vesk.piece.disclosure", DisclosureUpdate{DisclosureUpdate::Expanded{false}});
    EXPECT_FALSE(gtk_expander_get_expanded(GTK_EXPANDER(expander)));
    update(view, "vesk.piece.disclosure", DisclosureUpdate{DisclosureUpdate::Label{"Less"}});
    EXPECT_STREQ(gtk_expander_get_label(GTK_EXPANDER(expander)), "Less");
    EXPECT_EQ(log_.events.size(), 1u) << "updates report nothing";

    GtkWidget* content = gtk_label_new("content");
    gtk_widget_set_size_request(content, 10, 400);
    gtk_expander_set_child(GTK_EXPANDER(expander), content);
    gtk_expander_set_expanded(GTK_EXPANDER(expander), TRUE);
    EXPECT_LT(measure("vesk.piece.disclosure", view).height, 400) << "measured by its title row";

    g_object_set_data(G_OBJECT(expander), "vesk-disclosure-notify", nullptr);
    try {
        update(view, "vesk.piece.disclosure", DisclosureUpdate{DisclosureUpdate::Expanded{false}});
        ADD_FAILURE() << "an expander without its handler id went on";
    } catch (const vesk_process::FatalError& error) {
        EXPECT_STREQ(error.what(), "expander handler");
    }
}

// The keyboard focus inside a disclosure's content, when the content goes
// (collapsed by the application or by a click on the title, taken away,
// or inside a disclosure that an enclosing one takes with it), lands on
// the disclosure's title: GTK dropped it to nothing, so the next Tab
// started again from the window's first control.
TEST_F(CustomControls, FocusInsideADisclosuresContentThatGoesLandsOnItsTitle) {
    enum class Change { CollapsedByTheApplication, CollapsedByAClick, ContentTakenAway, EnclosingOneCollapsed };
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"collapsed by the application", Change::CollapsedByTheApplication},
        {"collapsed by a click on its title", Change::CollapsedByAClick},
        {"its content taken away", Change::ContentTakenAway},
        {"an enclosing disclosure collapsed", Change::EnclosingOneCollapsed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.events.clear();
        ViewRef outer = build("vesk.piece.disclosure", DisclosureProps{"Outer", true});
        ViewRef inner = toolkit_->create_view("vesk.piece.disclosure", DisclosureProps{"Inner", true}, kNode + 1);
        ViewRef leaf = toolkit_->create_view("vesk.button", ButtonProps("Inside"), kNode + 2);
        toolkit_->attach_view(outer, inner, 0);
        toolkit_->attach_view(inner, leaf, 0);
        window_ = show_in_window(widget_of(outer));
        ASSERT_NE(window_, nullptr);
        focus_window(window_);
        ASSERT_TRUE(gtk_widget_grab_focus(widget_of(leaf)));
        settle();

        GtkWidget* home = widget_of(c.change == Change::EnclosingOneCollapsed ? outer : inner);
        const DisclosureUpdate collapse{DisclosureUpdate::Expanded{false}};
        switch (c.change) {
            case Change::CollapsedByTheApplication: update(inner, "vesk.piece.disclosure", collapse); break;
            case Change::CollapsedByAClick:
                ASSERT_TRUE(click(gtk_expander_get_label_widget(GTK_EXPANDER(home))));
                break;
            case Change::ContentTakenAway: toolkit_->detach_view(inner, leaf); break;
            case Change::EnclosingOneCollapsed: update(outer, "vesk.piece.disclosure", collapse); break;
        }
        settle();
        EXPECT_EQ(gtk_widget_get_mapped(widget_of(leaf)), FALSE);
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_)), home);
        EXPECT_EQ(log_.of_kind<event::Toggled>().size(), c.change == Change::CollapsedByAClick ? 1u : 0u);
        close_window(window_);
        window_ = nullptr;
    }
}

// A title that is no UTF-8 (a file name, a server's text) shows each bad
// byte as U+FFFD, given at build or later: as it was, Pango warned each
// time it laid the title out and drew it cut at the first bad byte.
TEST_F(CustomControls, ADisclosureTitleThatIsNoUtf8IsRepaired) {
    struct Case {
        const char* name;
        DisclosureProps props;
        std::optional<std::string> later;
        const char* shown;
    };
    const Case cases[] = {
        {"built with it", {"caf\xC3 \xFF after", false}, std::nullopt, "caf\xEF\xBF\xBD \xEF\xBF\xBD after"},
        {"given it later", {"Details", true}, "\xFE more", "\xEF\xBF\xBD more"},
        {"an empty title", {"", false}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GtkComplaints complaints;
        ViewRef view = build("vesk.piece.disclosure", c.props);
        ASSERT_NE(show(view), nullptr);
        if (c.later) update(view, "vesk.piece.disclosure", DisclosureUpdate{DisclosureUpdate::Label{*c.later}});
        settle();
        EXPECT_STREQ(gtk_expander_get_label(GTK_EXPANDER(widget_of(view))), c.shown);
        EXPECT_EQ(complaints.since(), std::vector<std::string>());
        close_window(window_);
        window_ = nullptr;
    }
}

// --- The single-choice picker --------------------------------------------------------------------

ViewRef picker(GtkToolkit& toolkit, std::vector<std::string> options, std::uint64_t selected, std::uint8_t style) {
    PickerProps props(std::move(options), selected);
    props.style = style;
    return toolkit.create_view("vesk.picker", props, kNode);
}

std::vector<GtkWidget*> buttons_of(GtkWidget* box) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) out.push_back(c);
    return out;
}

std::vector<std::uint64_t> selections(const EventLog& log) {
    std::vector<std::uint64_t> out;
    for (const Recorded& r : log.of_kind<event::Selected>()) out.push_back(r.event.get_if<event::Selected>()->index);
    return out;
}

TEST_F(CustomControls, SegmentedPickerClickedByTheUserReportsTheNewChoiceOnce) {
    ViewRef view = picker(*toolkit_, {"A", "B", "C"}, 1, 1);
    GtkWidget* box = widget_of(view);
    EXPECT_TRUE(gtk_widget_has_css_class(box, "linked"));
    EXPECT_EQ(gtk_widget_get_halign(box), GTK_ALIGN_START);
    std::vector<GtkWidget*> buttons = buttons_of(box);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[1])));
    ASSERT_NE(show(view), nullptr);
    ASSERT_TRUE(click(buttons[2]));
    ASSERT_TRUE(iterate_until([&] { return !selections(log_).empty(); }));
    EXPECT_EQ(selections(log_), (std::vector<std::uint64_t>{2}));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[1])));
}

TEST_F(CustomControls, PickerFormsSelectTheirInitialChoiceQuietly) {
    struct Case {
        std::uint8_t style;
        std::uint64_t selected;
        GType type;
        int spacing;
    };
    const Case cases[] = {
        {1, 3, GTK_TYPE_TOGGLE_BUTTON, 0}, {2, 0, GTK_TYPE_CHECK_BUTTON, 2},
        {5, 2, GTK_TYPE_CHECK_BUTTON, 2},  {2, 7, GTK_TYPE_CHECK_BUTTON, 2},
    };
    for (const Case& c : cases) {
        ViewRef view = picker(*toolkit_, {"A", "B", "C"}, c.selected, c.style);
        GtkWidget* box = widget_of(view);
        EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(box)), c.spacing);
        std::vector<bool> active;
        for (GtkWidget* b : buttons_of(box)) {
            EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(b, c.type));
            active.push_back(GTK_IS_TOGGLE_BUTTON(b) ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))
                                                     : gtk_check_button_get_active(GTK_CHECK_BUTTON(b)));
        }
        std::vector<bool> expected(3, false);
        if (c.selected < 3) expected[c.selected] = true;
        EXPECT_EQ(active, expected) << int(c.style) << " " << c.selected;
        if (c.style >= 2) {
            EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(box)), GTK_ORIENTATION_VERTICAL);
            gtk_check_button_set_active(GTK_CHECK_BUTTON(buttons_of(box)[1]), TRUE);
        }
    }
    EXPECT_EQ(selections(log_), (std::vector<std::uint64_t>{1, 1, 1})) << "only the changes after building";
}

TEST_F(CustomControls, DropDownPickerAndThePlaceholderForForeignProps) {
    ViewRef view = picker(*toolkit_, {"A", "B", "C"}, 0, 0);
    GtkWidget* drop_down = widget_of(view);
    ASSERT_TRUE(GTK_IS_DROP_DOWN(drop_down));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop_down)), 0u);
    EXPECT_TRUE(log_.events.empty());
    gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down), 2);
    EXPECT_EQ(selections(log_), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(detail::control_node(drop_down), kNode);

    ViewRef past = picker(*toolkit_, {"A", "B"}, std::numeric_limits<std::uint64_t>::max(), 0);
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(widget_of(past))), GTK_INVALID_LIST_POSITION);

    ViewRef foreign = toolkit_->create_view("vesk.picker", std::any(DateProps{}), kNode);
    ASSERT_TRUE(GTK_IS_LABEL(widget_of(foreign)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget_of(foreign))), "\u27E8vesk.picker\u27E9");
    const std::vector<std::string_view> taken = vesk_spec::placeholders_taken();
    EXPECT_NE(std::find(taken.begin(), taken.end(), "vesk.picker"), taken.end());
}

// The arrows move the selected day a day across or a week up or down, from
// the day the calendar shows however it came there, into the next month or
// year; each move is the one report, and Space after it keeps it. Left and
// Right follow the grid in a right-to-left interface. On the calendar's own
// arrow buttons they move nothing.
TEST_F(CustomControls, CalendarArrowsMoveTheSelectedDay) {
    InterfaceLocale locale("en-US");
    struct Case {
        Date start;
        // A date the application sets while the calendar is open, when set.
        std::optional<Date> moved;
        std::vector<unsigned> keys;
        GtkTextDirection direction;
        std::vector<std::string> reported;
        const char* label;
        // The month's forward arrow has the focus instead of the grid.
        bool on_arrow = false;
    };
    const Case cases[] = {
        {{2024, 3, 1}, std::nullopt, {GDK_KEY_Left}, GTK_TEXT_DIR_LTR, {"2024-02-29"}, "Feb 29, 2024"},
        {{2024, 3, 1}, std::nullopt, {GDK_KEY_Left}, GTK_TEXT_DIR_LTR, {}, "Mar 1, 2024", true},
        {{2024, 3, 1}, std::nullopt, {GDK_KEY_Left, GDK_KEY_space}, GTK_TEXT_DIR_LTR, {"2024-02-29"}, "Feb 29, 2024"},
        {{2024, 2, 29}, std::nullopt, {GDK_KEY_Right}, GTK_TEXT_DIR_LTR, {"2024-03-01"}, "Mar 1, 2024"},
        {{2024, 3, 1}, std::nullopt, {GDK_KEY_Up}, GTK_TEXT_DIR_LTR, {"2024-02-23"}, "Feb 23, 2024"},
        {{2024, 12, 28}, std::nullopt, {GDK_KEY_Down, GDK_KEY_KP_Right}, GTK_TEXT_DIR_LTR,
         {"2025-01-04", "2025-01-05"}, "Jan 5, 2025"},
        {{2024, 3, 1}, std::nullopt, {GDK_KEY_Left}, GTK_TEXT_DIR_RTL, {"2024-03-02"}, "Mar 2, 2024"},
        {{2024, 3, 1}, Date{2024, 6, 15}, {GDK_KEY_Right}, GTK_TEXT_DIR_LTR, {"2024-06-16"}, "Jun 16, 2024"},
        {{1, 1, 1}, std::nullopt, {GDK_KEY_Left}, GTK_TEXT_DIR_LTR, {}, "Jan 1, 1"},
    };
    const GtkTextDirection saved = gtk_widget_get_default_direction();
    for (const Case& c : cases) {
        for (const std::uint8_t style : {std::uint8_t{0}, std::uint8_t{2}}) {
            gtk_widget_set_default_direction(c.direction);
            log_.events.clear();
            ViewRef view = build("vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, c.start, true, style});
            GtkWidget* widget = show(view);
            ASSERT_NE(widget, nullptr);
            GtkCalendar* calendar = calendar_of(widget);
            if (style == 0) {
                ASSERT_TRUE(click(widget)) << "opens the popover";
                ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(calendar)); }));
            }
            if (c.moved) update(view, "vesk.piece.datepicker", DateUpdate{DateUpdate::Value{*c.moved}});
            ASSERT_TRUE(gtk_widget_grab_focus(c.on_arrow ? calendar_arrow(calendar, kNextMonth) : GTK_WIDGET(calendar)));
            for (const unsigned key : c.keys) press_key(key);
            std::vector<Pair> expected;
            for (const std::string& day : c.reported) expected.push_back({"datepicker:value", day});
            const std::string where = calendar_day(calendar) + " from " + date_text_of(c.start) +
                                      " style " + std::to_string(style);
            EXPECT_EQ(values(), expected) << where;
            if (!c.reported.empty()) {
                EXPECT_EQ(calendar_day(calendar), c.reported.back()) << where;
            }
            if (style == 0) {
                EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(widget)), c.label) << where;
            }
            close_window(window_);
            window_ = nullptr;
        }
    }
    gtk_widget_set_default_direction(saved);
}


}  // namespace
}  // namespace vesk_toolkit_gtk
