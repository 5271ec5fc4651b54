// The Fluent parser and formatter on real-world-shaped resources.
#include <gtest/gtest.h>

#include "vesk/localization/fluent.h"

namespace vesk_localization::fluent {
namespace {

// The formatter puts these two marks, first strong isolate and pop directional isolate, around a
// value placed among other text. They are invisible when printed, so a failure that seems to show
// two equal strings often differs only in them.
const std::string FSI = "\u2068";
const std::string PDI = "\u2069";

// Looks a pattern up and formats it the way a caller would, with an attribute written after a dot:
// "with-attr.title" asks message "with-attr" for its attribute "title". A failed lookup comes back
// as a bracketed string, so it appears as an ordinary mismatch in the comparison. On those early
// returns errors_out is left untouched.
std::string format(const Bundle& bundle, std::string_view id, const Args* args = nullptr,
                   std::vector<FormatError>* errors_out = nullptr) {
    std::string key(id);
    std::optional<std::string> attribute;
    // The attribute must be copied out before the key is cut at the dot, since the cut discards
    // it. Only the first dot separates.
    if (auto dot = key.find('.'); dot != std::string::npos) {
        attribute = key.substr(dot + 1);
        key.resize(dot);
    }
    const Message* message = bundle.message(key);
    if (message == nullptr) return "<missing>";
    // Three outcomes: the named attribute, the message's own value, or null. A message that has
    // attributes only holds no value, so asking for "only-attr" ends in "<no pattern>" while
    // "only-attr.label" succeeds.
    const Pattern* pattern = attribute ? message->attribute(*attribute) : message->value ? &*message->value : nullptr;
    if (pattern == nullptr) return "<no pattern>";
    std::vector<FormatError> errors;
    std::string out = bundle.format_pattern(*pattern, args, errors);
    // The caller's vector is replaced, not appended to, so after several calls it holds the errors
    // of the last one formatted.
    if (errors_out != nullptr) *errors_out = errors;
    return out;
}

// For sources that must parse without errors. A parse error fails the test but does not end it,
// and the bundle is still built from the entries that survived. The streamed message is evaluated
// only when the check fails, which is why front() is never reached on an empty list. Tests that
// want syntax errors call Resource::parse themselves.
Bundle make_bundle(std::string_view source, std::string locale = "en") {
    Bundle bundle(std::move(locale));
    auto resource = Resource::parse(source);
    EXPECT_TRUE(resource->errors().empty()) << resource->errors().front().message;
    bundle.add_resource(resource);
    return bundle;
}

TEST(FluentPatterns, TextAndMultilineForms) {
    Bundle bundle = make_bundle(
        "# A comment\n"
        "## Group comment\n"
        "simple = Hello, world!\n"
        "spaced =    leading blanks go   \n"
        "multi =\n"
        "    First line\n"
        "      indented more\n"
        "\n"
        "    after a blank line\n"
        "inline = Starts here\n"
        "    and goes on\n"
        "crlf = line one\r\n"
        "    line two\r\n"
        "braces = {\"{\"}literal{\"}\"}\n"
        "escapes = {\"\\u0041\\\\\\\"\"}\n"
        "with-attr = Value\n"
        "    .title = Attribute text\n"
        "only-attr =\n"
        "    .label = Just a label\n");
    struct Case { const char* id; std::string expected; };
    for (const Case& c : {Case{"simple", "Hello, world!"}, Case{"spaced", "leading blanks go"},
                          Case{"multi", "First line\n  indented more\n\nafter a blank line"},
                          Case{"inline", "Starts here\nand goes on"}, Case{"crlf", "line one\nline two"},
                          Case{"braces", "{literal}"}, Case{"escapes", "A\\\""},
                          Case{"with-attr", "Value"}, Case{"with-attr.title", "Attribute text"},
                          Case{"only-attr.label", "Just a label"}, Case{"only-attr", "<no pattern>"}}) {
        EXPECT_EQ(format(bundle, c.id), c.expected) << c.id;
    }
}

// A pattern that starts on the line after "=" is dedented by the smallest
// indentation of all its lines, its first line included; a placeable at the
// start of a line is at column 0.
TEST(FluentPatterns, BlockPatternsCountTheirFirstLineInTheCommonIndent) {
    Bundle bundle = make_bundle(
        "deeper-first =\n"
        "      deeper first\n"
        "    then less\n"
        "placeable-first =\n"
        "{\"x\"} at column 0\n"
        "    then indented\n"
        "placeable-later =\n"
        "    indented\n"
        "{\"y\"} at column 0\n"
        "even =\n"
        "    same\n"
        "    indent\n");
    struct Case { const char* id; std::string expected; };
    // For "deeper-first" the indents are 6 and 4, so 4 is cut and the first line keeps 2 blanks.
    // In both placeable cases the smallest indent is 0, so nothing is cut and the other line keeps
    // all 4 blanks, whichever line comes first.
    for (const Case& c : {Case{"deeper-first", "  deeper first\nthen less"},
                          Case{"placeable-first", "x at column 0\n    then indented"},
                          Case{"placeable-later", "    indented\ny at column 0"},
                          Case{"even", "same\nindent"}}) {
        EXPECT_EQ(format(bundle, c.id), c.expected) << c.id;
    }
}

// The same variable is wrapped in marks in "about", where text stands beside it, and left bare in
// "alone", where it is the whole pattern. References to terms and messages get no marks of their
// own, even among text.
TEST(FluentPatterns, PlaceablesAreIsolatedOnlyAmongOtherElements) {
    Bundle bundle = make_bundle(
        "-brand = Vesk\n"
        "about = About {$app}\n"
        "alone = {$app}\n"
        "term = Welcome to {-brand}\n"
        "ref = {about} now\n"
        "missing = Hi {$nobody}\n");
    Args args;
    args.set("app", Value("Travel"));
    EXPECT_EQ(format(bundle, "about", &args), "About " + FSI + "Travel" + PDI);
    EXPECT_EQ(format(bundle, "alone", &args), "Travel");
    EXPECT_EQ(format(bundle, "term"), "Welcome to Vesk");
    // The arguments reach the referenced message, and the only marks in the result are those it
    // made around its own variable. Nothing wraps the reference as a whole.
    EXPECT_EQ(format(bundle, "ref", &args), "About " + FSI + "Travel" + PDI + " now");
    std::vector<FormatError> errors;
    // A variable with no value is shown as its source in braces, still isolated, and the rest of
    // the text is kept. The problem is visible to the caller through the error list.
    EXPECT_EQ(format(bundle, "missing", nullptr, &errors), "Hi " + FSI + "{$nobody}" + PDI);
    // This one must stop the test on failure, because the next line indexes the first error.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, FormatError::Kind::UnknownVariable);
}

// One source is run under many locales to show which variant wins. A number key that equals the
// value beats the plural category: French puts 0 in "one", yet the result for 0 is "no items".
// With 0.5 or 1.5 no number key matches, so French falls to "one".
TEST(FluentSelect, PluralCategoriesNumberKeysAndStrings) {
    const char* source =
        "items = { $count ->\n"
        "    [0] no items\n"
        "    [one] one item\n"
        "    [few] a few items\n"
        "    [many] many items\n"
        "   *[other] {$count} items\n"
        "}\n"
        "kind = { $k ->\n"
        "    [cat] meow\n"
        "   *[other] ?\n"
        "}\n";
    struct Case { const char* locale; double count; std::string expected; };
    // Arabic has the categories the others lack here: 3 is "few" and 11 is "many". Japanese,
    // Korean and Chinese have no "one" for cardinal numbers, so 1 takes the default variant, where
    // the number is a placeable among text and is therefore isolated.
    const Case cases[] = {
        {"en", 0, "no items"},  {"en", 1, "one item"},     {"en", 2, FSI + "2" + PDI + " items"},
        {"fr", 1.5, "one item"}, {"ar", 3, "a few items"}, {"ar", 11, "many items"},
        {"ja", 1, FSI + "1" + PDI + " items"}, {"de", 1, "one item"}, {"ko", 1, FSI + "1" + PDI + " items"},
        {"zh-CN", 1, FSI + "1" + PDI + " items"}, {"fr", 0, "no items"}, {"fr", 0.5, "one item"},
    };
    for (const Case& c : cases) {
        // The plural rules come from the bundle's locale, so each row needs a bundle of its own
        // although the source is the same.
        Bundle bundle = make_bundle(source, c.locale);
        Args args;
        // The count is a double with no written fraction, so 1 selects "one" in English. The
        // literal 1.0 at the end of this test carries one visible fraction digit and does not.
        args.set("count", Value(c.count));
        EXPECT_EQ(format(bundle, "items", &args), c.expected) << c.locale << " " << c.count;
    }
    Bundle bundle = make_bundle(source);
    Args cat;
    cat.set("k", Value("cat"));
    EXPECT_EQ(format(bundle, "kind", &cat), "meow");
    EXPECT_EQ(format(bundle, "kind"), "?");  // a failed selector picks the default
    // Visible fraction digits count: 1.0 is not "one" in English.
    Bundle literal = make_bundle("m = { 1.0 ->\n [one] one\n *[other] other\n}\n");
    EXPECT_EQ(format(literal, "m"), "other");
}

TEST(FluentErrors, JunkIsReportedWithItsLineAndGoodEntriesSurvive) {
    const char* source =
        "good-one = First\n"
        "bad = { $x\n"
        "good-two = Second\n"
        "    .attr = attr\n"
        "=no id\n"
        "#bad comment\n"
        "sel = { $n ->\n"
        "    [one] x\n"
        "}\n"
        "good-three = Third { \"x\" }\n"
        "dup = first\n"
        "dup = second\n"
        "unclosed = text }\n";
    auto resource = Resource::parse(source);
    std::vector<std::size_t> lines;
    for (const ParseError& e : resource->errors()) lines.push_back(e.line);
    // The five are the unclosed placeable, the entry without an id, the comment with no blank
    // after "#", the select without a default, and the stray "}" in text.
    EXPECT_EQ(lines, (std::vector<std::size_t>{2, 5, 6, 7, 13}));
    Bundle bundle("en");
    // The return value lists ids the bundle already had. The first definition stays, as the "dup"
    // check below confirms.
    EXPECT_EQ(bundle.add_resource(resource), std::vector<std::string>{"dup"});
    EXPECT_EQ(format(bundle, "good-one"), "First");
    EXPECT_EQ(format(bundle, "good-two.attr"), "attr");
    EXPECT_EQ(format(bundle, "good-three"), "Third x");
    EXPECT_EQ(format(bundle, "dup"), "first");
    EXPECT_FALSE(bundle.has_message("bad"));
}

// Editors on some systems save a catalogue with a UTF-8 byte order mark. It
// is no character of the first entry: that entry must still serve, its
// lines keep their numbers, and a mark inside a text stays text.
TEST(FluentErrors, AByteOrderMarkBeforeTheFirstEntryIsNoJunk) {
    // The mark has a string of its own because a hex escape in C++ takes in every hex digit that
    // follows: written directly before "first", the last escape would swallow the "f".
    const std::string bom = "\xEF\xBB\xBF";
    // The mark is tried before a message and before a comment, since either can open a file and
    // each is recognised by its first character.
    for (const std::string& source : {bom + "first = One\nsecond = Two\n", bom + "# Comment\nfirst = One\nsecond = Two\n"}) {
        auto resource = Resource::parse(source);
        EXPECT_TRUE(resource->errors().empty()) << resource->errors().front().message;
        Bundle bundle("en");
        bundle.add_resource(resource);
        EXPECT_EQ(format(bundle, "first"), "One") << source;
        EXPECT_EQ(format(bundle, "second"), "Two") << source;
    }
    // The broken entry is on the second line, and the mark must not shift that number.
    auto broken = Resource::parse(bom + "first = One\nbad = { $x\n");
    ASSERT_EQ(broken->errors().size(), 1u);
    EXPECT_EQ(broken->errors().front().line, 2u);
    Bundle inner = make_bundle("inner = a" + bom + "b\n");
    EXPECT_EQ(format(inner, "inner"), "a" + bom + "b");
}

// Large resources: the line of every error is right wherever it lies, and
// neither line counting nor the duplicate-argument check grows with the
// square of the input (each row would take many seconds if it did).
TEST(FluentErrors, LinesAndDuplicateArgumentsOnLargeResources) {
    // Writes one line per message, m0 to m(n-1), so whatever a case appends starts on line n+1.
    auto many_messages = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += "m" + std::to_string(i) + " = Message " + std::to_string(i) + "\n";
        return text;
    };
    // Builds one call with n distinct names and then the given last one: 2 and "last" give F(a0:
    // 1, a1: 1, last: 2). Passing "a0" as the last name puts the duplicate as far from its first
    // use as possible.
    auto named_arguments = [](std::size_t n, std::string_view last) {
        std::string text = "call = { F(";
        for (std::size_t i = 0; i < n; ++i) text += "a" + std::to_string(i) + ": 1, ";
        text += std::string(last) + ": 2) }\n";
        return text;
    };
    struct Case {
        const char* name;
        std::string source;
        std::size_t messages;
        std::vector<std::size_t> error_lines;
        std::string first_error;  // empty: no error
    };
    const std::string hundred_thousand = many_messages(100000);
    const Case cases[] = {
        {"junk after 100000 messages", hundred_thousand + "= junk\nafter = ok\n", 100001, {100001}, "expected an entry"},
        {"junk between messages", many_messages(50000) + "bad = { $x\n" + many_messages(50000) + "oops\n", 100000,
         {50001, 100002}, "expected \"}\" at line 50002"},
        {"an error deep inside a multi-line entry",
         hundred_thousand + "sel = { $n ->\n" + std::string(1000, '\n') + "    [one] x\n}\n", 100000, {100001},
         "expected a default variant at line 101003"},
        {"50000 distinct named arguments", named_arguments(50000, "last"), 1, {}, ""},
        {"a duplicate after 50000 named arguments", named_arguments(50000, "a0") + "next = ok\n", 1, {1},
         "duplicate named argument a0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto resource = Resource::parse(c.source);
        EXPECT_EQ(resource->messages().size(), c.messages);
        std::vector<std::size_t> lines;
        for (const ParseError& e : resource->errors()) lines.push_back(e.line);
        EXPECT_EQ(lines, c.error_lines);
        // The list may be empty here if the comparison above has just failed, and front() on an
        // empty list is undefined.
        if (!c.first_error.empty() && !resource->errors().empty()) {
            EXPECT_NE(resource->errors().front().message.find(c.first_error), std::string::npos)
                << resource->errors().front().message;
        }
    }
    Bundle bundle("en");
    bundle.add_resource(Resource::parse(hundred_thousand));
    EXPECT_EQ(format(bundle, "m99999"), "Message 99999");
}

TEST(FluentErrors, CyclesAndHostileNestingAreBounded) {
    Bundle cyclic = make_bundle("a = x {b}\nb = y {a}\nself = {self} z\n");
    std::vector<FormatError> errors;
    EXPECT_EQ(format(cyclic, "a", nullptr, &errors), "x y {???}");
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(format(cyclic, "self"), "{???} z");

    // The parser must give up on 5000 nested braces with a single error instead of recursing until
    // the stack runs out, and must still find the entry on the next line.
    std::string deep = "deep = " + std::string(5000, '{') + "x" + std::string(5000, '}') + "\nafter = ok\n";
    auto resource = Resource::parse(deep);
    EXPECT_EQ(resource->errors().size(), 1u);
    Bundle bundle("en");
    bundle.add_resource(resource);
    EXPECT_EQ(format(bundle, "after"), "ok");

    // Exponential expansion stops at the placeable limit.
    std::string laughs = "l0 = lol\n";
    // Each level refers four times to the one below, so a full expansion of l11 would hold 4^11,
    // or 4194304, copies of "lol", over 12 million characters.
    for (int i = 1; i < 12; ++i) {
        std::string prev = "l" + std::to_string(i - 1);
        laughs += "l" + std::to_string(i) + " = {" + prev + "}{" + prev + "}{" + prev + "}{" + prev + "}\n";
    }
    Bundle lol = make_bundle(laughs);
    // The helper leaves the vector alone when it finds no pattern, so errors from the cycle test
    // could otherwise satisfy the last check.
    errors.clear();
    std::string out = format(lol, "l11", nullptr, &errors);
    EXPECT_LT(out.size(), 1000u);
    EXPECT_FALSE(errors.empty());
}

TEST(FluentFunctions, CallsWithPositionalAndNamedArguments) {
    Bundle bundle = make_bundle(
        "call = {ECHO($v, \"lit\", opt: \"yes\", n: 3)}\n"
        "unknown = {NOPE()}\n"
        "-term = {$case ->\n [gen] des Begriffs\n *[nom] der Begriff\n}\n"
        "use-term = {-term(case: \"gen\")}\n");
    // Echoes what it receives, each item followed by a comma, so the expected string shows both
    // the values and their order. Named arguments arrive ordered by name: the call writes opt
    // before n, and the result has n first.
    bundle.add_function("ECHO", [](const std::vector<Value>& positional, const Args& named) {
        std::string out;
        for (const Value& v : positional)
            out += (v.as_text() ? *v.as_text() : v.as_number() ? v.as_number()->plain_text() : "?") + ",";
        for (const auto& [name, v] : named.entries())
            out += name + "=" + (v.as_text() ? *v.as_text() : v.as_number()->plain_text()) + ",";
        return Value(out);
    });
    // A name can be registered once. The second attempt returns false, and the calls below still
    // reach the first function.
    EXPECT_FALSE(bundle.add_function("ECHO", {}));
    Args args;
    args.set("v", Value(2.5));
    EXPECT_EQ(format(bundle, "call", &args), "2.5,lit,n=3,opt=yes,");
    // A call to an unregistered function parses normally and fails only when formatted, where its
    // source is shown in braces.
    EXPECT_EQ(format(bundle, "unknown"), "{NOPE()}");
    // The term sees "gen" as its $case through the call's named argument, though the message
    // itself is formatted with no arguments. Without it the default [nom] would be chosen.
    EXPECT_EQ(format(bundle, "use-term"), "des Begriffs");
}

TEST(FluentLanguageIdentifiers, AcceptWellFormedTagsOnly) {
    // An underscore is accepted as a separator, and a variant may start with a digit, as in 1996.
    for (const char* good : {"en", "zh-CN", "zh-Hant-TW", "sr_Latn", "en-US", "es-419", "de-CH-1996", "ast"})
        EXPECT_TRUE(is_language_identifier(good)) << good;
    // A leading, trailing or doubled separator leaves an empty subtag, which is refused, and so is
    // a final single letter such as the U in "en-U".
    for (const char* bad : {"", "e", "english-is-long", "en-", "-en", "en--US", "1234", "en-U"})
        EXPECT_FALSE(is_language_identifier(bad)) << bad;
}

}  // namespace
}  // namespace vesk_localization::fluent
