// Alerts, prompts and file choosers answer once per request; toasts show
// their text literally.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "display_support.h"
#include "synthetic_input.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

template <typename Test>
GtkWindow* find_toplevel(Test test) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = toplevels; it; it = it->next)
        if (test(GTK_WINDOW(it->data)) && gtk_widget_get_visible(GTK_WIDGET(it->data))) found = GTK_WINDOW(it->data);
    g_list_free(toplevels);
    return found;
}

AdwMessageDialog* message_dialog() {
    return ADW_MESSAGE_DIALOG(find_toplevel([](GtkWindow* w) { return ADW_IS_MESSAGE_DIALOG(w); }));
}

GtkWindow* file_chooser_window() {
    return find_toplevel([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER(w); });
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }
    // The sink is the thread's, and `log_` goes with the test: a dialog's
    // change of activity, reported after the test, reached the freed log.
    ~Dialogs() override {
        if (toolkit_) toolkit_->set_event_sink({});
    }

    // The answers so far, as (request, value).
    std::vector<std::pair<std::uint64_t, PresentationValue>> answers() const {
        std::vector<std::pair<std::uint64_t, PresentationValue>> out;
        for (const Recorded& r : log_.of_kind<event::PresentationResponse>()) {
            EXPECT_EQ(r.node, kApp);
            const auto* answer = r.event.get_if<event::PresentationResponse>();
            out.emplace_back(answer->presentation, answer->response);
        }
        return out;
    }

    AdwMessageDialog* present(GtkToolkit& toolkit, std::uint64_t id, DialogRequest request) {
        toolkit.present_dialog(id, request);
        AdwMessageDialog* dialog = nullptr;
        EXPECT_TRUE(iterate_until([&] { return (dialog = message_dialog()) != nullptr; }));
        return dialog;
    }

    // A window of its own with the dialog shown over it; the dialog is null
    // when either did not come up (the failure is recorded).
    struct OverWindow {
        ViewRef content;
        AdwMessageDialog* dialog = nullptr;
    };
    OverWindow present_over_window(GtkToolkit& toolkit, std::uint64_t window_node, std::uint64_t id,
                                   DialogRequest request) {
        AppConfig description;
        description.name = "Trip notes";
        OpenWindowAnswer opened = toolkit.open_window(window_node, description, 0);
        EXPECT_EQ(opened.code, 0);
        if (opened.code != 0) return {};
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(opened.content)));
        EXPECT_TRUE(iterate_until([&] { return gtk_window_is_active(window); }));
        AdwMessageDialog* dialog = present(toolkit, id, std::move(request));
        if (dialog == nullptr) return {opened.content, nullptr};
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window);
        return {opened.content, dialog};
    }

    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
};

using Answers = std::vector<std::pair<std::uint64_t, PresentationValue>>;
const PresentationValue kDismissed = std::monostate{};

TEST_F(Dialogs, AlertRolesAndTheirAnswers) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        AlertRequest alert{"Delete trip?", {{"Keep", kButtonCancel}, {"Ask later", kButtonPrimary}, {"Delete", kButtonDestructive}}, "Gone for good.", 0};
        AdwMessageDialog* dialog = present(toolkit, 5, {alert});
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Delete trip?");
        EXPECT_STREQ(adw_message_dialog_get_body(dialog), "Gone for good.");
        EXPECT_STREQ(adw_message_dialog_get_close_response(dialog), "0");
        EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), "1");
        EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "1"), ADW_RESPONSE_SUGGESTED);
        EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "2"), ADW_RESPONSE_DESTRUCTIVE);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(gtk_widget_get_root(toolkit.content())));
        adw_message_dialog_response(dialog, "1");
        ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; })) << "it closes itself";
        toolkit.cancel_dialog(5);  // answered already: nothing more
        iterate_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answers(), (Answers{{5, PresentationValue{std::uint64_t{1}}}}));

        // Escape answers the close response: the cancel button's index.
        dialog = present(toolkit, 6, {alert});
        adw_message_dialog_response(dialog, adw_message_dialog_get_close_response(dialog));
        ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
        EXPECT_EQ(answers().back(), (std::pair{std::uint64_t{6}, PresentationValue{std::uint64_t{0}}}));

        // Without a cancel button the close response "close" is no number.
        AlertRequest plain{"Saved", {{"OK", 7}}, std::nullopt, 0};
        dialog = present(toolkit, 7, {plain});
        EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), "0") << "an unknown role is primary";
        gtk_window_close(GTK_WINDOW(dialog));
        ASSERT_TRUE(iterate_until([&] { return answers().size() == 3; }));
        EXPECT_EQ(answers().back(), (std::pair{std::uint64_t{7}, kDismissed}));
        iterate_until([] { return message_dialog() == nullptr; });
    });
}

