// The flat form (see detail/flat_program.h): the lowering from the tree and
// the loop that runs it. Each operation computes exactly what the direct
// walk's row computes on success, with the same arithmetic in the same order,
// and hands back wherever the direct walk does.

#include "detail/flat_program.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <variant>

#include "detail/children.h"
#include "detail/direct_eval.h"
#include "detail/operators.h"
#include "detail/unicode.h"

namespace vesk_piece_map_canvas::detail {

namespace {

using Kind = ExpressionKind;
using Tag = ExprType::Tag;
using Code = FlatProgram::Code;
using Op = FlatProgram::Op;

// Bounds of a flat form; a tree beyond them keeps the tree walks. Each
// "interpolate" repeats its outputs in its blocks, so nested ones grow the
// code fast: the bound stops the lowering early.
constexpr std::size_t kMaxOps = 4096;
constexpr std::size_t kMaxStack = 32;
constexpr std::size_t kMaxKeys = 16;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A "get" of the feature's property under a literal key.
const Kind::Call* property_read(const Expression& node) {
    const auto* call = node.as<Kind::Call>();
    if (call == nullptr || call->op != BuiltinOp::Get || call->args.size() != 1) return nullptr;
    const auto* literal = call->args[0].as<Kind::Literal>();
    if (literal == nullptr || !literal->value.is_string()) return nullptr;
    return call;
}

// A "number" assertion of one argument over a property read: the shape a
// property read takes where a number is expected.
const Kind::Call* asserted_property_read(const Expression& node) {
    const auto* assertion = node.as<Kind::Assertion>();
    if (assertion == nullptr || !node.type.is(Tag::Number) || assertion->args.size() != 1) return nullptr;
    return property_read(assertion->args.front());
}

const std::string& property_key(const Kind::Call& call) {
    return call.args[0].as<Kind::Literal>()->value.as_string();
}

const ExprValue* literal_value(const Expression& node) {
    const auto* literal = node.as<Kind::Literal>();
    return literal == nullptr ? nullptr : &literal->value;
}

// A number literal, which operations take as their operand.
bool constant_operand(const Expression& node) {
    const ExprValue* literal = literal_value(node);
    return literal != nullptr && literal->is_number();
}

// The comparison with its operands swapped: a < b is b > a, NaN included.
ComparisonOp mirrored(ComparisonOp op) {
    switch (op) {
    case ComparisonOp::Less: return ComparisonOp::Greater;
    case ComparisonOp::Greater: return ComparisonOp::Less;
    case ComparisonOp::LessEqual: return ComparisonOp::GreaterEqual;
    case ComparisonOp::GreaterEqual: return ComparisonOp::LessEqual;
    default: return op;
    }
}

inline __attribute__((always_inline)) bool compare_numbers(double a, double b, ComparisonOp op) {
    switch (op) {
    case ComparisonOp::Equal: return a == b;
    case ComparisonOp::NotEqual: return !(a == b);
    case ComparisonOp::Less: return a < b;
    case ComparisonOp::Greater: return a > b;
    case ComparisonOp::LessEqual: return a <= b;
    case ComparisonOp::GreaterEqual: return a >= b;
    }
    return false;
}

}  // namespace

// The ranks of one program's keys in one table, kept per thread: the
// features of a layer share their table, so a program looks each key up
// once per layer instead of once per feature. Serials are never reused,
// and zero is none.
struct RankMemo {
    std::uint64_t program;
    std::uint64_t table;
    std::uint32_t ranks[kMaxKeys];
};

namespace {

// The rank of a key the table does not hold.
constexpr std::uint32_t kNoRank = 0xFFFFFFFFu;
constexpr std::size_t kRankMemos = 8;
thread_local RankMemo rank_memos[kRankMemos];

// Where the last zoom took one program's "interpolate" or "step" on the
// zoom, kept per thread: a tile's features are evaluated at one zoom, so the
// stop search and the factor are made once per program and zoom instead of
// once per feature. `zoom` holds the input's bits (the same bits give the
// same place); an input of NaN is never kept.
struct ZoomMemo {
    std::uint64_t program;
    std::uint64_t zoom;
    std::uint32_t op;
    // The block to go to, and whether the factor is pushed first.
    std::uint32_t target;
    bool pushes;
    double factor;
};
thread_local ZoomMemo zoom_memos[kRankMemos];

std::uint64_t next_program_serial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// Emits the operations of a tree, or fails at the first node outside the
// shapes covered. Tracks the stack depth so that a run never overflows.
// What the lowering emits, kept per thread and reused: its vectors keep
// their room from one compilation to the next, and the program copies each
// array once, at its final size, into its block.
struct LoweringScratch {
    struct Key {
        std::string text;
        std::uint32_t hash = 0;
    };
    std::vector<Op> code;
    std::vector<Key> keys;
    std::vector<double> numbers;
    std::vector<std::uint32_t> targets;
    std::vector<FlatProgram::Curve> curves;
    std::vector<FlatProgram::Labels> labels;
    std::vector<ExprValue> literals;

    void clear() {
        code.clear();
        keys.clear();
        numbers.clear();
        targets.clear();
        curves.clear();
        labels.clear();
        literals.clear();
    }
};

class Lowering {
public:
    Lowering(FlatProgram& program, LoweringScratch& scratch) : p_(program), s_(scratch) {}

    bool number(const Expression& node);
    bool boolean(const Expression& node);
    // Pushes a value cell.
    bool value(const Expression& node);

    [[gnu::always_inline]] inline bool emit(Code code, int effect, std::uint8_t a = 0, std::uint8_t b = 0, std::uint32_t index = 0,
                     double number = 0) {
        if (s_.code.size() >= kMaxOps) return false;
        s_.code.push_back(Op{code, a, b, index, number});
        depth_ += effect;
        if (depth_ > static_cast<int>(kMaxStack)) return false;
        return true;
    }
    std::uint32_t here() const { return static_cast<std::uint32_t>(s_.code.size()); }

    // The jumps past a construct's last block, chained through their
    // targets until the end is known, so that lowering needs no list.
    static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFFu;
    bool jump_to_end(std::uint32_t& chain) {
        std::uint32_t at = here();
        if (!emit(Code::Jump, 0, 0, 0, chain)) return false;
        chain = at;
        return true;
    }
    void land(std::uint32_t chain) {
        while (chain != kEndOfChain) {
            std::uint32_t next = s_.code[chain].index;
            s_.code[chain].index = here();
            chain = next;
        }
    }

private:
    template <typename Branch>
    bool selected(const Expression& node, Branch&& branch);
    bool interpolation(const Kind::Interpolate& interpolate);
    bool comparison(const Kind::Comparison& comparison);
    bool membership(const Kind::In& in);
    // A "number" or "boolean" assertion of one argument: a property read
    // straight into its type (`property`), or any value checked against
    // `tag` and turned (`convert`).
    bool assertion(const Kind::Assertion& node, Tag tag, Code property, Code convert);
    // `operand` with the number `constant` by built-in `op` (`left`: the
    // constant on the left); a number property read as the operand (the
    // shape met most) is read by the operation itself.
    bool with_constant(BuiltinOp op, const Expression& operand, bool left, double constant);
    // The slot of the property's key; `hashed` when its reads need the
    // value's text hash.
    bool slot(const Kind::Call& call, std::uint8_t& out, bool hashed = false);
    std::uint32_t literal(const ExprValue& value) {
        s_.literals.push_back(value);
        return static_cast<std::uint32_t>(s_.literals.size() - 1);
    }
    // Reserves `count` jump targets, filled in as the blocks are emitted.
    std::uint32_t targets(std::size_t count) {
        auto at = static_cast<std::uint32_t>(s_.targets.size());
        s_.targets.resize(s_.targets.size() + count, 0);
        return at;
    }
    std::uint32_t stops(const std::vector<double>& labels) {
        auto at = static_cast<std::uint32_t>(s_.numbers.size());
        s_.numbers.insert(s_.numbers.end(), labels.begin(), labels.end());
        return at;
    }

