#pragma once
// Compiled style expressions: the typed tree, its parser and its evaluator.
//
//   ParseContext context;
//   auto tree = Expression::parse(context, json, ExprType::number(), TypeAnnotation::Assert);
//   if (!tree) report(context.errors());
//   auto value = tree->evaluate(EvalContext{.zoom = 7.5, .feature = &feature});
//
// or, for the common case, parse_expression() below, which accepts a tree only
// when the parse recorded no error at all. A tree is read-only once
// built: any number of threads may evaluate it at once.
//
// Location keys name the element a node came from by the argument indices
// leading to it ("[2][1]"); parse and evaluation errors carry them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vesk/piece_map_canvas/expression/box.h"
#include "vesk/piece_map_canvas/expression/eval_context.h"
#include "vesk/piece_map_canvas/expression/expr_type.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/text_index.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

struct Expression;

// The built-in functions, in the order of their codes.
enum class BuiltinOp : std::uint8_t {
    Error, Typeof, ToRgba, Rgb, Rgba, Has, Get, FeatureState, Properties, GeometryType, Id, Zoom,
    Add, Multiply, Subtract, Divide, Remainder, Ln2, Pi, E, Power, Sqrt, Log10, Ln, Log2, Sin,
    Cos, Tan, Asin, Acos, Atan, Min, Max, Abs, Round, Floor, Ceil, All, Any, Not, Upcase,
    Downcase, Concat, Split, Join,
};

enum class ComparisonOp : std::uint8_t { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };
enum class InterpolationKind : std::uint8_t { Linear, Exponential, CubicBezier };
enum class ColorSpace : std::uint8_t { Rgb, Hcl, Lab };

// What the parser does when a value-typed node meets a narrower expected type.
enum class TypeAnnotation : std::uint8_t { Assert, Coerce, Omit };

struct LetBinding {
    std::string name;
    Box<Expression> value;
};

struct FormatSectionExpr {
    Box<Expression> content;
    std::optional<Box<Expression>> font_scale;
    std::optional<Box<Expression>> text_font;
    std::optional<Box<Expression>> text_color;
    std::optional<Box<Expression>> vertical_align;
};

// The node kinds; each owns its sub-expressions.
struct ExpressionKind {
    struct Literal { ExprValue value; };
    struct Assertion { std::vector<Expression> args; };
    struct Coercion { std::vector<Expression> args; };
    struct Call {
        std::vector<Expression> args;
        BuiltinOp op;
        // A "get" or "has" under a literal key: the key's TextIndex hash,
        // made once by the parser instead of per feature.
        bool key_hashed = false;
        std::uint32_t key_hash = 0;
    };
    struct Let { std::vector<LetBinding> bindings; Box<Expression> body; };
    // Holds its own copy of the bound expression, resolved at parse time.
    struct Var { std::string name; Box<Expression> bound; };
    struct At { Box<Expression> index; Box<Expression> array; };
    struct In { Box<Expression> needle; Box<Expression> haystack; };
    struct IndexOf {
        Box<Expression> needle;
        Box<Expression> haystack;
        std::optional<Box<Expression>> from_index;
    };
    struct Slice {
        Box<Expression> input;
        Box<Expression> start;
        std::optional<Box<Expression>> end;
    };
    struct Length { Box<Expression> input; };
    // conditions[k] selects outputs[k].
    struct Case {
        std::vector<Expression> conditions;
        std::vector<Expression> outputs;
        Box<Expression> otherwise;
    };
    struct Coalesce { std::vector<Expression> args; };
    struct Match {
        ExprType input_type;
        std::vector<Expression> outputs;
        Box<Expression> input;
        Box<Expression> otherwise;
        // Each label's text (a number label as its shortest text) to an
        // index into outputs, hashed for the lookup per feature.
        TextIndex labels;
    };
    // labels[0] is minus infinity; output k applies from label k on.
    struct Step {
        std::vector<double> labels;
        std::vector<Expression> outputs;
        Box<Expression> input;
    };
    struct Interpolate {
        InterpolationKind interpolation;
        // Exponential: the base first; CubicBezier: x1, y1, x2, y2.
        std::array<double, 4> parameters;
        std::vector<double> labels;
        std::vector<Expression> outputs;
        Box<Expression> input;
        ColorSpace color_space;
    };
    struct Comparison {
        std::optional<Box<Expression>> collator;
        Box<Expression> lhs;
        Box<Expression> rhs;
        ComparisonOp op;
        bool has_untyped_argument;
    };
    struct Collator {
        Box<Expression> case_sensitive;
        Box<Expression> diacritic_sensitive;
        std::optional<Box<Expression>> locale;
    };
    struct NumberFormat {
        Box<Expression> number;
        std::optional<Box<Expression>> currency;
        std::optional<Box<Expression>> unit;
        std::optional<Box<Expression>> min_fraction_digits;
        std::optional<Box<Expression>> max_fraction_digits;
    };
    struct Format { std::vector<FormatSectionExpr> sections; };
    struct Image { Box<Expression> name; };
    struct GlobalState { std::string name; };
    struct Semiliteral { std::vector<Expression> elements; };

