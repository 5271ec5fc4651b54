// The application's seven catalogues: that they parse cleanly, agree with the
// English one key for key and placeable for placeable, format every key in
// their own locale, and that a broken line costs only its own entry.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capturing_logger.h"
#include "vesk/app/catalogs.h"
#include "vesk/localization/fluent.h"
#include "vesk/localization/localization.h"
#include "vesk/process/log.h"

namespace vesk_app {
namespace {

using namespace vesk_localization;

using vesk_app::testing::logger;

// Copies the source text of the catalogue with this tag. An unknown tag records a failure without
// ending the test, so the caller carries on with an empty string and may report further failures
// that follow from it.
std::string source_of(std::string_view tag) {
    for (const Catalog& c : app_catalogs())
        if (c.tag == tag) return std::string(c.source);
    ADD_FAILURE() << "no catalogue " << tag;
    return {};
}

// Keeps the order of messages() and any repeats in it, so comparing two of these lists checks the
// order of the keys as well as which keys exist.
std::vector<std::string> keys_of(const fluent::Resource& resource) {
    std::vector<std::string> keys;
    for (const fluent::Message& m : resource.messages()) keys.push_back(m.id);
    return keys;
}

// The canonical text of an expression, so that two catalogues' placeables
// can be compared: a reference, a call with its arguments in order, or
// "select" for a selector (the catalogues use none).
std::string expression_text(const fluent::Expression& expression);

// Calls expression_text for each argument, and expression_text calls back here for a function,
// which is why that one is declared ahead. Nested calls are therefore written out in full.
std::string call_text(const std::string& id, const fluent::CallArguments& args) {
    std::string out = id + "(";
    bool first = true;
    for (const auto& p : args.positional) {
        out += (first ? "" : ", ") + expression_text(p);
        first = false;
    }
    // Named arguments follow the positional ones and share the same `first` flag, so a comma also
    // separates the two groups. One positional $count and one named option give "NUMBER($count,
    // maximumFractionDigits: 0)".
    for (const auto& [name, value] : args.named) {
        out += (first ? "" : ", ") + name + ": " + expression_text(value);
        first = false;
    }
    return out + ")";
}

// Picks the text by the node's type at compile time. The lambda spells out its return type because
// std::visit needs the same type from every alternative, and the last branch would otherwise
// return a const char*.
std::string expression_text(const fluent::Expression& expression) {
    return std::visit(
        [](const auto& node) -> std::string {
            using T = std::decay_t<decltype(node)>;
            // The quotes keep a string literal apart from a number or a reference with the same
            // characters: "long" in a DATETIME call is written with its quotes, the 0 in a NUMBER
            // call without.
            if constexpr (std::is_same_v<T, fluent::StringLiteral>) return "\"" + node.value + "\"";
            else if constexpr (std::is_same_v<T, fluent::NumberLiteral>) return node.raw;
            else if constexpr (std::is_same_v<T, fluent::VariableReference>) return "$" + node.id;
            else if constexpr (std::is_same_v<T, fluent::MessageReference>) return node.id + (node.attribute ? "." + *node.attribute : "");
            else if constexpr (std::is_same_v<T, fluent::TermReference>) return "-" + node.id;
            else if constexpr (std::is_same_v<T, fluent::FunctionReference>) return call_text(node.id, node.arguments);
            else if constexpr (std::is_same_v<T, fluent::Placeable>) return "{" + expression_text(*node.expression) + "}";
            else return "select";
        },
        expression.node);
}

// A multiset, so a placeable used twice counts twice and a translation that drops one of the two
// is noticed. Plain text elements are skipped, and a selector nested here is recorded just as
// "select".
std::multiset<std::string> pattern_placeables(const fluent::Pattern& pattern) {
    std::multiset<std::string> out;
    for (const fluent::PatternElement& element : pattern.elements)
        if (const auto* e = std::get_if<fluent::Expression>(&element.node)) out.insert(expression_text(*e));
    return out;
}

// Every way a message can read, as the placeables of each: one for a plain
// pattern, one per variant where the pattern selects. The selectors' own
// texts are collected into `selectors`.
std::vector<std::multiset<std::string>> readings_of(const fluent::Message& message, std::vector<std::string>& selectors) {
    // Starts with one empty reading, not none. A message without a value or placeables then still
    // has one reading, and the multiplication by variants below has something to start from.
    std::vector<std::multiset<std::string>> out{{}};
    if (message.value)
        for (const fluent::PatternElement& element : message.value->elements) {
            const auto* e = std::get_if<fluent::Expression>(&element.node);
            if (e == nullptr) continue;
            const auto* select = std::get_if<fluent::SelectExpression>(&e->node);
            if (select == nullptr) {
                // A placeable outside any selector is shown whichever variant is chosen, so it
                // joins all the readings built so far. Its position in the text is lost, which
                // lets a translation reorder its words.
                for (auto& reading : out) reading.insert(expression_text(*e));
                continue;
            }
            // Recorded once per selector, not once per variant. The selector goes only into this
            // list and not into the readings, because choosing by a value does not show it.
            selectors.push_back(expression_text(*select->selector));
            std::vector<std::multiset<std::string>> expanded;
            // Each reading so far is combined with each variant. A message with one selector of 2
            // variants and another of 3 goes from 1 reading to 2 and then to 6.
            for (const auto& reading : out)
                for (const fluent::Variant& variant : select->variants) {
                    std::multiset<std::string> next = reading;
                    // Merging into a multiset keeps equal entries from both sides, so a placeable
                    // that stands both outside the selector and inside the variant is counted
                    // twice.
                    next.merge(pattern_placeables(*variant.value));
                    expanded.push_back(std::move(next));
                }
            // Replaced only after both loops have ended, since the outer one is still iterating
            // over `out`.
            out = std::move(expanded);
        }
    // Only the presence of attributes is marked, not what they hold: a message that has some
    // differs from one that has none, while two messages that both have some agree on this point.
    if (!message.attributes.empty())
        for (auto& reading : out) reading.insert("attributes");
    return out;
}

// The flat counterpart of readings_of: it does not open a selector but records it as "select".
// That suits the English catalogue, where each message is expected to have a single reading.
std::multiset<std::string> placeables_of(const fluent::Message& message) {
    std::multiset<std::string> out;
    if (message.value)
        for (const fluent::PatternElement& element : message.value->elements)
            if (const auto* e = std::get_if<fluent::Expression>(&element.node)) out.insert(expression_text(*e));
    if (!message.attributes.empty()) out.insert("attributes");
    return out;
}

// One set of arguments serves all the keys. A message takes the ones it names, and the tests that
// pass the whole set expect the unused ones to cause no error.
fluent::Args sample_args() {
    fluent::Args args;
    args.set("count", fluent::Value(3.0));
    args.set("date", fluent::Value("2025-03-02"));
    args.set("city", fluent::Value("Lisboa"));
    return args;
}

// Formats a message of the bundle itself (no fallback to another locale);
// the Fluent errors are returned beside the text.
std::pair<std::string, std::vector<fluent::FormatError>> format_own(const fluent::Bundle& bundle, std::string_view key,
                                                                    const fluent::Args& args) {
    std::vector<fluent::FormatError> errors;
    const fluent::Message* message = bundle.message(key);
    // A missing key comes back with an empty error list, so a caller that checks only the errors
    // would take it for a success. The text has to be compared with "<missing>" too.
    if (message == nullptr || !message->value) return {"<missing>", errors};
    // Fluent can wrap a placeable's value in invisible direction marks. They are stripped here so
    // that the expected texts can be written as they read.
    std::string text = strip_bidi_isolates(bundle.format_pattern(*message->value, &args, errors));
    return {text, errors};
}

TEST(AppCatalogs, SevenTagsInOrderAllParsingWithoutJunk) {
    std::vector<std::string> tags;
    for (const Catalog& c : app_catalogs()) tags.emplace_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"ar", "de", "en", "fr", "ja", "ko", "zh-CN"}));

    // The logger is shared by the whole process. This call installs it if no test has used it yet
    // and throws away earlier records, so it has to come before the bundles are built.
    logger().take();
    BundleMap bundles = build_bundles(app_catalogs());
    // Only records about syntax errors fail the test; other records are let through.
    for (const std::string& line : logger().take()) EXPECT_EQ(line.find("syntax error(s)"), std::string::npos) << line;
    EXPECT_EQ(bundles.size(), 7u);
    for (const Catalog& c : app_catalogs()) {
        auto resource = fluent::Resource::parse(c.source);
        // The streamed part runs only when the expectation fails, that is when there is at least
        // one error, so front() is never called on an empty list.
        EXPECT_TRUE(resource->errors().empty()) << c.tag << " line " << resource->errors().front().line << ": "
                                                << resource->errors().front().message;
        EXPECT_TRUE(resource->terms().empty()) << c.tag;
        // The exact number of messages in each catalogue. Adding or removing a key means changing
        // all seven catalogues and this number together.
        EXPECT_EQ(resource->messages().size(), 110u) << c.tag;
    }
}

