/*
 * A request becomes text only when it is read. Text::localized wraps it in a reactive text whose
 * callback runs render_localized, which reads the locale signal and then looks up the key. A
 * switch runs set_locale first, since the layout direction comes from the locale that call settles
 * on.
 */
#include "vesk/localization_ui/tr.h"

#include "vesk/core/ambient/ambient.h"

#include <memory>

#include "vesk/core/core_state.h"
#include "vesk/core/rtl_language.h"
#include "vesk/reactive/batch.h"

namespace vesk_localization_ui {

std::string render_localized(const Tr& request) {
    std::string locale = vesk_localization::locale_signal().get();
    if (request.set != nullptr) return vesk_localization::tr_in_set(*request.set, locale, request.key, request.args);
    return vesk_localization::tr_args(locale, request.key, request.args);
}

void switch_locale_and_notify(std::string_view tag, std::span<const vesk_localization::Catalog> catalogs) {
    vesk_localization::set_locale(tag, catalogs);
    // Untracked, so an effect that switches the locale does not come to depend on it.
    std::string chosen = vesk_reactive::untrack([] { return vesk_localization::locale_signal().get(); });
    vesk_core::set_rtl(vesk_core::is_rtl_language(chosen));
}

}  // namespace vesk_localization_ui

namespace vesk_core {

Text Text::localized(vesk_localization_ui::Tr request) {
    auto owned = std::make_shared<const vesk_localization_ui::Tr>(std::move(request));
    return Text::reactive([owned] { return vesk_localization_ui::render_localized(*owned); });
}

}  // namespace vesk_core
