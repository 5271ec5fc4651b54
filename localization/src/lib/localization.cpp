/*
 * Looks up and formats translated messages, keeping the catalogs and the current locale per
 * thread. The first call on a thread builds the state through localization_state(); every later
 * step reaches it through a borrow flag that aborts on conflicting use. Catalogs are parsed into
 * bundles once, by build_bundles(), and lookups then go through resolve_catalog_tag(), which
 * relaxes a tag step by step until a bundle fits. set_locale() replaces the app's bundles and
 * writes the negotiated tag to the locale signal, which tr() reads before it formats. Messages of
 * a catalog set live in a separate cache, filled on first use, and never fall back to the app's or
 * the framework's text.
 */
#include "vesk/localization/localization.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "vesk_localization_embedded.h"
#include "vesk/localization/number_format.h"
#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/reactive/owner.h"
#include "vesk/process/utf8.h"

namespace vesk_localization {

namespace {

using vesk_reactive::Signal;

// "en" has to stay in this table: format_message() names it as the last place to look before it
// gives up on a key.
const Catalog kFrameworkCatalogs[] = {
    {"en", catalog_en}, {"fr", catalog_fr}, {"es", catalog_es}, {"de", catalog_de},
    {"ja", catalog_ja}, {"zh", catalog_zh}, {"ar", catalog_ar},
};

std::string underscores_to_dashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string_view first_subtag(std::string_view tag) { return tag.substr(0, tag.find('-')); }

// The match is exact, so "en_XA" counts only once its underscore has become a dash. Callers cut
// the three characters off and look up "en".
bool is_pseudo_locale(std::string_view tag) { return tag.size() > 2 && tag.ends_with("-XA"); }

struct SetEntry {
    const CatalogSet* set;
    BundleMap bundles;
};

// localization_state() fills this by position, so a member added or moved here must be added or
// moved there too.
struct LocalizationState {
    std::string default_locale = "en";
    std::map<const CatalogSet*, SetEntry> set_cache;
    BundleMap app_bundles;
    BundleMap framework_bundles;
    Signal<std::string> current_locale;
};

// Detects conflicting use of the state: a programming error, never a lock.
class BorrowFlag {
public:
    void shared() {
        if (state_ < 0) vesk_process::fatal("already mutably borrowed");
        ++state_;
    }
    void exclusive() {
        if (state_ != 0) vesk_process::fatal("already borrowed");
        state_ = -1;
    }
    void release_shared() { --state_; }
    void release_exclusive() { state_ = 0; }

private:
    // 0 is free, a positive number counts the shared borrows, -1 is the one exclusive borrow.
    // Shared borrows nest; an exclusive one needs the flag at 0.
    int state_ = 0;
};

struct ThreadLocalization {
    std::unique_ptr<LocalizationState> state;
    BorrowFlag state_borrow;
    std::vector<std::string> registered;
    // Separate from state_borrow because set_locale() calls registered_locales() while it holds
    // the state exclusively; with one flag that call would be fatal.
    BorrowFlag registered_borrow;
};

// Everything here belongs to one thread: a locale set or registered on one thread is not seen by
// another, which is also why the flags need no atomics.
ThreadLocalization& thread_localization() {
    thread_local ThreadLocalization t;
    return t;
}

class SharedBorrow {
public:
    SharedBorrow() : flag_(thread_localization().state_borrow) { flag_.shared(); }
    ~SharedBorrow() { flag_.release_shared(); }
    // Dereferences without a check, so localization_state() must have run on this thread before.
    LocalizationState& state() { return *thread_localization().state; }

private:
    BorrowFlag& flag_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(flag) { flag_.exclusive(); }
    ~ExclusiveBorrow() { flag_.release_exclusive(); }

private:
    BorrowFlag& flag_;
};

std::string initial_locale() {
    const char* value = std::getenv("VESK_LOCALE");
    if (value != nullptr && vesk_process::is_valid_utf8(value)) return underscores_to_dashes(value);
    return "en";
}

// Signals are read here, at the moment of formatting, so the text carries their current values.
// Integers become doubles, exact up to 2^53.
fluent::Args convert_args(const NamedArgs& args) {
    fluent::Args out;
    for (const auto& [name, arg] : args) {
        fluent::Value value = std::visit(
            [](const auto& v) -> fluent::Value {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) return fluent::Value(v);
                else if constexpr (std::is_same_v<T, double>) return fluent::Value(v);
                else if constexpr (std::is_same_v<T, Signal<std::string>>) return fluent::Value(v.get());
                else if constexpr (std::is_same_v<T, Signal<std::int64_t>>) return fluent::Value(static_cast<double>(v.get()));
                else return fluent::Value(v.get());
            },
            arg.value);
        out.set(name, std::move(value));
    }
    return out;
}

// "login.title" asks for attribute "title" of message "login"; the split is at the first dot. A
// missing bundle, message or attribute gives nullopt, as does a message that has attributes but no
// value when no attribute is asked for, so that callers can try the next bundle.
std::optional<std::string> format_in_bundles(const BundleMap& map, std::string_view tag, std::string_view key,
                                             const fluent::Args& args) {
    const fluent::Bundle* bundle = resolve_catalog_tag(map, tag);
    if (bundle == nullptr) return std::nullopt;
    std::string_view id = key;
    std::optional<std::string_view> attribute;
    if (auto dot = key.find('.'); dot != std::string_view::npos) {
        id = key.substr(0, dot);
        attribute = key.substr(dot + 1);
    }
    const fluent::Message* message = bundle->message(id);
    if (message == nullptr) return std::nullopt;
    const fluent::Pattern* pattern = attribute ? message->attribute(*attribute)
                                               : (message->value ? &*message->value : nullptr);
    if (pattern == nullptr) return std::nullopt;
    std::vector<fluent::FormatError> errors;  // partial text is used as it is
    return bundle->format_pattern(*pattern, args.empty() ? nullptr : &args, errors);
}

std::string missing_marker(std::string_view key) { return "\u27E8" + std::string(key) + "\u27E9"; }

std::string pseudo_finish(std::string text) { return pseudo_localize(text) + " \u30FB\u30ED\u30F3\u30B0"; }

// Falls back once, to the set's own default locale. The marker for a missing key names the set
// too, so "title" in a set "shop" shows as "shop::title" in angle brackets.
std::string format_in_set(const SetEntry& entry, std::string_view locale, std::string_view key, const NamedArgs& args) {
    fluent::Args fluent_args = convert_args(args);
    bool pseudo = is_pseudo_locale(locale);
    std::string_view lookup = pseudo ? locale.substr(0, locale.size() - 3) : locale;
    auto text = format_in_bundles(entry.bundles, lookup, key, fluent_args);
    if (!text) text = format_in_bundles(entry.bundles, entry.set->default_locale, key, fluent_args);
    if (!text) return "\u27E8" + std::string(entry.set->name) + "::" + std::string(key) + "\u27E9";
    return pseudo ? pseudo_finish(std::move(*text)) : std::move(*text);
}

}  // namespace