TEST(AppCatalogs, EveryCatalogueHasEnglishKeysInOrderWithTheSamePlaceables) {
    auto english = fluent::Resource::parse(source_of("en"));
    for (const Catalog& c : app_catalogs()) {
        auto resource = fluent::Resource::parse(c.source);
        // Has to be an ASSERT: the loop below uses the same index in both lists, and with lists of
        // different length it could read past the end of one.
        ASSERT_EQ(keys_of(*resource), keys_of(*english)) << c.tag;
        for (std::size_t i = 0; i < english->messages().size(); ++i) {
            const fluent::Message& mine = resource->messages()[i];
            std::vector<std::string> english_selectors;
            const auto english_readings = readings_of(english->messages()[i], english_selectors);
            // The English message must come down to one reading, because that reading is the
            // reference for all the variants of the translation. A selector with two variants in
            // English would stop the test here.
            ASSERT_EQ(english_readings.size(), 1u) << mine.id;
            // A translation may choose its words by the count's plural
            // category, and only by it; every variant keeps the placeables.
            // The category is the one of the count as the message shows it
            // (a count of 1.5 shown as "2" reads in the form for 2), so the
            // selector is the very placeable that shows the count.
            std::vector<std::string> selectors;
            // With one variant for a single night and another for several, a translated
            // stay_length has two readings, and each must hold the same single NUMBER call as the
            // English one.
            for (const auto& reading : readings_of(mine, selectors))
                EXPECT_EQ(reading, english_readings.front()) << c.tag << " " << mine.id;
            for (const std::string& selector : selectors) {
                EXPECT_NE(selector.find("$count"), std::string::npos) << c.tag << " " << mine.id;
                // Stricter than the line above: a bare $count selector passes there but fails
                // here, since English shows the count as NUMBER($count, maximumFractionDigits: 0)
                // and the selector has to match that text exactly.
                EXPECT_EQ(english_readings.front().count(selector), 1u) << c.tag << " " << mine.id << ": " << selector;
            }
        }
    }
}