    FlatProgram& p_;
    LoweringScratch& s_;
    int depth_ = 0;
};

bool Lowering::assertion(const Kind::Assertion& node, Tag tag, Code property, Code convert) {
    const auto& args = node.args;
    if (args.size() != 1) return false;
    if (const Kind::Call* read = property_read(args.front())) {
        std::uint8_t at = 0;
        return slot(*read, at) && emit(property, 1, at);
    }
    return value(args.front()) && emit(Code::Expect, 0, 0, static_cast<std::uint8_t>(tag)) && emit(convert, 0);
}

bool Lowering::with_constant(BuiltinOp op, const Expression& operand, bool left, double constant) {
    const auto* assertion = operand.as<Kind::Assertion>();
    if (assertion != nullptr && operand.type.is(Tag::Number) && assertion->args.size() == 1) {
        if (const Kind::Call* read = property_read(assertion->args.front())) {
            std::uint8_t at = 0;
            return slot(*read, at) &&
                   emit(Code::PropertyWithConstant, 1, static_cast<std::uint8_t>(op), left ? 1 : 0, at, constant);
        }
    }
    return number(operand) && emit(Code::WithConstant, 0, static_cast<std::uint8_t>(op), left ? 1 : 0, 0, constant);
}

bool Lowering::slot(const Kind::Call& call, std::uint8_t& out, bool hashed) {
    const std::string& key = property_key(call);
    out = 0;
    while (out < s_.keys.size() && s_.keys[out].text != key) ++out;
    if (out == s_.keys.size()) {
        if (s_.keys.size() >= kMaxKeys) return false;
        s_.keys.push_back(LoweringScratch::Key{key, call.key_hashed ? call.key_hash : TextIndex::hash_text(key)});
    }
    if (hashed) p_.hashed_ |= 1u << out;
    return true;
}

// "case", "match" and "step": the selection, then one block per output, each
// lowered by `branch` and ending in a jump past the last.
template <typename Branch>
bool Lowering::selected(const Expression& node, Branch&& branch) {
    const int base = depth_;
    std::uint32_t ends = kEndOfChain;
    switch (node.kind.index()) {
    case kind_index<Kind::Case>(): {
        const auto& node_case = kind_of<Kind::Case>(node);
        for (std::size_t i = 0; i < node_case.conditions.size(); ++i) {
            if (!boolean(node_case.conditions[i])) return false;
            std::uint32_t test = here();
            if (!emit(Code::JumpIfFalse, -1) || !branch(node_case.outputs[i]) || !jump_to_end(ends)) return false;
            depth_ = base;
            s_.code[test].index = here();
        }
        if (!branch(node_case.otherwise.get())) return false;
        break;
    }
    case kind_index<Kind::Match>(): {
        const auto& match = kind_of<Kind::Match>(node);
        if (match.input_type.is(Tag::Number)) return false;
        // On a property read the match reads it itself; with number
        // literals for every output it picks the answer from a table.
        const Kind::Call* read = property_read(match.input.get());
        std::uint8_t at_slot = 0;
        if (read != nullptr ? !slot(*read, at_slot, true) : !value(match.input.get())) return false;
        bool constants = node.type.is(Tag::Number);
        for (std::size_t i = 0; constants && i <= match.outputs.size(); ++i) {
            const ExprValue* literal = literal_value(i < match.outputs.size() ? match.outputs[i] : match.otherwise.get());
            constants = literal != nullptr && literal->is_number();
        }
        const auto count = static_cast<std::uint32_t>(match.outputs.size());
        std::uint32_t first = 0;
        if (constants) {
            first = static_cast<std::uint32_t>(s_.numbers.size());
            for (const Expression& output : match.outputs) s_.numbers.push_back(literal_value(output)->as_number());
            s_.numbers.push_back(literal_value(match.otherwise.get())->as_number());
        } else {
            first = targets(match.outputs.size() + 1);
        }
        s_.labels.push_back(FlatProgram::Labels{match.labels, first, count});
        const auto index = static_cast<std::uint32_t>(s_.labels.size() - 1);
        const Code code = read != nullptr ? Code::MatchProperty : Code::Match;
        const int effect = (read != nullptr ? 0 : -1) + (constants ? 1 : 0);
        if (!emit(code, effect, at_slot, constants ? 1 : 0, index)) return false;
        if (constants) return true;
        for (std::size_t i = 0; i <= match.outputs.size(); ++i) {
            depth_ = base;
            s_.targets[first + i] = here();
            if (!branch(i < match.outputs.size() ? match.outputs[i] : match.otherwise.get()) || !jump_to_end(ends)) {
                return false;
            }
        }
        break;
    }
    case kind_index<Kind::Step>(): {
        const auto& step = kind_of<Kind::Step>(node);
        if (step.outputs.size() == 1) return branch(step.outputs.front());
        const bool on_zoom = step.input.get().is_call(BuiltinOp::Zoom);
        if (!on_zoom && !number(step.input.get())) return false;
        FlatProgram::Curve curve;
        curve.labels = stops(step.labels);
        curve.count = static_cast<std::uint32_t>(step.labels.size());
        curve.targets = targets(step.outputs.size());
        s_.curves.push_back(curve);
        if (!emit(Code::Step, on_zoom ? 0 : -1, on_zoom ? 1 : 0, 0, static_cast<std::uint32_t>(s_.curves.size() - 1))) {
            return false;
        }
        for (std::size_t i = 0; i < step.outputs.size(); ++i) {
            depth_ = base;
            s_.targets[curve.targets + i] = here();
            if (!branch(step.outputs[i]) || !jump_to_end(ends)) return false;
        }
        break;
    }
    default: return false;
    }
    land(ends);
    depth_ = base + 1;
    return true;
}

bool Lowering::interpolation(const Kind::Interpolate& interpolate) {
    const auto& outputs = interpolate.outputs;
    if (outputs.size() == 1) return number(outputs.front());
    const int base = depth_;
    // On the zoom (the input met most) the operation reads it itself.
    const bool on_zoom = interpolate.input.get().is_call(BuiltinOp::Zoom);
    if (!on_zoom && !number(interpolate.input.get())) return false;
    FlatProgram::Curve curve;
    curve.interpolation = interpolate.interpolation;
    curve.parameters = interpolate.parameters;
    curve.labels = stops(interpolate.labels);
    curve.count = static_cast<std::uint32_t>(interpolate.labels.size());
    curve.targets = targets(outputs.size() + 1);
    s_.curves.push_back(curve);
    if (!emit(Code::Interpolate, on_zoom ? 0 : -1, on_zoom ? 1 : 0, 0, static_cast<std::uint32_t>(s_.curves.size() - 1))) {
        return false;
    }
    std::uint32_t ends = kEndOfChain;
    auto block = [&](std::size_t target, auto&& body) {
        s_.targets[curve.targets + target] = here();
        return body() && jump_to_end(ends);
    };
    depth_ = base;
    if (!block(0, [&] { return number(outputs.front()); })) return false;
    depth_ = base;
    if (!block(1, [&] { return number(outputs.back()); })) return false;
    for (std::size_t i = 0; i + 1 < outputs.size(); ++i) {
        depth_ = base + 1;  // the factor
        bool ok = block(2 + i, [&] {
            return number(outputs[i]) && number(outputs[i + 1]) && emit(Code::Blend, -2);
        });
        if (!ok) return false;
    }
    land(ends);
    depth_ = base + 1;
    return true;
}

bool Lowering::number(const Expression& node) {
    if (!node.type.is(Tag::Number)) return false;
    switch (node.kind.index()) {
    case kind_index<Kind::Literal>(): {
        const ExprValue& literal = kind_of<Kind::Literal>(node).value;
        return literal.is_number() && emit(Code::Number, 1, 0, 0, 0, literal.as_number());
    }
    case kind_index<Kind::Assertion>():
        return assertion(kind_of<Kind::Assertion>(node), Tag::Number, Code::PropertyNumber, Code::ToNumber);
    case kind_index<Kind::Call>(): {
        const auto& call = kind_of<Kind::Call>(node);
        const auto& args = call.args;
        switch (call.op) {
        case BuiltinOp::Zoom: return emit(Code::Zoom, 1);
        case BuiltinOp::Add:
        case BuiltinOp::Multiply:
        case BuiltinOp::Min:
        case BuiltinOp::Max: {
            if (args.empty()) {
                double init = call.op == BuiltinOp::Add        ? -0.0
                              : call.op == BuiltinOp::Multiply ? 1.0
                              : call.op == BuiltinOp::Min      ? kInfinity
                                                               : -kInfinity;
                return emit(Code::Number, 1, 0, 0, 0, init);
            }
            if (args.size() == 2 && (call.op == BuiltinOp::Add || call.op == BuiltinOp::Multiply) &&
                (constant_operand(args[0]) || constant_operand(args[1]))) {
                // (-0 + a) + b is a + b and (1 * a) * b is a * b, and both
                // are the same either way round.
                bool left = constant_operand(args[0]);
                return with_constant(call.op, args[left ? 1 : 0], false,
                                     literal_value(args[left ? 0 : 1])->as_number());
            }
            for (const Expression& arg : args) {
                if (!number(arg)) return false;
            }
            const int count = static_cast<int>(args.size());
            return emit(Code::Fold, 1 - count, static_cast<std::uint8_t>(call.op), 0, static_cast<std::uint32_t>(count));
        }
        case BuiltinOp::Subtract:
            if (args.size() == 1) return number(args[0]) && emit(Code::Negate, 0);
            if (args.size() == 2 && (constant_operand(args[0]) || constant_operand(args[1]))) {
                bool left = constant_operand(args[0]);
                return with_constant(call.op, args[left ? 1 : 0], left, literal_value(args[left ? 0 : 1])->as_number());
            }
            [[fallthrough]];
        case BuiltinOp::Divide:
        case BuiltinOp::Remainder:
        case BuiltinOp::Power:
            return args.size() == 2 && number(args[0]) && number(args[1]) &&
                   emit(Code::Binary, -1, static_cast<std::uint8_t>(call.op));
        case BuiltinOp::Ln2:
        case BuiltinOp::Pi:
        case BuiltinOp::E: return emit(Code::Number, 1, 0, 0, 0, math_constant(call.op));
        case BuiltinOp::Sqrt:
        case BuiltinOp::Log10:
        case BuiltinOp::Ln:
        case BuiltinOp::Log2:
        case BuiltinOp::Sin:
        case BuiltinOp::Cos:
        case BuiltinOp::Tan:
        case BuiltinOp::Asin:
        case BuiltinOp::Acos:
        case BuiltinOp::Atan:
        case BuiltinOp::Abs:
        case BuiltinOp::Round:
        case BuiltinOp::Floor:
        case BuiltinOp::Ceil:
            return args.size() == 1 && number(args[0]) && emit(Code::Unary, 0, static_cast<std::uint8_t>(call.op));
        default: return false;
        }
    }
    case kind_index<Kind::Interpolate>(): return interpolation(kind_of<Kind::Interpolate>(node));
    case kind_index<Kind::Case>():
    case kind_index<Kind::Match>():
    case kind_index<Kind::Step>():
        return selected(node, [this](const Expression& output) { return number(output); });
    case kind_index<Kind::Var>(): return number(kind_of<Kind::Var>(node).bound.get());
    case kind_index<Kind::Let>(): return number(kind_of<Kind::Let>(node).body.get());
    default: return false;
    }
}

bool Lowering::comparison(const Kind::Comparison& comparison) {
    if (comparison.collator) return false;
    const Expression& lhs = comparison.lhs.get();
    const Expression& rhs = comparison.rhs.get();
    const ComparisonOp op = comparison.op;
    const auto code_of = [](ComparisonOp o) { return static_cast<std::uint8_t>(o); };
    if (lhs.type.is(Tag::Number) && rhs.type.is(Tag::Number)) {
        const ExprValue* left = literal_value(lhs);
        const ExprValue* right = literal_value(rhs);
        if (lhs.is_call(BuiltinOp::Zoom) && right != nullptr && right->is_number()) {
            return emit(Code::ZoomCompare, 1, code_of(op), 0, 0, right->as_number());
        }
        if (rhs.is_call(BuiltinOp::Zoom) && left != nullptr && left->is_number()) {
            return emit(Code::ZoomCompare, 1, code_of(mirrored(op)), 0, 0, left->as_number());
        }
        // A number property against a number literal, either way round, is
        // one fused test that hands back where the assertion would.
        const Kind::Call* asserted = asserted_property_read(lhs);
        const ExprValue* bound = right;
        ComparisonOp asserted_op = op;
        if (asserted == nullptr || bound == nullptr) {
            asserted = asserted_property_read(rhs);
            bound = left;
            asserted_op = mirrored(op);
        }
        if (asserted != nullptr && bound != nullptr && bound->is_number()) {
            std::uint8_t at = 0;
            return slot(*asserted, at) &&
                   emit(Code::PropertyCompare, 1, code_of(asserted_op), at, 1, bound->as_number());
        }
        return number(lhs) && number(rhs) && emit(Code::CompareNumbers, -1, code_of(op));
    }
    // A property under a literal key against a literal, either way round.
    const Kind::Call* read = property_read(lhs);
    const ExprValue* other = literal_value(rhs);
    ComparisonOp fused_op = op;
    if (read == nullptr || other == nullptr) {
        read = property_read(rhs);
        other = literal_value(lhs);
        fused_op = mirrored(op);
    }
    if (read != nullptr && other != nullptr) {
        std::uint8_t at = 0;
        if (other->is_string() && is_equality(op)) {
            return slot(*read, at) &&
                   emit(Code::PropertyEqualsText, 1, at, op == ComparisonOp::NotEqual ? 1 : 0, literal(*other));
        }
        if (other->is_number() && (is_equality(op) || comparison.has_untyped_argument)) {
            return slot(*read, at) && emit(Code::PropertyCompare, 1, code_of(fused_op), at, 0, other->as_number());
        }
    }
    // "geometry-type" against a literal text: the answer for each type code,
    // worked out now, unless one of them would have to be handed back.
    const bool geometry_left = lhs.is_call(BuiltinOp::GeometryType);
    const Expression& geometry_other = geometry_left ? rhs : lhs;
    const ExprValue* text = literal_value(geometry_other);
    if ((geometry_left || rhs.is_call(BuiltinOp::GeometryType)) && text != nullptr && text->is_string()) {
        std::uint32_t mask = 0;
        bool exact = true;
        for (std::uint8_t code = 0; code <= 4; ++code) {
            const ExprValue& name = code < 4 ? geometry_type_name(code) : kNull;
            if (!is_equality(op) && comparison.has_untyped_argument && !name.is_string()) exact = false;
            bool answer = geometry_left ? quick_compare(name, *text, op) : quick_compare(*text, name, op);
            if (answer) mask |= 1u << code;
        }
        if (exact) return emit(Code::GeometryTypeIs, 1, 0, 0, mask);
    }
    return value(lhs) && value(rhs) &&
           emit(Code::CompareValues, -1, code_of(op), comparison.has_untyped_argument ? 1 : 0);
}

bool Lowering::membership(const Kind::In& in) {
    const ExprValue* haystack = literal_value(in.haystack.get());
    if (haystack == nullptr) return false;
    bool texts = haystack->is_array();
    for (std::size_t i = 0; texts && i < haystack->as_array().size(); ++i) texts = haystack->as_array()[i].is_string();
    if (!texts) return value(in.needle.get()) && emit(Code::In, 0, 0, 0, literal(*haystack));
    // A property needle (the shape met most) is read by the operation itself.
    const Kind::Call* read = property_read(in.needle.get());
    std::uint8_t at = 0;
    if (read != nullptr ? !slot(*read, at, true) : !value(in.needle.get())) return false;
    FlatProgram::Labels set;
    set.index.reserve(haystack->as_array().size());
    for (const ExprValue& element : haystack->as_array()) set.index.insert(element.as_string(), 0);
    s_.labels.push_back(std::move(set));
    const auto index = static_cast<std::uint32_t>(s_.labels.size() - 1);
    return read != nullptr ? emit(Code::PropertyInTexts, 1, at, 0, index) : emit(Code::InTexts, 0, 0, 0, index);
}

bool Lowering::boolean(const Expression& node) {
    if (!node.type.is(Tag::Boolean)) return false;
    switch (node.kind.index()) {
    case kind_index<Kind::Literal>(): {
        const ExprValue& literal = kind_of<Kind::Literal>(node).value;
        return literal.is_boolean() && emit(Code::Boolean, 1, literal.as_boolean() ? 1 : 0);
    }
    case kind_index<Kind::Assertion>():
        return assertion(kind_of<Kind::Assertion>(node), Tag::Boolean, Code::PropertyBoolean, Code::ToBoolean);
    case kind_index<Kind::Call>(): {
        const auto& call = kind_of<Kind::Call>(node);
        switch (call.op) {
        case BuiltinOp::All:
        case BuiltinOp::Any: {
            const bool is_all = call.op == BuiltinOp::All;
            if (call.args.empty()) return emit(Code::Boolean, 1, is_all ? 1 : 0);
            std::uint32_t shorts = kEndOfChain;
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                if (!boolean(call.args[i])) return false;
                if (i + 1 == call.args.size()) break;
                std::uint32_t at = here();
                if (!emit(is_all ? Code::ShortFalse : Code::ShortTrue, -1, 0, 0, shorts)) return false;
                shorts = at;
            }
            land(shorts);
            return true;
        }
        case BuiltinOp::Not: return call.args.size() == 1 && boolean(call.args[0]) && emit(Code::Not, 0);
        case BuiltinOp::Has: {
            // The same shape as a property read: one literal key.
            if (call.args.size() != 1 || call.args[0].as<Kind::Literal>() == nullptr ||
                !call.args[0].as<Kind::Literal>()->value.is_string()) {
                return false;
            }
            std::uint8_t at = 0;
            return slot(call, at) && emit(Code::Has, 1, at);
        }
        default: return false;
        }
    }
    case kind_index<Kind::Comparison>(): return comparison(kind_of<Kind::Comparison>(node));
    case kind_index<Kind::In>(): return membership(kind_of<Kind::In>(node));
    case kind_index<Kind::Case>():
    case kind_index<Kind::Match>():
    case kind_index<Kind::Step>():
        return selected(node, [this](const Expression& output) { return boolean(output); });
    case kind_index<Kind::Var>(): return boolean(kind_of<Kind::Var>(node).bound.get());
    case kind_index<Kind::Let>(): return boolean(kind_of<Kind::Let>(node).body.get());
    default: return false;
    }
}

bool Lowering::value(const Expression& node) {
    switch (node.kind.index()) {
    case kind_index<Kind::Literal>(): return emit(Code::Literal, 1, 0, 0, literal(kind_of<Kind::Literal>(node).value));
    case kind_index<Kind::Call>(): {
        const auto& call = kind_of<Kind::Call>(node);
        if (const Kind::Call* read = property_read(node)) {
            std::uint8_t at = 0;
            return slot(*read, at, true) && emit(Code::PropertyValue, 1, at);
        }
        if (call.op == BuiltinOp::GeometryType) return emit(Code::GeometryType, 1);
        if (call.op == BuiltinOp::Id) return emit(Code::Id, 1);
        return false;
    }
    case kind_index<Kind::Assertion>(): {
        const auto& args = kind_of<Kind::Assertion>(node).args;
        Tag tag = node.type.kind();
        if (args.size() != 1 || !(tag == Tag::Number || tag == Tag::String || tag == Tag::Boolean)) return false;
        return value(args.front()) && emit(Code::Expect, 0, 0, static_cast<std::uint8_t>(tag));
    }
    case kind_index<Kind::Var>(): return value(kind_of<Kind::Var>(node).bound.get());
    case kind_index<Kind::Let>(): return value(kind_of<Kind::Let>(node).body.get());
    default: return false;
    }
}

namespace {

// The operations single_number (`number`) and single_boolean run alone.
bool has_single_entry(const Op& op, bool number) {
    if (number) return (op.code == Code::MatchProperty && op.b != 0) || op.code == Code::PropertyNumber;
    switch (op.code) {
    case Code::GeometryTypeIs:
    case Code::ZoomCompare:
    case Code::PropertyEqualsText:
    case Code::PropertyCompare:
    case Code::Has:
    case Code::PropertyInTexts:
    case Code::PropertyBoolean: return true;
    default: return false;
    }
}

}  // namespace

namespace {

thread_local LoweringScratch lowering_scratch;

static_assert(std::is_trivially_copyable_v<Op> && std::is_trivially_copyable_v<FlatProgram::Curve> &&
                  std::is_trivially_copyable_v<FlatProgram::Key>,
              "the block's arrays are copied as bytes");

// Room for `count` items of `T` at `at` in a block being laid out.
template <typename T>
std::size_t place_run(std::size_t& at, std::size_t count) {
    at = (at + alignof(T) - 1) / alignof(T) * alignof(T);
    const std::size_t start = at;
    at += count * sizeof(T);
    return start;
}

template <typename T>
void copy_run(std::span<const T>& run, std::byte* block, std::size_t offset, const std::vector<T>& items) {
    if (!items.empty()) std::memcpy(block + offset, items.data(), items.size() * sizeof(T));
    run = {reinterpret_cast<const T*>(block + offset), items.size()};
}

}  // namespace

std::shared_ptr<const FlatProgram> FlatProgram::lower(const Expression& root) {
    auto program = std::make_shared<FlatProgram>();
    program->serial_ = next_program_serial();
    LoweringScratch& scratch = lowering_scratch;
    scratch.clear();
    Lowering lowering(*program, scratch);
    if (root.type.is(Tag::Number)) {
        program->kind_ = Kind::Number;
        if (!lowering.number(root)) return nullptr;
    } else if (root.type.is(Tag::Boolean)) {
        program->kind_ = Kind::Boolean;
        if (!lowering.boolean(root)) return nullptr;
    } else {
        return nullptr;
    }
    if (!lowering.emit(Code::Return, 0)) return nullptr;
    // The blocks of "case", "match", "step" and "interpolate" end in a jump
    // past the construct, most often to the return or to another such jump:
    // a jump to the return returns, and a jump to a jump goes to its target.
    // Jumps go forward only, so from the end back each target is final.
    std::vector<Op>& code = scratch.code;
    for (std::size_t i = code.size(); i-- > 0;) {
        Op& op = code[i];
        if (op.code != Code::Jump) continue;
        const Op& target = code[op.index];
        if (target.code == Code::Return) {
            op.code = Code::Return;
        } else if (target.code == Code::Jump) {
            op.index = target.index;
        }
    }
    // A number operation right before a return returns its number itself,
    // saving the return's dispatch and the push.
    if (program->kind_ == Kind::Number) {
        for (std::size_t i = 0; i + 1 < code.size(); ++i) {
            if (code[i + 1].code != Code::Return) continue;
            Op& op = code[i];
            if (op.code == Code::Number) op.code = Code::NumberReturn;
            else if (op.code == Code::PropertyWithConstant) op.code = Code::PropertyWithConstantReturn;
            else if (op.code == Code::Blend) op.code = Code::BlendReturn;
        }
    }
    program->single_ = code.size() == 2 && has_single_entry(code.front(), program->kind_ == Kind::Number);

    // One block for the arrays the runs read, the key texts last.
    std::size_t size = 0;
    const std::size_t code_at = place_run<Op>(size, code.size());
    const std::size_t curves_at = place_run<Curve>(size, scratch.curves.size());
    const std::size_t numbers_at = place_run<double>(size, scratch.numbers.size());
    const std::size_t keys_at = place_run<Key>(size, scratch.keys.size());
    const std::size_t targets_at = place_run<std::uint32_t>(size, scratch.targets.size());
    std::size_t texts_at = size;
    for (const LoweringScratch::Key& key : scratch.keys) size += key.text.size();
    auto* block = static_cast<std::byte*>(::operator new(size));
    program->block_ = block;
    copy_run(program->code_, block, code_at, code);
    copy_run(program->curves_, block, curves_at, scratch.curves);
    copy_run(program->numbers_, block, numbers_at, scratch.numbers);
    copy_run(program->targets_, block, targets_at, scratch.targets);
    auto* keys = reinterpret_cast<Key*>(block + keys_at);
    for (std::size_t i = 0; i < scratch.keys.size(); ++i) {
        const std::string& text = scratch.keys[i].text;
        auto* chars = reinterpret_cast<char*>(block + texts_at);
        if (!text.empty()) std::memcpy(chars, text.data(), text.size());
        texts_at += text.size();
        new (keys + i) Key{std::string_view(chars, text.size()), scratch.keys[i].hash};
    }
    program->keys_ = {keys, scratch.keys.size()};
    program->labels_.assign(std::make_move_iterator(scratch.labels.begin()), std::make_move_iterator(scratch.labels.end()));
    program->literals_.assign(std::make_move_iterator(scratch.literals.begin()),
                              std::make_move_iterator(scratch.literals.end()));
    scratch.labels.clear();
    scratch.literals.clear();
    return program;
}

namespace {

// One stack entry: a number, a truth value, or a value with the text hash
// its table keeps (null when none).
struct Cell {
    union {
        double number;
        bool truth;
    };
    const ExprValue* value;
    const std::uint32_t* hash;
};

inline __attribute__((always_inline)) std::uint64_t zoom_bits(double zoom) {
    std::uint64_t bits;
    std::memcpy(&bits, &zoom, sizeof bits);
    return bits;
}

// Whether `memo` holds the place of operation `op` of its program at `zoom`
// (the caller picked the record by the program's serial, and checks it here).
inline __attribute__((always_inline)) bool remembered(const ZoomMemo& memo, std::uint64_t program, double zoom,
                                                      std::uint32_t op) {
    return memo.program == program && memo.op == op && memo.zoom == zoom_bits(zoom);
}

inline __attribute__((always_inline)) void remember(ZoomMemo& memo, std::uint64_t program, double zoom,
                                                    std::uint32_t op, std::uint32_t target, bool pushes,
                                                    double factor) {
    memo.program = program;
    memo.zoom = zoom_bits(zoom);
    memo.op = op;
    memo.target = target;
    memo.pushes = pushes;
    memo.factor = factor;
}

// WithConstant's arithmetic on `x`.
inline __attribute__((always_inline)) double with_constant(const Op& op, double x) {
    switch (static_cast<BuiltinOp>(op.a)) {
    case BuiltinOp::Add: return x + op.number;
    case BuiltinOp::Multiply: return x * op.number;
    default: return op.b != 0 ? op.number - x : x - op.number;
    }
}

// Where an input lies among a curve's ascending stop labels: at or below
// the first, at or above the last, NaN (the tree walk gives its error), or
// between, in the segment with labels[segment] <= value < labels[segment + 1].
struct StopPlace {
    enum Where : std::uint8_t { First, Last, NotANumber, Between } where;
    std::uint32_t segment = 0;
};

inline __attribute__((always_inline)) StopPlace stop_place(const double* labels, std::uint32_t last, double value) {
    if (labels[0] >= value) return {StopPlace::First};
    if (value >= labels[last]) return {StopPlace::Last};
    if (std::isnan(value)) return {StopPlace::NotANumber};
    std::uint32_t i = 0;
    while (!(value < labels[i + 1])) ++i;
    return {StopPlace::Between, i};
}

}  // namespace

namespace {

// The cold half of the rank lookups, out of line so that the runs' hot
// paths stay short and need few registers: a record taken over for another
// program or table ranks every key of the program at once, so that a read
// finds its rank there without a test for a key not yet looked up (a layer's
// features are many, its program's keys few).
[[gnu::noinline]] void take_over(RankMemo& memo, std::uint64_t program, const PropertyTable& table,
                                 std::span<const FlatProgram::Key> keys) {
    memo.program = program;
    memo.table = table.serial();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t* ranked = table.find_rank(keys[i].text, keys[i].hash);
        memo.ranks[i] = ranked == nullptr ? kNoRank : *ranked;
    }
}

}  // namespace

