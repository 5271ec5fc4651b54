// The smallest Vesk application: a window with a label and a button whose
// press changes the label.

#include <functional>
#include <memory>
#include <string>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/run.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/reactive/signal.h"
#include "vesk/script/server.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

// The ids the automation port finds the two elements by.
constexpr vesk_core::ElementIdDeclaration kGreeting{"greeting", "hello", "1.0"};
constexpr vesk_core::ElementIdDeclaration kGreet{"greet", "hello", "1.0"};
const vesk_core::DeclarationRegistration kRegistrations[] = {vesk_core::DeclarationRegistration{kGreeting},
                                                             vesk_core::DeclarationRegistration{kGreet}};

vesk_pieces::BoxedPiece hello_view() {
    vesk_reactive::Signal<std::string> greeting(std::string("Hello"));
    return vesk_pieces::box_piece(vesk_pieces::stack_of(
        12, 0,
        vesk_pieces::box_piece(vesk_pieces::Label(vesk_pieces::Source<std::string>::computed([greeting] {
                                   return greeting.get();
                               })).id(vesk_core::ElementId(kGreeting))),
        vesk_pieces::box_piece(
            vesk_pieces::Button(std::string("Greet"))
                .on_press(std::make_shared<const std::function<void()>>([greeting] { greeting.set("Hello, Vesk!"); }))
                .id(vesk_core::ElementId(kGreet)))));
}

}  // namespace

int main() {
    vesk_core::AppConfig config;
    config.name = "Hello";
    config.app_id = "org.example.Hello";
    // Answers automation requests when VESKSCRIPT_PORT and VESKSCRIPT_TOKEN
    // are set (the install test taps the button through it); idle otherwise.
    vesk_script::start_script_server();
    vesk_core::run(vesk_toolkit_gtk::GtkToolkit::create(), std::move(config), [] { return hello_view(); });
    return 0;
}
