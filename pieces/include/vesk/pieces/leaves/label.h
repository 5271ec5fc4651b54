#pragma once
// The text and image leaves as far as the structural pieces use them: a
// label with a text source, a text style and the dimmed flag; an image of
// an SVG document or of a computed image reference with an optional tint;
// and the form caption that gives a control its accessible label.
// Links, runs, markdown, selection and the scale and layout effects of the
// full label come with the leaf pieces.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/theme.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"

namespace vesk_pieces {

// Text style kinds these pieces use.
inline constexpr std::uint64_t kTextStyleBody = 6;
inline constexpr std::uint64_t kTextStyleCaption = 8;

class Label : public Decoratable<Label> {
public:
    explicit Label(Source<std::string> text, std::uint64_t style_kind = 0, bool dim = false)
        : text_(std::move(text)), style_kind_(style_kind), dim_(dim) {}

    // A "vesk.label" node with the text's current value; a computed text is
    // kept in step by its binding (the plain-text update).
    NodeId build(NodeId parent) &&;

private:
    Source<std::string> text_;
    std::uint64_t style_kind_;
    bool dim_;
};

class Image : public Decoratable<Image> {
public:
    using ReferenceFn = std::shared_ptr<const std::function<std::string()>>;

    // An SVG document shown as is.
    static Image svg(std::shared_ptr<const std::string> document) { return Image(std::move(document)); }
    // An image reference the callable answers, followed reactively.
    static Image reference(ReferenceFn reference) { return Image(std::move(reference)); }

    Image tint(Source<vesk_core::ThemeColor> tint) && {
        tint_ = std::move(tint);
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    explicit Image(std::shared_ptr<const std::string> document) : document_(std::move(document)) {}
    explicit Image(ReferenceFn reference) : reference_(std::move(reference)) {}

    std::shared_ptr<const std::string> document_;
    ReferenceFn reference_;
    std::optional<Source<vesk_core::ThemeColor>> tint_;
};

// Gives the control the title as its accessible label unless it already
// has one; a computed title keeps the label in step.
void form_field_label(NodeId control, const Source<std::string>& title);

}  // namespace vesk_pieces
