// The parser core: location keys, the dispatch on operator names, the
// expected-type check with its assertions and conversions, constant folding,
// and the general forms ("literal", type assertions, conversions, "coalesce").

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

#include "vesk/process/numeric.h"

#include "detail/operators.h"
#include "vesk/piece_map_canvas/expression/analysis.h"
#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas {

using detail::Json;

namespace {

// Appends "[index]" for an index of ten or more.
[[gnu::noinline]] void append_long_index(std::string& out, std::size_t index) {
    // Room for the brackets and the 20 digits of the largest 64-bit index. The limit passed to
    // to_chars holds back a byte for the closing bracket.
    char text[24];
    text[0] = '[';
    char* end = std::to_chars(text + 1, text + sizeof text - 1, index).ptr;
    *end++ = ']';
    out.append(text, end);
}

// Appends "[index]": every node's key is built this way, so without a
// formatting call, and inline for the indices below ten (most of them).
inline void append_index(std::string& out, std::size_t index) {
    if (index >= 10) {
        append_long_index(out, index);
        return;
    }
    // The array has no terminating zero, so the length must be given when it is appended.
    const char text[3] = {'[', static_cast<char>('0' + index), ']'};
    out.append(text, 3);
}

}  // namespace

// Checks the argument count n, without the operator name, for forms whose arguments come in pairs.
// A count of 4 or 6 passes, 5 is refused. The error is already recorded when this returns false,
// so the caller just gives up.
bool ParseContext::expect_paired_arguments(std::size_t n) {
    if (n < 4) {
        error(fmt::format("Expected at least 4 arguments, but found only {}.", n));
        return false;
    }
    if (n % 2 == 1) {
        error("Expected an even number of arguments.");
        return false;
    }
    return true;
}

// The extra indices go onto a copy of the key, so the context's own position is unchanged. At
// "[2]" with {1} the error is reported at "[2][1]", which lets a form blame an operand it never
// parsed as a node.
void ParseContext::error(std::string message, std::initializer_list<std::size_t> extra) {
    std::string key = key_text();
    for (std::size_t index : extra) append_index(key, index);
    errors_.push_back(ParseError{std::move(key), std::move(message), false});
}

// The final flag separates an expression that is recognised but not supported from one that is
// malformed.
void ParseContext::unsupported_error(std::string message) {
    errors_.push_back(ParseError{key_text(), std::move(message), true});
}

// Steps into one operand and back out. The key grows by the index and is cut to its old length
// afterwards, as from "[2]" to "[2][10]" and back. Key and depth must be restored when the parse
// fails too, since the caller may go on to record errors or parse a sibling.
std::optional<Expression> ParseContext::parse_argument(const Json& json, std::size_t index,
                                                       const std::optional<ExprType>& expected,
                                                       TypeAnnotation annotation) {
    // parse_at for one index, without its list: every argument comes here.
    const std::size_t text_length = key_text_.size();
    append_index(key_text_, index);
    ++depth_;
    std::optional<Expression> parsed = Expression::parse(*this, json, expected, annotation);
    --depth_;
    key_text_.resize(text_length);
    return parsed;
}

// Handles operands nested in plain lists, where one step down takes several indices. Depth grows
// by one per index, so such lists count against the nesting bound just as expressions do.
std::optional<Expression> ParseContext::parse_at(const Json& json,
                                                 std::initializer_list<std::size_t> indices,
                                                 const std::optional<ExprType>& expected,
                                                 TypeAnnotation annotation) {
    // Every node takes a copy of the current key, so the text is kept
    // along with the indices rather than rebuilt per node.
    const std::size_t text_length = key_text_.size();
    for (std::size_t index : indices) append_index(key_text_, index);
    depth_ += indices.size();
    std::optional<Expression> parsed = Expression::parse(*this, json, expected, annotation);
    depth_ -= indices.size();
    key_text_.resize(text_length);
    return parsed;
}