// A body longer than the screen is tall (a pasted log, a long notice)
// scrolls inside the dialog: the dialog can be made short, and its buttons
// and a prompt's field stay inside it, below the scrolled text.
TEST_F(Dialogs, ALongBodyScrollsAndKeepsTheButtonsInReach) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        std::string body;
        for (int line = 0; line < 80; ++line) body += "Line " + std::to_string(line) + " of the trip's notes.\n";
        AlertRequest alert{"Import these notes?", {{"Cancel", kButtonCancel}, {"Import", kButtonPrimary}}, body, 0};
        PromptRequest prompt{"Rename", "Name", "", "Rename", "Cancel", body};
        struct Case {
            const char* name;
            DialogRequest request;
            bool has_field;
        };
        const Case cases[] = {{"alert", {alert}, false}, {"prompt", {prompt}, true}};
        std::uint64_t id = 20;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AdwMessageDialog* dialog = present(toolkit, ++id, c.request);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(adw_message_dialog_get_body(dialog), body) << "the body itself is kept";
            GtkWidget* widget = GTK_WIDGET(dialog);
            int width = 0, minimum = 0;
            gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr, nullptr);
            gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width, &minimum, nullptr, nullptr, nullptr);
            ASSERT_LT(minimum, 300) << "the body gives way";

            // Made 300 high, the dialog keeps every button inside it.
            gtk_window_set_default_size(GTK_WINDOW(dialog), width, 300);
            ASSERT_TRUE(iterate_until([&] {
                const int height = gtk_widget_get_height(widget);
                return height > 0 && height <= 300;
            })) << gtk_widget_get_height(widget);
            iterate_for(std::chrono::milliseconds(50));
            std::vector<GtkWidget*> controls;
            std::vector<GtkWidget*> walk{widget};
            while (!walk.empty()) {
                GtkWidget* next = walk.back();
                walk.pop_back();
                if (gtk_widget_get_mapped(next) && (GTK_IS_BUTTON(next) || GTK_IS_ENTRY(next)))
                    controls.push_back(next);
                for (GtkWidget* child = gtk_widget_get_first_child(next); child; child = gtk_widget_get_next_sibling(child))
                    walk.push_back(child);
            }
            EXPECT_EQ(std::count_if(controls.begin(), controls.end(), [](GtkWidget* w) { return GTK_IS_BUTTON(w); }), 2);
            EXPECT_EQ(std::count_if(controls.begin(), controls.end(), [](GtkWidget* w) { return GTK_IS_ENTRY(w); }),
                      c.has_field ? 1 : 0);
            for (GtkWidget* control : controls) {
                graphene_rect_t bounds;
                ASSERT_TRUE(gtk_widget_compute_bounds(control, widget, &bounds));
                EXPECT_GT(bounds.size.height, 0) << G_OBJECT_TYPE_NAME(control);
                EXPECT_GE(bounds.origin.y, 0) << G_OBJECT_TYPE_NAME(control);
                EXPECT_LE(bounds.origin.y + bounds.size.height, gtk_widget_get_height(widget))
                    << G_OBJECT_TYPE_NAME(control);
            }
            gtk_window_close(GTK_WINDOW(dialog));
            ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
        }
    });
}

TEST_F(Dialogs, PromptsAnswerTheirTextOnceAndCancelsDismiss) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        PromptRequest prompt{"Rename", "Name", "", "Rename", "Cancel", std::nullopt};
        AdwMessageDialog* dialog = present(toolkit, 1, {prompt});
        ASSERT_NE(dialog, nullptr);
        GtkWidget* entry = adw_message_dialog_get_extra_child(dialog);
        ASSERT_TRUE(GTK_IS_ENTRY(entry));
        EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "Name");
        // Confirmed with an empty entry: the empty text.
        // Enter in the entry activates the default response, "ok".
        EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), "ok");
        EXPECT_STREQ(adw_message_dialog_get_close_response(dialog), "cancel");
        EXPECT_TRUE(gtk_entry_get_activates_default(GTK_ENTRY(entry)));
        adw_message_dialog_response(dialog, "ok");
        ASSERT_TRUE(iterate_until([&] { return answers().size() == 1; }));
        EXPECT_EQ(answers()[0], (std::pair{std::uint64_t{1}, PresentationValue{std::string()}}));
        iterate_until([] { return message_dialog() == nullptr; });

        prompt.initial_text = "Lisbon";
        dialog = present(toolkit, 2, {prompt});
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(dialog))), "Lisbon");
        toolkit.cancel_dialog(2);
        EXPECT_EQ(answers().size(), 2u) << "the cancel answers at once";
        EXPECT_EQ(answers()[1], (std::pair{std::uint64_t{2}, kDismissed}));
        ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
        toolkit.cancel_dialog(2);
        iterate_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answers().size(), 2u);
    });
}

