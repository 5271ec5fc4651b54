/*
 * Builds a localized text request carrying one named argument, for labels that show a value.
 */
#include "screen_parts.h"

namespace vesk_app::detail {

vesk_localization_ui::Tr request_with(std::string_view key, std::string name, vesk_localization::ArgValue value) {
    vesk_localization_ui::Tr request(key);
    request.arg(std::move(name), std::move(value));
    return request;
}

}  // namespace vesk_app::detail