// Here count is a length of the error list noted earlier. Errors recorded since then are moved out
// and the list shrinks back to that length; if nothing was added the result is empty. Together
// with restore_errors this allows a trial parse whose errors can be dropped or put back.
std::vector<ParseError> ParseContext::take_errors_after(std::size_t count) {
    std::vector<ParseError> taken;
    if (count < errors_.size()) {
        taken.assign(std::make_move_iterator(errors_.begin() + static_cast<std::ptrdiff_t>(count)),
                     std::make_move_iterator(errors_.end()));
        errors_.resize(count);
    }
    return taken;
}

void ParseContext::restore_errors(std::vector<ParseError> errors) {
    for (ParseError& error : errors) errors_.push_back(std::move(error));
}

// Returns false every time, so that a check can record the error and fail in one statement.
bool ParseContext::refuse_nodes() {
    error(fmt::format("Expression is too large: more than {} nodes.", kMaxNodes));
    return false;
}

// Charges constant values to this parse first and then to the shared budget, if there is one. The
// request is cut to one above the limit, which is still enough to be refused and keeps a huge
// count from wrapping the sum.
bool ParseContext::add_value_bytes(std::size_t bytes) {
    value_bytes_ += std::min(bytes, kMaxValueBytes + 1);
    if (value_bytes_ > kMaxValueBytes) {
        error(fmt::format("Expression is too large: its constant values take more than {} bytes.", kMaxValueBytes));
        return false;
    }
    return budget_ == nullptr || draw_budget(0, bytes);
}

// Reads the limit from the shared budget, so it may be called only when one is set.
bool ParseContext::refuse_budget_nodes() {
    error(fmt::format("The style's expressions are too large: more than {} nodes in all its layers.",
                      budget_->node_limit));
    return false;
}

// Requires a shared budget. With a limit of 100, 90 nodes used and 1000 requested, the sum is 90 +
// 101 and is then stored as 101. One above the limit marks the budget as spent, and later parses
// that draw on the same budget are refused as well.
bool ParseContext::draw_budget(std::size_t nodes, std::size_t bytes) {
    // Saturating: a refused parse may still ask for more on its way out.
    budget_->nodes += std::min(nodes, budget_->node_limit + 1);
    budget_->bytes += std::min(bytes, budget_->byte_limit + 1);
    budget_->nodes = std::min(budget_->nodes, budget_->node_limit + 1);
    budget_->bytes = std::min(budget_->bytes, budget_->byte_limit + 1);
    if (budget_->nodes > budget_->node_limit) return refuse_budget_nodes();
    if (budget_->bytes > budget_->byte_limit) {
        error(fmt::format("The style's expressions are too large: their keys and values take more than {} bytes "
                          "in all its layers.",
                          budget_->byte_limit));
        return false;
    }
    return true;
}

bool Expression::is_call(BuiltinOp op) const {
    const auto* call = as<ExpressionKind::Call>();
    return call != nullptr && call->op == op;
}

namespace detail {

// Names the kind for error messages. Lists and null both count as "object", as with typeof in
// JavaScript.
const char* json_kind_name(const Json& json) {
    if (json.is_number()) return "number";
    if (json.is_boolean()) return "boolean";
    if (json.is_string()) return "string";
    return "object";
}

std::optional<double> json_number(const Json& json) {
    // Unsigned must be tested first: the JSON library also reports unsigned values as integers,
    // and reading one above the signed range as int64 would change it. Integers beyond 2^53 may
    // lose precision in the conversion to double.
    if (json.is_number_unsigned()) return static_cast<double>(json.get<std::uint64_t>());
    if (json.is_number_integer()) return static_cast<double>(json.get<std::int64_t>());
    if (json.is_number_float()) return json.get<double>();
    return std::nullopt;
}

// Follows JavaScript truthiness: null, false, 0 and the empty string count as not given, while an
// empty list or object counts as given. A caller for which 0 is meaningful must test for that
// itself, as parse_number_format does.
bool json_option_present(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) return false;
    const Json& value = *found;
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) {
        std::optional<double> number = json_number(value);
        return number && *number != 0;
    }
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return true;
}

EvalError eval_error(const Expression& node, std::string message) {
    return EvalError{node.key, std::move(message)};
}

}  // namespace detail

