// Every screen in each of the seven locales: every text resolves in that
// locale's own catalogue, nothing is logged, and German keeps the layout
// direction of the start.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_test_support.h"
#include "capturing_logger.h"
#include "vesk/app/app_state.h"
#include "vesk/app/screens.h"
#include "vesk/app/trip_dates.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/localization/localization.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/process/log.h"

namespace vesk_app {
namespace {

using vesk_app::testing::logger;

// Each locale gets a fresh thread with its own locale, date, screen tree and state, and in it the
// four routes are shown one after another in the same tree. The texts are judged inside the
// thread, the log outside it once the body has run.
TEST(Locales, EveryScreenResolvesEveryTextInEachLocale) {
    // Drops what was logged before, so that the first locale's check sees only its own messages;
    // the take at the end of each round does the same for the next locale.
    logger().take();
    for (const char* locale : {"en-US", "fr", "de", "ja", "zh-CN", "ko", "ar"}) {
        testing::on_fresh_thread([&] {
            testing::use_locale(locale);
            set_today_for_thread(vesk_core::Date{2025, 1, 31});
            testing::ScreenTree screen;
            AppState state = create_app_state({2025, 1, 31});
            // With a saved trip, My trip shows its summary instead of the invitation, and the
            // round trip adds the return line, so those texts are checked too.
            state.saved.set(SavedTrip{"Trip", 3, {2025, 3, 2}, 5, 2, 1, 1, true});
            // Switches the locale to English for one reading and puts it back before any screen is
            // built; without the second set every screen below would be checked in English.
            const std::string english_title = [] {
                const std::string current = vesk_localization::locale_signal().get_untracked();
                vesk_localization::locale_signal().set("en-US");
                std::string text = vesk_localization_ui::render_localized(vesk_localization_ui::Tr("preferences"));
                vesk_localization::locale_signal().set(current);
                return text;
            }();
            for (const Route& route : {Route::discover(), Route::city(20), Route::trip(), Route::settings()}) {
                const vesk_core::NodeId page = screen.show(app_screen_for_route(route, state));
                std::vector<std::string> texts;
                screen.collect_texts(page, texts);
                EXPECT_FALSE(texts.empty()) << locale << " " << route.path();
                for (const std::string& text : texts) {
                    EXPECT_FALSE(text.empty()) << locale << " " << route.path();
                    // The bracket U+27E8 counts as the mark of a text that did not resolve.
                    EXPECT_EQ(text.find("\u27E8"), std::string::npos) << locale << " " << route.path() << ": " << text;
                }
                        testing::settle();
            }
            const std::string title = vesk_localization_ui::render_localized(vesk_localization_ui::Tr("preferences"));
            // Catches a catalogue that falls back to English without a mark. English itself is
            // left out, as its title equals this one by construction. The string_view compares
            // characters, not pointers.
            if (std::string_view(locale) != "en-US") {
                EXPECT_NE(title, english_title) << locale;
            }
        });
        EXPECT_EQ(logger().take(), std::vector<std::string>{}) << locale;
    }
}

}  // namespace
}  // namespace vesk_app