TEST(AppCatalogs, EnglishPlaceablesAreTheOnesTheScreensFill) {
    // Written exactly as expression_text and call_text write them, so spacing, quotes and argument
    // order matter.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"city_map_label", "$city"},
        {"collection", "NUMBER($count, maximumFractionDigits: 0)"},
        {"stay_length", "NUMBER($count, maximumFractionDigits: 0)"},
        {"departing_on", "DATETIME($date, dateStyle: \"long\")"},
        {"return_on", "DATETIME($date, dateStyle: \"long\")"},
        {"traveler_count", "NUMBER($count, maximumFractionDigits: 0)"},
    };
    auto english = fluent::Resource::parse(source_of("en"));
    for (const fluent::Message& m : english->messages()) {
        auto row = std::find_if(expected.begin(), expected.end(), [&](const auto& r) { return r.first == m.id; });
        std::multiset<std::string> want;
        // A key without a row is expected to have no placeables at all, so a new placeable in an
        // English message fails until it gets a row here.
        if (row != expected.end()) want.insert(row->second);
        EXPECT_EQ(placeables_of(m), want) << m.id;
    }
}

TEST(AppCatalogs, EnglishTextsKeepTheirTypography) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"app_title", "Vesk Travel"},
        {"caption_tokyo", "Japan\u2019s capital"},
        {"caption_barcelona", "The City of Gaud\u00ed"},
        {"city_sao_paulo", "S\u00e3o Paulo"},
        {"map_loading", "Loading the map\u2026"},
        {"interest_culture", "Culture & food"},
        {"artwork_note", "Illustrations made for Vesk \u00b7 Made with Vesk"},
        {"city_map_label", "Map of Lisboa"},
    };
    BundleMap bundles = build_bundles(app_catalogs());
    // The arguments matter only to the city_map_label row, where the sample city turns the message
    // into "Map of Lisboa".
    for (const auto& [key, text] : rows) EXPECT_EQ(format_own(*bundles.at("en"), key, sample_args()).first, text) << key;
}

