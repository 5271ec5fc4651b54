#pragma once
// The image leaves. `Image` shows an image content (a name, shared image
// bytes compared by identity, or an image id), fixed or computed, with an
// optional colour; it is sized by the backend's picture, by what the parent
// proposes (fill), or by a fixed aspect ratio. `SymbolImage` shows a named
// symbol asset in one of three weights. Both follow computed sources with
// one effect each, sending only what changed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"

namespace vesk_pieces {

class Image : public Decoratable<Image> {
public:
    using ReferenceFn = std::shared_ptr<const std::function<std::string()>>;

    // An SVG document shown as is.
    static Image svg(std::shared_ptr<const std::string> document) {
        return Image(Source<vesk_core::ImageContent>(vesk_core::ImageContent{std::move(document)}));
    }
    // An image reference the callable answers, followed reactively.
    static Image reference(ReferenceFn reference) {
        return Image(Source<vesk_core::ImageContent>::computed(
            [reference = std::move(reference)] { return vesk_core::ImageContent{(*reference)()}; }));
    }
    // Any content, fixed or computed.
    static Image content(Source<vesk_core::ImageContent> content) { return Image(std::move(content)); }

    Image tint(Source<vesk_core::ThemeColor> tint) && {
        tint_ = std::move(tint);
        return std::move(*this);
    }
    // Colour the image with the tint rather than only handing it over.
    Image recolour() && {
        recolour_ = 1;
        return std::move(*this);
    }
    Image aspect_ratio(double ratio) && {
        aspect_ratio_ = ratio;
        return std::move(*this);
    }
    // Take the whole proposed size.
    Image fill() && {
        fill_ = true;
        return std::move(*this);
    }
    // 0 contain, 1 cover, 2 fill.
    Image fit(std::uint8_t fit) && {
        fit_ = fit;
        return std::move(*this);
    }
    Image extra(std::uint8_t extra) && {
        extra_ = extra;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    explicit Image(Source<vesk_core::ImageContent> content) : content_(std::move(content)) {}

    Source<vesk_core::ImageContent> content_;
    std::optional<Source<vesk_core::ThemeColor>> tint_;
    std::optional<double> aspect_ratio_;
    bool fill_ = false;
    std::uint8_t recolour_ = 0;
    std::uint8_t fit_ = 0;
    std::uint8_t extra_ = 0;
};

enum class SymbolWeight : std::uint8_t { Light = 0, Regular = 1, Bold = 2 };

// The asset a symbol name is drawn from in a weight: "<name>__light",
// "<name>", "<name>__bold".
std::string symbol_asset_name(std::string_view name, SymbolWeight weight);

class SymbolImage : public Decoratable<SymbolImage> {
public:
    SymbolImage(Source<std::string> name, SymbolWeight weight) : name_(std::move(name)), weight_(weight) {}

    SymbolImage color(Source<vesk_core::ThemeColor> color) && {
        color_ = std::move(color);
        return std::move(*this);
    }
    SymbolImage recolour() && {
        recolour_ = 1;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    Source<std::string> name_;
    SymbolWeight weight_;
    std::optional<Source<vesk_core::ThemeColor>> color_;
    std::uint8_t recolour_ = 0;
};

// Keeps width ÷ height at the ratio: inside both proposed sides, or the
// missing side derived from the proposed one; with neither proposed, the
// node's own picture decides. Children get the node's frame.
class AspectRatioLayout final : public vesk_core::LayoutBehaviour {
public:
    explicit AspectRatioLayout(double ratio) : ratio_(ratio) {}
    vesk_core::Size measure(vesk_core::LayoutContext&, const std::vector<NodeId>&,
                            vesk_core::SizeProposal) override;
    void place(vesk_core::LayoutContext&, const std::vector<NodeId>&, vesk_core::Frame) override;

private:
    double ratio_;
};

// The proposed size, 0 for a side not proposed.
class ProposedSizeLayout final : public vesk_core::LayoutBehaviour {
public:
    vesk_core::Size measure(vesk_core::LayoutContext&, const std::vector<NodeId>&,
                            vesk_core::SizeProposal proposal) override {
        return {proposal.width.value_or(0), proposal.height.value_or(0)};
    }
    void place(vesk_core::LayoutContext&, const std::vector<NodeId>&, vesk_core::Frame) override {}
};

}  // namespace vesk_pieces
