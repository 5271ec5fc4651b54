#pragma once
// The documents and URLs named on the command line.
//
// Arguments stay byte strings as the system gives them (not necessarily
// UTF-8). The backend reads the list before it starts the native
// application and the activation asks again; only the first call in the
// process gets the list.

#include <span>
#include <string>
#include <vector>

namespace vesk_core {

// The arguments to open, in order, the first time it is called in the
// process; an empty list on every later call. Reads /proc/self/cmdline, as
// the launch entry is given no argv.
std::vector<std::string> open_documents_from_args();

// The walk over the arguments after the program name:
// "--vesk-open-url" and "--vesk-open-file" add the next argument whatever it
// is; "--vesk-open-files" adds every remaining argument; other arguments
// starting with "-" and empty ones are ignored; an argument containing "://"
// is added; any other is added when it names an existing regular file.
std::vector<std::string> documents_from_arguments(std::span<const std::string> arguments);

// The process's arguments, program name first, from /proc/self/cmdline.
std::vector<std::string> process_arguments();

}  // namespace vesk_core
