#pragma once
// The Fluent message formatter: resources in the Fluent syntax, bundles of
// messages and terms for one locale, and pattern formatting with named
// arguments, selectors, plural rules and bidirectional isolation.
//
// Parsing recovers from errors entry by entry: a malformed entry becomes junk
// and is reported as a `ParseError` naming its line, and every other entry is
// still used. Formatting never fails: an unresolvable reference is written as
// its Fluent error text ("{$name}", "{msg}", "{-term}", "{FN()}") and noted
// in the error list the caller passes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_localization::fluent {

// ---------------------------------------------------------------------------
// Values

enum class NumberStyle : std::uint8_t { Decimal, Currency, Percent };
enum class CurrencyDisplay : std::uint8_t { Symbol, Code, Name };

struct NumberOptions {
    NumberStyle style = NumberStyle::Decimal;
    std::optional<std::string> currency;
    CurrencyDisplay currency_display = CurrencyDisplay::Symbol;
    bool use_grouping = true;
    std::optional<std::size_t> minimum_integer_digits;
    std::optional<std::size_t> minimum_fraction_digits;
    std::optional<std::size_t> maximum_fraction_digits;
    std::optional<std::size_t> minimum_significant_digits;
    std::optional<std::size_t> maximum_significant_digits;

    friend bool operator==(const NumberOptions&, const NumberOptions&) = default;
};

struct Number {
    double value = 0;
    NumberOptions options;

    // A number literal as written in a message: "1.50" keeps two fraction digits.
    static std::optional<Number> from_literal(std::string_view text);
    // The formatter's own locale-free text: the shortest decimal, padded to the
    // minimum fraction digits.
    std::string plain_text() const;

    friend bool operator==(const Number&, const Number&) = default;
};

class FormatterCache;

// A value of the application's own kind (the DATETIME function's result).
class CustomValue {
public:
    virtual ~CustomValue() = default;
    virtual std::string debug_text() const = 0;
    virtual bool equals(const CustomValue& other) const = 0;
    virtual std::shared_ptr<const CustomValue> duplicate() const = 0;
    // The text in the bundle's locale; `cache` memoizes locale formats.
    virtual std::string as_string(FormatterCache& cache) const = 0;
    // The text without a locale.
    virtual std::string as_string_threadsafe() const = 0;
};

struct None {
    friend bool operator==(None, None) = default;
};
struct ErrorValue {
    friend bool operator==(ErrorValue, ErrorValue) = default;
};

class Value {
public:
    using Storage = std::variant<None, ErrorValue, std::string, Number, std::shared_ptr<const CustomValue>>;

