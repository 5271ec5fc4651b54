// Bundles and pattern resolution.
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk/localization/fluent.h"
#include "vesk/localization/number_format.h"
#include "vesk/process/numeric.h"
#include "icu_locale.h"

namespace vesk_localization::fluent {

namespace {

// The limit is for one Resolver, which counts placeables across all the patterns it enters, not
// per pattern. The 100th placeable is still written; the 101st sets dirty_, records an error and
// ends the output.
constexpr std::size_t kMaxPlaceables = 100;
// Invisible Unicode direction marks (U+2068 and U+2069). Put around an inserted value, they keep
// its writing direction from reordering the text beside it, as when a Hebrew name lands in an
// English sentence. They are part of the returned string, so a comparison with plain text has to
// expect them.
constexpr const char* kFirstStrongIsolate = "\u2068";
constexpr const char* kPopDirectionalIsolate = "\u2069";

// Counts the characters after the dot: "1.50" gives 4 - 1 - 1 = 2, and "15" gives 0. The text must
// already be free of an exponent, because "1.5e7" would give 3.
std::size_t fraction_digits(std::string_view text) {
    std::size_t dot = text.find('.');
    return dot == std::string_view::npos ? 0 : text.size() - dot - 1;
}

// The shortest decimal of a double, never in exponent form ("1e+21" becomes
// "1000000000000000000000").
std::string plain_decimal(double value) {
    std::string s = vesk_process::format_shortest(value);
    std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    bool negative = s[0] == '-';
    // The sign is taken off here and put back at the end, so the digit positions below count
    // digits only.
    std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    // The "+" of "1e+21" is stepped over, so the integer parser is handed "21"; the "-" of a
    // negative exponent stays, as it is part of the number.
    int exponent = vesk_process::parse_integer<int>(std::string_view(s).substr(e + 1 + (s[e + 1] == '+' ? 1 : 0))).value_or(0);
    std::string digits;
    // The value is 0.digits times ten to the power of point, so point says how many digits stand
    // before the decimal dot. It may become negative or run past the end of the digits once the
    // exponent is added.
    int point = 0;
    std::size_t dot = mantissa.find('.');
    if (dot == std::string::npos) {
        digits = mantissa;
        point = static_cast<int>(mantissa.size());
    } else {
        digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
        point = static_cast<int>(dot);
    }
    point += exponent;
    std::string out;
    // "1.5e-7" has the digits "15" and point 1 - 7 = -6, which gives "0." then six zeros then
    // "15". "1e+21" has the digit "1" and point 22, so 21 zeros follow it.
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

std::optional<Number> Number::from_literal(std::string_view text) {
    // Only a literal that parse_double turns down reaches the digit check below, which separates a
    // well-formed number out of range from text that is no number at all.
    auto value = vesk_process::parse_double(text);
    if (!value) {
        // A literal may have any number of digits; one past the range of a
        // float is the infinity or the zero it rounds to (as any Fluent
        // reader takes it), rather than a value that writes nothing.
        const bool negative = text.starts_with('-');
        std::string_view digits = text.substr(negative ? 1 : 0);
        const std::string_view integer = digits.substr(0, digits.find('.'));
        const std::string_view fraction = integer.size() < digits.size() ? digits.substr(integer.size() + 1) : "";
        auto all_digits = [](std::string_view s) {
            return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // When there is a dot, both sides need at least one digit, so "1." and ".5" are refused
        // here, as is a second dot.
        if (!all_digits(integer) || (integer.size() < digits.size() && !all_digits(fraction))) return std::nullopt;
        // A nonzero digit before the dot makes the value infinity. With none, as in "0.000…1", it
        // becomes zero. copysign keeps the sign even for zero, so a tiny negative literal becomes
        // -0.0.
        const bool large = integer.find_first_not_of('0') != std::string_view::npos;
        value = std::copysign(large ? std::numeric_limits<double>::infinity() : 0.0, negative ? -1.0 : 1.0);
    }
    Number n{*value, {}};
    // The digits written in the source are part of the number: "1.0" keeps one fraction digit, so
    // plain_text writes "1.0" again and plural_category sees a visible fraction. A literal without
    // a dot leaves the option unset.
    if (text.find('.') != std::string_view::npos) n.options.minimum_fraction_digits = fraction_digits(text);
    return n;
}

// Infinity and NaN have no decimal digits, so they leave before plain_decimal. Of the options only
// the minimum fraction digits count here, and they only add zeros: 2 with a minimum of 2 gives
// "2.00", while 1.25 with a minimum of 1 stays "1.25". Nothing is rounded.
std::string Number::plain_text() const {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string s = plain_decimal(value);
    if (options.minimum_fraction_digits) {
        std::size_t have = fraction_digits(s);
        // The cap bounds how many zeros an option value can append.
        std::size_t want = std::min<std::size_t>(*options.minimum_fraction_digits, 100);
        if (want > have) {
            if (have == 0) s += '.';
            s.append(want - have, '0');
        }
    }
    return s;
}

// Values of different kinds are never equal, so the text "1" differs from the number 1. Custom
// values are compared through their own equals(), the other kinds by their stored content. Numbers
// therefore compare together with what Number's own equality covers.
bool operator==(const Value& a, const Value& b) {
    if (a.storage_.index() != b.storage_.index()) return false;
    if (const CustomValue* ca = a.as_custom()) {
        const CustomValue* cb = b.as_custom();
        return cb != nullptr && ca->equals(*cb);
    }
    return a.storage_ == b.storage_;
}

// ---------------------------------------------------------------------------
// Language identifiers

bool is_language_identifier(std::string_view tag) {
    // Accepts a language, then an optional script, an optional region and any number of variants,
    // in that order: "en", "sr-Latn-RS", "es-419", "de_DE" and "de-1996" all pass. Case is free,
    // and "-" and "_" both separate.
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    auto all = [](std::string_view s, auto pred) { return std::all_of(s.begin(), s.end(), pred); };
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last part is stored too. An empty tag
    // therefore gives one empty part, which makes parts[0] valid below, and the length test on the
    // language then refuses it.
    for (std::size_t i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
            parts.push_back(tag.substr(start, i - start));
            start = i + 1;
        }
    }
    std::size_t i = 0;
    std::string_view language = parts[i++];
    if (!((language.size() >= 2 && language.size() <= 3) || (language.size() >= 5 && language.size() <= 8)) ||
        !all(language, is_alpha))
        return false;
    // Script and region are consumed only when they fit. A part that fits neither is left to the
    // variant loop, which refuses it unless it has the form of a variant; this is how "en--US" (an
    // empty part) and "en-u-nu-latn" (a one-letter part) fail.
    if (i < parts.size() && parts[i].size() == 4 && all(parts[i], is_alpha)) ++i;
    if (i < parts.size() && ((parts[i].size() == 2 && all(parts[i], is_alpha)) ||
                             (parts[i].size() == 3 && all(parts[i], is_digit))))
        ++i;
    for (; i < parts.size(); ++i) {
        std::string_view v = parts[i];
        auto alnum = [&](char c) { return is_alpha(c) || is_digit(c); };
        bool ok = (v.size() >= 5 && v.size() <= 8 && all(v, alnum)) ||
                  (v.size() == 4 && is_digit(v[0]) && all(v, alnum));
        if (!ok) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Formatter cache

FormatterCache::~FormatterCache() {
    // The slots hold objects of different types behind an untyped pointer, so each one is released
    // through the destroy function stored beside it.
    for (auto& [key, holder] : slots_) holder.destroy(holder.object);
}

// Chooses the plural keyword ("one", "few", "other" and so on) that choose_variant compares with
// variant names. Every failure on the way gives "other", the one category that all languages have,
// so a caller never has to handle an error.
std::string FormatterCache::plural_category(const Number& number) {
    struct Plurals {
        std::unique_ptr<icu::PluralRules> rules;
        icu::Locale locale;
    };
    Plurals& plurals = slot<Plurals>("plural-rules", [this] {
        auto p = std::make_unique<Plurals>();
        UErrorCode status = U_ZERO_ERROR;
        p->locale = detail::icu_locale(locale_, status);
        // ICU functions do nothing when they are passed a status that already holds a failure.
        // Without this reset, a problem with the locale would also keep the rules from being
        // loaded.
        status = U_ZERO_ERROR;
        p->rules.reset(icu::PluralRules::forLocale(p->locale, status));
        // Rules that failed to load are stored as null, and the test below answers "other" for
        // them.
        if (U_FAILURE(status)) p->rules.reset();
        return p;
    });
    if (!plurals.rules || !std::isfinite(number.value)) return "other";
    // The category is the one of the number as it is shown: rounded by its
    // digit options ("1.4" with no fraction digits shows "1", which is "one"),
    // with its visible fraction digits ("1.0" is not "one" in English). The
    // digit options apply to the value itself, whatever its style, as plural
    // rules know no percent or currency.
    NumberOptions shown = number.options;
    shown.style = NumberStyle::Decimal;
    // Zero padding does not change the category, but it would lengthen the integer part measured
    // below: 5 padded to 20 digits would be cut as if it were a large number.
    shown.minimum_integer_digits.reset();
    std::optional<std::string> rounded = round_decimal(number.value, shown);
    if (!rounded) return "other";
    std::string digits = *rounded;
    // ICU reads the operand n as a double and i as its last 18 digits, so a
    // number past about 16 integer digits would get the category of another
    // (10^23 "many" in Arabic, 10^21 "one" in French). Rules ask of a large
    // number only its last digits (n % 100, i % 1000000) and that it is
    // large: "1" followed by its last 15 integer digits answers the same and
    // is exact in a double.
    constexpr std::size_t kKeptIntegerDigits = 15;
    const std::size_t integer_begin = digits.starts_with('-') ? 1 : 0;
    // Without a dot, find gives npos and the minimum turns it into the end of the text.
    const std::size_t integer_end = std::min(digits.find('.'), digits.size());
    // The 19 digits of 1234567890123456789 lose their first four and gain a "1", giving
    // 1567890123456789. A sign and the fraction digits stay in place.
    if (integer_end - integer_begin > kKeptIntegerDigits)
        digits.replace(integer_begin, integer_end - integer_begin - kKeptIntegerDigits, "1");
    const auto fraction = static_cast<int32_t>(std::min<std::size_t>(fraction_digits(digits), 100));
    // The precision is fixed when the formatter is built, so the fraction count is part of the
    // cache key. The minimum precision makes ICU keep trailing zeros: "1.0" stays a number with
    // one visible fraction digit instead of becoming 1.
    auto& formatter = slot<icu::number::LocalizedNumberFormatter>("plural-digits:" + std::to_string(fraction), [&] {
        return std::make_unique<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(plurals.locale)
                .precision(icu::number::Precision::minFraction(fraction))
                .grouping(UNUM_GROUPING_OFF));
    });
    UErrorCode status = U_ZERO_ERROR;
    // The number goes in as decimal text and not as a double, so the rules see the digits produced
    // above.
    icu::number::FormattedNumber formatted = formatter.formatDecimal(digits.c_str(), status);
    if (U_FAILURE(status)) return "other";
    icu::UnicodeString category = plurals.rules->select(formatted, status);
    if (U_FAILURE(status)) return "other";
    std::string out;
    category.toUTF8String(out);
    return out;
}

// ---------------------------------------------------------------------------
// Resolution

class Resolver {
public:
    Resolver(const Bundle& bundle, const Args* args, std::vector<FormatError>& errors)
        : bundle_(bundle), args_(args), errors_(errors) {}

    void write_pattern(std::string& out, const Pattern& pattern) {
        // Patterns are compared by address, so this finds a pattern that is still being written
        // further up the call chain. The same message used twice in a row is no cycle, because
        // each pattern is taken off the list when it is done.
        if (std::find(travelled_.begin(), travelled_.end(), &pattern) != travelled_.end()) {
            errors_.push_back({FormatError::Kind::Cyclic, "cyclic reference"});
            out += "{???}";
            return;
        }
        travelled_.push_back(&pattern);
        const bool many = pattern.elements.size() > 1;
        for (const PatternElement& element : pattern.elements) {
            // Set by a nested pattern as well, so once the limit is hit the outer patterns stop
            // too, and the text written so far is kept.
            if (dirty_) break;
            if (const auto* text = std::get_if<std::string>(&element.node)) {
                out += *text;
                continue;
            }
            const Expression& expression = std::get<Expression>(element.node);
            if (++placeables_ > kMaxPlaceables) {
                dirty_ = true;
                errors_.push_back({FormatError::Kind::TooManyPlaceables, "too many placeables"});
                break;
            }
            // A pattern made of one placeable alone has no text around it to protect. References
            // are skipped because their own patterns isolate the values inside them, and string
            // literals are the translator's own text.
            bool isolate = bundle_.use_isolating_ && many &&
                           !std::holds_alternative<MessageReference>(expression.node) &&
                           !std::holds_alternative<TermReference>(expression.node) &&
                           !std::holds_alternative<StringLiteral>(expression.node);
            if (isolate) out += kFirstStrongIsolate;
            write_expression(out, expression);
            if (isolate) out += kPopDirectionalIsolate;
        }
        travelled_.pop_back();
    }

private:
    const Bundle& bundle_;
    const Args* args_;
    // The arguments of the term being written. They are read only while in_term_ is set, and they
    // point into a stack frame of write_term_reference.
    const Args* local_args_ = nullptr;
    bool in_term_ = false;
    std::vector<FormatError>& errors_;
    std::vector<const Pattern*> travelled_;
    std::size_t placeables_ = 0;
    bool dirty_ = false;

    void write_expression(std::string& out, const Expression& expression) {
        if (const auto* select = std::get_if<SelectExpression>(&expression.node)) {
            write_pattern(out, choose_variant(*select));
            return;
        }
        if (const auto* placeable = std::get_if<Placeable>(&expression.node)) {
            write_expression(out, *placeable->expression);
            return;
        }
        if (const auto* message = std::get_if<MessageReference>(&expression.node)) {
            write_message_reference(out, *message);
            return;
        }
        if (const auto* term = std::get_if<TermReference>(&expression.node)) {
            write_term_reference(out, *term);
            return;
        }
        Value value = resolve_inline(expression, out);
        // For an error value, resolve_inline has already written the fallback text, so writing the
        // value as well would show the problem twice.
        if (!value.is_error()) out += bundle_.write_value(value);
    }

    void write_message_reference(std::string& out, const MessageReference& ref) {
        const Message* message = bundle_.message(ref.id);
        if (message == nullptr) {
            errors_.push_back({FormatError::Kind::UnknownMessage, ref.id});
            out += "{" + ref.id + (ref.attribute ? "." + *ref.attribute : "") + "}";
            return;
        }
        // A message may consist of attributes alone. A plain reference to such a message finds no
        // value and is reported as an unknown message.
        const Pattern* pattern = ref.attribute ? message->attribute(*ref.attribute)
                                               : (message->value ? &*message->value : nullptr);
        if (pattern == nullptr) {
            errors_.push_back({ref.attribute ? FormatError::Kind::UnknownAttribute : FormatError::Kind::UnknownMessage,
                               ref.id});
            out += "{" + ref.id + (ref.attribute ? "." + *ref.attribute : "") + "}";
            return;
        }
        // A message reached from a term does not see the term's arguments.
        const Args* saved_local = local_args_;
        bool saved_in_term = in_term_;
        local_args_ = nullptr;
        in_term_ = false;
        write_pattern(out, *pattern);
        local_args_ = saved_local;
        in_term_ = saved_in_term;
    }

    void write_term_reference(std::string& out, const TermReference& ref) {
        const Term* term = bundle_.term(ref.id);
        // A missing term and a missing attribute end in the same error, UnknownTerm, and in a
        // fallback such as "{-brand.case}".
        const Pattern* pattern = term == nullptr ? nullptr : ref.attribute ? term->attribute(*ref.attribute) : &term->value;
        if (pattern == nullptr) {
            errors_.push_back({FormatError::Kind::UnknownTerm, ref.id});
            out += "{-" + ref.id + (ref.attribute ? "." + *ref.attribute : "") + "}";
            return;
        }
        Args locals;
        if (ref.arguments) {
            // Only named arguments reach the term; positional ones are not evaluated.
            for (const auto& [name, expr] : ref.arguments->named) locals.set(name, resolve_literal(expr));
        }
        const Args* saved_local = local_args_;
        bool saved_in_term = in_term_;
        // Inside the term, variables are looked up in locals alone and do not fall back to the
        // caller's arguments, even when the reference passed none. A term inside a term starts
        // afresh in the same way. The old pointer has to be restored before locals goes out of
        // scope.
        local_args_ = &locals;
        in_term_ = true;
        write_pattern(out, *pattern);
        local_args_ = saved_local;
        in_term_ = saved_in_term;
    }

    static Value resolve_literal(const Expression& expression) {
        if (const auto* s = std::get_if<StringLiteral>(&expression.node)) return Value(s->value);
        if (const auto* n = std::get_if<NumberLiteral>(&expression.node)) {
            auto number = Number::from_literal(n->raw);
            return number ? Value(*number) : Value::error();
        }
        return Value::error();
    }

    // Resolves an expression to a value; errors write their text into `out`
    // (for selectors, into a scratch text) and give the error value.
    Value resolve_inline(const Expression& expression, std::string& out) {
        if (std::holds_alternative<StringLiteral>(expression.node) ||
            std::holds_alternative<NumberLiteral>(expression.node))
            return resolve_literal(expression);
        if (const auto* var = std::get_if<VariableReference>(&expression.node)) {
            const Args* scope = in_term_ ? local_args_ : args_;
            const Value* value = scope != nullptr ? scope->get(var->id) : nullptr;
            if (value == nullptr) {
                errors_.push_back({FormatError::Kind::UnknownVariable, var->id});
                out += "{$" + var->id + "}";
                return Value::error();
            }
            return *value;
        }
        if (const auto* fn = std::get_if<FunctionReference>(&expression.node)) {
            auto it = bundle_.functions_.find(fn->id);
            if (it == bundle_.functions_.end()) {
                errors_.push_back({FormatError::Kind::UnknownFunction, fn->id});
                out += "{" + fn->id + "()}";
                return Value::error();
            }
            std::vector<Value> positional;
            // Fallback text of a failed argument is dropped, since it would otherwise appear
            // beside the function's result. The error itself is still recorded, and the function
            // receives the error value in that position.
            std::string scratch;
            for (const Expression& arg : fn->arguments.positional) positional.push_back(resolve_value(arg, scratch));
            Args named;
            for (const auto& [name, expr] : fn->arguments.named) named.set(name, resolve_literal(expr));
            Value result = it->second(positional, named);
            if (result.is_error()) {
                errors_.push_back({FormatError::Kind::FunctionFailed, fn->id});
                out += "{" + fn->id + "()}";
            }
            return result;
        }
        if (const auto* placeable = std::get_if<Placeable>(&expression.node)) {
            return resolve_value(*placeable->expression, out);
        }
        // Message and term references and selects give their formatted text.
        std::string text;
        write_expression(text, expression);
        // A broken reference gives its fallback text here, such as "{missing}", and not the error
        // value, so a function that receives it sees ordinary text.
        return Value(std::move(text));
    }

    Value resolve_value(const Expression& expression, std::string& out) { return resolve_inline(expression, out); }

    const Pattern& choose_variant(const SelectExpression& select) {
        std::string scratch;
        Value selector;
        if (const auto* term = std::get_if<TermReference>(&select.selector->node)) {
            // A term attribute as selector: its value is the attribute's text.
            const Term* t = bundle_.term(term->id);
            const Pattern* pattern = t != nullptr && term->attribute ? t->attribute(*term->attribute) : nullptr;
            // The attribute is looked up before anything is written, so a missing one becomes an
            // error value that leads to the default variant, and not a fallback text compared with
            // the keys.
            if (pattern != nullptr) {
                std::string text;
                write_term_reference(text, *term);
                selector = Value(std::move(text));
            } else {
                errors_.push_back({FormatError::Kind::UnknownAttribute, term->id});
                selector = Value::error();
            }
        } else {
            selector = resolve_inline(*select.selector, scratch);
        }
        // Worked out at the first named key and kept for the rest, so a select with number keys
        // only never asks for plural rules.
        std::optional<std::string> category;
        // The first matching variant wins, in source order: for 1 in English, [one] placed before
        // [1] is chosen. Named keys match equal text or the number's plural category.
        for (const Variant& variant : select.variants) {
            if (const auto* name = std::get_if<std::string>(&variant.key)) {
                if (const std::string* text = selector.as_text(); text != nullptr && *text == *name)
                    return *variant.value;
                if (const Number* number = selector.as_number()) {
                    if (!category) category = bundle_.formatter_cache().plural_category(*number);
                    if (*category == *name) return *variant.value;
                }
            } else {
                const auto& literal = std::get<NumberLiteral>(variant.key);
                auto key = vesk_process::parse_double(literal.raw);
                // Number keys compare by value alone, so [1] also matches 1.0, but the text "1"
                // does not match it.
                if (const Number* number = selector.as_number(); number != nullptr && key && *key == number->value)
                    return *variant.value;
            }
        }
        for (const Variant& variant : select.variants)
            if (variant.is_default) return *variant.value;
        return *select.variants.front().value;  // the parser guarantees a default
    }
};

// ---------------------------------------------------------------------------
// Bundle

Bundle::Bundle(std::string locale) : cache_(std::make_unique<FormatterCache>(std::move(locale))) {}

bool Bundle::add_function(const std::string& name, Function function) {
    // The first function registered under a name stays; a later one is dropped and false is
    // returned.
    return functions_.emplace(name, std::move(function)).second;
}

std::vector<std::string> Bundle::add_resource(std::shared_ptr<const Resource> resource) {
    std::vector<std::string> overrides;
    // The maps point at the entries inside the resource, and resources_ keeps it alive for as long
    // as the bundle lives. The first entry with an id wins. Later ones, even within the same
    // resource, are only reported in the returned list, terms with their leading "-". The resource
    // must not be null.
    for (const Message& m : resource->messages())
        if (!messages_.emplace(m.id, &m).second) overrides.push_back(m.id);
    for (const Term& t : resource->terms())
        if (!terms_.emplace(t.id, &t).second) overrides.push_back("-" + t.id);
    resources_.push_back(std::move(resource));
    return overrides;
}

const Message* Bundle::message(std::string_view id) const {
    auto it = messages_.find(id);
    return it == messages_.end() ? nullptr : it->second;
}

const Term* Bundle::term(std::string_view id) const {
    auto it = terms_.find(id);
    return it == terms_.end() ? nullptr : it->second;
}

std::string Bundle::format_pattern(const Pattern& pattern, const Args* args, std::vector<FormatError>& errors) const {
    // A pattern of one text needs no resolution.
    if (pattern.elements.size() == 1)
        if (const auto* text = std::get_if<std::string>(&pattern.elements.front().node)) return *text;
    std::string out;
    Resolver resolver(*this, args, errors);
    resolver.write_pattern(out, pattern);
    return out;
}

std::string Bundle::write_value(const Value& value) const {
    // An installed formatter is asked first, for every kind of value, and may decline by returning
    // nothing. The built-in forms then apply.
    if (number_formatter_) {
        if (auto text = number_formatter_(value, *cache_)) return *text;
    }
    if (const std::string* text = value.as_text()) return *text;
    if (const Number* number = value.as_number()) return number->plain_text();
    if (const CustomValue* custom = value.as_custom()) return custom->as_string(*cache_);
    if (value.is_error()) return "{???}";
    return "???";
}

}  // namespace vesk_localization::fluent