namespace {

using detail::make_node;
using detail::Parsed;

// Parses a type assertion, whose operands are candidate values of the named type. For "array" the
// item type and length are read from the JSON as plain constants and become part of the type, not
// operands; first marks where the operands begin.
Parsed parse_assertion(ParseContext& context, std::string_view name, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n == 0) {
        context.error("Expected at least one argument.");
        return std::nullopt;
    }
    ExprType type = ExprType::value();
    std::size_t first = 1;
    if (name == "boolean") type = ExprType::boolean();
    if (name == "number") type = ExprType::number();
    if (name == "string") type = ExprType::string();
    if (name == "object") type = ExprType::object();
    if (name == "array") {
        // With one argument, as in ["array", x], that argument is the value itself, even if it is
        // a string such as "number".
        if (n == 1) {
            type = ExprType::array(ExprType::value());
        } else {
            const Json& item_json = array[1];
            std::optional<ExprType> item;
            if (item_json.is_string()) {
                const auto& item_name = item_json.get_ref<const std::string&>();
                if (item_name == "string") item = ExprType::string();
                if (item_name == "number") item = ExprType::number();
                if (item_name == "boolean") item = ExprType::boolean();
            }
            if (!item) {
                context.error("The item type argument of \"array\" must be one of string, number, boolean",
                              {1});
                return std::nullopt;
            }
            std::optional<std::uint64_t> length;
            first = 2;
            // The length slot exists only from three arguments on. ["array", "number", x] treats x
            // as the value, while ["array", "number", 2, x] asks for two numbers. A null length
            // fills the slot without setting a limit.
            if (n >= 3) {
                const Json& length_json = array[2];
                if (!length_json.is_null()) {
                    std::optional<double> number = detail::json_number(length_json);
                    if (!number || *number < 0 || *number != std::trunc(*number)) {
                        context.error("The length argument to \"array\" must be a positive integer literal",
                                      {2});
                        return std::nullopt;
                    }
                    // A whole number such as 1e300 passes the test above but does not fit 64 bits,
                    // where a plain cast would be undefined.
                    length = vesk_process::saturating_cast<std::uint64_t>(*number);
                }
                first = 3;
            }
            type = ExprType::array(std::move(*item), length);
        }
    }
    // The room is checked before reserve, so an oversized list is refused before memory is set
    // aside for it.
    if (!context.room_for_nodes(array.size() - first)) return std::nullopt;
    std::vector<Expression> args;
    args.reserve(array.size() - first);
    for (std::size_t i = first; i < array.size(); ++i) {
        // Operands are parsed as plain values because the node built below does the type check
        // when it is evaluated.
        Parsed arg = context.parse_argument(array[i], i, ExprType::value());
        if (!arg) return std::nullopt;
        args.push_back(std::move(*arg));
    }
    return make_node(context, std::move(type), ExpressionKind::Assertion{std::move(args)});
}

// "to-boolean" and "to-string" take exactly one operand; "to-number" and "to-color" accept
// several. The names come from the rows of kForms marked Conversion, so the last branch of the
// type choice stands for "to-string".
Parsed parse_conversion(ParseContext& context, std::string_view name, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n == 0) {
        context.error("Expected at least one argument.");
        return std::nullopt;
    }
    bool single = name == "to-boolean" || name == "to-string";
    if (single && n > 1) {
        context.error("Expected one argument.");
        return std::nullopt;
    }
    if (!context.room_for_nodes(n)) return std::nullopt;
    std::vector<Expression> args;
    args.reserve(array.size() - 1);
    for (std::size_t i = 1; i < array.size(); ++i) {
        Parsed arg = context.parse_argument(array[i], i, ExprType::value());
        if (!arg) return std::nullopt;
        args.push_back(std::move(*arg));
    }
    ExprType type = name == "to-boolean" ? ExprType::boolean()
                    : name == "to-color" ? ExprType::color()
                    : name == "to-number" ? ExprType::number()
                                          : ExprType::string();
    return make_node(context, std::move(type), ExpressionKind::Coercion{std::move(args)});
}

}  // namespace

