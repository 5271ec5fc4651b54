#pragma once
// The process-wide record of piece kinds that a backend had to show as
// placeholders (no native widget and no renderer, or props of the wrong
// type). The automation server reads it back to fail a run that rendered
// placeholders. Any thread may use it.

#include <string_view>
#include <vector>

namespace vesk_spec {

// Records that `kind` was shown as a placeholder on the backend named
// `backend` ("gtk"). The first time a kind is recorded it is warned about
// (target "vesk_spec::placeholder"); later records of it are silent.
// `kind` is stored without copying: it must be a static string.
void placeholder_record(std::string_view kind, std::string_view backend);

// Every kind recorded so far, in ascending byte order. Nothing is removed.
std::vector<std::string_view> placeholders_taken();

}  // namespace vesk_spec
