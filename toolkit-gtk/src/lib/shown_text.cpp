// Plain texts of the program's, made fit for GTK.
#include "shown_text.h"

#include <glib.h>

namespace vesk_toolkit_gtk::detail {

std::string shown_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    std::string_view rest = text;
    while (true) {
        const gchar* valid_end = rest.data();
        g_utf8_validate_len(rest.data(), rest.size(), &valid_end);
        const auto valid_bytes = static_cast<std::size_t>(valid_end - rest.data());
        shown.append(rest.substr(0, valid_bytes));
        if (valid_bytes == rest.size()) return shown;
        // The validation also stops at a NUL, which is no fault of the text.
        if (rest[valid_bytes] == '\0')
            shown += '\0';
        else
            shown += "\xEF\xBF\xBD";
        rest.remove_prefix(valid_bytes + 1);
    }
}

}  // namespace vesk_toolkit_gtk::detail