namespace detail {

namespace {

// Whether a value nested in a literal at `depth` lies below the bound. The
// walk recurses at most kMaxDepth levels, reads the containers directly and
// calls itself for nested containers only.
bool literal_deeper_than_bound(const Json& json, std::size_t depth) {
    if (json.is_array()) {
        const auto& elements = json.get_ref<const Json::array_t&>();
        // Elements lie one level below their container, so a non-empty list at the bound is
        // already too deep, while an empty one there is accepted. The argument must be a list or
        // an object, because anything that is not a list is read as an object.
        if (!elements.empty() && depth + 1 > ParseContext::kMaxDepth) return true;
        for (const Json& element : elements) {
            if (element.is_structured() && literal_deeper_than_bound(element, depth + 1)) return true;
        }
        return false;
    }
    const auto& members = json.get_ref<const Json::object_t&>();
    if (!members.empty() && depth + 1 > ParseContext::kMaxDepth) return true;
    for (const auto& member : members) {
        if (member.second.is_structured() && literal_deeper_than_bound(member.second, depth + 1)) return true;
    }
    return false;
}

}  // namespace

bool check_literal_depth(ParseContext& context, const Json& json) {
    // Literal values are converted, typed and printed recursively: they share
    // the nesting bound of expressions. Most literals are scalars: those
    // need no walk.
    bool too_deep = context.depth() > ParseContext::kMaxDepth ||
                    (json.is_structured() && literal_deeper_than_bound(json, context.depth()));
    // The depth of the literal's own position counts too: a shallow list inside a deeply nested
    // expression can still be refused.
    if (!too_deep) return true;
    context.error(fmt::format("Expression is nested deeper than {} levels.", ParseContext::kMaxDepth));
    return false;
}

namespace {

// What value_from_json makes of `json`, as value_size_bytes counts it,
// adding to `total` until it passes `limit`. Called on values whose depth
// check_literal_depth has bounded.
void add_literal_bytes(const Json& json, std::size_t limit, std::size_t& total) {
    // Every value costs one ExprValue, with the length of its text or of its member names added.
    // ["ab", 1] comes to three ExprValues plus 2 bytes.
    total += sizeof(ExprValue);
    if (json.is_string()) {
        total += json.get_ref<const std::string&>().size();
    } else if (json.is_array()) {
        for (const Json& element : json.get_ref<const Json::array_t&>()) {
            // Stopping once the limit is passed keeps a huge literal from being walked to its end.
            // The total is then only a lower bound, but already large enough for the refusal.
            if (total > limit) return;
            add_literal_bytes(element, limit, total);
        }
    } else if (json.is_object()) {
        for (const auto& member : json.get_ref<const Json::object_t&>()) {
            if (total > limit) return;
            total += member.first.size();
            add_literal_bytes(member.second, limit, total);
        }
    }
}

}  // namespace

bool check_literal(ParseContext& context, const Json& json) {
    if (!check_literal_depth(context, json)) return false;
    // A list or object literal becomes a value per element, several times
    // the JSON's own size: it counts against the value budget before it is
    // converted. Scalars cost what the JSON holds already.
    if (!json.is_structured()) return true;
    // The count stops at what is left of this parse's value budget, and add_value_bytes then
    // charges it or records the error.
    std::size_t bytes = 0;
    add_literal_bytes(json, context.value_bytes_left(), bytes);
    return context.add_value_bytes(bytes);
}

}  // namespace detail

