#pragma once
// The argument vector `run` hands GTK: "vesk", then "--" and each document
// or URL of the command line, so GTK answers them with its "open" signal.

#include <string>
#include <vector>

namespace vesk_toolkit_gtk {

std::vector<std::string> run_arguments(const std::vector<std::string>& documents);

}  // namespace vesk_toolkit_gtk
