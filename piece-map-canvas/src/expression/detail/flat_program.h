#pragma once
// The flat form of a compiled expression, made once when a style property or
// filter is compiled and run for every feature.
//
// The tree walks pay at every node for what the tree's generality needs: a
// switch over the node variant, argument vectors, boxed children, operand
// kind tests, key texts to hash and compare. Most expressions styles evaluate
// per feature are a few shapes (a property under a literal key, a literal, the
// zoom, arithmetic, comparisons, "case", "match", "step", "interpolate",
// "all", "any", "in" over a literal list), and those are lowered here into one
// array of operations over a small stack, run by one loop: keys become slots
// whose hashes are made once, each read at most once per evaluation, literals
// become operands of the operations, branches become jumps.
//
// A tree with any other node has no flat form; a run that meets a value of
// an unexpected kind, or anything else that the direct walk would hand to the
// full walk, answers false and the caller evaluates the tree as before, which
// gives the same answer or the error with its key and message. The form
// owns everything it reads (no pointer into the tree), so copies of a
// compiled expression share it.

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas {
struct CompiledExpression;
struct PropertyValue;
}  // namespace vesk_piece_map_canvas

namespace vesk_piece_map_canvas::detail {

struct RankMemo;

class FlatProgram {
public:
    enum class Kind : std::uint8_t { Number, Boolean };

    // The flat form of `root`, or null when `root` is neither number- nor
    // boolean-typed or holds a node outside the shapes covered.
    static std::shared_ptr<const FlatProgram> lower(const Expression& root);

    Kind kind() const { return kind_; }
    // True with the root's value in `out` when the run succeeds; false when
    // the tree walks must decide. Each answers false for the other kind.
    // Inline, so that the callers go straight to the run they need.
    bool run_number(const EvalContext& context, double& out) const {
        if (kind_ != Kind::Number) return false;
        return single_ ? single_number(context, out) : loop_number(context, out);
    }
    bool run_boolean(const EvalContext& context, bool& out) const {
        if (kind_ != Kind::Boolean) return false;
        return single_ ? single_boolean(context, out) : loop_boolean(context, out);
    }

    // PropertyValue::evaluate and filter_accepts past their checks: the
    // answer made in this function's frame, or `fallback` (the tree walks)
    // called from it, so that the callers jump here instead of calling a
    // run and then building the answer in a frame of their own.
    using PropertyFallback = ExprValue (*)(const PropertyValue& property, const EvalContext& context);
    using FilterFallback = bool (*)(const CompiledExpression& filter, const EvalContext& context);
    ExprValue evaluate(const EvalContext& context, const PropertyValue& property, PropertyFallback fallback) const {
        if (single_) {
            return kind_ == Kind::Number ? value_road<true, double>(context, property, fallback)
                                         : value_road<true, bool>(context, property, fallback);
        }
        return kind_ == Kind::Number ? value_road<false, double>(context, property, fallback)
                                     : value_road<false, bool>(context, property, fallback);
    }
    bool accepts(const EvalContext& context, const CompiledExpression& filter, FilterFallback fallback) const {
        if (kind_ != Kind::Boolean) return fallback(filter, context);
        return single_ ? accepts_road<true>(context, filter, fallback) : accepts_road<false>(context, filter, fallback);
    }

    // Operations, for tests and profiles.
    std::size_t size() const { return code_.size(); }

    enum class Code : std::uint8_t {
        // Numbers.
        Number,          // pushes `number`
        Zoom,            // pushes the zoom
        PropertyNumber,  // pushes property `a`, which must be a number
        Fold,            // folds the top `index` numbers with built-in `a` (+, *, min, max)
        Negate,
        WithConstant,    // the top number with `number` by built-in `a` (+, *, -; `b`: the constant on the left)
        PropertyWithConstant,  // pushes number property `index` with `number` as WithConstant, else hands back
        Binary,          // the top two numbers with built-in `a` (-, /, %, ^)
        Unary,           // the top number through built-in `a` (sqrt .. ceil)
        ToNumber,        // the top value (a number) as a number
        Interpolate,     // pops the input (`a`: reads the zoom instead); pushes the factor and jumps by curve `index`
        Blend,           // pops upper, lower, factor; pushes the blend
        Step,            // pops the input (`a`: reads the zoom instead) and jumps by curve `index`
        // Booleans.
        Boolean,         // pushes `a`
        PropertyBoolean, // pushes property `a`, which must be a boolean
        Not,
        ToBoolean,       // the top value (a boolean) as a truth value
        Has,             // pushes whether property `a` is there
        CompareNumbers,  // pops two numbers, pushes comparison `a`
        // Values (a value and the text hash its table keeps, if any).
        PropertyValue,   // pushes property `a`, null when absent
        Expect,          // hands back unless the top value is of the kind `b` names (number, string, boolean)
        Literal,         // pushes literal `index`
        GeometryType,    // pushes the feature's geometry-type name
        Id,              // pushes the feature's id, null when none
        CompareValues,   // pops two values, pushes comparison `a`; `b` set when an argument is untyped
        In,              // pops a needle value, pushes whether literal `index` holds it
        InTexts,         // pops a needle value, pushes whether label set `index` holds it
        Match,           // pops a text input and, by label set `index`, jumps (or pushes the number when `b`)
        MatchProperty,   // the same with property `a` as the input
        // Fused forms of the shapes met most.
        PropertyEqualsText,   // pushes whether property `a` is the text of literal `index` (`b`: "!=")
        GeometryTypeIs,       // pushes bit (type code, or 4 without a feature) of mask `index`
        ZoomCompare,          // pushes comparison `a` of the zoom with `number`
        PropertyCompare,      // pushes comparison `a` of number property `b` with `number`, else hands back
                              // (`index` set: hands back for any value but a number, as an assertion)
        PropertyInTexts,      // pushes whether label set `index` holds property `a` (InTexts on it)
        // Control.
        Jump,            // to `index`
        JumpIfFalse,     // pops; to `index` when false
        ShortFalse,      // to `index` keeping a false top, else pops it
        ShortTrue,       // to `index` keeping a true top, else pops it
        Return,
        // The number operations met most before a return, returning their
        // number themselves (the return stays after them, for the jumps to it).
        NumberReturn,
        PropertyWithConstantReturn,
        BlendReturn,
    };
    struct Op {
        Code code = Code::Return;
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        std::uint32_t index = 0;
        double number = 0;
    };
    // The key text lies in the program's block.
    struct Key {
        std::string_view text;
        std::uint32_t hash = 0;
    };
    struct Curve {
        InterpolationKind interpolation = InterpolationKind::Linear;
        std::array<double, 4> parameters{};
        // Into numbers_: the stop labels.
        std::uint32_t labels = 0;
        std::uint32_t count = 0;
        // Into targets_: for an interpolation, the block of the first output
        // alone, of the last alone, then of each segment; for a step, the
        // block of each output.
        std::uint32_t targets = 0;
    };
    struct Labels {
        TextIndex index;
        // For a "match", into targets_: the block of each output, then of
        // the otherwise; or into numbers_: their values, when all are
        // number literals.
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    friend class Lowering;