namespace {

// The value of a "literal", or a bare JSON value standing for one.
Parsed parse_literal_value(ParseContext& context, const Json& json, const std::optional<ExprType>& expected) {
    // Numbers, texts and booleans, most literals, are built in place with
    // their type, without a value to convert, type and move.
    if (!json.is_structured() && context.depth() <= ParseContext::kMaxDepth) {
        using Type = Json::value_t;
        // Null matches no case and continues to the general path below. A scalar placed too deep
        // skips the switch altogether, so that check_literal can record the depth error.
        switch (json.type()) {
        case Type::number_float:
            return make_node(context, ExprType::number(),
                             ExpressionKind::Literal{ExprValue(json.get_ref<const Json::number_float_t&>())});
        case Type::number_integer:
            return make_node(context, ExprType::number(),
                             ExpressionKind::Literal{
                                 ExprValue(static_cast<double>(json.get_ref<const Json::number_integer_t&>()))});
        case Type::number_unsigned:
            return make_node(context, ExprType::number(),
                             ExpressionKind::Literal{
                                 ExprValue(static_cast<double>(json.get_ref<const Json::number_unsigned_t&>()))});
        case Type::string:
            return make_node(context, ExprType::string(),
                             ExpressionKind::Literal{ExprValue(json.get_ref<const std::string&>())});
        case Type::boolean:
            return make_node(context, ExprType::boolean(),
                             ExpressionKind::Literal{ExprValue(json.get_ref<const Json::boolean_t&>())});
        default: break;
        }
    }
    if (!detail::check_literal(context, json)) return std::nullopt;
    ExprValue value = value_from_json(json);
    ExprType type = type_of_value(value);
    // An empty list has no elements to tell its item type, so it takes the expected array type if
    // that allows length 0. Where two items are expected it keeps its own type and is left to the
    // subtype check in parse_checked.
    if (type.is_array() && type.length() == std::optional<std::uint64_t>(0) && expected &&
        expected->is_array() && (!expected->length() || *expected->length() == 0)) {
        type = *expected;
    }
    return make_node(context, std::move(type), ExpressionKind::Literal{std::move(value)});
}

Parsed parse_literal(ParseContext& context, const Json& array, const std::optional<ExprType>& expected) {
    std::size_t n = array.size() - 1;
    if (n != 1) {
        context.error(fmt::format("'literal' expression requires exactly one argument, but found {} instead.", n));
        return std::nullopt;
    }
    // The argument is passed on as raw JSON rather than through parse_argument. Lists inside it
    // are therefore data and are not read as operator calls, and the key remains that of the
    // "literal" expression.
    return parse_literal_value(context, array[1], expected);
}

// Finds one type for all operands: the expected one if it is specific, otherwise the type of the
// first operand, which then becomes the expectation for the others.
Parsed parse_coalesce(ParseContext& context, const Json& array, const std::optional<ExprType>& expected) {
    std::size_t n = array.size() - 1;
    if (n == 0) {
        context.error("Expected at least one argument.");
        return std::nullopt;
    }
    std::optional<ExprType> output;
    if (expected && !expected->is(ExprType::Tag::Value)) output = expected;
    if (!context.room_for_nodes(n)) return std::nullopt;
    std::vector<Expression> args;
    args.reserve(array.size() - 1);
    for (std::size_t i = 1; i < array.size(); ++i) {
        // Omit leaves operands of type value without an assertion or conversion to a narrower
        // type. An assertion on each operand would fail on a missing value before the next operand
        // had its turn.
        Parsed arg = context.parse_argument(array[i], i, output, TypeAnnotation::Omit);
        if (!arg) return std::nullopt;
        if (!output) output = arg->type;
        args.push_back(std::move(*arg));
    }
    ExprType type = *output;
    if (expected) {
        // check_subtype returns a message when the types do not fit. One such operand turns the
        // whole node into type value, so parse_checked can wrap the finished "coalesce" once. With
        // a number expected, ["coalesce", ["get", "a"], 0] gets a single wrapper around both
        // operands.
        for (const Expression& arg : args) {
            if (check_subtype(*expected, arg.type)) {
                type = ExprType::value();
                break;
            }
        }
    }
    return make_node(context, std::move(type), ExpressionKind::Coalesce{std::move(args)});
}

// The operators with a parse routine of their own; every other name is a
// built-in function (or unknown).
enum class Form : std::uint8_t {
    Literal, Assertion, Conversion, Coalesce, Comparison, Case, Match, Step, Interpolate, Let, Var,
    GlobalState, At, In, IndexOf, Slice, Length, Semiliteral, Format, Image, NumberFormat, Collator,
    Unsupported,
};

struct NamedForm {
    std::string_view name;
    Form form;
};

// Sorted by name, so that the forms of one first byte lie together.
constexpr NamedForm kForms[] = {
    {"!=", Form::Comparison},
    {"<", Form::Comparison},
    {"<=", Form::Comparison},
    {"==", Form::Comparison},
    {">", Form::Comparison},
    {">=", Form::Comparison},
    {"accumulated", Form::Unsupported},
    {"array", Form::Assertion},
    {"at", Form::At},
    {"boolean", Form::Assertion},
    {"case", Form::Case},
    {"coalesce", Form::Coalesce},
    {"collator", Form::Collator},
    {"distance", Form::Unsupported},
    {"elevation", Form::Unsupported},
    {"format", Form::Format},
    {"global-state", Form::GlobalState},
    {"heatmap-density", Form::Unsupported},
    {"image", Form::Image},
    {"in", Form::In},
    {"index-of", Form::IndexOf},
    {"interpolate", Form::Interpolate},
    {"interpolate-hcl", Form::Interpolate},
    {"interpolate-lab", Form::Interpolate},
    {"is-supported-script", Form::Unsupported},
    {"length", Form::Length},
    {"let", Form::Let},
    {"line-progress", Form::Unsupported},
    {"literal", Form::Literal},
    {"match", Form::Match},
    {"number", Form::Assertion},
    {"number-format", Form::NumberFormat},
    {"object", Form::Assertion},
    {"resolved-locale", Form::Unsupported},
    {"semiliteral", Form::Semiliteral},
    {"slice", Form::Slice},
    {"step", Form::Step},
    {"string", Form::Assertion},
    {"to-boolean", Form::Conversion},
    {"to-color", Form::Conversion},
    {"to-number", Form::Conversion},
    {"to-string", Form::Conversion},
    {"var", Form::Var},
    {"within", Form::Unsupported},
};

// Demands strictly rising names, which rules out duplicates as well as disorder. make_form_ranges
// depends on it: a first byte scattered over the table would give a range that takes in foreign
// rows.
constexpr bool forms_sorted() {
    for (std::size_t i = 1; i < std::size(kForms); ++i) {
        if (!(kForms[i - 1].name < kForms[i].name)) return false;
    }
    return true;
}
static_assert(forms_sorted(), "kForms must be sorted by name");

// For each first byte, the entries of kForms that start with it: a name is
// compared with the few forms of its first byte only.
struct FormRange {
    // A half-open range of indices into kForms; begin equal to end means that no form starts with
    // this byte.
    std::uint8_t begin = 0;
    std::uint8_t end = 0;
};

constexpr std::array<FormRange, 256> make_form_ranges() {
    std::array<FormRange, 256> ranges{};
    for (std::size_t i = 0; i < std::size(kForms); ++i) {
        FormRange& range = ranges[static_cast<unsigned char>(kForms[i].name.front())];
        // An untouched range is empty, so the first row seen sets begin and later rows only move
        // end. "<" and "<=" at indices 1 and 2 give the range 1 to 3.
        if (range.begin == range.end) range.begin = static_cast<std::uint8_t>(i);
        range.end = static_cast<std::uint8_t>(i + 1);
    }
    return ranges;
}
constexpr std::array<FormRange, 256> kFormRanges = make_form_ranges();

std::optional<Form> special_form(std::string_view name) {
    // An empty name has no first byte to look up. It counts as no special form, so dispatch hands
    // it to the built-in functions.
    if (name.empty()) return std::nullopt;
    // The cast matters where char is signed: a byte of 0x80 or above would otherwise become a
    // negative index.
    const FormRange range = kFormRanges[static_cast<unsigned char>(name.front())];
    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (kForms[i].name == name) return kForms[i].form;
    }
    return std::nullopt;
}

