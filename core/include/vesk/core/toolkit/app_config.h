#pragma once
// The window description a window is opened with. The tree reads only the
// initial content size; the backend reads the rest (title, hidden flag and
// whatever its shell needs, in `details`).

#include <any>
#include <string>

namespace vesk_core {

struct AppConfig {
    std::string title;
    double width = 800;
    double height = 600;
    // Keep the new window hidden instead of presenting it at once.
    bool hidden = false;
    std::any details;
};

}  // namespace vesk_core