inline __attribute__((always_inline)) RankMemo& FlatProgram::rank_memo(const PropertyTable& table) const {
    RankMemo& memo = rank_memos[serial_ % kRankMemos];
    if (memo.program != serial_ || memo.table != table.serial()) take_over(memo, serial_, table, keys_);
    return memo;
}

// The feature's value under key `slot` (null when absent), with the text
// hash its table keeps for it when reads of the key need one; `memo` is the
// run's rank record, fetched on the first read.
inline __attribute__((always_inline)) const ExprValue* FlatProgram::read(const TileFeature* feature,
                                                                         const PropertyTable* table, RankMemo*& memo,
                                                                         unsigned slot,
                                                                         const std::uint32_t*& hash) const {
    hash = nullptr;
    // Once the record is fetched, there is a table: later reads test once.
    if (memo == nullptr) {
        if (table == nullptr) return nullptr;
        memo = &rank_memo(*table);
    }
    const std::uint32_t rank = memo->ranks[slot];
    if (rank == kNoRank) return nullptr;
    return ranked(feature, rank, slot, hash);
}

// The value of rank `rank` (a key's rank in the feature's table) for key
// `slot`, with its text hash where the program compares that key's texts.
inline __attribute__((always_inline)) const ExprValue* FlatProgram::ranked(const TileFeature* feature,
                                                                           std::uint32_t rank, unsigned slot,
                                                                           const std::uint32_t*& hash) const {
    return (hashed_ >> slot & 1u) != 0 ? feature->properties.get_ranked(rank, hash)
                                       : feature->properties.get_ranked(rank);
}