// A person answers a prompt from the keyboard alone: the keys typed as it
// opens go into its field, Enter answers with what the field then holds
// and Escape dismisses it, typing and all.
TEST_F(Dialogs, APromptTakesTypingAndAnswersOnEnter) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const struct {
            const char* name;
            const char* initial;
            unsigned long key;
            bool answers_text;
        } cases[] = {
            {"empty, Enter", "", GDK_KEY_Return, true},
            {"with a text, Enter", "Lisbon", GDK_KEY_Return, true},
            {"with a text, Escape", "Lisbon", GDK_KEY_Escape, false},
        };
        std::uint64_t id = 60;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            AdwMessageDialog* dialog =
                present(toolkit, ++id, {PromptRequest{"Rename", "Name", c.initial, "Rename", "Cancel", std::nullopt}});
            ASSERT_NE(dialog, nullptr);
            GtkWidget* entry = adw_message_dialog_get_extra_child(dialog);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(entry); }));
            focus_window(GTK_WINDOW(dialog));
            type_text("ab");
            settle();
            const std::string shown = gtk_editable_get_text(GTK_EDITABLE(entry));
            EXPECT_NE(shown.find("ab"), std::string::npos) << "the typing went elsewhere: " << shown;
            const std::size_t before = answers().size();
            press_key(c.key);
            ASSERT_TRUE(iterate_until([&] { return answers().size() == before + 1; }));
            EXPECT_EQ(answers().back(), (std::pair{id, c.answers_text ? PresentationValue{shown} : kDismissed}));
            ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
        }
    });
}

AdwMessageDialog* dialog_headed(const char* heading) {
    return ADW_MESSAGE_DIALOG(find_toplevel([heading](GtkWindow* w) {
        return ADW_IS_MESSAGE_DIALOG(w) && g_strcmp0(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(w)), heading) == 0;
    }));
}

