#pragma once
// The argument vector `run` hands GTK: "vesk", then "--" and each document
// or URL of the command line, so GTK answers them with its "open" signal.
// A relative name GLib would misread (one starting with "-", or an existing
// file whose name reads as a URI, "notes:draft.txt") goes as "./" and the
// name, so GLib opens that file of the current folder. A file URI naming
// another host, which GLib would open as the same path on this machine, is
// left out with a warning, and a link that is not UTF-8 has its bytes
// outside ASCII written as "%XX", since D-Bus carries only UTF-8 text to a
// running instance.

#include <string>
#include <vector>

namespace vesk_toolkit_gtk {

std::vector<std::string> run_arguments(const std::vector<std::string>& documents);

}  // namespace vesk_toolkit_gtk