std::span<const Catalog> framework_catalogs() { return kFrameworkCatalogs; }

BundleMap build_bundles(std::span<const Catalog> catalogs) {
    BundleMap map;
    for (const Catalog& catalog : catalogs) {
        // A tag that is no language identifier still gets a bundle, formatted as English, and
        // stays reachable under its own spelling because the map key is the catalog's tag.
        std::string locale = fluent::is_language_identifier(catalog.tag) ? std::string(catalog.tag) : "en";
        auto bundle = std::make_unique<fluent::Bundle>(underscores_to_dashes(locale));
        bundle->set_number_formatter(format_number);
        (void)bundle->add_function("NUMBER", number_function);
        (void)bundle->add_function("DATETIME", datetime_function);
        auto resource = fluent::Resource::parse(catalog.source);
        if (!resource->errors().empty())
            VESK_WARN("vesk_localization", "vesk-localization: {}: {} syntax error(s)", catalog.tag,
                      resource->errors().size());
        (void)bundle->add_resource(std::move(resource));
        // With two catalogs of the same tag the later one replaces the earlier; their messages are
        // not merged.
        map.insert_or_assign(std::string(catalog.tag), std::move(bundle));
    }
    return map;
}

std::string strip_unicode_extension(std::string_view tag) {
    std::size_t at = tag.find("-u-");
    return std::string(at == std::string_view::npos ? tag : tag.substr(0, at));
}