// Expects a non-empty array headed by a string, which Expression::parse has checked. Forms whose
// result type can follow from their surroundings also receive the expected type; for the others
// the comparison happens afterwards in parse_checked.
Parsed dispatch(ParseContext& context, const Json& array, const std::optional<ExprType>& expected) {
    const std::string& name = array[0].get_ref<const std::string&>();
    std::optional<Form> form = special_form(name);
    // A name outside the table goes to the built-in functions, which also deal with names that
    // nobody knows.
    if (!form) return detail::parse_builtin_call(context, array);
    switch (*form) {
    case Form::Literal: return parse_literal(context, array, expected);
    case Form::Assertion: return parse_assertion(context, name, array);
    case Form::Conversion: return parse_conversion(context, name, array);
    case Form::Coalesce: return parse_coalesce(context, array, expected);
    case Form::Comparison: return detail::parse_comparison(context, name, array);
    case Form::Case: return detail::parse_case(context, array, expected);
    case Form::Match: return detail::parse_match(context, array, expected);
    case Form::Step: return detail::parse_step(context, array, expected);
    case Form::Interpolate: return detail::parse_interpolate(context, name, array, expected);
    case Form::Let: return detail::parse_let(context, array, expected);
    case Form::Var: return detail::parse_var(context, array);
    case Form::GlobalState: return detail::parse_global_state(context, array);
    case Form::At: return detail::parse_at(context, array, expected);
    case Form::In: return detail::parse_in(context, array);
    case Form::IndexOf: return detail::parse_index_of(context, array);
    case Form::Slice: return detail::parse_slice(context, array);
    case Form::Length: return detail::parse_length(context, array);
    case Form::Semiliteral: return detail::parse_semiliteral(context, array);
    case Form::Format: return detail::parse_format(context, array);
    case Form::Image: return detail::parse_image(context, array);
    case Form::NumberFormat: return detail::parse_number_format(context, array);
    case Form::Collator: return detail::parse_collator(context, array);
    case Form::Unsupported: break;
    }
    context.unsupported_error(fmt::format("{} expression", name));
    return std::nullopt;
}

