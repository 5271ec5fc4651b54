// Vesk Travel on GTK.

#include "vesk/app/app_main.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

int main() {
    vesk_app::app_main([] { return vesk_toolkit_gtk::GtkToolkit::create(); });
    return 0;
}