// Tries the exact tag, the tag without its "-u-" extension, the bare language, and last the
// Chinese script aliases. "de-AT-u-nu-latn" tries itself, then "de-AT", then "de". The pointer is
// to the key inside the map and lasts only as long as that entry.
const std::string* catalog_key_for(const BundleMap& map, std::string_view tag) {
    if (map.empty()) return nullptr;
    auto find = [&](std::string_view key) -> const std::string* {
        auto it = map.find(std::string(key));
        return it == map.end() ? nullptr : &it->first;
    };
    if (auto* k = find(tag)) return k;
    std::string stripped = strip_unicode_extension(tag);
    if (auto* k = find(stripped)) return k;
    if (auto* k = find(first_subtag(tag))) return k;
    std::string_view mapped;
    if (stripped == "zh-SG" || stripped == "zh-Hans" || stripped == "zh-Hans-CN") mapped = "zh-CN";
    else if (stripped == "zh-Hant" || stripped == "zh-Hant-TW") mapped = "zh-TW";
    if (!mapped.empty()) return find(mapped);
    return nullptr;
}

const fluent::Bundle* resolve_catalog_tag(const BundleMap& map, std::string_view tag) {
    const std::string* key = catalog_key_for(map, tag);
    return key == nullptr ? nullptr : map.find(*key)->second.get();
}

// The first candidate that fits wins, so their order is the user's preference. The whole candidate
// is returned, not the catalog's tag: "de_AT" with only a "de" catalog gives "de-AT".
std::optional<std::string> negotiate_locale(const std::vector<std::string>& candidates, const BundleMap& app_bundles,
                                            const BundleMap& framework_bundles) {
    const BundleMap& target = app_bundles.empty() ? framework_bundles : app_bundles;
    for (const std::string& raw : candidates) {
        std::string candidate = underscores_to_dashes(raw);
        if (target.count(candidate) || target.count(strip_unicode_extension(candidate)) ||
            target.count(std::string(first_subtag(candidate))))
            return candidate;
        if (is_pseudo_locale(candidate)) return candidate;
    }
    return std::nullopt;
}

void localization_state() {
    ThreadLocalization& t = thread_localization();
    // Checked before the borrow is taken, so a repeated call returns at once even while a borrow
    // is held. A call from within the building itself would be fatal, as the state is set last.
    if (t.state) return;
    ExclusiveBorrow borrow(t.state_borrow);
    std::string locale = initial_locale();
    // Created under the root owner, not under whichever owner happens to be current when the first
    // message is formatted.
    auto signal = vesk_reactive::with_owner(vesk_reactive::Owner::root(),
                                            [&] { return Signal<std::string>(locale); });
    t.state.reset(new LocalizationState{"en", {}, {}, build_bundles(framework_catalogs()), signal});
}

// The key is the set's address, so a CatalogSet must stay where it is for as long as the thread
// uses it. The borrow is exclusive even on a cache hit, so no caller may hold a borrow here.
void bundle_cache_get(const CatalogSet& set) {
    localization_state();
    ThreadLocalization& t = thread_localization();
    ExclusiveBorrow borrow(t.state_borrow);
    auto& cache = t.state->set_cache;
    if (cache.count(&set)) return;
    cache.emplace(&set, SetEntry{&set, build_bundles(set.catalogs)});
}

// The last "::" separates the set from the key: "a::b::title" is "title" in the set "a::b". Only
// sets that bundle_cache_get() has loaded on this thread are found.
std::string format_message(std::string_view key, std::string_view locale, const NamedArgs& args) {
    localization_state();
    SharedBorrow borrow;
    LocalizationState& s = borrow.state();
    if (auto sep = key.rfind("::"); sep != std::string_view::npos) {
        std::string_view ns = key.substr(0, sep);
        std::string_view message_key = key.substr(sep + 2);
        const SetEntry* found = nullptr;
        int matches = 0;
        for (const auto& [set, entry] : s.set_cache) {
            if (set->name == ns) {
                found = &entry;
                ++matches;
            }
        }
        // No loaded set of that name, or two different sets sharing it, both give the marker:
        // picking one of two would depend on their addresses.
        if (matches != 1) return missing_marker(key);
        return format_in_set(*found, locale, message_key, args);
    }
    fluent::Args fluent_args = convert_args(args);
    bool pseudo = is_pseudo_locale(locale);
    std::string_view lookup = pseudo ? locale.substr(0, locale.size() - 3) : locale;
    auto text = format_in_bundles(s.app_bundles, lookup, key, fluent_args);
    // The app's default language comes before the framework's text in the wanted one: with locale
    // "fr" and default "de", the app's German message beats the framework's French one.
    if (!text) text = format_in_bundles(s.app_bundles, s.default_locale, key, fluent_args);
    if (!text) text = format_in_bundles(s.framework_bundles, lookup, key, fluent_args);
    if (!text) text = format_in_bundles(s.framework_bundles, "en", key, fluent_args);
    if (!text) return missing_marker(key);
    return pseudo ? pseudo_finish(std::move(*text)) : std::move(*text);
}