// Puts an assertion or conversion to `type` above the node, in its place.
void wrap(Expression& node, const ExprType& type, bool coerce) {
    // The node is moved into the operand list first and then rebuilt as its own parent. Its key
    // has moved along with it, so it is copied back from the operand; both nodes then report the
    // same position.
    std::vector<Expression> args;
    args.reserve(1);
    args.push_back(std::move(node));
    node.type = type;
    node.key = args.front().key;
    if (coerce) {
        node.kind.emplace<ExpressionKind::Coercion>(ExpressionKind::Coercion{std::move(args)});
    } else {
        node.kind.emplace<ExpressionKind::Assertion>(ExpressionKind::Assertion{std::move(args)});
    }
}

}  // namespace

namespace {

// The answers of check_subtype that need no call: most nodes have the type
// their place expects, or stand where any value may.
bool plainly_accepts(const ExprType& expected, const ExprType& found) {
    using Tag = ExprType::Tag;
    // Arrays need the full check because item type and length matter too; an equal kind says too
    // little.
    if (expected.is_array()) return false;
    return found.is(Tag::Error) || expected.kind() == found.kind() ||
           (expected.is(Tag::Value) && !found.is_array() && !found.is(Tag::Collator));
}

// The node of `json` checked against the expected type and folded when
// constant. Every return names `node`, so that the node is built once where
// the caller receives it instead of moved out at each level of the parse.
Parsed parse_checked(ParseContext& context, const Json& json, const std::optional<ExprType>& expected,
                     TypeAnnotation annotation) {
    // Only arrays are operator calls. Everything else arriving here is a scalar standing for
    // itself, since Expression::parse refuses bare objects beforehand.
    Parsed node = json.is_array() ? dispatch(context, json, expected) : parse_literal_value(context, json, expected);
    if (!node) return node;

    if (expected) {
        using Tag = ExprType::Tag;
        const ExprType& e = *expected;
        // Narrow types can be asserted, so a value of unknown type is wrapped in an assertion, or
        // in a conversion if the annotation asks for Coerce. Rich types have no direct JSON form
        // and are always converted, from strings as well. With a number expected, ["get", "h"]
        // becomes ["number", ["get", "h"]].
        bool narrow = e.is(Tag::Number) || e.is(Tag::String) || e.is(Tag::Boolean) ||
                      e.is(Tag::Object) || e.is_array() || e.is(Tag::Enum);
        bool rich = e.is(Tag::Color) || e.is(Tag::Formatted) || e.is(Tag::ResolvedImage);
        bool refused = false;
        if (narrow && node->type.is(Tag::Value)) {
            if (annotation != TypeAnnotation::Omit) {
                // The wrapper is one more node holding one more copy of the key, so both are
                // charged before it is made.
                refused = !context.add_nodes(1) || !context.add_key_bytes(node->key.size());
                if (!refused) wrap(*node, e, annotation == TypeAnnotation::Coerce);
            }
        } else if (rich && (node->type.is(Tag::String) || node->type.is(Tag::Value))) {
            if (annotation != TypeAnnotation::Omit) {
                refused = !context.add_nodes(1) || !context.add_key_bytes(node->key.size());
                if (!refused) wrap(*node, e, true);
            }
        } else if (!plainly_accepts(e, node->type)) {
            // A message here means the types cannot be reconciled by wrapping. Under Omit a
            // value-typed node does not reach this test, so it passes without an error.
            if (auto message = check_subtype(e, node->type)) {
                context.error(std::move(*message));
                refused = true;
            }
        }
        if (refused) {
            node.reset();
            return node;
        }
    }

    // Folding comes after wrapping, so the added conversion is folded too: a constant string where
    // a color is expected ends as a color literal. Images are excluded and stay to be evaluated
    // later.
    if (!node->is<ExpressionKind::Literal>() && !node->type.is(ExprType::Tag::ResolvedImage) &&
        is_constant(*node)) {
        // A constant expression needs nothing from the context, so an empty one will do. A failure
        // to evaluate is reported as a parse error, before any feature is drawn.
        EvalResult folded = node->evaluate(EvalContext{});
        if (!folded) {
            context.error(folded.error().message);
            node.reset();
        } else if (!context.add_value_bytes(value_size_bytes(*folded, context.value_bytes_left()))) {
            node.reset();
        } else {
            // Only the kind is replaced. The node keeps its type and key, so the parent's type
            // checks and error positions are unaffected.
            node->kind.emplace<ExpressionKind::Literal>(ExpressionKind::Literal{std::move(folded).value()});
        }
    }
    return node;
}

}  // namespace