    using Variant = std::variant<Literal, Assertion, Coercion, Call, Let, Var, At, In, IndexOf,
                                 Slice, Length, Case, Coalesce, Match, Step, Interpolate,
                                 Comparison, Collator, NumberFormat, Format, Image, GlobalState,
                                 Semiliteral>;
};

struct ParseError {
    std::string key;
    std::string message;
    // True only for operators the language recognises and refuses.
    bool unsupported = false;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

class ParseContext;

using EvalResult = vesk_process::Result<ExprValue, EvalError>;

struct Expression {
    ExprType type;
    ExpressionKind::Variant kind;
    std::string key;

    // Parses `json` at the context's current location. On failure the errors
    // that explain it are in the context.
    static std::optional<Expression> parse(ParseContext& context, const nlohmann::json& json,
                                           const std::optional<ExprType>& expected,
                                           TypeAnnotation annotation);

    EvalResult evaluate(const EvalContext& context) const;

    // A copy that shares nothing with this node.
    static Expression deep_copy(const Expression& node) { return node; }

    // The direct sub-expressions, in evaluation order. A "var" reports none
    // although it holds its own copy of the bound expression.
    static std::vector<const Expression*> children(const Expression& node);

    template <typename K>
    const K* as() const { return std::get_if<K>(&kind); }
    template <typename K>
    bool is() const { return std::holds_alternative<K>(kind); }
    // True for a call of the given built-in.
    bool is_call(BuiltinOp op) const;
};

// What the expressions of one style document may build together: the parses
// of all its layers draw on one budget (see parse_style), so that a document
// builds in proportion to its own size whatever its "let" and "var" forms
// multiply. Nodes are expression nodes (and "match" labels); bytes are the
// location keys of the nodes and the values that folding, "var" copies and
// list literals make.
struct BuildBudget {
    std::size_t node_limit = 0;
    std::size_t byte_limit = 0;
    std::size_t nodes = 0;
    std::size_t bytes = 0;
};

// The state of one top-level parse.
class ParseContext {
public:
    ParseContext() = default;
    // A parse that also draws on the budget of its document.
    explicit ParseContext(BuildBudget* budget) : budget_(budget) {}

    // Styles come from the network: nesting and size are bounded so that no
    // input can exhaust the stack or memory. The bounds lie far above any
    // real style. Constant folding and "var" copies can make values far
    // larger than the JSON they came from (a "let" whose body concatenates
    // its variable with itself doubles a text per level), so the values they
    // produce count against a budget of their own.
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxNodes = 1'000'000;
    static constexpr std::size_t kMaxValueBytes = std::size_t{16} << 20;

    const std::vector<ParseError>& errors() const { return errors_; }
    std::vector<ParseError> take_errors() { return std::move(errors_); }

    // The current location key, such as "[2][1]".
    const std::string& key_text() const { return key_text_; }
    std::size_t depth() const { return depth_; }

    // Records an error at the current key followed by one "[i]" per extra index.
    void error(std::string message, std::initializer_list<std::size_t> extra = {});
    void unsupported_error(std::string message);
    // For operators that take at least four arguments, all in pairs (match,
    // step, interpolate): records the arity error and answers false when
    // `argument_count` breaks that rule.
    bool expect_paired_arguments(std::size_t argument_count);

