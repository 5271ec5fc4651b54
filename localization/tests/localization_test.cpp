// Catalogues, negotiation and translation. Each case runs on a thread of its
// own, because the localization state and the reactive runtime are per
// thread and are created from the environment on first use.
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/localization/localization.h"
#include "vesk/process/log.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_localization {
namespace {

using vesk_reactive::Signal;

// Keeps log lines in memory as "LEVEL target: message", so that tests can compare them exactly.
// The mutex is needed because code under test may log from a thread started by on_fresh_thread
// while the list belongs to the whole process.
class CapturingLogger : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(vesk_process::level_name(level)) + " " + std::string(target) + ": " + std::string(message));
    }
    void flush() override {}
    // Hands over the lines and leaves the list empty, so each call returns only what was logged
    // since the one before.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The first call installs the logger for the process, so a test has to call this before the code
// whose lines it checks. The instance is never deleted, which keeps the pointer given to
// set_logger valid until exit. Lines from earlier tests stay in it, hence the take() with an
// unused result at the start of some tests.
CapturingLogger& logger() {
    static CapturingLogger* instance = [] {
        auto* l = new CapturingLogger;
        vesk_process::set_logger(l);
        vesk_process::set_max_level(vesk_process::Level::Trace);
        return l;
    }();
    return *instance;
}

// Runs the body on a new thread, whose localization state does not exist yet and so is created
// under the given VESK_LOCALE. No value means the variable is removed, not left as the shell had
// it.
template <typename F>
void on_fresh_thread(std::optional<std::string> vesk_locale, F body) {
    if (vesk_locale) ::setenv("VESK_LOCALE", vesk_locale->c_str(), 1);
    else ::unsetenv("VESK_LOCALE");
    // The environment belongs to the whole process, so it is set before the thread starts and
    // removed only after it ends. Joining here also lets a body capture the caller's locals by
    // reference.
    std::thread(body).join();
    ::unsetenv("VESK_LOCALE");
}

// The catalogues are uneven so that a result tells which one served it. Only English has only_en,
// settings and greet, only French overrides the framework's vesk_ok, and the others have just
// app_title.
const Catalog kApp[] = {
    {"en", "app_title = Vesk Travel\nonly_en = English only\nsettings = Settings\n    .title = Settings title\n"
           "greet = Hello, { $name }!\n"},
    {"fr", "app_title = Vesk Voyage\nvesk_ok = D'accord\n"},
    {"ja", "app_title = ヴェスク\n"},
    {"de", "app_title = Vesk Reisen\n"},
    {"zh-CN", "app_title = 维斯克\n"},
};

TEST(LocalizationState, InitialLocaleComesFromTheEnvironment) {
    struct Case { std::optional<std::string> env; std::string expected; };
    // The value is normalised but not matched against any catalogue: pt_BR becomes pt-BR although
    // no Portuguese exists.
    for (const Case& c : {Case{std::nullopt, "en"}, Case{"pt_BR", "pt-BR"}, Case{"", ""}}) {
        std::string seen;
        on_fresh_thread(c.env, [&] { seen = locale_signal().get(); });
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(FrameworkCatalogue, EveryLanguageDefinesTheSameKeysWithoutErrors) {
    logger().take();
    std::vector<std::string> tags;
    std::vector<std::string> english_keys;
    for (const Catalog& c : framework_catalogs()) {
        tags.emplace_back(c.tag);
        auto resource = fluent::Resource::parse(c.source);
        EXPECT_TRUE(resource->errors().empty()) << c.tag;
        std::vector<std::string> keys;
        for (const auto& m : resource->messages()) keys.push_back(m.id);
        // A key added to or removed from the framework catalogues has to change in all languages,
        // and this number with it.
        EXPECT_EQ(keys.size(), 62u) << c.tag;
        // The first catalogue becomes the reference, and the tag check after the loop makes sure
        // that it is English. Vectors are compared, so the order of the keys counts as well.
        if (english_keys.empty()) english_keys = keys;
        EXPECT_EQ(keys, english_keys) << c.tag;
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"en", "fr", "es", "de", "ja", "zh", "ar"}));
    on_fresh_thread(std::nullopt, [] {
        EXPECT_EQ(tr("vesk_ok"), "OK");
        EXPECT_EQ(tr("vesk_select_all"), "Select All");
        EXPECT_EQ(tr("vesk_check_for_updates"), "Check for Updates\u2026");
        // The application name stands among text and comes back isolated, so the marks are removed
        // before comparing.
        EXPECT_EQ(strip_bidi_isolates(tr_args("en", "vesk_about_app", {{"app", "Vesk Travel"}})), "About Vesk Travel");
        EXPECT_EQ(strip_bidi_isolates(tr_args("de", "vesk_quit_app", {{"app", "Vesk"}})), "Vesk beenden");
    });
    EXPECT_TRUE(logger().take().empty());
}