// Enter or Escape held down on an alert or prompt answers it once, and the
// keyboard goes on repeating the key after the dialog has gone, into the
// window it goes back to (handed back here as a window manager does): the
// repeats stop there until the key is let go, so they reach no control
// beneath and answer no alert opened from the first one's answer unseen.
// The next press acts as ever.
TEST_F(Dialogs, AKeyHeldThroughAnAnswerActsOnNothingElse) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        // What reached the button beneath: its clicks (Enter activates it)
        // and the Escape presses that came to it.
        struct Reached {
            int clicks = 0;
            int escapes = 0;
        } reached;
        GtkWidget* under = gtk_button_new_with_label("Open");
        g_signal_connect(under, "clicked", G_CALLBACK(+[](GtkButton*, Reached* r) { ++r->clicks; }), &reached);
        GtkEventController* keys = gtk_event_controller_key_new();
        g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, Reached* r) {
                             if (keyval == GDK_KEY_Escape) ++r->escapes;
                             return FALSE;
                         }),
                         &reached);
        gtk_widget_add_controller(under, keys);
        gtk_widget_set_parent(under, widget_of(content));
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(under); }));
        const AlertRequest alert{"Delete trip?", {{"Keep", kButtonCancel}, {"Ask later", kButtonPrimary}, {"Delete", kButtonDestructive}}, std::nullopt, 0};
        const struct {
            const char* name;
            DialogRequest request;
            unsigned long key;
            PresentationValue answer;
        } cases[] = {
            {"alert, Enter", {alert}, GDK_KEY_Return, PresentationValue{std::uint64_t{1}}},
            {"prompt, Enter", {PromptRequest{"Rename", "Name", "Lisbon", "Rename", "Cancel", std::nullopt}}, GDK_KEY_Return,
             PresentationValue{std::string("Lisbon")}},
            {"alert, Escape", {alert}, GDK_KEY_Escape, PresentationValue{std::uint64_t{0}}},
        };
        std::uint64_t id = 80;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            int& beneath = c.key == GDK_KEY_Escape ? reached.escapes : reached.clicks;
            focus_window(window);
            ASSERT_TRUE(gtk_widget_grab_focus(under));
            AdwMessageDialog* dialog = present(toolkit, ++id, c.request);
            ASSERT_NE(dialog, nullptr);
            focus_window(GTK_WINDOW(dialog));
            const std::size_t before = answers().size();
            const int presses = hold_key(nullptr, c.key, 30, [&] {
                ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
                focus_window(window);
            });
            ASSERT_GT(presses, 30) << "the server sent no repeats";
            iterate_for(std::chrono::milliseconds(300));  // a button's click begun is reported by then
            ASSERT_EQ(answers().size(), before + 1);
            EXPECT_EQ(answers().back(), (std::pair{id, c.answer}));
            EXPECT_EQ(beneath, 0) << "the repeats reached the button beneath";
            EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), under) << "the focus is back where it was";
            press_key(c.key);
            EXPECT_TRUE(iterate_until([&] { return beneath == 1; })) << "a new press is one";
            reached = {};
        }

        // A second alert opened from the first one's answer, as a question
        // that makes sure is.
        toolkit.set_event_sink([&](std::uint64_t node, NodeEvent event) {
            const auto* answer = event.get_if<event::PresentationResponse>();
            const bool first = answer != nullptr && answer->presentation == 90;
            log_.events.push_back({node, std::move(event)});
            if (first) toolkit.present_dialog(91, {AlertRequest{"Sure?", {{"Delete", kButtonPrimary}}, std::nullopt, 0}});
        });
        focus_window(window);
        AdwMessageDialog* dialog = present(toolkit, 90, {alert});
        ASSERT_NE(dialog, nullptr);
        focus_window(GTK_WINDOW(dialog));
        const std::size_t before = answers().size();
        const int presses = hold_key(nullptr, GDK_KEY_Return, 30, [&] {
            AdwMessageDialog* second = nullptr;
            ASSERT_TRUE(iterate_until([&] {
                return dialog_headed("Delete trip?") == nullptr && (second = dialog_headed("Sure?")) != nullptr;
            }));
            focus_window(GTK_WINDOW(second));
        });
        ASSERT_GT(presses, 30) << "the server sent no repeats";
        iterate_for(std::chrono::milliseconds(300));
        ASSERT_EQ(answers().size(), before + 1) << "the repeats answered the second alert";
        EXPECT_EQ(answers().back(), (std::pair{std::uint64_t{90}, PresentationValue{std::uint64_t{1}}}));
        ASSERT_NE(dialog_headed("Sure?"), nullptr);
        press_key(GDK_KEY_Return);
        ASSERT_TRUE(iterate_until([&] { return answers().size() == before + 2; }));
        EXPECT_EQ(answers().back(), (std::pair{std::uint64_t{91}, PresentationValue{std::uint64_t{0}}}));
        toolkit.set_event_sink(log_.sink());
        iterate_until([] { return message_dialog() == nullptr; });
        gtk_widget_unparent(under);
    });
}

// Enter held on the button that opens an alert (or a prompt) clicks it
// while still down, and the keyboard's repeats of it then go to the alert:
// they answered it with its default button before it was seen. They stop
// there until the key is let go; the next press answers it.
TEST_F(Dialogs, EnterHeldOnTheButtonThatOpensADialogLeavesItOpen) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        struct Opener {
            GtkToolkit* toolkit;
            DialogRequest request;
            std::uint64_t id;
            int clicks = 0;
        };
        const struct {
            const char* name;
            DialogRequest request;
            PresentationValue answer;
        } cases[] = {
            {"alert", {AlertRequest{"Delete trip?", {{"Keep", kButtonCancel}, {"Delete", kButtonPrimary}}, std::nullopt, 0}},
             PresentationValue{std::uint64_t{1}}},
            {"prompt", {PromptRequest{"Rename", "Name", "Lisbon", "Rename", "Cancel", std::nullopt}},
             PresentationValue{std::string("Lisbon")}},
        };
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
        std::uint64_t id = 100;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Opener opener{&toolkit, c.request, id};
            GtkWidget* button = gtk_button_new_with_label("Delete…");
            g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, Opener* o) {
                                 ++o->clicks;
                                 o->toolkit->present_dialog(++o->id, o->request);
                             }),
                             &opener);
            gtk_widget_set_parent(button, widget_of(content));
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(button); }));
            focus_window(window);
            ASSERT_TRUE(gtk_widget_grab_focus(button));
            const std::size_t before = answers().size();
            const int presses = hold_key(nullptr, GDK_KEY_Return, 30, [&] {
                AdwMessageDialog* dialog = nullptr;
                ASSERT_TRUE(iterate_until([&] { return (dialog = message_dialog()) != nullptr; }));
                focus_window(GTK_WINDOW(dialog));
            });
            iterate_for(std::chrono::milliseconds(300));
            ASSERT_EQ(answers().size(), before) << "the repeats answered the dialog unseen";
            ASSERT_GT(presses, 30) << "the server sent no repeats";
            EXPECT_EQ(opener.clicks, 1);
            AdwMessageDialog* dialog = message_dialog();
            ASSERT_NE(dialog, nullptr);
            press_key(GDK_KEY_Return);
            ASSERT_TRUE(iterate_until([&] { return answers().size() == before + 1; }));
            EXPECT_EQ(answers().back(), (std::pair{++id, c.answer}));
            ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
            gtk_widget_unparent(button);
        }
    });
}

