// The basic view: a greeting label, a button that counts its presses into
// the label, and a text field. Every piece carries a declared id. What the
// pieces see is printed on standard output ("PRESSED n", "FIELD <text>"),
// and what the GTK entry shows after each change ("ENTRY <text>"), each
// text with its size in bytes ("FIELD_BYTES n", "ENTRY_BYTES n"), so a test
// can compare the two.
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>

#include "fixture_views.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

constexpr vesk_core::ElementIdDeclaration kGreeting{"fixture_greeting", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kPress{"fixture_press", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kField{"fixture_field", "vesk-script-fixture", "1.0"};
const vesk_core::DeclarationRegistration kGreetingRegistration{kGreeting};
const vesk_core::DeclarationRegistration kPressRegistration{kPress};
const vesk_core::DeclarationRegistration kFieldRegistration{kField};

GtkWidget* find_entry(GtkWidget* widget) {
    if (GTK_IS_EDITABLE(widget) && GTK_IS_TEXT(widget)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = find_entry(child)) return found;
    }
    return nullptr;
}

// After the backend has applied the change: the text the user would see.
gboolean print_entry(gpointer) {
    GtkWidget* content = fixture::toolkit() ? fixture::toolkit()->content() : nullptr;
    GtkWidget* entry = content ? find_entry(content) : nullptr;
    fixture::print(std::string("ENTRY ") + (entry ? gtk_editable_get_text(GTK_EDITABLE(entry)) : "<none>"));
    // The lines stop at a NUL; the sizes tell where the texts end.
    if (entry) fixture::print("ENTRY_BYTES " + std::to_string(std::strlen(gtk_editable_get_text(GTK_EDITABLE(entry)))));
    return G_SOURCE_REMOVE;
}

class BasicRoot final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        vesk_reactive::Signal<int> presses(0);
        vesk_reactive::Signal<std::string> text(std::string{});
        vesk_reactive::Effect::create([text] {
            fixture::print("FIELD " + text.get());
            fixture::print("FIELD_BYTES " + std::to_string(text.get().size()));
            g_idle_add(print_entry, nullptr);
        });
        auto greeting = Source<std::string>::computed([presses] {
            return presses.get() == 0 ? std::string("Hello") : "Pressed " + std::to_string(presses.get());
        });
        auto press = std::make_shared<const std::function<void()>>([presses]() mutable {
            presses.set(presses.get_untracked() + 1);
            fixture::print("PRESSED " + std::to_string(presses.get_untracked()));
        });
        return stack(12, 0, Label(std::move(greeting)).id(vesk_core::ElementId(kGreeting)),
                     Button(std::string("Press")).on_press(std::move(press)).id(vesk_core::ElementId(kPress)),
                     TextField(text).id(vesk_core::ElementId(kField)))
            .build(parent);
    }
};

const fixture::FixtureViewRegistration kBasic{"basic", [] { return std::make_unique<BasicRoot>(); }};

}  // namespace
