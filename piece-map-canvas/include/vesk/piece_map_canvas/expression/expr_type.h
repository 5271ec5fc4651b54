#pragma once
// The static types the expression parser checks.
//
// Types are small values: a tag and, for array and enumeration types only, a
// shared, immutable record of the item type, length and allowed texts. The
// parser copies and checks types at every node, so the common types copy as
// a tag and an empty pointer, and no type copies a chain of item types.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_piece_map_canvas {

class ExprType {
public:
    // Declaration order is the tag order.
    enum class Tag : std::uint8_t {
        Null,
        Error,
        Number,
        String,
        Boolean,
        Color,
        Object,
        Value,
        Formatted,
        ResolvedImage,
        Collator,
        Array,
        Enum,
    };

    // The null type; a placeholder until a real type is assigned.
    ExprType() : tag_(Tag::Null) {}

    static ExprType null() { return ExprType(Tag::Null); }
    static ExprType error() { return ExprType(Tag::Error); }
    static ExprType number() { return ExprType(Tag::Number); }
    static ExprType string() { return ExprType(Tag::String); }
    static ExprType boolean() { return ExprType(Tag::Boolean); }
    static ExprType color() { return ExprType(Tag::Color); }
    static ExprType object() { return ExprType(Tag::Object); }
    static ExprType value() { return ExprType(Tag::Value); }
    static ExprType formatted() { return ExprType(Tag::Formatted); }
    static ExprType resolved_image() { return ExprType(Tag::ResolvedImage); }
    static ExprType collator() { return ExprType(Tag::Collator); }
    // An absent item means value; an absent length means any length.
    static ExprType array(std::optional<ExprType> item = std::nullopt,
                          std::optional<std::uint64_t> length = std::nullopt);
    static ExprType enumeration(std::vector<std::string> allowed);

    Tag tag() const { return tag_; }
    bool is(Tag tag) const { return tag_ == tag; }
    bool is_array() const { return tag_ == Tag::Array; }
    // The item type as written: absent when the array type carries none.
    inline const ExprType* item() const;
    // The item type with an absent one taken as value.
    ExprType item_or_value() const {
        const ExprType* found = item();
        return found != nullptr ? *found : value();
    }
    inline std::optional<std::uint64_t> length() const;
    inline const std::vector<std::string>& allowed() const;

    // The kind used by the subtype check: string and enumeration are one kind.
    Tag kind() const { return tag_ == Tag::Enum ? Tag::String : tag_; }

    // The display text ("number", "array<string>", "array<number, 4>").
    static std::string to_text(const ExprType& type);
    std::string to_text() const { return to_text(*this); }
    static bool equals(const ExprType& a, const ExprType& b);
    friend bool operator==(const ExprType& a, const ExprType& b) { return equals(a, b); }

private:
    explicit ExprType(Tag tag) : tag_(tag) {}

    struct Detail;

    Tag tag_;
    // Set for array and enumeration types only.
    std::shared_ptr<const Detail> detail_;
};

struct ExprType::Detail {
    std::optional<ExprType> item;
    std::optional<std::uint64_t> length;
    std::vector<std::string> allowed;
};

inline const ExprType* ExprType::item() const { return detail_ && detail_->item ? &*detail_->item : nullptr; }
inline std::optional<std::uint64_t> ExprType::length() const {
    return detail_ ? detail_->length : std::nullopt;
}
inline const std::vector<std::string>& ExprType::allowed() const {
    static const std::vector<std::string> none;
    return detail_ ? detail_->allowed : none;
}

// Absent when `found` may stand where `expected` is required; otherwise the
// message "Expected {} but found {} instead.".
std::optional<std::string> check_subtype(const ExprType& expected, const ExprType& found);

}  // namespace vesk_piece_map_canvas