std::string tr(std::string_view key) {
    localization_state();
    std::string locale = locale_signal().get();
    return format_message(key, locale, {});
}

std::string tr_args(std::string_view locale, std::string_view key, const NamedArgs& args) {
    return format_message(key, locale, args);
}

// Loads before it borrows: the loading needs the state exclusively, which a shared borrow held
// here would forbid.
std::string tr_in_set(const CatalogSet& set, std::string_view locale, std::string_view key, const NamedArgs& args) {
    bundle_cache_get(set);
    SharedBorrow borrow;
    auto& cache = borrow.state().set_cache;
    auto it = cache.find(&set);
    if (it == cache.end()) vesk_process::fatal("no entry found for key");
    return format_in_set(it->second, locale, key, args);
}

std::optional<std::string> app_catalog_tag(std::string_view tag) {
    localization_state();
    SharedBorrow borrow;
    const std::string* key = catalog_key_for(borrow.state().app_bundles, underscores_to_dashes(std::string(tag)));
    if (key == nullptr) return std::nullopt;
    // Copied out, because set_locale() replaces the map that owns the key.
    return *key;
}

// The borrow ends on return, so the caller reads the signal without one. set_locale() writes
// through a copy like this, so copies must refer to the same signal.
vesk_reactive::Signal<std::string> locale_signal() {
    localization_state();
    SharedBorrow borrow;
    return borrow.state().current_locale;
}

void set_locale(std::string_view tag, std::span<const Catalog> catalogs) {
    localization_state();
    ThreadLocalization& t = thread_localization();
    Signal<std::string> current = t.state->current_locale;
    std::string chosen;
    {
        ExclusiveBorrow borrow(t.state_borrow);
        LocalizationState& s = *t.state;
        s.app_bundles = build_bundles(catalogs);
        s.default_locale = std::string(tag);
        std::vector<std::string> candidates;
        // A readable VESK_LOCALE replaces the registered list altogether. If it fits no catalog
        // the result is `tag`, not a registered locale.
        const char* env = std::getenv("VESK_LOCALE");
        if (env != nullptr && vesk_process::is_valid_utf8(env)) candidates.emplace_back(env);
        else candidates = registered_locales();
        chosen = negotiate_locale(candidates, s.app_bundles, s.framework_bundles).value_or(std::string(tag));
        // Readers run in a later turn, so they never meet this borrow.
        current.set(chosen);
    }
}

// Order is preference for set_locale(), so a tag registered again keeps its first place.
void register_locales(const std::vector<std::string>& tags) {
    ThreadLocalization& t = thread_localization();
    ExclusiveBorrow borrow(t.registered_borrow);
    for (const std::string& tag : tags)
        if (std::find(t.registered.begin(), t.registered.end(), tag) == t.registered.end()) t.registered.push_back(tag);
}

std::vector<std::string> registered_locales() {
    ThreadLocalization& t = thread_localization();
    ExclusiveBorrow borrow(t.registered_borrow);
    return t.registered;
}

std::string strip_bidi_isolates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+2068 and U+2069 are E2 81 A8 and E2 81 A9.
        if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x81' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // Together with the loop's own step this passes all three bytes. A sequence cut short
            // at the end of the text is copied as it is.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Works byte by byte on UTF-8: the letters replaced are ASCII, and no byte of a longer sequence
// equals one, so other characters pass unchanged. Each replacement takes two bytes, hence twice
// the size is enough.
std::string pseudo_localize(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        switch (c) {
        case 'A': out += "\u00C1"; break;
        case 'E': out += "\u00C9"; break;
        case 'I': out += "\u00CD"; break;
        case 'O': out += "\u00D3"; break;
        case 'U': out += "\u00DA"; break;
        case 'Y': out += "\u00DD"; break;
        case 'a': out += "\u00E1"; break;
        case 'e': out += "\u00E9"; break;
        case 'i': out += "\u00ED"; break;
        case 'o': out += "\u00F3"; break;
        case 'u': out += "\u00FA"; break;
        case 'y': out += "\u00FD"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace vesk_localization
