/*
 * Builds the types of expressions, writes them as text and decides whether a value of one type may
 * stand where another is expected. check_subtype asks accepts for the verdict and uses to_text
 * only to word a refusal. A type is a tag plus an optional shared detail block, which holds an
 * array's item and length or an enum's texts. Equality and acceptance both walk nested array items
 * by recursion.
 */
#include "vesk/piece_map_canvas/expression/expr_type.h"

#include <fmt/format.h>

namespace vesk_piece_map_canvas {

ExprType ExprType::array(std::optional<ExprType> item, std::optional<std::uint64_t> length) {
    ExprType type(Tag::Array);
    // A plain array gets no detail block, so two of them compare equal on their null pointers
    // alone.
    if (item || length) type.detail_ = std::make_shared<const Detail>(Detail{std::move(item), length, {}});
    return type;
}

ExprType ExprType::enumeration(std::vector<std::string> allowed) {
    ExprType type(Tag::Enum);
    if (!allowed.empty()) type.detail_ = std::make_shared<const Detail>(Detail{std::nullopt, std::nullopt, std::move(allowed)});
    return type;
}

std::string ExprType::to_text(const ExprType& type) {
    switch (type.tag_) {
    case Tag::Null: return "null";
    case Tag::Error: return "error";
    case Tag::Number: return "number";
    case Tag::String: return "string";
    case Tag::Boolean: return "boolean";
    case Tag::Color: return "color";
    case Tag::Object: return "object";
    case Tag::Value: return "value";
    case Tag::Formatted: return "formatted";
    case Tag::ResolvedImage: return "resolvedImage";
    case Tag::Collator: return "collator";
    case Tag::Enum: return "string";
    case Tag::Array: break;
    }
    ExprType item = type.item_or_value();
    // A known length is printed together with the item even when the item is value: a list of two
    // numbers gives "array<number, 2>" and an empty one "array<value, 0>".
    if (std::optional<std::uint64_t> length = type.length()) return fmt::format("array<{}, {}>", to_text(item), *length);
    if (equals(item, value())) return "array";
    return fmt::format("array<{}>", to_text(item));
}

bool ExprType::equals(const ExprType& a, const ExprType& b) {
    if (a.tag_ != b.tag_) return false;
    // Covers copies that share one block as well as types that have none, which ends the recursion
    // early.
    if (a.detail_ == b.detail_) return true;
    if (a.tag_ == Tag::Array) {
        const ExprType* x = a.item();
        const ExprType* y = b.item();
        if ((x == nullptr) != (y == nullptr)) return false;
        if (x != nullptr && !equals(*x, *y)) return false;
        return a.length() == b.length();
    }
    if (a.tag_ == Tag::Enum) return a.allowed() == b.allowed();
    return true;
}

namespace {

bool accepts(const ExprType& expected, const ExprType& found) {
    using Tag = ExprType::Tag;
    // An error type fits everywhere, so an expected type does not hide the error behind a mismatch
    // message.
    if (found.is(Tag::Error)) return true;
    if (expected.is_array()) {
        if (!found.is_array()) return false;
        ExprType e = expected.item_or_value();
        ExprType f = found.item_or_value();
        // An empty list has no element to take an item type from and is typed array<value, 0>. It
        // is let through for any item type as long as the expected length is open or 0; without
        // this step array<number> would refuse it, since number does not accept value.
        if (found.length() == std::optional<std::uint64_t>(0) && ExprType::equals(f, ExprType::value())) {
            return !expected.length() || *expected.length() == 0;
        }
        if (!accepts(e, f)) return false;
        // An open expected length takes any found length: array<number> accepts array<number, 3>,
        // while array<number, 2> refuses both that and an array of unknown length.
        return !expected.length() || found.length() == expected.length();
    }
    if (expected.kind() == found.kind()) return true;
    if (expected.is(Tag::Value)) {
        // Every member of value below is a plain type but one array type:
        // a plain type is accepted when it is one of them.
        if (!found.is_array()) {
            switch (found.tag()) {
            case Tag::Null:
            case Tag::Number:
            case Tag::String:
            case Tag::Enum:
            case Tag::Boolean:
            case Tag::Color:
            case Tag::Formatted:
            case Tag::Object:
            case Tag::ResolvedImage: return true;
            default: return false;
            }
        }
        // An array is accepted where array<value> accepts it.
        static const ExprType value_array = ExprType::array(ExprType::value());
        // This goes back through the array branch above, which tests the found item against value.
        // Each round strips one array level from the found type, so the recursion ends.
        return accepts(value_array, found);
    }
    return false;
}

}  // namespace

// Returns nothing when the type fits, otherwise the message to show.
std::optional<std::string> check_subtype(const ExprType& expected, const ExprType& found) {
    if (accepts(expected, found)) return std::nullopt;
    return fmt::format("Expected {} but found {} instead.", ExprType::to_text(expected),
                       ExprType::to_text(found));
}

}  // namespace vesk_piece_map_canvas