// The text a prompt opens with is not the user's edit: Control+Z takes
// back the user's typing and no more. Kept in GTK's history, it emptied
// the prompt, and confirming then answered an empty text.
TEST_F(Dialogs, UndoInAPromptKeepsTheTextItOpenedWith) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const struct {
            const char* name;
            const char* typed;
            int undos;
        } cases[] = {{"untouched", nullptr, 1}, {"after typing", "xy", 2}};
        std::uint64_t id = 20;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            AdwMessageDialog* dialog =
                present(toolkit, ++id, {PromptRequest{"Rename", "Name", "Lisbon", "Rename", "Cancel", std::nullopt}});
            ASSERT_NE(dialog, nullptr);
            GtkWidget* entry = adw_message_dialog_get_extra_child(dialog);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(entry); }));
            focus_window(GTK_WINDOW(dialog));
            ASSERT_TRUE(gtk_widget_grab_focus(entry));
            gtk_editable_set_position(GTK_EDITABLE(entry), -1);
            if (c.typed) {
                type_text(c.typed);
                settle();
                EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), std::string("Lisbon") + c.typed);
            }
            for (int i = 0; i < c.undos; ++i) press_key(GDK_KEY_z, kControl);
            settle();
            EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Lisbon");
            const std::size_t before = answers().size();
            adw_message_dialog_response(dialog, "ok");
            ASSERT_TRUE(iterate_until([&] { return answers().size() == before + 1; }));
            EXPECT_EQ(answers().back(), (std::pair{id, PresentationValue{std::string("Lisbon")}}));
            ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
        }
    });
}

// An alert or prompt goes with the window it is over, and GTK destroys it
// then without a response: the task awaiting its answer still wakes, once.
TEST_F(Dialogs, AnAlertOrPromptWhoseWindowGoesIsDismissed) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const std::vector<std::pair<const char*, DialogRequest>> cases = {
            {"alert", {AlertRequest{"Discard changes?", {{"Discard", kButtonDestructive}}, std::nullopt, 0}}},
            {"prompt", {PromptRequest{"Rename", "Name", "Lisbon", "Rename", "Cancel", std::nullopt}}},
        };
        std::uint64_t id = 30;
        for (const auto& [name, request] : cases) {
            SCOPED_TRACE(name);
            const OverWindow opened = present_over_window(toolkit, 70, ++id, request);
            ASSERT_NE(opened.dialog, nullptr);
            const std::size_t before = answers().size();
            toolkit.remove_view(opened.content);
            ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
            iterate_for(std::chrono::milliseconds(50));
            ASSERT_EQ(answers().size(), before + 1);
            EXPECT_EQ(answers().back(), (std::pair{id, kDismissed}));
            toolkit.cancel_dialog(id);  // answered already: nothing more
            EXPECT_EQ(answers().size(), before + 1);
        }
    });
}

// A dialog still held when its window goes (it is in its own response
// emission when the answer's receiver closes that window) must let go of
// the window, or it reaches the freed window when it goes itself.
TEST_F(Dialogs, ADialogHeldWhileItsWindowGoesLetsGoOfIt) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const std::vector<std::pair<const char*, DialogRequest>> cases = {
            {"alert", {AlertRequest{"Leave?", {{"Stay", kButtonCancel}, {"Leave", kButtonPrimary}}, std::nullopt, 0}}},
            {"prompt", {PromptRequest{"Rename", "Name", "Lisbon", "Rename", "Cancel", std::nullopt}}},
        };
        std::uint64_t id = 50;
        for (const auto& [name, request] : cases) {
            SCOPED_TRACE(name);
            const OverWindow opened = present_over_window(toolkit, 75, ++id, request);
            ASSERT_NE(opened.dialog, nullptr);
            AdwMessageDialog* dialog = opened.dialog;
            // The window goes from inside the answer, as a receiver may do.
            toolkit.set_event_sink([&, opened](std::uint64_t node, NodeEvent event) {
                log_.events.push_back({node, std::move(event)});
                toolkit.remove_view(opened.content);
            });
            const std::size_t before = answers().size();
            g_object_ref(dialog);  // held beyond its emission
            adw_message_dialog_response(dialog, "0");
            toolkit.set_event_sink(log_.sink());
            iterate_for(std::chrono::milliseconds(50));
            ASSERT_EQ(answers().size(), before + 1) << "answered once, by its response";
            EXPECT_EQ(answers().back().first, id);
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
            g_object_unref(dialog);
            iterate_until([] { return message_dialog() == nullptr; });
        }
    });
}