    // Parses argument `index` of the element being parsed.
    std::optional<Expression> parse_argument(const nlohmann::json& json, std::size_t index,
                                             const std::optional<ExprType>& expected,
                                             TypeAnnotation annotation = TypeAnnotation::Assert);
    // Parses with `indices` pushed onto the key.
    std::optional<Expression> parse_at(const nlohmann::json& json,
                                       std::initializer_list<std::size_t> indices,
                                       const std::optional<ExprType>& expected,
                                       TypeAnnotation annotation = TypeAnnotation::Assert);

    const std::vector<LetBinding>& scope() const { return scope_; }
    void push_binding(LetBinding binding) { scope_.push_back(std::move(binding)); }
    void truncate_scope(std::size_t length) {
        if (length < scope_.size()) scope_.erase(scope_.begin() + static_cast<std::ptrdiff_t>(length), scope_.end());
    }

    std::size_t error_count() const { return errors_.size(); }
    // Takes out the errors recorded after the first `count`.
    std::vector<ParseError> take_errors_after(std::size_t count);
    void restore_errors(std::vector<ParseError> errors);

    // Counts `count` nodes created by the parse; false (with an error
    // recorded) once the parse would exceed kMaxNodes.
    bool add_nodes(std::size_t count) {
        node_count_ += count;
        if (node_count_ > kMaxNodes) return refuse_nodes();
        return budget_ == nullptr || draw_budget(count, 0);
    }
    // Counts the location key bytes of nodes made by the parse against the
    // document's budget, when there is one.
    bool add_key_bytes(std::size_t bytes) { return budget_ == nullptr || draw_budget(0, bytes); }
    // Whether `count` more nodes fit under kMaxNodes, counting nothing;
    // false (with the same error recorded) when they do not. A form asks it
    // for the nodes its arguments make at least before it reserves room for
    // them or parses any, so that an array too long for the bound is refused
    // before anything is built for it.
    bool room_for_nodes(std::size_t count) {
        if (count > kMaxNodes - std::min(node_count_, kMaxNodes)) return refuse_nodes();
        return budget_ == nullptr || count <= budget_->node_limit - std::min(budget_->nodes, budget_->node_limit) ||
               refuse_budget_nodes();
    }
    // Counts `bytes` of values produced by folding or copied for a "var";
    // false (with an error recorded) once the parse would exceed
    // kMaxValueBytes.
    bool add_value_bytes(std::size_t bytes);
    // What is left of the value budget.
    std::size_t value_bytes_left() const { return kMaxValueBytes - std::min(value_bytes_, kMaxValueBytes); }

    // Counts a "zoom" call node made by the parse. A parse that made none
    // built a tree without one, so the compiler need not look for one.
    void count_zoom_call() { ++zoom_calls_; }
    bool made_zoom_call() const { return zoom_calls_ != 0; }

private:
    // The number of indices in the current key, and the key as text
    // ("[2][1]"): nothing reads the indices but as this text.
    std::size_t depth_ = 0;
    std::string key_text_;
    std::vector<LetBinding> scope_;
    std::vector<ParseError> errors_;
    // Records the error of a parse past kMaxNodes; answers false.
    bool refuse_nodes();
    // Takes nodes and bytes from the document's budget; false (with the
    // error recorded) once either passes its limit.
    bool draw_budget(std::size_t nodes, std::size_t bytes);
    bool refuse_budget_nodes();

    BuildBudget* budget_ = nullptr;

    std::size_t node_count_ = 0;
    std::size_t value_bytes_ = 0;
    std::size_t zoom_calls_ = 0;
};

// Parses a whole expression with a fresh context: the tree, or every error
// recorded (never empty).
vesk_process::Result<Expression, std::vector<ParseError>> parse_expression(
    const nlohmann::json& json, const std::optional<ExprType>& expected = std::nullopt,
    TypeAnnotation annotation = TypeAnnotation::Assert);

// Evaluates `expressions` in order; the first error ends it.
vesk_process::Result<std::vector<ExprValue>, EvalError> evaluate_all(
    const std::vector<Expression>& expressions, const EvalContext& context);

// The basic comparison of two values ("==" is false for colours and arrays).
bool compare_values(const ExprValue& lhs, const ExprValue& rhs, ComparisonOp op);

}  // namespace vesk_piece_map_canvas