TEST(ResolveCatalogTag, FallsBackThroughExtensionsSubtagsAndChineseMapping) {
    BundleMap framework = build_bundles(framework_catalogs());
    // Turns the resolved bundle back into its key by comparing addresses, so a test can name the
    // catalogue that was chosen. "<?>" would mean a bundle that is not in the map.
    auto tag_of = [](const BundleMap& map, std::string_view tag) -> std::string {
        const fluent::Bundle* b = resolve_catalog_tag(map, tag);
        if (b == nullptr) return "<none>";
        for (const auto& [key, bundle] : map)
            if (bundle.get() == b) return key;
        return "<?>";
    };
    EXPECT_EQ(tag_of(framework, "fr-CA"), "fr");
    // The Unicode extension goes first, leaving en-US, and dropping the region then finds "en".
    EXPECT_EQ(tag_of(framework, "en-US-u-ca-buddhist"), "en");
    EXPECT_EQ(tag_of(framework, "zh-Hant-TW"), "zh");
    EXPECT_EQ(tag_of(framework, "pt"), "<none>");

    const Catalog chinese[] = {{"en", "a = b\n"}, {"zh-CN", "a = b\n"}};
    BundleMap app = build_bundles(chinese);
    EXPECT_EQ(tag_of(app, "zh-Hans"), "zh-CN");
    EXPECT_EQ(tag_of(app, "zh-SG"), "zh-CN");
    EXPECT_EQ(tag_of(app, "zh-Hans-CN-u-nu-hanidec"), "zh-CN");
    EXPECT_EQ(tag_of(app, "zh-Hant"), "<none>");
    // zh-Hans alone reaches zh-CN, yet zh-Hans-SG does not. The Chinese mapping is therefore not
    // tried again after a subtag is dropped, or this tag would shorten to zh-Hans and match.
    EXPECT_EQ(tag_of(app, "zh-Hans-SG"), "<none>");
    EXPECT_EQ(resolve_catalog_tag(BundleMap{}, "en"), nullptr);
}

TEST(NegotiateLocale, TakesTheFirstServedCandidate) {
    BundleMap framework = build_bundles(framework_catalogs());
    const Catalog german[] = {{"de", "a = b\n"}};
    BundleMap app = build_bundles(german);
    BundleMap empty;
    // "xx" has no catalogue and is passed over. The result is the candidate in normalised form,
    // de-AT, not the tag "de" of the catalogue that serves it.
    EXPECT_EQ(negotiate_locale({"xx", "de_AT"}, app, framework), "de-AT");
    // The pseudo-locale is accepted although the application has German only.
    EXPECT_EQ(negotiate_locale({"en-XA"}, app, framework), "en-XA");
    EXPECT_EQ(negotiate_locale({}, app, framework), std::nullopt);
    // The framework does have Japanese, but once the application brings catalogues, they alone
    // decide. The framework's languages count only when the application map is empty, as in the
    // next check.
    EXPECT_EQ(negotiate_locale({"ja"}, app, framework), std::nullopt);
    EXPECT_EQ(negotiate_locale({"ja"}, empty, framework), "ja");  // framework's seven languages
    EXPECT_EQ(negotiate_locale({"zh-Hans"}, empty, framework), "zh-Hans");
}

