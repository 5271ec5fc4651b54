/*
 * Builds the settings page and maps each route to its screen. The page has no state of its own:
 * the language picker works directly on the locale signal, and the theme button reads and flips
 * the core's dark setting. Labels are computed sources, so their text is rendered again when the
 * locale changes. app_screen_for_route hands the application state to the one screen it builds.
 */
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen_parts.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/screens.h"
#include "vesk/core/theme.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/inputs/picker.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/reactive/batch.h"

namespace vesk_app {

using detail::localized;
using vesk_core::ElementId;
using vesk_pieces::BoxedPiece;
using vesk_pieces::Label;

namespace {

// Both views point at string literals in the constant table below, so they stay valid for the
// whole run.
struct LanguageOption {
    std::string_view value;  // written to the current-locale signal
    std::string_view label_key;
};

// English is listed as "en-US": the root view turns every English start-up
// locale into that tag, so English shows as chosen.
constexpr std::array<LanguageOption, 7> kLanguages{{
    {"en-US", "lang_en"},
    {"fr", "lang_fr"},
    {"de", "lang_de"},
    {"ja", "lang_ja"},
    {"zh-CN", "lang_zh"},
    {"ko", "lang_ko"},
    {"ar", "lang_ar"},
}};

}  // namespace

// The state parameter is unnamed because nothing here reads it; it keeps the signature in line
// with the other screens.
BoxedPiece settings_screen(AppState) {
    std::vector<vesk_pieces::PickerOption<std::string>> languages;
    for (const LanguageOption& option : kLanguages) {
        languages.push_back({std::string(option.value), localized(option.label_key)});
    }
    // Each item keeps clear of the window's edges and the sidebar; the
    // screen's own container keeps its insets (the top safe area only).
    std::vector<BoxedPiece> column = detail::pieces_of(
        Label(localized("preferences"), 1).wrap().padding(detail::content_insets(detail::kContentInset)),
        vesk_pieces::Form(vesk_pieces::stack_of(
                              0, 0,
                              detail::pieces_of(vesk_pieces::FormRow(
                                  localized("language"),
                                  vesk_pieces::Picker<std::string>(std::move(languages), vesk_localization::locale_signal())
                                      .id(ElementId(ids::kLanguagePicker))))))
            .padding(detail::content_insets()),
        vesk_pieces::Button(vesk_pieces::Source<std::string>::computed([] {
            // The title names the mode a press leads to, not the current one: while dark it reads
            // "use_light".
            return vesk_localization_ui::render_localized(
                vesk_localization_ui::Tr(vesk_core::is_dark() ? "use_light" : "use_dark"));
        }))
            .on_press(std::make_shared<const std::function<void()>>([] {
                // A press needs the current value once, so it is read untracked. Dark then sets 0
                // and light sets 1.
                const bool dark = vesk_reactive::untrack([] { return vesk_core::is_dark(); });
                vesk_core::set_dark(dark ? 0 : 1);
            }))
            .id(ElementId(ids::kThemeToggle))
            .padding(detail::content_insets()),
        Label(localized("restart_direction"), 8).wrap().padding(detail::content_insets()),
        Label(localized("artwork_note"), 8).wrap().padding(detail::content_insets(0, detail::kContentInset)));
    return vesk_pieces::box_piece(vesk_pieces::stack_of(16, 0, std::move(column))
                                      .padding([] { return detail::top_safe_area_insets(); })
                                      .fill(vesk_pieces::kFillBoth));
}

// Each case returns, so the state is moved from once at most. The city index is read only for a
// City route.
BoxedPiece app_screen_for_route(const Route& route, AppState state) {
    switch (route.kind()) {
        case Route::Kind::Discover:
            return home_screen(std::move(state));
        case Route::Kind::City:
            return city_screen(std::move(state), route.city_index());
        case Route::Kind::Trip:
            return saved_screen(std::move(state));
        case Route::Kind::Settings:
            return settings_screen(std::move(state));
    }
    // Reached only by a kind outside the cases above; such a route falls back to the home screen.
    return home_screen(std::move(state));
}

}  // namespace vesk_app
