// The built-in functions: their definitions with overloads, the overload
// resolution of the parser, and their evaluation.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "detail/operators.h"
#include "detail/unicode.h"

namespace vesk_piece_map_canvas::detail {

using vesk_process::Err;

namespace {

// Holds the table of built-in functions, picks an overload while parsing and computes the call
// while evaluating. The parser finds the definition by name, tries each overload of matching arity
// in table order, and stores the winner's op and parsed arguments in a Call node. Evaluation then
// switches on that op alone, so overloads sharing an op are told apart by their argument count. An
// argument that fails to evaluate ends the call with its own error. The table is built on first
// use and only read afterwards.
struct Overload {
    std::vector<ExprType> params;
    // Set for a varargs overload: any number of arguments of this type.
    std::optional<ExprType> varargs;
    // Chosen per overload and copied into the Call node, where it selects the case in
    // evaluate_call.
    BuiltinOp op;
};

// The result type belongs to the function, so every overload of one name yields the same type.
struct BuiltinDefinition {
    ExprType result;
    std::vector<Overload> overloads;
};

// The name is a view, so its text must outlive the table; the string literals used below do.
struct NamedDefinition {
    std::string_view name;
    BuiltinDefinition definition;
};

// Every built-in with its overloads, sorted by name; built once, read-only
// afterwards (any thread may parse).
std::vector<NamedDefinition> make_definitions() {
    using T = ExprType;
    const T n = T::number();
    const T s = T::string();
    const T b = T::boolean();
    auto fixed = [](std::vector<T> params, BuiltinOp op) { return Overload{std::move(params), std::nullopt, op}; };
    auto varargs = [](T type, BuiltinOp op) { return Overload{{}, std::move(type), op}; };
    std::vector<NamedDefinition> out;
    auto def = [&](std::string_view name, T result, std::vector<Overload> overloads) {
        out.push_back(NamedDefinition{name, BuiltinDefinition{std::move(result), std::move(overloads)}});
    };
    using O = BuiltinOp;
    def("error", T::error(), {fixed({s}, O::Error)});
    def("typeof", s, {fixed({T::value()}, O::Typeof)});
    def("to-rgba", T::array(n, 4), {fixed({T::color()}, O::ToRgba)});
    def("rgb", T::color(), {fixed({n, n, n}, O::Rgb)});
    def("rgba", T::color(), {fixed({n, n, n, n}, O::Rgba)});
    def("has", b, {fixed({s}, O::Has), fixed({s, T::object()}, O::Has)});
    // Both forms share one op; evaluate_call reads the current feature for one argument and the
    // given object for two.
    def("get", T::value(), {fixed({s}, O::Get), fixed({s, T::object()}, O::Get)});
    def("feature-state", T::value(), {fixed({s}, O::FeatureState)});
    def("properties", T::object(), {fixed({}, O::Properties)});
    def("geometry-type", s, {fixed({}, O::GeometryType)});
    def("id", T::value(), {fixed({}, O::Id)});
    def("zoom", n, {fixed({}, O::Zoom)});
    def("+", n, {varargs(n, O::Add)});
    def("*", n, {varargs(n, O::Multiply)});
    // One op covers difference and negation, decided by the argument count when evaluated.
    def("-", n, {fixed({n, n}, O::Subtract), fixed({n}, O::Subtract)});
    def("/", n, {fixed({n, n}, O::Divide)});
    def("%", n, {fixed({n, n}, O::Remainder)});
    def("ln2", n, {fixed({}, O::Ln2)});
    def("pi", n, {fixed({}, O::Pi)});
    def("e", n, {fixed({}, O::E)});
    def("^", n, {fixed({n, n}, O::Power)});
    struct Unary {
        std::string_view name;
        BuiltinOp op;
    };
    static constexpr Unary unary[] = {
        {"sqrt", O::Sqrt}, {"log10", O::Log10}, {"ln", O::Ln},     {"log2", O::Log2},
        {"sin", O::Sin},   {"cos", O::Cos},     {"tan", O::Tan},   {"asin", O::Asin},
        {"acos", O::Acos}, {"atan", O::Atan},   {"abs", O::Abs},   {"round", O::Round},
        {"floor", O::Floor}, {"ceil", O::Ceil},
    };
    for (const Unary& entry : unary) def(entry.name, n, {fixed({n}, entry.op)});
    def("min", n, {varargs(n, O::Min)});
    def("max", n, {varargs(n, O::Max)});
    // A call with two arguments fits both overloads, so if its arguments fail to parse it counts
    // two candidates and gets the error that lists signatures.
    def("all", b, {fixed({b, b}, O::All), varargs(b, O::All)});
    def("any", b, {fixed({b, b}, O::Any), varargs(b, O::Any)});
    def("!", b, {fixed({b}, O::Not)});
    def("upcase", s, {fixed({s}, O::Upcase)});
    def("downcase", s, {fixed({s}, O::Downcase)});
    def("concat", s, {varargs(T::value(), O::Concat)});
    def("split", T::array(s), {fixed({s, s}, O::Split)});
    def("join", s, {fixed({T::array(s), s}, O::Join)});
    // Names with the same first byte must be adjacent, because make_definition_table records one
    // contiguous range per byte.
    std::sort(out.begin(), out.end(),
              [](const NamedDefinition& x, const NamedDefinition& y) { return x.name < y.name; });
    return out;
}

// The definitions sorted by name and, for each first byte, the range of
// those that start with it: a name is compared with the few definitions of
// its first byte only.
struct DefinitionTable {
    // Ranges hold indices into this vector, first inclusive and second exclusive; an equal pair
    // means no name starts with that byte.
    std::vector<NamedDefinition> definitions;
    std::array<std::pair<std::uint16_t, std::uint16_t>, 256> ranges{};
};

// Walks the sorted names once, opening a range at the first name of a byte and extending it with
// each later one. The names "abs" to "atan" sit at indices 7 to 12, so the entry for 'a' ends as
// {7, 13}.
DefinitionTable make_definition_table() {
    DefinitionTable table{make_definitions(), {}};
    for (std::size_t i = 0; i < table.definitions.size(); ++i) {
        // The cast keeps bytes above 127 from becoming negative indices. Taking the front requires
        // every defined name to be non-empty.
        auto& range = table.ranges[static_cast<unsigned char>(table.definitions[i].name.front())];
        if (range.first == range.second) range.first = static_cast<std::uint16_t>(i);
        range.second = static_cast<std::uint16_t>(i + 1);
    }
    return table;
}

// The local static is initialised once even when several threads arrive together, and the returned
// pointer stays valid because the table is never changed. An unknown or empty name gives null.
const BuiltinDefinition* builtin_definition(std::string_view name) {
    static const DefinitionTable table = make_definition_table();
    if (name.empty()) return nullptr;
    const auto range = table.ranges[static_cast<unsigned char>(name.front())];
    for (std::size_t i = range.first; i < range.second; ++i) {
        if (table.definitions[i].name == name) return &table.definitions[i].definition;
    }
    return nullptr;
}

// Writes the parameter list for error messages: a varargs overload as its type followed by dots, a
// fixed one separated by commas, and one without parameters as "()".
std::string signature_text(const Overload& overload) {
    if (overload.varargs) return fmt::format("({}...)", ExprType::to_text(*overload.varargs));
    std::string out = "(";
    for (std::size_t i = 0; i < overload.params.size(); ++i) {
        if (i > 0) out += ", ";
        out += ExprType::to_text(overload.params[i]);
    }
    return out + ")";
}

}  // namespace

// Resolves a call by parsing its arguments against each overload of the right arity and keeping
// the first that succeeds without errors. The caller must have made sure that array[0] is a
// string, since get_ref throws otherwise.
Parsed parse_builtin_call(ParseContext& context, const Json& array) {
    const std::string& name = array[0].get_ref<const std::string&>();
    const BuiltinDefinition* definition = builtin_definition(name);
    if (!definition) {
        context.error(fmt::format("Unknown expression \"{}\". If you wanted a literal array, use [\"literal\", [...]].",
                                  name),
                      {0});
        return std::nullopt;
    }
    std::size_t n = array.size() - 1;
    // Asked before any argument is parsed, so an oversized argument list is turned away without
    // the work of parsing it.
    if (!context.room_for_nodes(n)) return std::nullopt;
    // The overloads of this arity, walked in place: a built-in has one or two.
    auto fits = [n](const Overload& overload) { return overload.varargs || overload.params.size() == n; };
    std::size_t candidates = 0;
    std::vector<ParseError> last_errors;
    for (const Overload& overload : definition->overloads) {
        if (!fits(overload)) continue;
        const Overload* candidate = &overload;
        ++candidates;
        // Marks where this attempt's errors begin, so they can be taken back without touching
        // those reported earlier.
        std::size_t before = context.error_count();
        std::vector<Expression> args;
        args.reserve(n);
        bool parsed_all = true;
        for (std::size_t i = 1; i <= n; ++i) {
            // A varargs overload uses one type for each position; for a fixed one fits has already
            // matched n to the parameter count, which keeps i - 1 in range.
            const ExprType& expected = candidate->varargs ? *candidate->varargs : candidate->params[i - 1];
            Parsed arg = context.parse_argument(array[i], i, expected);
            if (!arg) {
                parsed_all = false;
                break;
            }
            args.push_back(std::move(*arg));
        }
        // Each argument was checked against its parameter type as it was
        // parsed (Expression::parse refuses a node that is no subtype of
        // the type it expects), so a parsed list fits the overload.
        if (parsed_all && context.error_count() == before) {
            ExpressionKind::Call call{std::move(args), candidate->op};
            if (call.op == BuiltinOp::Zoom) context.count_zoom_call();
            // Only a key written as a literal string is known now, so its hash is computed once
            // here; a computed key leaves both hash fields at their defaults.
            if (call.op == BuiltinOp::Get || call.op == BuiltinOp::Has) {
                const auto* literal = call.args[0].as<ExpressionKind::Literal>();
                if (literal != nullptr && literal->value.is_string()) {
                    call.key_hashed = true;
                    call.key_hash = TextIndex::hash_text(literal->value.as_string());
                }
            }
            return make_node(context, definition->result, std::move(call));
        }
        // Takes this attempt's errors out of the context so that a later overload can still
        // succeed cleanly. Each failure replaces the previous one's list.
        last_errors = context.take_errors_after(before);
    }
    // With a single overload of this arity its own errors point at the exact argument, so they are
    // put back instead of a general message.
    if (candidates == 1) {
        context.restore_errors(std::move(last_errors));
        return std::nullopt;
    }
    std::string signatures;
    for (const Overload& overload : definition->overloads) {
        // If no overload has this arity, all of them are listed; otherwise only those that fit.
        // For "-" with three arguments nothing fits, so both of its signatures appear, joined by "
        // | ".
        if (candidates != 0 && !fits(overload)) continue;
        if (!signatures.empty()) signatures += " | ";
        signatures += signature_text(overload);
    }
    std::string found;
    for (std::size_t i = 1; i <= n; ++i) {
        // Parsed again without an expected type, just to name the types found. An argument that
        // fails even so returns here, since its own error explains more than a signature list.
        Parsed arg = context.parse_argument(array[i], i, std::nullopt);
        if (!arg) return std::nullopt;
        if (i > 1) found += ", ";
        found += ExprType::to_text(arg->type);
    }
    context.error(fmt::format("Expected arguments of type {}, but found ({}) instead.", signatures, found));
    return std::nullopt;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Holds references only, so it must not outlive the call being evaluated.
struct CallArgs {
    const std::vector<Expression>& args;
    const EvalContext& context;

    // Evaluates afresh on every use and does not check the index; the arity matched by the parser
    // is what keeps it in range.
    EvalResult value(std::size_t i) const { return args[i].evaluate(context); }
};

// Evaluate an argument and return its error unchanged, the one pattern every
// operator repeats: as a value, read as a number (NaN for other kinds), or
// read as text.
#define VESK_TRY_VALUE(name, expr)              \
    EvalResult name##_result = (expr);          \
    if (!name##_result) return name##_result;   \
    const ExprValue& name = *name##_result

// Expands to several statements and may return from the enclosing function, so it needs a braced
// block and a name not yet used there. The type check by the parser does not matter here: other
// kinds simply read as NaN.
#define VESK_TRY_NUMBER(name, expr)             \
    EvalResult name##_result = (expr);          \
    if (!name##_result) return name##_result;   \
    double name = name##_result->number_or_nan()

// Follows the same pattern but makes an owned string, which the caller may move from.
#define VESK_TRY_TEXT(name, expr)               \
    EvalResult name##_result = (expr);          \
    if (!name##_result) return name##_result;   \
    std::string name = value_to_text(*name##_result)


}  // namespace

// Covers the one-argument functions. Inputs outside a function's domain follow the standard
// library, so the square root or logarithm of a negative number is NaN.
double unary_math(BuiltinOp op, double x) {
    switch (op) {
    case BuiltinOp::Sqrt: return std::sqrt(x);
    case BuiltinOp::Log10: return std::log(x) / 2.302585092994046;
    case BuiltinOp::Ln: return std::log(x);
    // Divides by the same constant that the "ln2" expression returns, so the two agree.
    case BuiltinOp::Log2: return std::log(x) / math_constant(BuiltinOp::Ln2);
    case BuiltinOp::Sin: return std::sin(x);
    case BuiltinOp::Cos: return std::cos(x);
    case BuiltinOp::Tan: return std::tan(x);
    case BuiltinOp::Asin: return std::asin(x);
    case BuiltinOp::Acos: return std::acos(x);
    case BuiltinOp::Atan: return std::atan(x);
    case BuiltinOp::Abs: return std::fabs(x);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    case BuiltinOp::Round: return std::round(x);
    case BuiltinOp::Floor: return std::floor(x);
    case BuiltinOp::Ceil: return std::ceil(x);
    default: return kNaN;
    }
}

// Computes one call from its op. Arguments are evaluated inside the cases rather than up front,
// which lets "all" and "any" stop early. The indices used rely on the parser having matched the
// overload's arity.
EvalResult evaluate_call(const Expression& node, const ExpressionKind::Call& call, const EvalContext& context) {
    const std::vector<Expression>& args = call.args;
    CallArgs in{args, context};
    switch (call.op) {
    case BuiltinOp::Error: {
        // A failure while building the message is returned in place of the message.
        VESK_TRY_TEXT(message, in.value(0));
        return Err(eval_error(node, std::move(message)));
    }
    case BuiltinOp::Typeof: {
        VESK_TRY_VALUE(value, in.value(0));
        return ExprValue(ExprType::to_text(type_of_value(value)));
    }
    case BuiltinOp::ToRgba: {
        VESK_TRY_VALUE(value, in.value(0));
        // A value that is not a colour gives four zeros rather than an error.
        if (!value.is_color()) return ExprValue(ExprValue::Array{0.0, 0.0, 0.0, 0.0});
        const StyleColor& c = value.as_color();
        // Colour channels are kept from 0 to 1 and scaled to 255 without rounding, so 0.5 becomes
        // 127.5, while alpha keeps its own scale.
        return ExprValue(ExprValue::Array{c.red * 255, c.green * 255, c.blue * 255, c.alpha});
    }
    case BuiltinOp::Rgb:
    case BuiltinOp::Rgba: {
        VESK_TRY_NUMBER(red, in.value(0));
        VESK_TRY_NUMBER(green, in.value(1));
        VESK_TRY_NUMBER(blue, in.value(2));
        double alpha = 1;
        // The fourth argument exists only for "rgba"; "rgb" keeps the opaque default.
        if (call.op == BuiltinOp::Rgba) {
            VESK_TRY_NUMBER(a, in.value(3));
            alpha = a;
        }
        // Checked on the 0 to 255 scale, before the division; a red of 51 is then stored as 0.2.
        if (auto message = check_rgba_components(red, green, blue, alpha)) {
            return Err(eval_error(node, std::move(*message)));
        }
        return ExprValue(StyleColor{red / 255, green / 255, blue / 255, alpha});
    }
    case BuiltinOp::Has:
    case BuiltinOp::Get: {
        // Keys are nearly always literal texts: read them in place rather
        // than copying the literal on every feature.
        std::string key_text;
        // Points either into the literal held by the tree or at key_text, which is declared
        // outside the branch so that it lives until the lookup is done.
        const std::string* key_ptr = nullptr;
        const auto* literal = args[0].as<ExpressionKind::Literal>();
        if (literal != nullptr && literal->value.is_string()) {
            key_ptr = &literal->value.as_string();
        } else {
            VESK_TRY_TEXT(computed, in.value(0));
            key_text = std::move(computed);
            key_ptr = &key_text;
        }
        const std::string& key = *key_ptr;
        const ExprValue* found = nullptr;
        // Declared out here because found may point into this object and is read after the branch
        // has ended.
        EvalResult object_result = ExprValue();
        // With an explicit object the feature is not consulted, and a second argument that is not
        // an object counts as a missing key.
        if (args.size() == 2) {
            object_result = in.value(1);
            if (!object_result) return object_result;
            if (object_result->is_object()) {
                const ExprValue::Object& map = object_result->as_object();
                auto entry = map.find(key);
                if (entry != map.end()) found = &entry->second;
            }
        } else if (context.feature != nullptr) {
            found = context.feature->properties.get(key);
        }
        // Presence is what counts, so an object entry whose value is null still gives true here,
        // whereas "get" returns null both for that entry and for a missing key.
        if (call.op == BuiltinOp::Has) return ExprValue(found != nullptr);
        return found == nullptr ? ExprValue() : *found;
    }
    case BuiltinOp::FeatureState: {
        VESK_TRY_TEXT(key, in.value(0));
        // A missing state map and a missing key both read as null, not as an error.
        if (context.feature_state == nullptr) return ExprValue();
        auto found = context.feature_state->find(key);
        if (found == context.feature_state->end()) return ExprValue();
        return found->second;
    }
    case BuiltinOp::Properties: {
        return ExprValue(context.feature == nullptr ? ExprValue::Object{} : context.feature->properties.to_object());
    }
    case BuiltinOp::GeometryType: {
        if (context.feature == nullptr) return ExprValue();
        static constexpr const char* names[] = {"Unknown", "Point", "LineString", "Polygon"};
        std::uint8_t code = context.feature->geometry_type;
        // Codes from 4 upwards fall back to "Unknown", which keeps the index inside the table.
        return ExprValue(names[code < 4 ? code : 0]);
    }
    case BuiltinOp::Id: {
        if (context.feature == nullptr || !context.feature->id) return ExprValue();
        return *context.feature->id;
    }
    case BuiltinOp::Zoom: return ExprValue(context.zoom);
    case BuiltinOp::Add:
    case BuiltinOp::Multiply:
    case BuiltinOp::Min:
    case BuiltinOp::Max: {
        // Each start value is the neutral element of its operation and is also the result without
        // arguments. Negative zero is neutral for addition: starting from 0.0 would turn a sum of
        // only -0.0 into 0.0.
        double running = call.op == BuiltinOp::Add        ? -0.0
                         : call.op == BuiltinOp::Multiply ? 1.0
                         : call.op == BuiltinOp::Min      ? kInfinity
                                                          : -kInfinity;
        for (std::size_t i = 0; i < args.size(); ++i) {
            VESK_TRY_NUMBER(x, in.value(i));
            switch (call.op) {
            case BuiltinOp::Add: running += x; break;
            case BuiltinOp::Multiply: running *= x; break;
            // Comparisons with NaN are false, so "min" and "max" pass over such an argument,
            // whereas a sum or product becomes NaN.
            case BuiltinOp::Min: if (x < running) running = x; break;
            default: if (x > running) running = x; break;
            }
        }
        return ExprValue(running);
    }
    case BuiltinOp::Subtract: {
        VESK_TRY_NUMBER(a, in.value(0));
        if (args.size() == 1) return ExprValue(-a);
        VESK_TRY_NUMBER(b, in.value(1));
        return ExprValue(a - b);
    }
    case BuiltinOp::Divide:
    case BuiltinOp::Remainder:
    case BuiltinOp::Power: {
        VESK_TRY_NUMBER(a, in.value(0));
        VESK_TRY_NUMBER(b, in.value(1));
        return ExprValue(binary_math(call.op, a, b));
    }
    case BuiltinOp::Ln2:
    case BuiltinOp::Pi:
    case BuiltinOp::E: return ExprValue(math_constant(call.op));
    case BuiltinOp::All:
    case BuiltinOp::Any: {
        bool is_all = call.op == BuiltinOp::All;
        for (std::size_t i = 0; i < args.size(); ++i) {
            VESK_TRY_VALUE(value, in.value(i));
            bool truth = truthiness(value);
            // Stops at the first argument that settles the answer, so later ones are not evaluated
            // and their errors do not surface.
            if (is_all && !truth) return ExprValue(false);
            if (!is_all && truth) return ExprValue(true);
        }
        // Reached when nothing settled the answer; without arguments "all" is therefore true and
        // "any" false.
        return ExprValue(is_all);
    }
    case BuiltinOp::Not: {
        VESK_TRY_VALUE(value, in.value(0));
        return ExprValue(!truthiness(value));
    }
    case BuiltinOp::Upcase: {
        VESK_TRY_TEXT(text, in.value(0));
        return ExprValue(to_upper(text));
    }
    case BuiltinOp::Downcase: {
        VESK_TRY_TEXT(text, in.value(0));
        return ExprValue(to_lower(text));
    }
    case BuiltinOp::Concat: {
        std::string out;
        for (std::size_t i = 0; i < args.size(); ++i) {
            VESK_TRY_TEXT(text, in.value(i));
            out += text;
        }
        return ExprValue(std::move(out));
    }
    case BuiltinOp::Split: {
        VESK_TRY_TEXT(haystack, in.value(0));
        VESK_TRY_TEXT(separator, in.value(1));
        ExprValue::Array pieces;
        // An empty separator would match without advancing, so the text is split into code points
        // instead, each encoded back to UTF-8 so that multi-byte characters stay whole.
        if (separator.empty()) {
            for (char32_t point : code_points(haystack)) {
                std::string piece;
                append_utf8(piece, point);
                pieces.emplace_back(std::move(piece));
            }
            return ExprValue(std::move(pieces));
        }
        std::size_t start = 0;
        // Each match closes a piece and the remainder forms the last one, even if empty. For
        // "a,b," split at "," start goes 0, 2, 4 and the pieces are "a", "b" and "".
        while (true) {
            std::size_t found = find_text(haystack, separator, start);
            if (found == std::string::npos) {
                pieces.emplace_back(haystack.substr(start));
                break;
            }
            pieces.emplace_back(haystack.substr(start, found - start));
            start = found + separator.size();
        }
        return ExprValue(std::move(pieces));
    }
    case BuiltinOp::Join: {
        VESK_TRY_VALUE(list, in.value(0));
        VESK_TRY_TEXT(separator, in.value(1));
        std::string out;
        // The separator has been evaluated by now, so its error is returned even when the list is
        // not an array; without an error such a list joins to empty text.
        if (list.is_array()) {
            bool first = true;
            for (const ExprValue& element : list.as_array()) {
                if (!first) out += separator;
                // A flag rather than a test on out, because a first element with empty text must
                // still be followed by a separator.
                first = false;
                out += element.is_null() ? std::string("null") : value_to_text(element);
            }
        }
        return ExprValue(std::move(out));
    }
    // Every op without its own case is treated as one-argument maths and reads argument 0. A new
    // op of another shape needs a case above, and one without arguments would otherwise index past
    // the end.
    default: {
        VESK_TRY_NUMBER(x, in.value(0));
        return ExprValue(unary_math(call.op, x));
    }
    }
}

#undef VESK_TRY_VALUE
#undef VESK_TRY_NUMBER
#undef VESK_TRY_TEXT

}  // namespace vesk_piece_map_canvas::detail