namespace {

// The output a "match" takes for `input`: the label's, or `count` (the
// otherwise) for a text no label names or a value that is no text.
inline __attribute__((always_inline)) std::uint32_t match_branch(const FlatProgram::Labels& labels,
                                                                 const ExprValue& input, const std::uint32_t* hash) {
    if (!input.is_string()) return labels.count;
    const std::string& text = input.as_string();
    const std::uint32_t* found = hash != nullptr ? labels.index.find(text, *hash) : labels.index.find(text);
    return found != nullptr ? *found : labels.count;
}

// PropertyEqualsText: whether `value` (null when absent) is the text `literal`.
inline __attribute__((always_inline)) bool equals_text(const ExprValue* value, const ExprValue& literal) {
    if (value == nullptr || !value->is_string()) return false;
    const std::string& a = value->as_string();
    const std::string& b = literal.as_string();
    return a.size() == b.size() && TextIndex::same_bytes(a.data(), b.data(), a.size());
}

// PropertyCompare: comparison `which` of `value` (null when absent) with
// `number`; false when the run must hand back, as it must for any value but
// a number when the property was asserted a number (`asserted`).
inline __attribute__((always_inline)) bool compare_property(const ExprValue* value, ComparisonOp which, double number,
                                                            bool asserted, bool& answer) {
    if (value != nullptr && value->is_number()) {
        answer = compare_numbers(value->as_number(), number, which);
        return true;
    }
    answer = which == ComparisonOp::NotEqual;
    return is_equality(which) && !asserted;
}

// InTexts: whether the texts of `set` hold `needle` (with the text hash its
// table keeps, or null); false when the run must hand back.
inline __attribute__((always_inline)) bool in_texts(const TextIndex& set, const ExprValue& needle,
                                                    const std::uint32_t* hash, bool& answer) {
    answer = false;
    if (needle.is_string()) {
        const std::string& text = needle.as_string();
        answer = (hash != nullptr ? set.find(text, *hash) : set.find(text)) != nullptr;
        return true;
    }
    return needle.is_null() || needle.is_boolean() || needle.is_number();
}

// GeometryTypeIs: the bit of `mask` for the feature's type code (4 without
// a feature, 0 for a code out of range).
inline __attribute__((always_inline)) bool geometry_type_is(const TileFeature* feature, std::uint32_t mask) {
    unsigned type = feature == nullptr ? 4u : feature->geometry_type < 4 ? feature->geometry_type : 0u;
    return ((mask >> type) & 1u) != 0;
}

}  // namespace

