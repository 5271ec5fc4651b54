// The direct walk (see detail/direct_eval.h). Each row computes exactly what
// the full walk's row computes on success, with the same arithmetic in the
// same order; every error and every rare case is left to the full walk.

#include "detail/direct_eval.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "detail/children.h"
#include "detail/operators.h"
#include "detail/unicode.h"

namespace vesk_piece_map_canvas::detail {

// Answers the common expression shapes as a plain double, a bool or a borrowed pointer, without
// building a result for each operand. The entry points direct_number, direct_boolean and
// direct_value switch on the node kind and call one another, through the helpers, for operands and
// chosen branches. A false return or a null pointer means "undecided, take the full walk", so an
// expression whose value really is null answers with the address of kNull. Returned pointers lead
// into the expression tree, the feature, a static value or the caller's scratch, and direct_value
// puts nothing but computed numbers and booleans into that scratch.
const ExprValue kNull;

// Hands out a reference to a static table, so callers may keep its address as a borrowed value.
// The order of the names is the mapping: code 2 gives LineString, and a code of 4 or more falls
// back to entry 0, Unknown.
const ExprValue& geometry_type_name(std::uint8_t code) {
    static const ExprValue names[] = {ExprValue("Unknown"), ExprValue("Point"), ExprValue("LineString"),
                                      ExprValue("Polygon")};
    return names[code < 4 ? code : 0];
}

namespace {

using Tag = ExprType::Tag;
using Kind = ExpressionKind;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A key written as a literal text; computed keys go to the full walk.
inline const std::string* literal_key(const Kind::Call& call) {
    // Needs at least one argument. A literal that is not text also gives null, since get_if then
    // finds no string in it.
    const auto* literal = call.args[0].as<Kind::Literal>();
    return literal == nullptr ? nullptr : std::get_if<std::string>(&literal->value.data());
}

inline const ExprValue* feature_property(const Kind::Call& call, const std::string& key, const TileFeature& feature) {
    // The stored hash is used only when key_hashed says the call carries one; otherwise the lookup
    // gets the key alone.
    return call.key_hashed ? feature.properties.get(key, call.key_hash) : feature.properties.get(key);
}

// The value "get" reads under `key`: from the object argument when there are
// two, else from the feature's properties; `kNull` when absent, and null when
// the full walk must decide.
const ExprValue* property_under(const Kind::Call& call, const std::string& key, const EvalContext& context,
                                Scratch& scratch, bool& present) {
    // The flag is separate from the returned value because a stored null and a missing key both
    // read as null. With the object {"a": null}, "a" comes back null with present true, while "b"
    // comes back as kNull with present false; "has" depends on the difference.
    present = false;
    if (call.args.size() == 2) {
        // Null here means the object itself is undecided, which must not be confused with an
        // object that lacks the key.
        const ExprValue* object = direct_value(call.args[1], context, scratch);
        if (object == nullptr) return nullptr;
        // A second argument that is not an object reads like a missing key, not as an error.
        if (!object->is_object()) return &kNull;
        const ExprValue::Object& map = object->as_object();
        auto found = map.find(LookupKey{key});
        if (found == map.end()) return &kNull;
        present = true;
        // Points into the object's own map, so the result lives no longer than that object.
        return &found->second;
    }
    // Without a feature, every property counts as absent; this also protects the dereference
    // below.
    if (context.feature == nullptr) return &kNull;
    const ExprValue* found = feature_property(call, key, *context.feature);
    present = found != nullptr;
    return present ? found : &kNull;
}

const ExprValue* borrowed_property(const Kind::Call& call, const EvalContext& context, Scratch& scratch) {
    const std::string* key = literal_key(call);
    // A key that is not literal text is undecided, not absent, so the answer is null and not
    // kNull.
    if (key == nullptr) return nullptr;
    bool present = false;
    return property_under(call, *key, context, scratch, present);
}

// The two operand shapes met most, read without a call: a literal, and a
// feature property under a literal key. Null for every other shape.
inline const ExprValue* quick_value(const Expression& node, const EvalContext& context) {
    // Needs no scratch because both shapes already exist in the tree or the feature. A null return
    // says only that the shape is not covered here; operand then tries direct_value.
    switch (node.kind.index()) {
    case kind_index<Kind::Literal>(): return &kind_of<Kind::Literal>(node).value;
    case kind_index<Kind::Call>(): {
        const Kind::Call& call = kind_of<Kind::Call>(node);
        // The two-argument form has to evaluate its object first, so it is left to property_under.
        if (call.op != BuiltinOp::Get || call.args.size() != 1) return nullptr;
        const std::string* key = literal_key(call);
        if (key == nullptr) return nullptr;
        if (context.feature == nullptr) return &kNull;
        const ExprValue* found = feature_property(call, *key, *context.feature);
        return found == nullptr ? &kNull : found;
    }
    default: return nullptr;
    }
}

inline const ExprValue* operand(const Expression& node, const EvalContext& context, Scratch& scratch) {
    // A property that is absent returns kNull's address, which is non-null, so it ends here and is
    // not evaluated a second time.
    if (const ExprValue* value = quick_value(node, context)) return value;
    return direct_value(node, context, scratch);
}

// True, with the operand's value in `value`, for an assertion of type `tag`
// with one quick operand; the caller checks the value's kind (a mismatch is
// the assertion's error, which the full walk reports).
inline bool quick_assertion(const Expression& node, const EvalContext& context, Tag tag, const ExprValue*& value) {
    // Tests the tag first: a node asserting another type gives false here, and the caller goes on
    // to passed_value.
    if (node.type.kind() != tag) return false;
    const auto& args = kind_of<Kind::Assertion>(node).args;
    // With several arguments a mismatch in the first is no error yet, as a later one may fit, so
    // those go to the loop in passed_value.
    if (args.size() != 1) return false;
    value = quick_value(args.front(), context);
    return value != nullptr;
}

// A "match" on a feature's text property under a literal key, with the
// text's hash from the feature's table instead of hashing the text per
// feature; null for every other shape, which the caller then takes.
inline const Expression* match_on_property(const Kind::Match& match, const EvalContext& context) {
    const auto* call = match.input->as<Kind::Call>();
    if (call == nullptr || call->op != BuiltinOp::Get || !call->key_hashed || call->args.size() != 1) return nullptr;
    // Numeric matches look labels up by the text number_to_text makes, for which the feature holds
    // no hash.
    if (context.feature == nullptr || match.input_type.is(Tag::Number)) return nullptr;
    const std::string* key = literal_key(*call);
    if (key == nullptr) return nullptr;
    const std::uint32_t* text_hash = nullptr;
    const ExprValue* input = context.feature->properties.get(*key, call->key_hash, text_hash);
    // A missing property, or one that comes without a text hash, goes back to the general route in
    // selected_branch, which knows how to fall to the "otherwise" output.
    if (input == nullptr || text_hash == nullptr) return nullptr;
    // The table yields an index into outputs. The hash must belong to this very text, because it
    // replaces the one the lookup would otherwise compute.
    const std::uint32_t* found = match.labels.find(input->as_string(), *text_hash);
    return found == nullptr ? &match.otherwise.get() : &match.outputs[*found];
}

// The output a "case", "match" or "step" selects; null when the full walk
// must decide.
const Expression* selected_branch(const Expression& node, const EvalContext& context) {
    switch (node.kind.index()) {
    case kind_index<Kind::Case>(): {
        const auto* node_case = &kind_of<Kind::Case>(node);
        for (std::size_t i = 0; i < node_case->conditions.size(); ++i) {
            bool condition = false;
            // Conditions run in order and stop at the first true one. An undecided condition
            // abandons the node at once, since skipping it could select a later branch wrongly.
            if (!direct_boolean(node_case->conditions[i], context, condition)) return nullptr;
            if (condition) return &node_case->outputs[i];
        }
        return &node_case->otherwise.get();
    }
    case kind_index<Kind::Match>(): {
        const auto* match = &kind_of<Kind::Match>(node);
        // Null means that the shortcut does not apply, not that nothing matched: a text without a
        // label already gives the "otherwise" output.
        if (const Expression* output = match_on_property(*match, context)) return output;
        Scratch scratch;
        const ExprValue* input = operand(match->input.get(), context, scratch);
        if (input == nullptr) return nullptr;
        bool numeric = match->input_type.is(Tag::Number);
        // An input of the wrong kind is an ordinary miss. A numeric match that reads the text "3"
        // takes "otherwise", even if 3 is among its labels.
        if (numeric ? !input->is_number() : !input->is_string()) return &match->otherwise.get();
        // Labels are keyed by text, so a number has to pass through number_to_text to meet the
        // form used for the lookup.
        const std::uint32_t* found = numeric ? match->labels.find(number_to_text(input->as_number()))
                                             : match->labels.find(input->as_string());
        return found == nullptr ? &match->otherwise.get() : &match->outputs[*found];
    }
    case kind_index<Kind::Step>(): {
        const auto* step = &kind_of<Kind::Step>(node);
        // A lone output is chosen without evaluating the input, so an undecidable input does not
        // matter here.
        if (step->outputs.size() == 1) return &step->outputs.front();
        double value = 0;
        if (!direct_number(step->input.get(), context, value)) return nullptr;
        // The ends are settled before the search. With labels 0 and 10, an input of 0 takes the
        // first output and 12 the last; just the values between them, and NaN, for which both
        // tests are false, reach find_stop_index.
        if (step->labels.front() >= value) return &step->outputs.front();
        if (value >= step->labels.back()) return &step->outputs.back();
        auto index = find_stop_index(step->labels, value, node.key);
        return index ? &step->outputs[*index] : nullptr;
    }
    default: return nullptr;
    }
}

// The kinds whose value is an existing one: literals, assertions (which pass
// their argument's value through), bindings, branches and property reads.
// Sets `handled` false for the kinds it does not cover.
const ExprValue* passed_value(const Expression& node, const EvalContext& context, Scratch& scratch, bool& handled) {
    // Separates two meanings of a null result: with handled true the node is covered but
    // undecided, with handled false the caller may still compute it by type.
    handled = true;
    switch (node.kind.index()) {
    case kind_index<Kind::Literal>(): return &kind_of<Kind::Literal>(node).value;
    case kind_index<Kind::Assertion>(): {
        for (const Expression& arg : kind_of<Kind::Assertion>(node).args) {
            // Reusing one scratch for successive arguments is fine because the loop moves on only
            // after rejecting the earlier value.
            const ExprValue* value = operand(arg, context, scratch);
            if (value == nullptr) return nullptr;
            // The three scalar tests avoid building a type for the value. A mismatch breaks out of
            // the switch into the general check, where an empty result from check_subtype means
            // that the value fits.
            switch (node.type.kind()) {
            case Tag::Number: if (value->is_number()) return value; break;
            case Tag::String: if (value->is_string()) return value; break;
            case Tag::Boolean: if (value->is_boolean()) return value; break;
            default: break;
            }
            if (!check_subtype(node.type, type_of_value(*value))) return value;
        }
        // No argument fits, so the full walk has to produce the error.
        return nullptr;
    }
    // Bindings are not evaluated by "let"; each use of a variable walks its bound expression anew,
    // with the scratch of that use.
    case kind_index<Kind::Var>(): return direct_value(kind_of<Kind::Var>(node).bound.get(), context, scratch);
    case kind_index<Kind::Let>(): return direct_value(kind_of<Kind::Let>(node).body.get(), context, scratch);
    case kind_index<Kind::Case>():
    case kind_index<Kind::Match>():
    case kind_index<Kind::Step>(): {
        const Expression* branch = selected_branch(node, context);
        return branch == nullptr ? nullptr : direct_value(*branch, context, scratch);
    }
    case kind_index<Kind::Call>(): {
        const Kind::Call& call = kind_of<Kind::Call>(node);
        switch (call.op) {
        case BuiltinOp::Get: return borrowed_property(call, context, scratch);
        case BuiltinOp::Id:
            // Borrows the id from inside the feature's optional; a missing feature or an empty id
            // reads as null.
            return context.feature == nullptr || !context.feature->id ? &kNull : &*context.feature->id;
        case BuiltinOp::GeometryType:
            return context.feature == nullptr ? &kNull : &geometry_type_name(context.feature->geometry_type);
        default: break;
        }
        break;
    }
    default: break;
    }
    handled = false;
    return nullptr;
}

// Returns false for operators without a numeric row, "get" among them, whose untyped result
// reaches direct_number through an assertion.
bool number_call(const Kind::Call& call, const EvalContext& context, double& out) {
    const std::vector<Expression>& args = call.args;
    switch (call.op) {
    case BuiltinOp::Zoom: out = context.zoom; return true;
    case BuiltinOp::Add:
    case BuiltinOp::Multiply:
    case BuiltinOp::Min:
    case BuiltinOp::Max: {
        // Each start leaves the first operand unchanged. Add begins at -0.0 because 0.0 + -0.0
        // would turn a negative zero positive, while -0.0 + x is x for both zeros. Without
        // operands the start itself is the result, such as infinity for Min.
        double running = call.op == BuiltinOp::Add        ? -0.0
                         : call.op == BuiltinOp::Multiply ? 1.0
                         : call.op == BuiltinOp::Min      ? kInfinity
                                                          : -kInfinity;
        for (const Expression& arg : args) {
            double x = 0;
            if (!direct_number(arg, context, x)) return false;
            switch (call.op) {
            case BuiltinOp::Add: running += x; break;
            case BuiltinOp::Multiply: running *= x; break;
            // Written as a plain comparison, so a NaN operand never replaces the running value:
            // the minimum of NaN and 3 is 3.
            case BuiltinOp::Min: if (x < running) running = x; break;
            default: if (x > running) running = x; break;
            }
        }
        out = running;
        return true;
    }
    case BuiltinOp::Subtract: {
        double a = 0;
        if (!direct_number(args[0], context, a)) return false;
        if (args.size() == 1) {
            // Negation, not 0 - a, since 0 - 0 gives +0 where -a gives -0.
            out = -a;
            return true;
        }
        double b = 0;
        if (!direct_number(args[1], context, b)) return false;
        out = a - b;
        return true;
    }
    case BuiltinOp::Divide:
    case BuiltinOp::Remainder:
    case BuiltinOp::Power: {
        double a = 0;
        double b = 0;
        if (!direct_number(args[0], context, a) || !direct_number(args[1], context, b)) return false;
        out = binary_math(call.op, a, b);
        return true;
    }
    case BuiltinOp::Ln2:
    case BuiltinOp::Pi:
    case BuiltinOp::E: out = math_constant(call.op); return true;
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
    case BuiltinOp::Ceil: {
        double x = 0;
        if (!direct_number(args[0], context, x)) return false;
        out = unary_math(call.op, x);
        return true;
    }
    default: return false;
    }
}

bool number_interpolation(const Expression& node, const Kind::Interpolate& interpolate, const EvalContext& context,
                          double& out) {
    const auto& labels = interpolate.labels;
    const auto& outputs = interpolate.outputs;
    // As in "step", a lone output makes the input irrelevant, and it is not evaluated.
    if (outputs.size() == 1) return direct_number(outputs.front(), context, out);
    double value = 0;
    if (!direct_number(interpolate.input.get(), context, value)) return false;
    // Outside the labels the end output is used unchanged, so nothing is extrapolated, and the
    // reads at i + 1 below do not run for inputs at or past the last label.
    if (labels.front() >= value) return direct_number(outputs.front(), context, out);
    if (value >= labels.back()) return direct_number(outputs.back(), context, out);
    auto index = find_stop_index(labels, value, node.key);
    if (!index) return false;
    std::size_t i = *index;
    double t = interpolation_factor(interpolate.interpolation, interpolate.parameters, value, labels[i], labels[i + 1]);
    double lower = 0;
    double upper = 0;
    if (!direct_number(outputs[i], context, lower) || !direct_number(outputs[i + 1], context, upper)) return false;
    // Mixes the two neighbouring outputs: with lower 1, upper 3 and a factor of 0.4 the result is
    // 1 + 2 * 0.4 = 1.8. Just these two outputs are evaluated, not the whole list.
    out = lower + (upper - lower) * t;
    return true;
}

bool boolean_call(const Kind::Call& call, const EvalContext& context, bool& out) {
    switch (call.op) {
    case BuiltinOp::All:
    case BuiltinOp::Any: {
        bool is_all = call.op == BuiltinOp::All;
        for (const Expression& arg : call.args) {
            bool truth = false;
            if (!direct_boolean(arg, context, truth)) return false;
            // One test ends both operators early: "all" stops at the first false and "any" at the
            // first true, and that truth is the answer. Later arguments are not evaluated, so an
            // undecidable one after the deciding argument does no harm.
            if (is_all != truth) {
                out = truth;
                return true;
            }
        }
        // Nothing decided the loop, so "all" is true and "any" false, also for an empty argument
        // list.
        out = is_all;
        return true;
    }
    case BuiltinOp::Not: {
        bool truth = false;
        if (!direct_boolean(call.args[0], context, truth)) return false;
        out = !truth;
        return true;
    }
    case BuiltinOp::Has: {
        const std::string* key = literal_key(call);
        if (key == nullptr) return false;
        Scratch scratch;
        bool present = false;
        // Compares with null to detect an undecided object; a key that is merely absent returns
        // kNull and gives a decided false.
        if (property_under(call, *key, context, scratch, present) == nullptr) return false;
        out = present;
        return true;
    }
    default: return false;
    }
}

bool boolean_comparison(const Kind::Comparison& comparison, const EvalContext& context, bool& out) {
    if (comparison.collator) return false;
    if (comparison.lhs->type.is(Tag::Number) && comparison.rhs->type.is(Tag::Number)) {
        // Two numbers, compared as compare_values compares them (NaN is
        // ordered with nothing and equal to nothing), without making values.
        double a = 0;
        double b = 0;
        if (!direct_number(comparison.lhs.get(), context, a) || !direct_number(comparison.rhs.get(), context, b)) {
            return false;
        }
        // Each operator is spelled out because the negated forms differ for NaN: !(a > b) would
        // make NaN <= 1 true, while a <= b keeps it false.
        switch (comparison.op) {
        case ComparisonOp::Equal: out = a == b; break;
        case ComparisonOp::NotEqual: out = !(a == b); break;
        case ComparisonOp::Less: out = a < b; break;
        case ComparisonOp::Greater: out = a > b; break;
        case ComparisonOp::LessEqual: out = a <= b; break;
        case ComparisonOp::GreaterEqual: out = a >= b; break;
        }
        return true;
    }
    // Both operands are alive at once, so each needs its own scratch; a shared one would let the
    // right value overwrite the left.
    Scratch lhs_scratch;
    Scratch rhs_scratch;
    const ExprValue* lhs = operand(comparison.lhs.get(), context, lhs_scratch);
    if (lhs == nullptr) return false;
    const ExprValue* rhs = operand(comparison.rhs.get(), context, rhs_scratch);
    if (rhs == nullptr) return false;
    // Equality accepts mixed kinds, but an ordering with an untyped argument needs two numbers or
    // two texts. A property holding "7" tested with < 5 is therefore left to the full walk.
    if (!is_equality(comparison.op) && comparison.has_untyped_argument) {
        bool comparable = (lhs->is_number() && rhs->is_number()) || (lhs->is_string() && rhs->is_string());
        if (!comparable) return false;
    }
    out = quick_compare(*lhs, *rhs, comparison.op);
    return true;
}

bool boolean_membership(const Kind::In& in, const EvalContext& context, bool& out) {
    Scratch needle_scratch;
    Scratch haystack_scratch;
    const ExprValue* needle = operand(in.needle.get(), context, needle_scratch);
    if (needle == nullptr) return false;
    const ExprValue* haystack = operand(in.haystack.get(), context, haystack_scratch);
    if (haystack == nullptr) return false;
    // Decided before the needle's kind is looked at, so with a haystack that counts as untrue even
    // an object as needle gives false.
    if (!truthiness(*haystack)) {
        out = false;
        return true;
    }
    if (!(needle->is_null() || needle->is_boolean() || needle->is_number() || needle->is_string())) return false;
    if (haystack->is_string()) {
        if (!needle->is_string()) return false;
        // An empty needle is found at offset 0, so it counts as contained in whatever text gets
        // this far.
        out = find_text(haystack->as_string(), needle->as_string()) != std::string::npos;
        return true;
    }
    if (!haystack->is_array()) return false;
    out = false;
    for (const ExprValue& element : haystack->as_array()) {
        // Elements are compared by value and kind through quick_compare, and the first equal one
        // ends the search.
        if (quick_compare(element, *needle, ComparisonOp::Equal)) {
            out = true;
            break;
        }
    }
    return true;
}

}  // namespace

// Read out only after a true return. A literal, call or branch that is undecided returns false
// directly; kinds without a case here, and assertions that are not quick, go on to passed_value.
bool direct_number(const Expression& node, const EvalContext& context, double& out) {
    switch (node.kind.index()) {
    case kind_index<Kind::Literal>(): {
        const ExprValue& value = kind_of<Kind::Literal>(node).value;
        if (!value.is_number()) return false;
        out = value.as_number();
        return true;
    }
    case kind_index<Kind::Call>(): return number_call(kind_of<Kind::Call>(node), context, out);
    case kind_index<Kind::Assertion>(): {
        const ExprValue* value = nullptr;
        // Leaving the switch retries the node through passed_value, which handles several
        // arguments and operands that need evaluation.
        if (!quick_assertion(node, context, Tag::Number, value)) break;
        // The only argument has the wrong kind, so passed_value could not find a fitting one
        // either.
        if (!value->is_number()) return false;
        out = value->as_number();
        return true;
    }
    case kind_index<Kind::Interpolate>():
        return number_interpolation(node, kind_of<Kind::Interpolate>(node), context, out);
    case kind_index<Kind::Case>():
    case kind_index<Kind::Match>():
    case kind_index<Kind::Step>(): {
        const Expression* branch = selected_branch(node, context);
        return branch != nullptr && direct_number(*branch, context, out);
    }
    default: break;
    }
    // The scratch may die with this call, as the number is copied out before returning. For kinds
    // passed_value does not cover, value is null and the answer is undecided.
    Scratch scratch;
    bool handled = false;
    const ExprValue* value = passed_value(node, context, scratch, handled);
    if (value == nullptr || !value->is_number()) return false;
    out = value->as_number();
    return true;
}

// Mirrors direct_number for booleans and adds comparisons and membership tests. A value of another
// kind is undecided, not false: nothing is converted to a truth value here.
bool direct_boolean(const Expression& node, const EvalContext& context, bool& out) {
    switch (node.kind.index()) {
    case kind_index<Kind::Literal>(): {
        const ExprValue& value = kind_of<Kind::Literal>(node).value;
        if (!value.is_boolean()) return false;
        out = value.as_boolean();
        return true;
    }
    case kind_index<Kind::Call>(): return boolean_call(kind_of<Kind::Call>(node), context, out);
    case kind_index<Kind::Assertion>(): {
        const ExprValue* value = nullptr;
        if (!quick_assertion(node, context, Tag::Boolean, value)) break;
        if (!value->is_boolean()) return false;
        out = value->as_boolean();
        return true;
    }
    case kind_index<Kind::Comparison>(): return boolean_comparison(kind_of<Kind::Comparison>(node), context, out);
    case kind_index<Kind::In>(): return boolean_membership(kind_of<Kind::In>(node), context, out);
    case kind_index<Kind::Case>():
    case kind_index<Kind::Match>():
    case kind_index<Kind::Step>(): {
        const Expression* branch = selected_branch(node, context);
        return branch != nullptr && direct_boolean(*branch, context, out);
    }
    default: break;
    }
    Scratch scratch;
    bool handled = false;
    const ExprValue* value = passed_value(node, context, scratch, handled);
    if (value == nullptr || !value->is_boolean()) return false;
    out = value->as_boolean();
    return true;
}

const ExprValue* direct_value(const Expression& node, const EvalContext& context, Scratch& scratch) {
    bool handled = false;
    const ExprValue* value = passed_value(node, context, scratch, handled);
    // Returns even when value is null, because a covered node that is undecided would only be
    // walked again below.
    if (handled) return value;
    // What remains has to be computed. The node's static type picks the route, and results other
    // than numbers and booleans, such as built text, are left undecided.
    if (node.type.is(Tag::Number)) {
        double number = 0;
        if (!direct_number(node, context, number)) return nullptr;
        // Replaces whatever the scratch held, so a pointer from an earlier call with the same
        // scratch must no longer be in use.
        return &scratch.emplace(number);
    }
    if (node.type.is(Tag::Boolean)) {
        bool truth = false;
        if (!direct_boolean(node, context, truth)) return nullptr;
        return &scratch.emplace(truth);
    }
    return nullptr;
}

}  // namespace vesk_piece_map_canvas::detail