// "bad" and "also-bad" are the two errors, and they share one log line per catalogue. The log is
// compared as a whole, so the malformed tag must not add a line of its own.
TEST(BuildBundles, SyntaxErrorsLogOneLineAndValidEntriesServe) {
    logger().take();
    const Catalog broken[] = {{"fr", "good = Bon\nbad = { oops\nalso-bad = }\nlater = Plus tard\n"},
                              {"not a tag!", "x = Y\n"},
                              {"fr", "good = Remplacé\n"}};
    // Only the first two catalogues are used here. The second French one is held back for the
    // replacement check below.
    BundleMap map = build_bundles(std::span<const Catalog>(broken, 2));
    EXPECT_EQ(logger().take(), std::vector<std::string>{"WARN vesk_localization: vesk-localization: fr: 2 syntax error(s)"});
    fluent::Args none;
    std::vector<fluent::FormatError> errors;
    const fluent::Bundle* fr = resolve_catalog_tag(map, "fr");
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->format_pattern(*fr->message("later")->value, nullptr, errors), "Plus tard");
    // The map keeps the tag as given, while the bundle falls back to English as its locale.
    EXPECT_EQ(map.at("not a tag!")->locale(), "en");
    BundleMap replaced = build_bundles(broken);
    logger().take();
    // Three catalogues give two entries, because the later "fr" takes the place of the earlier
    // one.
    EXPECT_EQ(replaced.size(), 2u);
    const fluent::Bundle* later = resolve_catalog_tag(replaced, "fr");
    EXPECT_EQ(later->format_pattern(*later->message("good")->value, nullptr, errors), "Remplacé");
}

// The locale is switched through the signal, without another set_locale, and every tr() looks up
// afresh. For one locale the application's catalogue comes before the framework's, defaults
// follow, and a key found nowhere is returned in angle brackets.
TEST(Translation, LookupChainAndMarkers) {
    on_fresh_thread(std::nullopt, [] {
        set_locale("en", kApp);
        locale_signal().set("fr");
        EXPECT_EQ(tr("vesk_ok"), "D'accord");          // the application's French wins
        EXPECT_EQ(tr("vesk_cancel"), "Annuler");       // the framework's French
        locale_signal().set("de");
        EXPECT_EQ(tr("only_en"), "English only");      // the application's default locale
        EXPECT_EQ(tr("nowhere"), "\u27E8nowhere\u27E9");
        // The dot selects an attribute. German lacks this message, so it comes from the default
        // locale.
        EXPECT_EQ(tr("settings.title"), "Settings title");
        EXPECT_EQ(tr("settings.subtitle"), "\u27E8settings.subtitle\u27E9");
        locale_signal().set("xx");
        EXPECT_EQ(tr("vesk_done"), "Done");            // framework English
        EXPECT_EQ(tr("app_title"), "Vesk Travel");
        locale_signal().set("zh-Hans");
        // The two keys resolve separately: this one through the application's zh-CN, the next
        // through the framework's zh.
        EXPECT_EQ(tr("app_title"), "维斯克");
        EXPECT_EQ(tr("vesk_cancel"), "取消");
        locale_signal().set("en-XA");
        // The pseudo-locale accents the English text and appends a katakana suffix that makes it
        // longer. Missing-key markers are returned unchanged, as the next two checks show.
        EXPECT_EQ(tr("vesk_ok"), "\u00D3K \u30FB\u30ED\u30F3\u30B0");
        EXPECT_EQ(tr("missing"), "\u27E8missing\u27E9");
        EXPECT_EQ(tr("lib::key"), "\u27E8lib::key\u27E9");
        // When an argument name is repeated, the last value wins.
        EXPECT_EQ(strip_bidi_isolates(tr_args("en", "greet", {{"name", "A"}, {"name", "B"}})), "Hello, B!");
    });
}

// Both sets have the same name and contents, but they are different objects. A "lib::" key finds a
// set only after this thread has used it through tr_in_set, and stops resolving once a second
// object with that name has been used.
TEST(Translation, CatalogueSetsAreLookedUpByIdentity) {
    static const Catalog lib_catalogs[] = {{"en", "hello = Hello from lib\n"}, {"fr", "hello = Bonjour de lib\n"}};
    static const CatalogSet lib{"lib", "en", lib_catalogs};
    static const CatalogSet twin{"lib", "en", lib_catalogs};
    on_fresh_thread(std::nullopt, [] {
        EXPECT_EQ(tr("lib::hello"), "\u27E8lib::hello\u27E9");  // not used yet on this thread
        EXPECT_EQ(tr_in_set(lib, "fr", "hello", {}), "Bonjour de lib");
        // The set has no German, so its own default locale serves.
        EXPECT_EQ(tr_in_set(lib, "de", "hello", {}), "Hello from lib");
        EXPECT_EQ(tr_in_set(lib, "fr", "absent", {}), "\u27E8lib::absent\u27E9");
        EXPECT_EQ(tr("lib::hello"), "Hello from lib");
        (void)tr_in_set(twin, "en", "hello", {});
        EXPECT_EQ(tr("lib::hello"), "\u27E8lib::hello\u27E9");  // two sets share the name
    });
}

