// The fixture application shows one view at a time, picked by the
// environment variable VESK_FIXTURE_VIEW ("basic" when unset). Each view
// lives in a file of its own and registers itself at static initialisation,
// so display tests of different subjects never shift each other's layout.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vesk/core/run.h"

namespace vesk_toolkit_gtk {
class GtkToolkit;
}

namespace fixture {

using ViewBuilder = std::function<std::unique_ptr<vesk_core::RootPiece>()>;

// Registers `builder` under `name`; a second registration of one name is a
// programming error and aborts at start-up.
struct FixtureViewRegistration {
    FixtureViewRegistration(std::string name, ViewBuilder builder);
};

// The backend the application runs on, for views that read the native
// widgets after a change (null before `main` has created it).
vesk_toolkit_gtk::GtkToolkit* toolkit();

// One line on standard output, flushed, so a test reading the pipe sees it
// at once.
void print(const std::string& line);

}  // namespace fixture