// Entry point for every node, reached again for operands through parse_argument and parse_at.
// Limits are checked before the shape, and the shape before dispatch, which relies on a non-empty
// array with a string at its head.
std::optional<Expression> Expression::parse(ParseContext& context, const Json& json,
                                            const std::optional<ExprType>& expected,
                                            TypeAnnotation annotation) {
    if (context.depth() > ParseContext::kMaxDepth) {
        context.error(fmt::format("Expression is nested deeper than {} levels.", ParseContext::kMaxDepth));
        return std::nullopt;
    }
    // Each node stores a copy of its key, so the key length is charged with the node; long keys at
    // great depth would otherwise go uncounted.
    if (!context.add_nodes(1) || !context.add_key_bytes(context.key_text().size())) return std::nullopt;

    if (json.is_object()) {
        context.error("Bare objects invalid. Use [\"literal\", {...}] instead.");
        return std::nullopt;
    }
    // This test must come before json[0] is read below.
    if (json.is_array() && json.empty()) {
        context.error("Expected an array with at least one element. If you wanted a literal array, use [\"literal\", []].");
        return std::nullopt;
    }
    if (json.is_array() && !json[0].is_string()) {
        context.error(fmt::format("Expression name must be a string, but found {} instead. If you wanted a literal array, use [\"literal\", [...]].",
                                  detail::json_kind_name(json[0])),
                      {0});
        return std::nullopt;
    }
    // Every form makes a node of at least every second argument (the others
    // being labels, names or options): an array that long is refused before
    // its form reserves or parses anything.
    if (json.is_array() && !context.room_for_nodes((json.size() - 1) / 2)) return std::nullopt;
    return parse_checked(context, json, expected, annotation);
}

// Parses a whole expression with a context of its own. A tree is returned only if no error was
// recorded, so a node built despite an error is discarded.
vesk_process::Result<Expression, std::vector<ParseError>> parse_expression(
    const Json& json, const std::optional<ExprType>& expected, TypeAnnotation annotation) {
    ParseContext context;
    std::optional<Expression> tree = Expression::parse(context, json, expected, annotation);
    if (tree && context.errors().empty()) return std::move(*tree);
    std::vector<ParseError> errors = context.take_errors();
    // Keeps the promise that a failed result holds at least one error, so callers can read the
    // first one without testing.
    if (errors.empty()) errors.push_back(ParseError{"", "could not be parsed", false});
    return vesk_process::Err(std::move(errors));
}

}  // namespace vesk_piece_map_canvas