TEST(AppCatalogs, NumbersAndDatesReadAsTheScreensShowThem) {
    // tr_args is given no catalogues and works with what is set here, so this has to come first.
    // The setting outlives the test, and a later test that uses tr_args makes its own.
    set_locale("en", app_catalogs());
    struct Row {
        const char* locale;
        const char* key;
        NamedArgs args;
        const char* text;
    };
    // Only these rows go through tr_args with a locale that may lack its own catalogue: "en-US" is
    // not among the seven tags, yet it must read as English.
    const std::vector<Row> rows = {
        {"en", "collection", {{"count", 28.0}}, "28 cities. A world of possibility."},
        {"en-US", "departing_on", {{"date", "2025-03-02"}}, "Departing March 2, 2025"},
        {"en", "stay_length", {{"count", 7.0}}, "7 nights"},
        {"en", "traveler_count", {{"count", 2.0}}, "Travelers: 2"},
        {"de", "stay_length", {{"count", 7.0}}, "7 N\u00e4chte"},
        {"ja", "collection", {{"count", 28.0}}, "28\u306e\u90fd\u5e02\u3002\u5e83\u304c\u308b\u53ef\u80fd\u6027\u3002"},
        {"fr", "city_london", {}, "Londres"},
        {"fr", "city_mexico_city", {}, "Mexico"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(strip_bidi_isolates(tr_args(row.locale, row.key, row.args)), row.text) << row.locale << " " << row.key;
}

TEST(AppCatalogs, CountedKeysReadForEveryCountTheScreensShow) {
    struct Counted {
        const char* key;
        int from;
        int to;
    };
    // Both ends are included: 13 stays, 8 party sizes and one collection size make 22 counts for
    // each catalogue.
    const Counted counted[] = {{"stay_length", 2, 14}, {"traveler_count", 1, 8}, {"collection", 28, 28}};
    BundleMap bundles = build_bundles(app_catalogs());
    for (const Catalog& c : app_catalogs())
        for (const Counted& k : counted)
            for (int n = k.from; n <= k.to; ++n) {
                fluent::Args args;
                args.set("count", fluent::Value(static_cast<double>(n)));
                auto [text, errors] = format_own(*bundles.at(std::string(c.tag)), k.key, args);
                EXPECT_NE(text, "<missing>") << c.tag << " " << k.key;
                EXPECT_TRUE(errors.empty()) << c.tag << " " << k.key << " " << n;
                EXPECT_EQ(text.find('{'), std::string::npos) << c.tag << " " << k.key << " " << n << ": " << text;
            }

    // Arabic: the dual for 2, the plural for 3 to 10, the singular from 11;
    // German and French: the singular for 1.
    struct Row {
        // A double, unlike the whole-number ranges above, so that the rows can also hold counts
        // such as 4.5.
        const char* tag;
        const char* key;
        double count;
        const char* text;
    };
    // Ties round to the even neighbour: 4.5 is shown as 4 and 1.5 as 2. The fractional rows
    // separate the shown count from the raw one: French treats a raw 1.5 as singular, but as it
    // shows 2 the text must be "2 nuits". German does the reverse with 1.4, which is shown as 1
    // and reads "1 Nacht".
    const Row rows[] = {
        {"ar", "stay_length", 2, "٢ ليلتان"},
        {"ar", "stay_length", 3, "٣ ليالٍ"},
        {"ar", "stay_length", 10, "١٠ ليالٍ"},
        {"ar", "stay_length", 11, "١١ ليلة"},
        {"ar", "traveler_count", 1, "المسافر: ١"},
        {"ar", "traveler_count", 2, "المسافران: ٢"},
        {"ar", "traveler_count", 3, "المسافرون: ٣"},
        {"ar", "collection", 28, "٢٨ مدينة. عالم من "
                                 "الإمكانات."},
        {"de", "stay_length", 2, "2 Nächte"},
        {"fr", "traveler_count", 1, "Voyageur : 1"},
        {"fr", "traveler_count", 2, "Voyageurs : 2"},
        // A count between whole numbers reads in the form of the whole
        // number it is shown as: a stay of 4.5 shows 4 nights, not 4.5.
        {"ar", "stay_length", 4.5, "٤ ليالٍ"},
        {"ar", "stay_length", 2.4, "٢ ليلتان"},
        {"ar", "traveler_count", 1.4, "المسافر: ١"},
        {"de", "stay_length", 1.4, "1 Nacht"},
        {"fr", "stay_length", 1.5, "2 nuits"},
        {"fr", "traveler_count", 1.6, "Voyageurs : 2"},
    };
    for (const Row& row : rows) {
        fluent::Args args;
        args.set("count", fluent::Value(row.count));
        EXPECT_EQ(format_own(*bundles.at(row.tag), row.key, args).first, row.text) << row.tag << " " << row.key << " "
                                                                                   << row.count;
    }
}

TEST(AppCatalogs, EveryKeyFormatsInItsOwnLocaleWithoutErrors) {
    BundleMap bundles = build_bundles(app_catalogs());
    auto english = fluent::Resource::parse(source_of("en"));
    fluent::Args args = sample_args();
    for (const Catalog& c : app_catalogs()) {
        const fluent::Bundle& bundle = *bundles.at(std::string(c.tag));
        // Goes by the English keys, not the catalogue's own, so a key that a translation lacks
        // turns up as "<missing>" instead of being passed over.
        for (const std::string& key : keys_of(*english)) {
            auto [text, errors] = format_own(bundle, key, args);
            EXPECT_NE(text, "<missing>") << c.tag << " " << key;
            EXPECT_TRUE(errors.empty()) << c.tag << " " << key << ": " << (errors.empty() ? "" : errors.front().detail);
            EXPECT_FALSE(text.empty()) << c.tag << " " << key;
            // The formatter writes an unresolved reference in braces.
            EXPECT_EQ(text.find('{'), std::string::npos) << c.tag << " " << key << ": " << text;
            // Shows that the argument's value reaches the text in each language, without fixing
            // the words around it.
            if (key == "city_map_label") {
                EXPECT_NE(text.find("Lisboa"), std::string::npos) << c.tag;
            }
        }
    }
}

TEST(AppCatalogs, SharedRowsAndTheTrueCreditLine) {
    // These eight rows must read the same in all seven catalogues. The language names are not
    // translated: lang_fr is "Français" in the Japanese catalogue too.
    const std::vector<std::pair<std::string, std::string>> shared = {
        {"app_title", "Vesk Travel"},       {"lang_en", "English"},  {"lang_fr", "Fran\u00e7ais"},
        {"lang_ar", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"}, {"lang_de", "Deutsch"},
        {"lang_ja", "\u65e5\u672c\u8a9e"}, {"lang_zh", "\u7b80\u4f53\u4e2d\u6587"},
        {"lang_ko", "\ud55c\uad6d\uc5b4"},
    };
    BundleMap bundles = build_bundles(app_catalogs());
    for (const Catalog& c : app_catalogs()) {
        const fluent::Bundle& bundle = *bundles.at(std::string(c.tag));
        for (const auto& [key, text] : shared) EXPECT_EQ(format_own(bundle, key, {}).first, text) << c.tag << " " << key;

        std::string note = format_own(bundle, "artwork_note", {}).first;
        EXPECT_NE(note.find("Vesk"), std::string::npos) << c.tag << ": " << note;
        std::string lower = note;
        // The lambda takes an unsigned char because std::tolower is undefined for negative values,
        // which the bytes of non-ASCII letters can be in a plain char. Lowering the text first
        // lets the searches below match capitalised spellings as well.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(lower.find("pexels"), std::string::npos) << c.tag << ": " << note;
        EXPECT_EQ(lower.find("photo"), std::string::npos) << c.tag << ": " << note;
    }
}

TEST(AppCatalogs, ShareNoKeyWithTheFrameworkCatalogue) {
    BundleMap framework = build_bundles(framework_catalogs());
    auto english = fluent::Resource::parse(source_of("en"));
    for (const std::string& key : keys_of(*english)) {
        // The prefix "vesk_" is closed to the application's keys, even where the framework has no
        // such key yet. The loop below then looks for actual clashes in each framework locale.
        EXPECT_FALSE(key.starts_with("vesk_")) << key;
        for (const auto& [tag, bundle] : framework) EXPECT_FALSE(bundle->has_message(key)) << tag << " " << key;
    }
}

// A copy of the French catalogue with one line broken in each way loses that
// entry only: the warning names the catalogue, the key falls back to the
// default locale, and every other key still formats in French.
TEST(AppCatalogs, BrokenLineLosesOnlyItsEntry) {
    // `line` has to match the French source byte for byte, with its indentation and line break,
    // and `broken` takes its place. `fallback` is the English text expected once the French entry
    // is gone.
    struct Case {
        const char* name;
        const char* line;
        const char* broken;
        const char* key;
        const char* fallback;
    };
    // In the last row the damage is inside a single variant, yet the whole stay_length message is
    // lost. With a count of 4 it then reads "4 nights" from the English catalogue.
    const std::vector<Case> cases = {
        {"unclosed placeable", "city_london = Londres\n", "city_london = { Londres\n", "city_london", "London"},
        {"missing equals sign", "discover = D\u00e9couvrir\n", "discover D\u00e9couvrir\n", "discover", "Discover"},
        {"bad call argument",
         "        [one] { NUMBER($count, maximumFractionDigits: 0) } nuit\n",
         "        [one] { NUMBER($count, maximumFractionDigits: ) } nuit\n", "stay_length", "4 nights"},
    };
    std::string english = source_of("en");
    std::string french = source_of("fr");
    auto english_keys = keys_of(*fluent::Resource::parse(english));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so there is only ever one broken line at a time.
        std::string text = french;
        auto at = text.find(c.line);
        // Fails when the French catalogue no longer contains the line as written above; a change
        // of wording or indentation there has to be repeated in the case.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string_view(c.line).size(), c.broken);
        // English stays intact beside the damaged French, both to supply the fallback and to show
        // that the error is counted against French alone.
        const Catalog copy[] = {{"en", english}, {"fr", text}};

        logger().take();
        BundleMap bundles = build_bundles(copy);
        // Compares the whole list, so a second warning or any record about the English catalogue
        // fails too. The count of 1 also shows that the parser recovers after the broken entry
        // instead of reporting the lines that follow.
        EXPECT_EQ(logger().take(),
                  std::vector<std::string>{"WARN vesk_localization: vesk-localization: fr: 1 syntax error(s)"});
        const fluent::Bundle& fr = *bundles.at("fr");
        EXPECT_FALSE(fr.has_message(c.key));
        for (const std::string& key : english_keys) {
            // The broken key is the one exception; the remaining 109 of the 110 keys must still
            // come from the French bundle, as format_own never falls back.
            if (key == c.key) continue;
            auto [formatted, errors] = format_own(fr, key, sample_args());
            EXPECT_NE(formatted, "<missing>") << key;
            EXPECT_TRUE(errors.empty()) << key;
        }

        // Comes after the log comparison, so nothing it logs can disturb that list, and the take()
        // at the start of the next case clears such records.
        set_locale("en", copy);
        EXPECT_EQ(strip_bidi_isolates(tr_args("fr", c.key, {{"count", 4.0}})), c.fallback);
        // An intact key still reads in French through the same call, so the fallback works key by
        // key and does not switch the whole locale to English.
        EXPECT_EQ(tr_args("fr", "city_cairo", {}), "Le Caire");
    }
}

}  // namespace
}  // namespace vesk_app