// Inline in each road that runs it (loop_number, value_road, ...), so that the
// answer is built in the run's own frame; the roads are flattened.
template <typename Out>
inline __attribute__((always_inline)) bool FlatProgram::run(const EvalContext& context, Out& out) const {
    Cell stack[kMaxStack];
    Cell* sp = stack;
    // Each property is looked up once per run, on its first read, by its
    // key's rank in the feature's table.
    const ExprValue* found[kMaxKeys];
    const std::uint32_t* hashes[kMaxKeys];
    std::uint32_t resolved = 0;
    const TileFeature* feature = context.feature;
    const PropertyTable* table = feature == nullptr ? nullptr : feature->properties.table();
    RankMemo* memo = nullptr;
    auto property = [&](unsigned slot) __attribute__((always_inline)) -> const ExprValue* {
        if ((resolved >> slot & 1u) == 0) {
            resolved |= 1u << slot;
            found[slot] = read(feature, table, memo, slot, hashes[slot]);
        }
        return found[slot];
    };
    auto push_value = [&](const ExprValue* value, const std::uint32_t* hash) {
        sp->value = value;
        sp->hash = hash;
        ++sp;
    };
    const Op* const code = code_.data();
    const Op* pc = code;
    // The index of the operation running (pc is already past it).
    auto op_index = [code](const Op* next) { return static_cast<std::uint32_t>(next - code - 1); };
    // A truth value from a fused test: a branch on it right after (a "case"
    // condition's, an "all" or "any" operand's) is taken here, without the
    // round through the stack and the dispatch.
    auto push_truth = [&](bool truth) __attribute__((always_inline)) {
        switch (pc->code) {
        case Code::JumpIfFalse: pc = truth ? pc + 1 : code + pc->index; break;
        case Code::ShortFalse:
            if (truth) {
                ++pc;
            } else {
                (sp++)->truth = false;
                pc = code + pc->index;
            }
            break;
        case Code::ShortTrue:
            if (!truth) {
                ++pc;
            } else {
                (sp++)->truth = true;
                pc = code + pc->index;
            }
            break;
        default: (sp++)->truth = truth; break;
        }
    };
    for (;;) {
        const Op& op = *pc++;
        switch (op.code) {
        case Code::Number: (sp++)->number = op.number; break;
        case Code::Zoom: (sp++)->number = context.zoom; break;
        case Code::PropertyNumber: {
            const ExprValue* value = property(op.a);
            if (value == nullptr || !value->is_number()) return false;
            (sp++)->number = value->as_number();
            break;
        }
        case Code::Fold: {
            const auto which = static_cast<BuiltinOp>(op.a);
            Cell* first = sp - op.index;
            double running = which == BuiltinOp::Add        ? -0.0
                             : which == BuiltinOp::Multiply ? 1.0
                             : which == BuiltinOp::Min      ? kInfinity
                                                            : -kInfinity;
            for (Cell* cell = first; cell != sp; ++cell) {
                double x = cell->number;
                switch (which) {
                case BuiltinOp::Add: running += x; break;
                case BuiltinOp::Multiply: running *= x; break;
                case BuiltinOp::Min: if (x < running) running = x; break;
                default: if (x > running) running = x; break;
                }
            }
            first->number = running;
            sp = first + 1;
            break;
        }
        case Code::Negate: sp[-1].number = -sp[-1].number; break;
        case Code::WithConstant: sp[-1].number = with_constant(op, sp[-1].number); break;
        case Code::PropertyWithConstant: {
            const ExprValue* value = property(op.index);
            if (value == nullptr || !value->is_number()) return false;
            (sp++)->number = with_constant(op, value->as_number());
            break;
        }
        case Code::Binary: {
            double a = sp[-2].number;
            double b = sp[-1].number;
            const auto which = static_cast<BuiltinOp>(op.a);
            --sp;
            sp[-1].number = binary_math(which, a, b);
            break;
        }
        case Code::Unary: sp[-1].number = unary_math(static_cast<BuiltinOp>(op.a), sp[-1].number); break;
        case Code::ToNumber: sp[-1].number = sp[-1].value->as_number(); break;
        case Code::Interpolate: {
            ZoomMemo* memo = nullptr;
            if (op.a != 0) {
                memo = &zoom_memos[serial_ % kRankMemos];
                if (remembered(*memo, serial_, context.zoom, op_index(pc))) {
                    if (memo->pushes) (sp++)->number = memo->factor;
                    pc = code + memo->target;
                    break;
                }
            }
            const double value = op.a != 0 ? context.zoom : (--sp)->number;
            const Curve& curve = curves_[op.index];
            const double* labels = numbers_.data() + curve.labels;
            const std::uint32_t* target = targets_.data() + curve.targets;
            const StopPlace place = stop_place(labels, curve.count - 1, value);
            if (place.where == StopPlace::NotANumber) return false;
            if (place.where != StopPlace::Between) {
                const std::uint32_t to = target[place.where == StopPlace::First ? 0 : 1];
                if (memo != nullptr) remember(*memo, serial_, value, op_index(pc), to, false, 0);
                pc = code + to;
                break;
            }
            const std::uint32_t i = place.segment;
            const double lower = labels[i];
            const double upper = labels[i + 1];
            double t = 0;
            if (curve.interpolation == InterpolationKind::Linear) {
                const double d = value - lower;
                const double range = upper - lower;
                t = range == 0 ? 0 : d / range;
            } else {
                t = interpolation_factor(curve.interpolation, curve.parameters, value, lower, upper);
            }
            if (memo != nullptr) remember(*memo, serial_, value, op_index(pc), target[2 + i], true, t);
            (sp++)->number = t;
            pc = code + target[2 + i];
            break;
        }
        case Code::Blend: {
            const double upper = sp[-1].number;
            const double lower = sp[-2].number;
            const double t = sp[-3].number;
            sp -= 2;
            sp[-1].number = lower + (upper - lower) * t;
            break;
        }
        case Code::Step: {
            ZoomMemo* memo = nullptr;
            if (op.a != 0) {
                memo = &zoom_memos[serial_ % kRankMemos];
                if (remembered(*memo, serial_, context.zoom, op_index(pc))) {
                    pc = code + memo->target;
                    break;
                }
            }
            const double value = op.a != 0 ? context.zoom : (--sp)->number;
            const Curve& curve = curves_[op.index];
            const double* labels = numbers_.data() + curve.labels;
            const std::uint32_t* target = targets_.data() + curve.targets;
            const std::uint32_t last = curve.count - 1;
            const StopPlace place = stop_place(labels, last, value);
            if (place.where == StopPlace::NotANumber) return false;
            const std::uint32_t to = target[place.where == StopPlace::First  ? 0
                                            : place.where == StopPlace::Last ? last
                                                                             : place.segment];
            if (memo != nullptr) remember(*memo, serial_, value, op_index(pc), to, false, 0);
            pc = code + to;
            break;
        }
        case Code::Boolean: (sp++)->truth = op.a != 0; break;
        case Code::PropertyBoolean: {
            const ExprValue* value = property(op.a);
            if (value == nullptr || !value->is_boolean()) return false;
            (sp++)->truth = value->as_boolean();
            break;
        }
        case Code::Not: sp[-1].truth = !sp[-1].truth; break;
        case Code::ToBoolean: sp[-1].truth = sp[-1].value->as_boolean(); break;
        case Code::Has: push_truth(property(op.a) != nullptr); break;
        case Code::CompareNumbers: {
            const double b = sp[-1].number;
            const double a = sp[-2].number;
            --sp;
            sp[-1].truth = compare_numbers(a, b, static_cast<ComparisonOp>(op.a));
            break;
        }
        case Code::PropertyValue: {
            const ExprValue* value = property(op.a);
            push_value(value == nullptr ? &kNull : value, hashes[op.a]);
            break;
        }
        case Code::Expect: {
            const ExprValue& value = *sp[-1].value;
            const auto tag = static_cast<Tag>(op.b);
            bool fits = tag == Tag::Number ? value.is_number() : tag == Tag::String ? value.is_string() : value.is_boolean();
            if (!fits) return false;
            break;
        }
        case Code::Literal: push_value(&literals_[op.index], nullptr); break;
        case Code::GeometryType:
            push_value(feature == nullptr ? &kNull : &geometry_type_name(feature->geometry_type), nullptr);
            break;
        case Code::Id: push_value(feature == nullptr || !feature->id ? &kNull : &*feature->id, nullptr); break;
        case Code::CompareValues: {
            const ExprValue& rhs = *sp[-1].value;
            const ExprValue& lhs = *sp[-2].value;
            const auto which = static_cast<ComparisonOp>(op.a);
            if (!is_equality(which) && op.b != 0) {
                bool comparable = (lhs.is_number() && rhs.is_number()) || (lhs.is_string() && rhs.is_string());
                if (!comparable) return false;
            }
            --sp;
            sp[-1].truth = quick_compare(lhs, rhs, which);
            break;
        }
        case Code::In: {
            const ExprValue& needle = *sp[-1].value;
            const ExprValue& haystack = literals_[op.index];
            bool answer = false;
            if (truthiness(haystack)) {
                if (!(needle.is_null() || needle.is_boolean() || needle.is_number() || needle.is_string())) return false;
                if (haystack.is_string()) {
                    if (!needle.is_string()) return false;
                    answer = find_text(haystack.as_string(), needle.as_string()) != std::string::npos;
                } else if (haystack.is_array()) {
                    for (const ExprValue& element : haystack.as_array()) {
                        if (quick_compare(element, needle, ComparisonOp::Equal)) {
                            answer = true;
                            break;
                        }
                    }
                } else {
                    return false;
                }
            }
            sp[-1].truth = answer;
            break;
        }
        case Code::InTexts: {
            bool answer = false;
            if (!in_texts(labels_[op.index].index, *sp[-1].value, sp[-1].hash, answer)) return false;
            sp[-1].truth = answer;
            break;
        }
        case Code::PropertyInTexts: {
            const ExprValue* value = property(op.a);
            bool answer = false;
            if (!in_texts(labels_[op.index].index, value == nullptr ? kNull : *value, hashes[op.a], answer)) return false;
            push_truth(answer);
            break;
        }
        case Code::Match:
        case Code::MatchProperty: {
            const ExprValue* input = nullptr;
            const std::uint32_t* hash = nullptr;
            if (op.code == Code::MatchProperty) {
                input = property(op.a);
                hash = hashes[op.a];
                if (input == nullptr) input = &kNull;
            } else {
                --sp;
                input = sp->value;
                hash = sp->hash;
            }
            const Labels& labels = labels_[op.index];
            const std::uint32_t branch = match_branch(labels, *input, hash);
            if (op.b != 0) {
                (sp++)->number = numbers_[labels.first + branch];
            } else {
                pc = code + targets_[labels.first + branch];
            }
            break;
        }
        case Code::PropertyEqualsText: {
            const bool equal = equals_text(property(op.a), literals_[op.index]);
            push_truth(op.b != 0 ? !equal : equal);
            break;
        }
        case Code::GeometryTypeIs: push_truth(geometry_type_is(feature, op.index)); break;
        case Code::ZoomCompare:
            push_truth(compare_numbers(context.zoom, op.number, static_cast<ComparisonOp>(op.a)));
            break;
        case Code::PropertyCompare: {
            bool answer = false;
            if (!compare_property(property(op.b), static_cast<ComparisonOp>(op.a), op.number, op.index != 0, answer)) {
                return false;
            }
            push_truth(answer);
            break;
        }
        case Code::Jump: pc = code + op.index; break;
        case Code::JumpIfFalse:
            if (!(--sp)->truth) pc = code + op.index;
            break;
        case Code::ShortFalse:
            if (!sp[-1].truth) {
                pc = code + op.index;
            } else {
                --sp;
            }
            break;
        case Code::ShortTrue:
            if (sp[-1].truth) {
                pc = code + op.index;
            } else {
                --sp;
            }
            break;
        case Code::Return:
            if constexpr (std::is_same_v<Out, double>) {
                out = sp[-1].number;
            } else {
                out = sp[-1].truth;
            }
            return true;
        // Lowered only in number programs.
        case Code::NumberReturn:
            if constexpr (std::is_same_v<Out, double>) {
                out = op.number;
                return true;
            }
            return false;
        case Code::PropertyWithConstantReturn:
            if constexpr (std::is_same_v<Out, double>) {
                const ExprValue* value = property(op.index);
                if (value == nullptr || !value->is_number()) return false;
                out = with_constant(op, value->as_number());
                return true;
            }
            return false;
        case Code::BlendReturn:
            if constexpr (std::is_same_v<Out, double>) {
                out = sp[-2].number + (sp[-1].number - sp[-2].number) * sp[-3].number;
                return true;
            }
            return false;
        default: __builtin_unreachable();  // lowering emits only the codes above
        }
    }
}