TEST_F(Dialogs, FileChoosersAnswerOnceAndCancelsReachThemEverywhere) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        // Cancelled before the idle start: no chooser, one dismissed answer.
        toolkit.present_dialog(10, {OpenFileRequest{"Open", {}, 0}});
        toolkit.cancel_dialog(10);
        iterate_for(std::chrono::milliseconds(150));
        EXPECT_EQ(file_chooser_window(), nullptr);
        EXPECT_EQ(answers(), (Answers{{10, kDismissed}}));

        // Closed by the user without a choice: dismissed, not an empty list.
        toolkit.present_dialog(11, {OpenFileRequest{"Open", {{"Images", {"png", "jpg"}}}, 1}});
        GtkWindow* chooser = nullptr;
        ASSERT_TRUE(iterate_until([&] { return (chooser = file_chooser_window()) != nullptr; }));
        EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
        GListModel* filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(chooser));
        ASSERT_EQ(g_list_model_get_n_items(filters), 1u);
        auto* filter = GTK_FILE_FILTER(g_list_model_get_item(filters, 0));
        EXPECT_STREQ(gtk_file_filter_get_name(filter), "Images");
        g_object_unref(filter);
        g_object_unref(filters);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(iterate_until([&] { return answers().size() == 2; }));
        EXPECT_EQ(answers()[1], (std::pair{std::uint64_t{11}, kDismissed}));

        // A save chooser opens with the initial name.
        toolkit.present_dialog(12, {SaveFileRequest{"Save", "trip.txt", "", {}}});
        ASSERT_TRUE(iterate_until([&] { return (chooser = file_chooser_window()) != nullptr; }));
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
        char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
        EXPECT_STREQ(name, "trip.txt");
        g_free(name);
        gtk_window_close(chooser);
        ASSERT_TRUE(iterate_until([&] { return answers().size() == 3; }));
        EXPECT_EQ(answers()[2], (std::pair{std::uint64_t{12}, kDismissed}));
        iterate_until([] { return file_chooser_window() == nullptr; });

        // Cancelled while on screen: closed, one answer, its outcome dropped.
        toolkit.present_dialog(13, {ChooseFolderRequest{"Folder"}});
        ASSERT_TRUE(iterate_until([&] { return (chooser = file_chooser_window()) != nullptr; }));
        toolkit.cancel_dialog(13);
        EXPECT_EQ(answers().size(), 4u);
        EXPECT_EQ(answers()[3], (std::pair{std::uint64_t{13}, kDismissed}));
        ASSERT_TRUE(iterate_until([] { return file_chooser_window() == nullptr; }));
        toolkit.cancel_dialog(13);
        iterate_for(std::chrono::milliseconds(100));
        EXPECT_EQ(answers().size(), 4u);
    });
}

// A file chooser goes with the window it was opened over, as an alert
// does, and the request is answered dismissed, once: left open, it stayed
// on screen over no window, and a file chosen in it went to a caller
// whose window was gone.
TEST_F(Dialogs, AFileChooserWhoseWindowGoesIsDismissed) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const std::vector<std::pair<const char*, DialogRequest>> cases = {
            {"open", {OpenFileRequest{"Open", {}, 0}}},
            {"folder", {ChooseFolderRequest{"Folder"}}},
            {"save", {SaveFileRequest{"Save", "trip.txt", "", {}}}},
        };
        std::uint64_t id = 60;
        for (const auto& [name, request] : cases) {
            SCOPED_TRACE(name);
            AppConfig description;
            description.name = "Trip notes";
            OpenWindowAnswer opened = toolkit.open_window(80, description, 0);
            ASSERT_EQ(opened.code, 0);
            GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(opened.content)));
            ASSERT_TRUE(iterate_until([&] { return gtk_window_is_active(window); }));
            toolkit.present_dialog(++id, request);
            GtkWindow* chooser = nullptr;
            ASSERT_TRUE(iterate_until([&] { return (chooser = file_chooser_window()) != nullptr; }));
            EXPECT_EQ(gtk_window_get_transient_for(chooser), window);
            const std::size_t before = answers().size();
            toolkit.remove_view(opened.content);
            ASSERT_TRUE(iterate_until([] { return file_chooser_window() == nullptr; })) << "left over no window";
            ASSERT_EQ(answers().size(), before + 1);
            EXPECT_EQ(answers().back(), (std::pair{id, kDismissed}));
            toolkit.cancel_dialog(id);  // answered already: nothing more
            iterate_for(std::chrono::milliseconds(50));
            EXPECT_EQ(answers().size(), before + 1);
        }
    });
}

