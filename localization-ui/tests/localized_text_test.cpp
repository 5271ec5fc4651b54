// Localized texts follow the current locale and their argument signals
// through the reactive runtime. Each case runs on a fresh thread: the
// localization state, the runtime and the core state are per thread.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/text.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_localization_ui {
namespace {

using vesk_core::Text;
using vesk_localization::Catalog;
using vesk_localization::strip_bidi_isolates;

// Arabic is the only right-to-left language here, which the direction test relies on.
const Catalog kApp[] = {
    {"en", "welcome = Welcome, { $name }\nonly_en = English\n"},
    {"fr", "welcome = Bienvenue, { $name }\n"},
    {"ar", "welcome = أهلاً { $name }\n"},
};

// The variables are cleared before the thread starts, because set_locale prefers VESK_LOCALE over
// its own argument. Joining before the return keeps whatever the body captured by reference alive
// while it runs.
template <typename F>
void on_fresh_thread(F body) {
    ::unsetenv("VESK_LOCALE");
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    std::thread(body).join();
}

TEST(LocalizedText, FollowsTheLocaleAndArgumentSignals) {
    on_fresh_thread([] {
        vesk_localization::set_locale("en", kApp);
        vesk_reactive::Signal<std::string> name("Ann");
        // The argument holds the signal itself, not its current string, so the later name.set
        // reaches the text without a new request.
        Text text = Text::localized(Tr("welcome").arg("name", name));
        // This key is not in kApp, so its text comes from the framework's catalogue, which has to
        // follow the same switch.
        Text framework = Text::localized(Tr("vesk_cancel"));
        ASSERT_TRUE(text.is_reactive());
        std::vector<std::string> shown;
        // The effect runs once on creation, which gives the first entry. Isolation marks surround
        // the inserted name and are stripped to compare plain text.
        vesk_reactive::Effect::create([&] { shown.push_back(strip_bidi_isolates(text.resolve()) + "|" + framework.resolve()); });
        vesk_localization::locale_signal().set("fr");
        vesk_reactive::Runtime::run_turn();
        name.set("Bea");
        vesk_reactive::Runtime::run_turn();
        EXPECT_EQ(shown, (std::vector<std::string>{"Welcome, Ann|Cancel", "Bienvenue, Ann|Annuler", "Bienvenue, Bea|Annuler"}));
        EXPECT_EQ(text.resolve(), text.resolve());  // no cache, and the same text each time
    });
}

TEST(LocalizedText, CatalogueSetRequestsStillDependOnTheLocale) {
    // Static because a request keeps only the set's address, and the set only a span over this
    // array.
    static const Catalog lib_catalogs[] = {{"en", "hi = Hi\n"}, {"fr", "hi = Salut\n"}};
    static const vesk_localization::CatalogSet lib{"lib", "en", lib_catalogs};
    on_fresh_thread([] {
        Text hi = Text::localized(Tr("hi").in_set(lib));
        Text missing = Text::localized(Tr("absent").in_set(lib));
        std::vector<std::string> shown;
        vesk_reactive::Effect::create([&] { shown.push_back(hi.resolve()); });
        // No set_locale call comes before this: a set brings its own catalogues, so writing the
        // signal is enough.
        vesk_localization::locale_signal().set("fr");
        vesk_reactive::Runtime::run_turn();
        EXPECT_EQ(shown, (std::vector<std::string>{"Hi", "Salut"}));
        // A key the set lacks shows as the set's name and the key in angle brackets.
        EXPECT_EQ(missing.resolve(), "\u27E8lib::absent\u27E9");
    });
}

TEST(SwitchLocaleAndNotify, SetsTheDirectionFromTheChosenLocale) {
    struct Case { std::vector<std::string> system; const char* tag; std::string locale; bool rtl; };
    // In the last row no catalogue is tagged ar-EG, but "ar" serves it by language. The chosen
    // locale keeps its region, and the direction is right to left although "en" was passed.
    const Case cases[] = {
        {{}, "ar", "ar", true},
        {{"fr-FR"}, "ar", "fr-FR", false},  // the chosen locale decides, not the argument
        {{"ar-EG"}, "en", "ar-EG", true},
    };
    for (const Case& c : cases) {
        on_fresh_thread([&] {
            // Registration has to come first, as set_locale consults the registered languages when
            // it chooses.
            vesk_localization::register_locales(c.system);
            switch_locale_and_notify(c.tag, kApp);
            EXPECT_EQ(vesk_localization::locale_signal().get(), c.locale);
            EXPECT_EQ(vesk_core::is_rtl(), c.rtl) << c.locale;
            vesk_core::reset_core_state();
        });
    }
}

}  // namespace
}  // namespace vesk_localization_ui