// A program of one operation (and its return), as many properties and
// filters are ("match" on a property with number outputs, a property against
// a literal, the geometry type): run without the loop and its stack, in a
// frame small enough that entering and leaving it costs a few instructions
// where the loop's costs some thirty.
//
// The operation on the value read (null when absent) with its text hash.
inline __attribute__((always_inline)) bool FlatProgram::single_number_on(const Op& op, const ExprValue* value,
                                                                         const std::uint32_t* hash,
                                                                         double& out) const {
    if (op.code == Code::MatchProperty) {
        const Labels& labels = labels_[op.index];
        out = numbers_[labels.first + match_branch(labels, value == nullptr ? kNull : *value, hash)];
        return true;
    }
    // PropertyNumber.
    if (value == nullptr || !value->is_number()) return false;
    out = value->as_number();
    return true;
}

inline __attribute__((always_inline)) bool FlatProgram::single_boolean_on(const Op& op, const ExprValue* value,
                                                                          const std::uint32_t* hash,
                                                                          bool& out) const {
    switch (op.code) {
    case Code::PropertyEqualsText: {
        const bool equal = equals_text(value, literals_[op.index]);
        out = op.b != 0 ? !equal : equal;
        return true;
    }
    case Code::PropertyCompare:
        return compare_property(value, static_cast<ComparisonOp>(op.a), op.number, op.index != 0, out);
    case Code::Has: out = value != nullptr; return true;
    case Code::PropertyInTexts: return in_texts(labels_[op.index].index, value == nullptr ? kNull : *value, hash, out);
    default:
        // PropertyBoolean.
        if (value == nullptr || !value->is_boolean()) return false;
        out = value->as_boolean();
        return true;
    }
}