TEST(Translation, ReadersFollowTheLocaleAndArgumentSignals) {
    on_fresh_thread(std::nullopt, [] {
        set_locale("en", kApp);
        Signal<std::string> name("Ann");
        std::vector<std::string> seen;
        // The effect runs once on creation, which gives the first entry. Its reads of the locale
        // and of the name subscribe it to both, the name because the signal itself is passed as
        // the argument and not its current value.
        vesk_reactive::Effect::create([&] {
            seen.push_back(strip_bidi_isolates(tr_args(locale_signal().get(), "greet", {{"name", name}})) + "|" + tr("vesk_ok"));
        });
        locale_signal().set("fr");
        vesk_reactive::Runtime::run_turn();
        name.set("Bea");
        vesk_reactive::Runtime::run_turn();
        // One entry per run, so a needless extra run would fail too. The greeting stays English
        // under "fr" because the application's French has no greet.
        EXPECT_EQ(seen, (std::vector<std::string>{"Hello, Ann!|OK", "Hello, Ann!|D'accord", "Hello, Bea!|D'accord"}));
    });
}

// A locale from the environment shuts out the registered ones even when it is not served: "xx"
// with "de" registered ends at the default "en". Without the variable, the first registered locale
// that is served wins, so "xx" is skipped and fr_CA gives fr-CA.
TEST(SetLocale, ChoosesFromTheEnvironmentThenTheSystemThenTheDefault) {
    struct Case { std::optional<std::string> env; std::vector<std::string> registered; std::string expected; };
    const Case cases[] = {
        {"ja", {}, "ja"},
        {"xx", {"de"}, "en"},
        {std::nullopt, {"de-DE", "fr"}, "de-DE"},
        {std::nullopt, {"xx", "fr_CA"}, "fr-CA"},
        {std::nullopt, {}, "en"},
        {"en-XA", {}, "en-XA"},
    };
    for (const Case& c : cases) {
        std::string chosen;
        on_fresh_thread(c.env, [&] {
            // Registration has to come first, since set_locale makes its choice from the list as
            // it stands.
            register_locales(c.registered);
            set_locale("en", kApp);
            chosen = locale_signal().get();
        });
        EXPECT_EQ(chosen, c.expected);
    }
}

TEST(RegisterLocales, KeepsFirstOccurrences) {
    on_fresh_thread(std::nullopt, [] {
        register_locales({"fr", "fr", "de"});
        // A second call adds to the list instead of replacing it: "de" is already there, so only
        // "ja" is appended.
        register_locales({"de", "ja"});
        EXPECT_EQ(registered_locales(), (std::vector<std::string>{"fr", "de", "ja"}));
    });
}

TEST(TextHelpers, BidiMarksAndPseudoLocalization) {
    EXPECT_EQ(strip_bidi_isolates("About \u2068Vesk\u2069"), "About Vesk");
    // Only the first strong isolate and the closing mark are removed. The right-to-left isolate
    // stays, even though its closing mark goes.
    EXPECT_EQ(strip_bidi_isolates("\u2067kept\u2069"), "\u2067kept");
    // Vowels and Y are accented in either case, while a letter that is already accented stays as
    // it is. The suffix seen in the translation test is not added here.
    EXPECT_EQ(pseudo_localize("Yay, AEIOU ü"), "\u00DD\u00E1\u00FD, \u00C1\u00C9\u00CD\u00D3\u00DA ü");
    EXPECT_EQ(strip_unicode_extension("en-US-u-ca-buddhist"), "en-US");
    EXPECT_EQ(strip_unicode_extension("en"), "en");
}

}  // namespace
}  // namespace vesk_localization