    // Frees the block the spans below lie in.
    ~FlatProgram() { ::operator delete(block_); }
    FlatProgram() = default;
    FlatProgram(const FlatProgram&) = delete;
    FlatProgram& operator=(const FlatProgram&) = delete;

private:
    template <typename Out>
    bool run(const EvalContext& context, Out& out) const;
    // This thread's record of the ranks of keys_ in the table with this
    // serial, emptied when it held another program's or table's.
    RankMemo& rank_memo(const PropertyTable& table) const;
    // The value under key `slot`; see the definition.
    const ExprValue* read(const TileFeature* feature, const PropertyTable* table, RankMemo*& memo, unsigned slot,
                          const std::uint32_t*& hash) const;
    const ExprValue* ranked(const TileFeature* feature, std::uint32_t rank, unsigned slot,
                            const std::uint32_t*& hash) const;
    // The runs of a program of one operation, and of any other.
    bool single_number(const EvalContext& context, double& out) const;
    bool single_boolean(const EvalContext& context, bool& out) const;
    template <typename Out>
    bool single(const EvalContext& context, Out& out) const;
    bool single_run_number(const EvalContext& context, double& out) const;
    bool single_run_boolean(const EvalContext& context, bool& out) const;
    bool single_number_on(const Op& op, const ExprValue* value, const std::uint32_t* hash, double& out) const;
    bool single_boolean_on(const Op& op, const ExprValue* value, const std::uint32_t* hash, bool& out) const;
    template <typename Out>
    bool quick(const EvalContext& context, Out& out) const;
    bool loop_number(const EvalContext& context, double& out) const;
    bool loop_boolean(const EvalContext& context, bool& out) const;
    // evaluate's and accepts' roads, each with its run inline: the
    // one-operation run when `Single`, else the loop (one instantiation
    // each, so that the loop's frame is never set up for a single
    // operation). Flattened (the attribute must be on the templates'
    // declarations to hold).
    template <bool Single, typename Out>
    [[gnu::flatten]] ExprValue value_road(const EvalContext& context, const PropertyValue& property,
                                          PropertyFallback fallback) const;
    template <bool Single>
    [[gnu::flatten]] bool accepts_road(const EvalContext& context, const CompiledExpression& filter,
                                       FilterFallback fallback) const;
    // The one-operation roads past a quick run that did not answer.
    template <typename Out>
    [[gnu::flatten, gnu::noinline]] ExprValue single_value_road(const EvalContext& context,
                                                                const PropertyValue& property,
                                                                PropertyFallback fallback) const;
    [[gnu::flatten, gnu::noinline]] bool single_accepts_road(const EvalContext& context,
                                                             const CompiledExpression& filter,
                                                             FilterFallback fallback) const;

    Kind kind_ = Kind::Number;
    // True when the program is one operation that single_number or
    // single_boolean runs.
    bool single_ = false;
    // Names this program among every program of the process.
    std::uint64_t serial_ = 0;
    // The operations, keys (and their texts), numbers, jump targets and
    // curves in one allocation: a compilation makes one block instead of a
    // vector each, grown as the lowering went.
    void* block_ = nullptr;
    std::span<const Op> code_;
    std::span<const Key> keys_;
    // Bit k set when reads of key k need the value's text hash.
    std::uint32_t hashed_ = 0;
    std::span<const double> numbers_;
    std::span<const std::uint32_t> targets_;
    std::span<const Curve> curves_;
    std::vector<Labels> labels_;
    std::vector<ExprValue> literals_;
};

}  // namespace vesk_piece_map_canvas::detail