namespace {

// The key slot the one operation reads.
inline __attribute__((always_inline)) unsigned single_slot(const FlatProgram::Op& op) {
    return op.code == FlatProgram::Code::PropertyCompare ? op.b : op.a;
}

// The one operations that read no property, the geometry type or the zoom
// against a literal: false for the others.
inline __attribute__((always_inline)) bool answer_unread(const FlatProgram::Op& op, const EvalContext& context,
                                                         bool& out) {
    switch (op.code) {
    case FlatProgram::Code::GeometryTypeIs: out = geometry_type_is(context.feature, op.index); return true;
    case FlatProgram::Code::ZoomCompare:
        out = compare_numbers(context.zoom, op.number, static_cast<ComparisonOp>(op.a));
        return true;
    default: return false;
    }
}

}  // namespace

inline __attribute__((always_inline)) bool FlatProgram::single_run_number(const EvalContext& context,
                                                                          double& out) const {
    const Op& op = code_.front();
    const TileFeature* feature = context.feature;
    const PropertyTable* table = feature == nullptr ? nullptr : feature->properties.table();
    RankMemo* memo = nullptr;
    const std::uint32_t* hash = nullptr;
    const ExprValue* value = read(feature, table, memo, op.a, hash);
    return single_number_on(op, value, hash, out);
}

