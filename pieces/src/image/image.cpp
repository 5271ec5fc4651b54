/*
 * Builds image and symbol nodes and keeps their content and tint bound to their sources. Each
 * build reads the current values into the first props, creates the node, and then starts an effect
 * for each source that is not fixed. The effects begin from the values the node was built with, so
 * later values are compared with what the node already has. Content updates ask for a new layout,
 * tint updates do not.
 */
#include "vesk/pieces/image/image.h"

#include <any>
#include <cmath>

#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {
namespace {

// A new source has a size of its own, so the image is measured again; a
// tint changes no size.
void send_content(NodeId node, const vesk_core::ImageContent& content) {
    vesk_core::tree_update_node(node, std::any(vesk_core::ImageUpdate{vesk_core::ImageUpdate::Content{content}}), true);
}

}  // namespace

vesk_core::Size AspectRatioLayout::measure(vesk_core::LayoutContext& context, const std::vector<NodeId>&,
                                           vesk_core::SizeProposal proposal) {
    // A ratio that is no positive number gives no shape to keep.
    if (!(ratio_ > 0) || !std::isfinite(ratio_)) return context.measure_native(proposal);
    // The largest size of this ratio inside both limits. With ratio 2, a proposal of 300 by 100
    // gives 200 by 100, and one of 100 by 100 gives 100 by 50.
    if (proposal.width && proposal.height) {
        const double width = std::min(*proposal.width, *proposal.height * ratio_);
        return {width, width / ratio_};
    }
    // One known side fixes the other; with neither known, the native size is used further down.
    if (proposal.width) return {*proposal.width, *proposal.width / ratio_};
    if (proposal.height) return {*proposal.height * ratio_, *proposal.height};
    return context.measure_native(proposal);
}

void AspectRatioLayout::place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                              vesk_core::Frame bounds) {
    for (const NodeId child : children) context.place_child(child, bounds);
}

NodeId Image::build(NodeId parent) && {
    vesk_core::ImageProps props;
    props.content = content_.get();
    if (tint_) props.tint = tint_->get();
    props.aspect_ratio = aspect_ratio_;
    props.extra = extra_;
    props.recolour = recolour_;
    props.fit = fit_;
    // Content and tint are copied now because the props are moved into the node below, while the
    // effects still need their first values.
    const vesk_core::ImageContent first = props.content;
    const std::optional<vesk_core::ThemeColor> first_tint = props.tint;
    NodeId node;
    // The aspect ratio is tested first, so it wins when fill_ is set too.
    if (aspect_ratio_) {
        node = vesk_core::add_node(parent, "vesk.image", std::any(std::move(props)),
                                   std::make_shared<AspectRatioLayout>(*aspect_ratio_), {}, false);
    } else if (fill_) {
        node = vesk_core::add_node(parent, "vesk.image", std::any(std::move(props)),
                                   std::make_shared<ProposedSizeLayout>(), {}, false);
    } else {
        node = vesk_core::add_native_node(parent, "vesk.image", std::any(std::move(props)), {});
    }
    // Names compare by text, shared bytes by buffer identity (a new buffer
    // with equal bytes is sent again), ids by number.
    if (!content_.is_fixed()) {
        // The effect captures copies of the source, since this piece is used up by build and the
        // effect lives on.
        vesk_reactive::property_effect_from<vesk_core::ImageContent>(
            first, [content = content_] { return content.get_tracked(); },
            [node](const vesk_core::ImageContent& content) {
                send_content(node, content);
            });
    }
    // first_tint has a value whenever tint_ does, so dereferencing it under this test is covered.
    if (tint_ && !tint_->is_fixed()) {
        vesk_reactive::property_effect_from<vesk_core::ThemeColor>(
            *first_tint, [tint = *tint_] { return tint.get_tracked(); },
            [node](const vesk_core::ThemeColor& colour) {
                vesk_core::tree_update_node(node, std::any(vesk_core::ImageUpdate{vesk_core::ImageUpdate::Tint{colour}}),
                                            false);
            });
    }
    return node;
}

// Light adds `__light`, Regular adds nothing, and every other weight adds `__bold`: a name `star`
// becomes `star__light`, `star` or `star__bold`.
std::string symbol_asset_name(std::string_view name, SymbolWeight weight) {
    std::string asset(name);
    if (weight == SymbolWeight::Light) {
        asset += "__light";
    } else if (weight != SymbolWeight::Regular) {
        asset += "__bold";
    }
    return asset;
}

NodeId SymbolImage::build(NodeId parent) && {
    vesk_core::ImageProps props;
    // The weight becomes part of the name, so the node receives one finished asset name and no
    // separate weight.
    props.content = vesk_core::ImageContent{symbol_asset_name(name_.get(), weight_)};
    if (color_) props.tint = color_->get();
    props.recolour = recolour_;
    const vesk_core::ImageContent first = props.content;
    const std::optional<vesk_core::ThemeColor> first_colour = props.tint;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.image", std::any(std::move(props)), {});
    if (!name_.is_fixed()) {
        // The effect builds the full asset name again from the tracked name and the fixed weight,
        // so it compares the same kind of value as `first`.
        vesk_reactive::property_effect_from<vesk_core::ImageContent>(
            first,
            [name = name_, weight = weight_] {
                return vesk_core::ImageContent{symbol_asset_name(name.get_tracked(), weight)};
            },
            [node](const vesk_core::ImageContent& content) {
                send_content(node, content);
            });
    }
    // Only a colour that can change needs an effect; a fixed or absent one is settled by the first
    // props.
    if (color_ && !color_->is_fixed()) {
        vesk_reactive::property_effect_from<vesk_core::ThemeColor>(
            *first_colour, [color = *color_] { return color.get_tracked(); },
            [node](const vesk_core::ThemeColor& colour) {
                vesk_core::tree_update_node(node, std::any(vesk_core::ImageUpdate{vesk_core::ImageUpdate::Tint{colour}}),
                                            false);
            });
    }
    return node;
}

}  // namespace vesk_pieces