// A chooser asked for over a window that goes before the chooser shows
// (it shows on an idle) shows over no window either: it is dismissed.
TEST_F(Dialogs, AFileChooserWhoseWindowGoesBeforeItShowsIsDismissed) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        AppConfig description;
        description.name = "Trip notes";
        OpenWindowAnswer opened = toolkit.open_window(80, description, 0);
        ASSERT_EQ(opened.code, 0);
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(opened.content)));
        ASSERT_TRUE(iterate_until([&] { return gtk_window_is_active(window); }));
        toolkit.present_dialog(70, {OpenFileRequest{"Open", {}, 0}});
        toolkit.remove_view(opened.content);
        iterate_for(std::chrono::milliseconds(200));
        EXPECT_EQ(file_chooser_window(), nullptr);
        EXPECT_EQ(answers(), (Answers{{70, kDismissed}}));
        toolkit.cancel_dialog(70);  // answered already: nothing more
        EXPECT_EQ(answers().size(), 1u);
    });
}

GtkWidget* find_label(GtkWidget* widget, const char* text) {
    if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_label_get_text(GTK_LABEL(widget)), text) == 0) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_label(child, text)) return found;
    return nullptr;
}

// The labels of an alert's and a prompt's buttons show as given: an
// underscore is a character of the label, not the mark of a mnemonic.
TEST_F(Dialogs, ButtonLabelsShowAsGiven) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const std::vector<std::tuple<const char*, DialogRequest, std::vector<const char*>>> cases = {
            {"alert",
             {AlertRequest{"Replace?", {{"Keep my_trip.gpx", kButtonCancel}, {"Save_As", kButtonPrimary}, {"__all__", kButtonDestructive}}, std::nullopt, 0}},
             {"Keep my_trip.gpx", "Save_As", "__all__"}},
            {"prompt", {PromptRequest{"Rename", "Name", "", "Use_name", "Keep_old", std::nullopt}}, {"Use_name", "Keep_old"}},
        };
        std::uint64_t id = 40;
        for (const auto& [name, request, labels] : cases) {
            SCOPED_TRACE(name);
            AdwMessageDialog* dialog = present(toolkit, ++id, request);
            ASSERT_NE(dialog, nullptr);
            for (const char* label : labels) EXPECT_NE(find_label(GTK_WIDGET(dialog), label), nullptr) << label;
            toolkit.cancel_dialog(id);
            ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
        }
    });
}

// A long button label (a file name in it, a long translation) wraps inside
// the alert: libadwaita kept it on one line, and the alert grew as wide as
// the line, past the screen's edge with its buttons.
TEST_F(Dialogs, ALongButtonLabelWrapsInsideTheAlert) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const std::string word = "Replace_" + std::string(300, 'x') + ".gpx";
        std::string words;
        for (int i = 0; i < 40; ++i) words += "keep the trip as it was ";
        const std::vector<std::tuple<const char*, DialogRequest, std::string>> cases = {
            {"one long word", {AlertRequest{"Replace?", {{"Cancel", kButtonCancel}, {word, kButtonPrimary}}, std::nullopt, 0}}, word},
            {"many words", {AlertRequest{"Replace?", {{words, kButtonCancel}, {"Replace", kButtonDestructive}}, std::nullopt, 0}}, words},
            {"a prompt's button", {PromptRequest{"Rename", "Name", "", words, "Cancel", std::nullopt}}, words},
        };
        std::uint64_t id = 90;
        for (const auto& [name, request, label] : cases) {
            SCOPED_TRACE(name);
            AdwMessageDialog* dialog = present(toolkit, ++id, request);
            ASSERT_NE(dialog, nullptr);
            GtkWidget* widget = GTK_WIDGET(dialog);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) > 0; }));
            iterate_for(std::chrono::milliseconds(50));
            EXPECT_LE(gtk_widget_get_width(widget), 480);
            GtkWidget* shown = find_label(widget, label.c_str());
            ASSERT_NE(shown, nullptr) << "the label is kept whole";
            GtkWidget* button = gtk_widget_get_ancestor(shown, GTK_TYPE_BUTTON);
            ASSERT_NE(button, nullptr);
            // The label of the column or of the row of buttons, whichever shows.
            std::vector<GtkWidget*> walk{widget};
            int checked = 0;
            while (!walk.empty()) {
                GtkWidget* next = walk.back();
                walk.pop_back();
                if (GTK_IS_BUTTON(next) && gtk_widget_get_mapped(next)) {
                    graphene_rect_t bounds;
                    ASSERT_TRUE(gtk_widget_compute_bounds(next, widget, &bounds));
                    EXPECT_GE(bounds.origin.x, 0);
                    EXPECT_LE(bounds.origin.x + bounds.size.width, gtk_widget_get_width(widget));
                    ++checked;
                }
                for (GtkWidget* child = gtk_widget_get_first_child(next); child; child = gtk_widget_get_next_sibling(child))
                    walk.push_back(child);
            }
            EXPECT_EQ(checked, 2) << "both buttons show";
            toolkit.cancel_dialog(id);
            ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));
        }
    });
}