inline __attribute__((always_inline)) bool FlatProgram::single_run_boolean(const EvalContext& context,
                                                                           bool& out) const {
    const Op& op = code_.front();
    if (answer_unread(op, context, out)) return true;
    const TileFeature* feature = context.feature;
    const PropertyTable* table = feature == nullptr ? nullptr : feature->properties.table();
    RankMemo* memo = nullptr;
    const std::uint32_t* hash = nullptr;
    const ExprValue* value = read(feature, table, memo, single_slot(op), hash);
    return single_boolean_on(op, value, hash, out);
}

// The one-operation run on the road met per feature: the geometry type or
// the zoom against a literal, or a property read whose key this thread's
// rank record ranks for the feature's table among the feature's bits. It
// calls nothing, so that the road around it keeps its values in the
// registers a call would clobber and saves none of its own; anything else
// (no record yet, no feature or table, a rank past the bits) answers false
// and single() decides, from the start.
template <typename Out>
inline __attribute__((always_inline)) bool FlatProgram::quick(const EvalContext& context, Out& out) const {
    const Op& op = code_.front();
    const TileFeature* feature = context.feature;
    if constexpr (!std::is_same_v<Out, double>) {
        // The most common filters of all, answered here as single() would.
        if (answer_unread(op, context, out)) return true;
    }
    if (feature == nullptr) return false;
    const PropertyTable* table = feature->properties.table();
    if (table == nullptr) return false;
    const RankMemo& memo = rank_memos[serial_ % kRankMemos];
    if (memo.program != serial_ || memo.table != table->serial()) return false;
    const unsigned slot = single_slot(op);
    const std::uint32_t rank = memo.ranks[slot];
    const std::uint32_t* hash = nullptr;
    const ExprValue* value = nullptr;
    if (rank < 64) {
        value = ranked(feature, rank, slot, hash);
    } else if (rank != kNoRank) {
        return false;
    }
    if constexpr (std::is_same_v<Out, double>) {
        return single_number_on(op, value, hash, out);
    } else {
        return single_boolean_on(op, value, hash, out);
    }
}

template <typename Out>
inline __attribute__((always_inline)) bool FlatProgram::single(const EvalContext& context, Out& out) const {
    if constexpr (std::is_same_v<Out, double>) {
        return single_run_number(context, out);
    } else {
        return single_run_boolean(context, out);
    }
}

__attribute__((flatten)) bool FlatProgram::single_number(const EvalContext& context, double& out) const {
    return single(context, out);
}

__attribute__((flatten)) bool FlatProgram::single_boolean(const EvalContext& context, bool& out) const {
    return single(context, out);
}

// The roads of PropertyValue::evaluate and filter_accepts: the run inline,
// the answer built in the same frame. Flattened, as the run's own lookups
// would otherwise be calls in a function this large.
template <bool Single, typename Out>
__attribute__((flatten)) ExprValue FlatProgram::value_road(const EvalContext& context,
                                                           const PropertyValue& property,
                                                           PropertyFallback fallback) const {
    Out out{};
    if constexpr (Single) {
        // The quick run, or the whole road again out of line.
        if (quick(context, out)) return ExprValue(out);
        return single_value_road<Out>(context, property, fallback);
    } else {
        if (run(context, out)) return ExprValue(out);
        return fallback(property, context);
    }
}

template <typename Out>
__attribute__((flatten, noinline)) ExprValue FlatProgram::single_value_road(const EvalContext& context,
                                                                            const PropertyValue& property,
                                                                            PropertyFallback fallback) const {
    Out out{};
    if (single(context, out)) return ExprValue(out);
    return fallback(property, context);
}

template <bool Single>
__attribute__((flatten)) bool FlatProgram::accepts_road(const EvalContext& context, const CompiledExpression& filter,
                                                        FilterFallback fallback) const {
    bool truth = false;
    if constexpr (Single) {
        if (quick(context, truth)) return truth;
        return single_accepts_road(context, filter, fallback);
    } else {
        if (run(context, truth)) return truth;
        return fallback(filter, context);
    }
}

__attribute__((flatten, noinline)) bool FlatProgram::single_accepts_road(const EvalContext& context,
                                                                         const CompiledExpression& filter,
                                                                         FilterFallback fallback) const {
    bool truth = false;
    if (single(context, truth)) return truth;
    return fallback(filter, context);
}

template ExprValue FlatProgram::value_road<true, double>(const EvalContext&, const PropertyValue&,
                                                         PropertyFallback) const;
template ExprValue FlatProgram::value_road<true, bool>(const EvalContext&, const PropertyValue&, PropertyFallback) const;
template ExprValue FlatProgram::value_road<false, double>(const EvalContext&, const PropertyValue&,
                                                          PropertyFallback) const;
template ExprValue FlatProgram::value_road<false, bool>(const EvalContext&, const PropertyValue&,
                                                        PropertyFallback) const;
template bool FlatProgram::accepts_road<true>(const EvalContext&, const CompiledExpression&, FilterFallback) const;
template bool FlatProgram::accepts_road<false>(const EvalContext&, const CompiledExpression&, FilterFallback) const;

bool FlatProgram::loop_number(const EvalContext& context, double& out) const { return run(context, out); }

bool FlatProgram::loop_boolean(const EvalContext& context, bool& out) const { return run(context, out); }

}  // namespace vesk_piece_map_canvas::detail