    Value() = default;
    Value(std::string text) : storage_(std::move(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(Number number) : storage_(number) {}
    Value(double number) : storage_(Number{number, {}}) {}
    Value(std::shared_ptr<const CustomValue> custom) : storage_(std::move(custom)) {}
    static Value error() { Value v; v.storage_ = ErrorValue{}; return v; }

    bool is_none() const { return std::holds_alternative<None>(storage_); }
    bool is_error() const { return std::holds_alternative<ErrorValue>(storage_); }
    const std::string* as_text() const { return std::get_if<std::string>(&storage_); }
    const Number* as_number() const { return std::get_if<Number>(&storage_); }
    const CustomValue* as_custom() const {
        auto* p = std::get_if<std::shared_ptr<const CustomValue>>(&storage_);
        return p != nullptr ? p->get() : nullptr;
    }

    friend bool operator==(const Value& a, const Value& b);

private:
    Storage storage_;
};

// Named arguments, kept sorted by name; setting a name again replaces it.
class Args {
public:
    void set(std::string name, Value value) { values_.insert_or_assign(std::move(name), std::move(value)); }
    const Value* get(std::string_view name) const {
        auto it = values_.find(name);
        return it == values_.end() ? nullptr : &it->second;
    }
    bool empty() const { return values_.empty(); }
    const std::map<std::string, Value, std::less<>>& entries() const { return values_; }

private:
    std::map<std::string, Value, std::less<>> values_;
};

// ---------------------------------------------------------------------------
// Syntax tree

struct Pattern;
struct Expression;
struct NamedArgument;

struct StringLiteral { std::string value; };   // unescaped
struct NumberLiteral { std::string raw; };
struct VariableReference { std::string id; };
struct MessageReference { std::string id; std::optional<std::string> attribute; };
struct CallArguments {
    std::vector<Expression> positional;
    // Held in a vector of a type declared ahead, because an expression holds
    // call arguments: a std::pair would need the complete Expression here.
    std::vector<NamedArgument> named;
};
struct TermReference {
    std::string id;
    std::optional<std::string> attribute;
    std::optional<CallArguments> arguments;
};
struct FunctionReference { std::string id; CallArguments arguments; };
struct Placeable { std::unique_ptr<Expression> expression; };

struct Variant {
    // A number key keeps its literal; an identifier key its name.
    std::variant<std::string, NumberLiteral> key;
    std::unique_ptr<Pattern> value;
    bool is_default = false;
};
struct SelectExpression {
    std::unique_ptr<Expression> selector;
    std::vector<Variant> variants;
};

struct Expression {
    std::variant<StringLiteral, NumberLiteral, VariableReference, MessageReference, TermReference,
                 FunctionReference, Placeable, SelectExpression>
        node;
};

struct NamedArgument {
    std::string name;
    Expression value;  // a string or number literal
};

struct PatternElement {
    std::variant<std::string, Expression> node;  // text or placeable expression
};
struct Pattern {
    std::vector<PatternElement> elements;
};

struct Attribute {
    std::string id;
    Pattern value;
};
struct Message {
    std::string id;
    std::optional<Pattern> value;
    std::vector<Attribute> attributes;
    const Pattern* attribute(std::string_view name) const;
};
struct Term {
    std::string id;  // without the leading "-"
    Pattern value;
    std::vector<Attribute> attributes;
    const Pattern* attribute(std::string_view name) const;
};

struct ParseError {
    std::size_t line = 0;  // 1-based line where the malformed entry starts
    std::string message;
};

class Resource {
public:
    // Parses a whole resource; never fails as a whole.
    static std::shared_ptr<const Resource> parse(std::string_view source);

    const std::vector<Message>& messages() const { return messages_; }
    const std::vector<Term>& terms() const { return terms_; }
    const std::vector<ParseError>& errors() const { return errors_; }

private:
    friend class Parser;
    std::vector<Message> messages_;
    std::vector<Term> terms_;
    std::vector<ParseError> errors_;
};

// ---------------------------------------------------------------------------
// Bundles

struct FormatError {
    enum class Kind : std::uint8_t { UnknownVariable, UnknownMessage, UnknownAttribute, UnknownTerm,
                                     UnknownFunction, FunctionFailed, Cyclic, TooManyPlaceables,
                                     InvalidSelector };
    Kind kind;
    std::string detail;
};

// Memoized locale formats of one bundle, created on first use (number
// formatters, date formats, plural rules). Owned by the bundle.
class FormatterCache {
public:
    explicit FormatterCache(std::string locale) : locale_(std::move(locale)) {}
    ~FormatterCache();
    FormatterCache(const FormatterCache&) = delete;
    FormatterCache& operator=(const FormatterCache&) = delete;

    const std::string& locale() const { return locale_; }

    // Slots for the memoized objects of whoever formats (number and date
    // formatting keep theirs here, keyed by what they need).
    template <typename T>
    T& slot(const std::string& key, const std::function<std::unique_ptr<T>()>& make) {
        auto it = slots_.find(key);
        if (it == slots_.end()) it = slots_.emplace(key, Holder{make().release(), [](void* p) { delete static_cast<T*>(p); }}).first;
        return *static_cast<T*>(it->second.object);
    }
    // The plural category ("zero", "one", "two", "few", "many", "other") of
    // a number in this locale, its visible fraction digits included.
    std::string plural_category(const Number& number);

private:
    struct Holder {
        void* object;
        void (*destroy)(void*);
    };
    std::string locale_;
    std::map<std::string, Holder> slots_;
};

using Function = std::function<Value(const std::vector<Value>& positional, const Args& named)>;
// Writes a value in the bundle's locale, or nothing to let the formatter
// write it its own way.
using NumberFormatter = std::function<std::optional<std::string>(const Value&, FormatterCache&)>;

class Bundle {
public:
    explicit Bundle(std::string locale);

    const std::string& locale() const { return cache_->locale(); }
    void set_use_isolating(bool on) { use_isolating_ = on; }
    void set_number_formatter(NumberFormatter formatter) { number_formatter_ = std::move(formatter); }
    // False when the name is taken already.
    bool add_function(const std::string& name, Function function);

    // Adds the resource's messages and terms; an identifier already present
    // keeps its first definition and is returned in the list of overrides.
    std::vector<std::string> add_resource(std::shared_ptr<const Resource> resource);

    const Message* message(std::string_view id) const;
    const Term* term(std::string_view id) const;
    bool has_message(std::string_view id) const { return message(id) != nullptr; }

    // Formats a pattern of this bundle. Errors are appended to `errors`; the
    // text produced in spite of them is returned.
    std::string format_pattern(const Pattern& pattern, const Args* args, std::vector<FormatError>& errors) const;

    // How a value is written inside a message.
    std::string write_value(const Value& value) const;
    FormatterCache& formatter_cache() const { return *cache_; }

private:
    friend class Resolver;
    std::vector<std::shared_ptr<const Resource>> resources_;
    std::map<std::string, const Message*, std::less<>> messages_;
    std::map<std::string, const Term*, std::less<>> terms_;
    std::map<std::string, Function, std::less<>> functions_;
    NumberFormatter number_formatter_;
    bool use_isolating_ = true;
    std::unique_ptr<FormatterCache> cache_;
};

// True when `tag` is a well-formed language identifier ("en", "zh-Hant-TW",
// "sr_Latn"); "_" and "-" both separate subtags.
bool is_language_identifier(std::string_view tag);

}  // namespace vesk_localization::fluent
