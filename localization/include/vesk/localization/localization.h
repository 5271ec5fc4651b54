#pragma once
// Translation: message keys resolved against Fluent catalogues in the current
// locale.
//
// Catalogues: the framework's own (seven languages, keys beginning "vesk_"),
// the application's (given to set_locale) and those of libraries grouped in
// catalogue sets. The current locale is a reactive signal in the root owner:
// every translation reads it tracked, so whatever translated re-runs after a
// switch. Bundles are built once and never rebuilt on a switch.
//
// Everything here runs on the user-interface thread; state is per thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/localization/fluent.h"
#include "vesk/reactive/signal.h"

namespace vesk_localization {

// One catalogue: a locale tag and a Fluent resource; static data.
struct Catalog {
    std::string_view tag;
    std::string_view source;
};

// A library's named group of catalogues, identified by its address: two sets
// are one set only when they are the same object.
struct CatalogSet {
    std::string_view name;
    std::string_view default_locale;
    std::span<const Catalog> catalogs;
};

using BundleMap = std::unordered_map<std::string, std::unique_ptr<fluent::Bundle>>;

// The value of one named message argument.
struct ArgValue {
    std::variant<std::string, double, vesk_reactive::Signal<std::string>, vesk_reactive::Signal<std::int64_t>,
                 vesk_reactive::Signal<double>>
        value;

    ArgValue(std::string text) : value(std::move(text)) {}
    ArgValue(const char* text) : value(std::string(text)) {}
    ArgValue(double number) : value(number) {}
    ArgValue(vesk_reactive::Signal<std::string> s) : value(s) {}
    ArgValue(vesk_reactive::Signal<std::int64_t> s) : value(s) {}
    ArgValue(vesk_reactive::Signal<double> s) : value(s) {}
};

// Named arguments in the caller's order; a repeated name: the later wins.
using NamedArgs = std::vector<std::pair<std::string, ArgValue>>;

// The framework catalogue, in the order en, fr, es, de, ja, zh, ar.
std::span<const Catalog> framework_catalogs();

BundleMap build_bundles(std::span<const Catalog> catalogs);
const fluent::Bundle* resolve_catalog_tag(const BundleMap& map, std::string_view tag);
// The key of the catalogue in `map` that serves `tag` (the lookup translation
// uses: the tag, without its Unicode extension, its language, the Chinese
// script aliases); null when none does.
const std::string* catalog_key_for(const BundleMap& map, std::string_view tag);
std::optional<std::string> negotiate_locale(const std::vector<std::string>& candidates, const BundleMap& app_bundles,
                                            const BundleMap& framework_bundles);
std::string strip_unicode_extension(std::string_view tag);

// Makes sure the thread's state exists.
void localization_state();
void bundle_cache_get(const CatalogSet& set);

// The text of `key` in the current locale (a tracked read of the locale).
std::string tr(std::string_view key);
std::string tr_args(std::string_view locale, std::string_view key, const NamedArgs& args);
std::string tr_in_set(const CatalogSet& set, std::string_view locale, std::string_view key, const NamedArgs& args);
std::string format_message(std::string_view key, std::string_view locale, const NamedArgs& args);

// The tag of the application's catalogue (as given to set_locale) that
// serves `tag`, underscores read as hyphens; none when none serves it.
std::optional<std::string> app_catalog_tag(std::string_view tag);

// The current-locale signal; writing a tag into it switches every reader.
vesk_reactive::Signal<std::string> locale_signal();

// Builds the application's bundles from `catalogs`, makes `tag` the default
// locale and chooses the current locale: VESK_LOCALE when some catalogue
// serves it, else the registered system languages, else `tag`.
void set_locale(std::string_view tag, std::span<const Catalog> catalogs);
void register_locales(const std::vector<std::string>& tags);
std::vector<std::string> registered_locales();

std::string strip_bidi_isolates(std::string_view text);
std::string pseudo_localize(std::string_view text);

}  // namespace vesk_localization
