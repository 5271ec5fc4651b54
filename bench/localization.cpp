// Message resolution with arguments, and a switch of locale while many
// localized texts are live (each an effect that translates).
//
// No peer: no library outside the project resolves these message catalogues,
// so the figures are compared between runs of this program only.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vesk/localization/localization.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace {

using namespace vesk_localization;

const Catalog kCatalogs[] = {
    {"en", "items = { $count ->\n    [one] One item in { $place }\n   *[other] { $count } items in { $place }\n}\n"
           "plain = Just text\n"},
    {"fr", "items = { $count ->\n    [one] Un article à { $place }\n   *[other] { $count } articles à { $place }\n}\n"
           "plain = Juste du texte\n"},
};

void ResolveMessagesWithArguments(benchmark::State& state) {
    set_locale("en", kCatalogs);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            std::string text = tr_args("en", "items", {{"count", static_cast<double>(i % 7)}, {"place", "Lisbon"}});
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(ResolveMessagesWithArguments)->Unit(benchmark::kMillisecond);

void SwitchLocaleWithLiveTexts(benchmark::State& state) {
    set_locale("en", kCatalogs);
    auto scope = vesk_reactive::Owner::create();
    std::vector<std::string> shown(1000);
    vesk_reactive::with_owner(scope, [&] {
        for (int i = 0; i < 1000; ++i)
            vesk_reactive::Effect::create([&shown, i] {
                shown[static_cast<std::size_t>(i)] =
                    tr_args(locale_signal().get(), "items", {{"count", static_cast<double>(i)}, {"place", "Kyoto"}});
            });
    });
    bool french = false;
    for (auto _ : state) {
        french = !french;
        locale_signal().set(french ? "fr" : "en");
        vesk_reactive::Runtime::run_turn();
        benchmark::DoNotOptimize(shown.back());
    }
    vesk_reactive::Owner::dispose(scope);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(SwitchLocaleWithLiveTexts)->Unit(benchmark::kMillisecond);

}  // namespace
