// "let", "var" and "global-state".

#include <fmt/format.h>

#include "detail/operators.h"
#include "vesk/piece_map_canvas/expression/analysis.h"

namespace vesk_piece_map_canvas::detail {

// Parses the binding forms and the global state lookup into expression nodes, reporting problems
// through the shared ParseContext and returning nullopt. A let pushes its bindings onto the
// context's scope, parses its body, then cuts the scope back to its earlier length. A var met
// inside that body searches the same scope and embeds a copy of the bound expression, so
// evaluating it needs no scope. Each parser expects the operator itself at index 0 of a non-empty
// array.
Parsed parse_let(ParseContext& context, const Json& array, const OptType& expected) {
    std::size_t n = array.size() - 1;
    if (n < 3) {
        context.error(fmt::format("Expected at least 3 arguments, but found {} instead.", n));
        return std::nullopt;
    }
    std::vector<LetBinding> bindings;
    // Names sit at odd positions, each followed by its value, and the body comes last. With n = 5
    // the pairs are (1, 2) and (3, 4) and the body is 5.
    for (std::size_t i = 1; i < n; i += 2) {
        const Json& name = array[i];
        if (!name.is_string()) {
            context.error(fmt::format("Expected string, but found {} instead.", json_kind_name(name)), {i});
            return std::nullopt;
        }
        const std::string& text = name.get_ref<const std::string&>();
        for (char c : text) {
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
            if (!ok) {
                context.error("Variable names must contain only alphanumeric characters or '_'.", {i});
                return std::nullopt;
            }
        }
        Parsed value = context.parse_argument(array[i + 1], i + 1, std::nullopt);
        if (!value) return std::nullopt;
        bindings.push_back(LetBinding{text, std::move(*value)});
    }
    std::size_t scope_length = context.scope().size();
    // Bindings enter the scope only after every value has been parsed, so a value cannot refer to
    // a sibling of the same let, only to enclosing ones.
    for (const LetBinding& binding : bindings) context.push_binding(binding);
    Parsed body = context.parse_argument(array[n], n, expected);
    // Runs before the body is checked, so a failed body does not leave these names visible to
    // later expressions.
    context.truncate_scope(scope_length);
    if (!body) return std::nullopt;
    // Copied first because the body is moved away within the same call that takes the type.
    ExprType type = body->type;
    return make_node(context, std::move(type), ExpressionKind::Let{std::move(bindings), std::move(*body)});
}

Parsed parse_var(ParseContext& context, const Json& array) {
    if (array.size() != 2 || !array[1].is_string()) {
        context.error("'var' expression requires exactly one string literal argument.");
        return std::nullopt;
    }
    const std::string& name = array[1].get_ref<const std::string&>();
    const auto& scope = context.scope();
    // Searched from the newest binding backwards, so an inner let shadows an outer one of the same
    // name.
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        if (it->name != name) continue;
        const Expression& bound = it->value.get();
        // Each var owns a copy of its binding, so nested lets can multiply
        // the tree: the copy counts against the parse's node and depth bounds.
        if (!context.add_nodes(expression_size(bound))) return std::nullopt;
        if (!context.add_key_bytes(expression_key_bytes(bound))) return std::nullopt;
        if (!context.add_value_bytes(expression_value_bytes(bound, context.value_bytes_left()))) return std::nullopt;
        // The copy hangs below the current position, so its full height is added to the present
        // depth.
        if (context.depth() + expression_height(bound) > ParseContext::kMaxDepth) {
            context.error(fmt::format("Expression is nested deeper than {} levels.", ParseContext::kMaxDepth));
            return std::nullopt;
        }
        return make_node(context, bound.type, ExpressionKind::Var{name, Expression::deep_copy(bound)});
    }
    context.error(fmt::format("Unknown variable \"{}\". Make sure \"{}\" has been bound in an enclosing \"let\" expression before using it.",
                              name, name),
                  {1});
    return std::nullopt;
}

Parsed parse_global_state(ParseContext& context, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n != 1) {
        context.error(fmt::format("Expected 1 argument, but found {} instead.", n));
        return std::nullopt;
    }
    const Json& name = array[1];
    // Null is tested before the string check to give it its own message.
    if (name.is_null()) {
        context.error("Global state property must be defined.");
        return std::nullopt;
    }
    if (!name.is_string()) {
        context.error(fmt::format("Global state property must be string, but found {} instead.", json_kind_name(name)));
        return std::nullopt;
    }
    return make_node(context, ExprType::value(), ExpressionKind::GlobalState{name.get<std::string>()});
}

}  // namespace vesk_piece_map_canvas::detail