// Texts the program passes on (a file name, a server's message) may hold
// bytes that are no UTF-8: each shows as U+FFFD, with what follows it.
// libadwaita refused a toast's title over one (an empty bar showed), and
// Pango warned over the dialogs' and the windows' titles.
TEST_F(Dialogs, TextsThatAreNoUTF8ShowRepaired) {
    const std::string given = "caf\xC3 \xFF <b> & after";
    const std::string repaired = "caf\xEF\xBF\xBD \xEF\xBF\xBD <b> & after";
    const GtkComplaints complaints;
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        AdwMessageDialog* dialog = present(toolkit, 1, {AlertRequest{given, {{given, kButtonPrimary}}, given, 0}});
        ASSERT_NE(dialog, nullptr);
        settle();
        EXPECT_EQ(adw_message_dialog_get_heading(dialog), repaired);
        EXPECT_EQ(adw_message_dialog_get_body(dialog), repaired);
        EXPECT_NE(find_label(GTK_WIDGET(dialog), repaired.c_str()), nullptr) << "the button's label";
        toolkit.cancel_dialog(1);
        ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));

        dialog = present(toolkit, 2, {PromptRequest{given, given, given, given, given, given}});
        ASSERT_NE(dialog, nullptr);
        settle();
        EXPECT_EQ(adw_message_dialog_get_heading(dialog), repaired);
        GtkWidget* entry = adw_message_dialog_get_extra_child(dialog);
        ASSERT_TRUE(GTK_IS_ENTRY(entry));
        EXPECT_EQ(gtk_editable_get_text(GTK_EDITABLE(entry)), repaired);
        EXPECT_EQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), repaired);
        toolkit.cancel_dialog(2);
        ASSERT_TRUE(iterate_until([] { return message_dialog() == nullptr; }));

        GtkWidget* overlay = gtk_widget_get_ancestor(widget_of(content), ADW_TYPE_TOAST_OVERLAY);
        ASSERT_NE(overlay, nullptr);
        toolkit.show_toast(content, given);
        EXPECT_TRUE(iterate_until([&] { return find_label(overlay, repaired.c_str()) != nullptr; })) << "the toast";

        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
        toolkit.set_window_title(content, given);
        settle();
        EXPECT_EQ(gtk_window_get_title(window), repaired);

        AppConfig description;
        description.name = given;
        OpenWindowAnswer opened = toolkit.open_window(90, description, 0);
        ASSERT_EQ(opened.code, 0);
        GtkWindow* other = GTK_WINDOW(gtk_widget_get_root(widget_of(opened.content)));
        settle();
        EXPECT_EQ(gtk_window_get_title(other), repaired);
    });
    EXPECT_EQ(complaints.since(), std::vector<std::string>());
}

TEST_F(Dialogs, ToastsShowTheirTextLiterallyInTheViewsWindow) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* overlay = gtk_widget_get_ancestor(widget_of(content), ADW_TYPE_TOAST_OVERLAY);
        ASSERT_NE(overlay, nullptr);
        toolkit.show_toast(content, "Saved <b>2</b> & more");
        ASSERT_TRUE(iterate_until([&] { return find_label(overlay, "Saved <b>2</b> & more") != nullptr; }));
        // A view in no window: dropped.
        const ViewRef loose = GtkView::retain(gtk_label_new("x"));
        toolkit.show_toast(loose, "nowhere");
        toolkit.show_toast(nullptr, "nothing");
    });
}

}  // namespace
}  // namespace vesk_toolkit_gtk
