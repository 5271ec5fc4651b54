// "collator": its parse and evaluation, and the table-driven comparison.

#include "vesk/piece_map_canvas/expression/collator.h"

#include "detail/operators.h"
#include "detail/unicode.h"

namespace vesk_piece_map_canvas {

namespace {

// Ties a plain letter to the accented letters that sort as it. The lists hold lower-case letters
// because collation_key lowers a character before it searches them; an upper-case entry would not
// be met.
struct DiacriticGroup {
    char32_t base;
    std::vector<char32_t> letters;
};

// Both ends are included: span(0xE0, 0xE5) gives six letters.
std::vector<char32_t> span(char32_t first, char32_t last) {
    std::vector<char32_t> out;
    for (char32_t c = first; c <= last; ++c) out.push_back(c);
    return out;
}

std::vector<char32_t> join(std::vector<char32_t> a, std::initializer_list<char32_t> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built on the first call and then shared read-only by later ones. A letter belongs in one group:
// collation_key stops at the first match, so a second entry for it would have no effect.
const std::vector<DiacriticGroup>& diacritic_groups() {
    static const std::vector<DiacriticGroup> groups = {
        {U'a', join(span(0xE0, 0xE5), {0x101, 0x103, 0x105})},
        {U'c', {0xE7, 0x107, 0x109, 0x10B, 0x10D}},
        {U'd', {0x10F, 0x111}},
        {U'e', join(span(0xE8, 0xEB), {0x113, 0x115, 0x117, 0x119, 0x11B})},
        {U'g', {0x11D, 0x11F, 0x121, 0x123}},
        {U'h', {0x125, 0x127}},
        {U'i', join(span(0xEC, 0xEF), {0x129, 0x12B, 0x12D, 0x12F, 0x131})},
        {U'j', {0x135}},
        {U'k', {0x137}},
        {U'l', {0x13A, 0x13C, 0x13E, 0x140, 0x142}},
        {U'n', {0xF1, 0x144, 0x146, 0x148, 0x149}},
        {U'o', join(span(0xF2, 0xF6), {0xF8, 0x14D, 0x14F, 0x151})},
        {U'r', {0x155, 0x157, 0x159}},
        {U's', {0x15B, 0x15D, 0x15F, 0x161, 0x219}},
        {U't', {0x163, 0x165, 0x167, 0x21B}},
        {U'u', join(span(0xF9, 0xFC), {0x169, 0x16B, 0x16D, 0x16F, 0x171, 0x173})},
        {U'w', {0x175}},
        {U'y', {0xFD, 0xFF, 0x177}},
        {U'z', {0x17A, 0x17C, 0x17E}},
    };
    return groups;
}

}  // namespace

// Splits a character into the three things collator_compare looks at in turn: base letter, accent
// and case. U+00C9 (capital E with acute) is marked uppercase, lowered to 0xE9, found in the 'e'
// group, and ends as base 'e', accented 1, uppercase 1.
CollationKey collation_key(char32_t character) {
    CollationKey key;
    key.uppercase = detail::is_uppercase(character) ? 1 : 0;
    char32_t lower = detail::lower_first(character);
    key.base = lower;
    // The lowest letter in the table is 0xE0, so ASCII can skip the search. A character that is in
    // no group keeps its lowered self as base and is not marked accented.
    if (lower >= 0x80) {
        for (const DiacriticGroup& group : diacritic_groups()) {
            for (char32_t letter : group.letters) {
                if (letter == lower) {
                    key.base = group.base;
                    key.accented = 1;
                    return key;
                }
            }
        }
    }
    return key;
}

std::vector<CollationKey> collation_keys(std::string_view text) {
    // The same text reaches a style precomposed or decomposed (file names,
    // pasted text, some input methods); both forms give the same keys.
    const std::string recomposed = detail::is_composed(text) ? std::string() : detail::composed(text);
    std::vector<CollationKey> keys;
    // An empty recomposed string means that text was composed already, or was itself empty; in
    // both cases text is the one to read. The copy is declared outside the loop so that a view of
    // it stays valid while the loop runs.
    for (char32_t c : detail::code_points(recomposed.empty() ? text : recomposed)) keys.push_back(collation_key(c));
    return keys;
}

// Compares in passes: base letters over the whole length, then accents, then case, the last two
// only when asked for. "Résumé" against "resume" gives 0 with both flags off, and 1 with
// diacritic_sensitive, since the first accent is on the left. The result is exactly -1, 0 or 1,
// and evaluate_comparison tests for those values.
int collator_compare(std::string_view a, std::string_view b, bool case_sensitive, bool diacritic_sensitive) {
    std::vector<CollationKey> ka = collation_keys(a);
    std::vector<CollationKey> kb = collation_keys(b);
    for (std::size_t i = 0;; ++i) {
        bool a_done = i >= ka.size();
        bool b_done = i >= kb.size();
        if (a_done && b_done) break;
        // A text that is a prefix of the other sorts first: "ab" against "a" gives 1. These checks
        // come before the base comparison, which would otherwise index past the shorter vector.
        if (b_done) return 1;
        if (a_done) return -1;
        if (ka[i].base != kb[i].base) return ka[i].base < kb[i].base ? -1 : 1;
    }
    // Runs only after the loop above has found equal bases and equal lengths, so indexing kb by
    // the size of ka stays in range. The first position that differs decides, and 0 sorts before
    // 1: plain before accented, lower case before upper case.
    auto flags = [&](auto field) {
        for (std::size_t i = 0; i < ka.size(); ++i) {
            std::uint8_t x = field(ka[i]);
            std::uint8_t y = field(kb[i]);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    };
    // Accents outrank case wherever they stand. With both flags on, "Eo" against "eö" gives -1
    // because of the accent at the second letter, although the capital at the first would give 1.
    if (diacritic_sensitive) {
        int order = flags([](const CollationKey& k) { return k.accented; });
        if (order != 0) return order;
    }
    if (case_sensitive) {
        int order = flags([](const CollationKey& k) { return k.uppercase; });
        if (order != 0) return order;
    }
    return 0;
}

namespace detail {

Parsed parse_collator(ParseContext& context, const Json& array) {
    // Element 0 is the operator name, so one argument makes a size of 2.
    if (array.size() != 2) {
        context.error("Expected one argument.");
        return std::nullopt;
    }
    const Json& options = array[1];
    if (!options.is_object()) {
        context.error("Collator options argument must be an object.");
        return std::nullopt;
    }
    // An absent flag is parsed as a literal false, so the node holds an expression for both flags
    // and evaluate_collator can run them without a check. Index 1 is passed for each option, as
    // they all sit inside the one argument.
    auto flag = [&](const char* key) -> Parsed {
        auto found = options.find(key);
        return context.parse_argument(found == options.end() ? Json(false) : *found, 1, ExprType::boolean());
    };
    Parsed case_sensitive = flag("case-sensitive");
    if (!case_sensitive) return std::nullopt;
    Parsed diacritic_sensitive = flag("diacritic-sensitive");
    if (!diacritic_sensitive) return std::nullopt;
    std::optional<Box<Expression>> locale;
    if (json_option_present(options, "locale")) {
        Parsed parsed = context.parse_argument(options.at("locale"), 1, ExprType::string());
        if (!parsed) return std::nullopt;
        locale = Box<Expression>(std::move(*parsed));
    }
    return make_node(context, ExprType::collator(),
                     ExpressionKind::Collator{std::move(*case_sensitive), std::move(*diacritic_sensitive),
                                              std::move(locale)});
}

// Evaluates the flags and then the locale, and hands the first failure back unchanged. The options
// may be expressions, so the collator is built anew at each evaluation.
EvalResult evaluate_collator(const ExpressionKind::Collator& node, const EvalContext& context) {
    EvalResult case_sensitive = node.case_sensitive->evaluate(context);
    if (!case_sensitive) return case_sensitive;
    EvalResult diacritic_sensitive = node.diacritic_sensitive->evaluate(context);
    if (!diacritic_sensitive) return diacritic_sensitive;
    // The locale travels with the value, but collator_compare takes just the two flags, so it has
    // no influence on the order computed there.
    ExprValue::Collator value{truthiness(*case_sensitive), truthiness(*diacritic_sensitive), std::nullopt};
    if (node.locale) {
        EvalResult locale = (*node.locale)->evaluate(context);
        if (!locale) return locale;
        value.locale = value_to_text(*locale);
    }
    return ExprValue(std::move(value));
}

}  // namespace detail

}  // namespace vesk_piece_map_canvas
