// Overlay, background, opacity and context menu: the piece in a node of its
// own together with something more.

#include <any>
#include <memory>
#include <optional>
#include <utility>

#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decoration_methods.h"
#include "vesk/pieces/decorators/layered.h"
#include "vesk/pieces/menus/menu_panel.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {

// The step runs after the content is built, so it gets two nodes that already exist and may attach
// more to the layer; an empty step is skipped. The layer is the answer, so wrappers applied
// afterwards act on it and not on the content.
NodeId build_layered(BoxedPiece content, NodeId parent, LayerStep step) {
    const NodeId layer = vesk_core::add_layout_node(parent, std::make_shared<vesk_core::LayerLayout>(), {}, false);
    const NodeId inner = build_boxed(std::move(content), layer);
    if (step) step(layer, inner);
    vesk_core::tree_copy_flag_from(layer, inner);
    return layer;
}

namespace detail {
namespace {

using vesk_core::ContainerProps;
using vesk_core::ContainerUpdate;

class WithOverlay final : public Piece {
public:
    WithOverlay(BoxedPiece inner, OverlayBuilder content, Alignment alignment)
        : inner_(std::move(inner)), content_(std::move(content)), alignment_(alignment) {}
    NodeId build(NodeId parent) && override {
        // The node takes the piece's size; the content is laid over it at
        // its own size, aligned (and may stick out).
        const NodeId node = vesk_core::add_node(
            parent, "vesk.container", std::any(ContainerProps{}),
            std::make_shared<vesk_core::ZStackLayout>(vesk_core::ZStackLayout::Sizing::FirstChild, alignment_), {},
            false);
        // The piece must be built before the overlay content: the stack takes its size from its
        // first child, so the other order would size the node by the overlay.
        build_boxed(std::move(inner_), node);
        OverlayBuilder content = std::move(content_);
        content(node);
        return node;
    }

private:
    BoxedPiece inner_;
    OverlayBuilder content_;
    Alignment alignment_;
};

class WithBackground final : public Piece {
public:
    WithBackground(PaintSource paint, BoxedPiece inner) : paint_(std::move(paint)), inner_(std::move(inner)) {}
    NodeId build(NodeId parent) && override {
        // This points into paint_, so paint_ has to stay intact until the build is done; the
        // binding therefore copies the function instead of moving it.
        const PaintFn* computed = std::get_if<PaintFn>(&paint_);
        // Read untracked, so an effect that surrounds the build does not come to depend on the
        // paint's signals; the binding below does the tracking.
        Paint first = computed ? vesk_reactive::untrack([&] { return (**computed)(); }) : std::get<Paint>(paint_);
        ContainerProps props;
        props.background = first;
        const NodeId node = vesk_core::add_node(parent, "vesk.container", std::any(std::move(props)),
                                                std::make_shared<vesk_core::StyledLayout>(), {}, false);
        build_boxed(std::move(inner_), node);
        if (computed) {
            // Seeded with the paint the node was created with, so only a paint that differs from
            // it sends an update. A fixed paint gets no binding.
            vesk_reactive::property_effect_from(
                std::move(first), [compute = *computed] { return (*compute)(); },
                [node](const Paint& paint) {
                    vesk_core::tree_update_node(node, std::any(ContainerUpdate{ContainerUpdate::Background{paint}}),
                                                false);
                });
        }
        return node;
    }

private:
    PaintSource paint_;
    BoxedPiece inner_;
};

class WithOpacity final : public Piece {
public:
    WithOpacity(BoxedPiece inner, Opacity opacity) : inner_(std::move(inner)), opacity_(std::move(opacity)) {}
    NodeId build(NodeId parent) && override {
        const NodeId node = vesk_core::add_node(parent, "vesk.container", std::any(ContainerProps{}),
                                                std::make_shared<vesk_core::StyledLayout>(), {}, false);
        build_boxed(std::move(inner_), node);
        // Unseeded: the node starts without an opacity, so the first run
        // always animates it, also to a fixed value.
        vesk_reactive::property_effect(
            [opacity = std::move(opacity_)] {
                // A fixed opacity reads no signal, so the effect has nothing to run again for and
                // animates once.
                if (const double* fixed = std::get_if<double>(&opacity)) return *fixed;
                return (*std::get<OpacityFn>(opacity))();
            },
            [node](double value) { vesk_core::tree_animate_opacity(node, value); });
        return node;
    }

private:
    BoxedPiece inner_;
    Opacity opacity_;
};

using MenuOwnerCell = std::shared_ptr<std::optional<vesk_reactive::OwnerKey>>;

// The cell is emptied before the owner is disposed, so a second call, even one made during the
// disposal, finds nothing and no owner is disposed twice. An empty cell is fine.
void dispose_held(const MenuOwnerCell& cell) {
    if (auto held = std::exchange(*cell, std::nullopt)) vesk_reactive::Owner::dispose(*held);
}

class WithContextMenu final : public Piece {
public:
    WithContextMenu(BoxedPiece inner, MenuEntriesProvider provider)
        : inner_(std::move(inner)), provider_(std::move(provider)) {}
    NodeId build(NodeId parent) && override {
        return build_layered(std::move(inner_), parent, [provider = std::move(provider_)](NodeId layer, NodeId content) {
            // Shared by the cleanup and by each copy of the builder: it holds the owner of the
            // latest opening, or nothing before the first one.
            auto cell = std::make_shared<std::optional<vesk_reactive::OwnerKey>>();
            // Ties the last opening to the owner current during the build; without this, the
            // entries of a menu never opened again would outlive the piece.
            vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [cell] { dispose_held(cell); });
            // Each opening builds its entries under a fresh child owner of
            // the owner current then, after disposing the last opening's.
            vesk_core::MenuBuilder builder = [cell, provider](vesk_core::Point at) {
                dispose_held(cell);
                const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
                // Whatever reactive state the provider creates belongs to the new owner, so it
                // stays alive after the builder returns, while the menu is open, and goes with the
                // next opening or the cleanup.
                auto entries = vesk_reactive::with_owner(owner, [&] { return (*provider)(at.x, at.y); });
                *cell = owner;
                return entries;
            };
            // The same builder serves the pieces' own panel, for backends
            // whose context menus are not native.
            auto panel_builder = std::make_shared<const std::function<std::vector<vesk_core::MenuItem>(double, double)>>(
                [builder](double x, double y) { return builder(vesk_core::Point{x, y}); });
            // The builder may be moved only here, after the panel's function took its copy. Both
            // copies hold the same cell, so an opening by either way releases the entries of the
            // one before.
            vesk_core::tree_context_menu_fn(content, std::move(builder));
            attach_menu_panel(layer, content, std::move(panel_builder));
        });
    }

private:
    BoxedPiece inner_;
    MenuEntriesProvider provider_;
};

}  // namespace

// The captured builder is moved into the wrapper, so a modifier serves one piece: a second call
// would wrap with a moved-from value. The other modifiers below work the same way.
Modifier overlay_modifier(OverlayBuilder content, Alignment alignment) {
    return [content = std::move(content), alignment](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<WithOverlay>(std::move(inner), std::move(content), alignment);
    };
}

Modifier background_modifier(PaintSource paint) {
    return [paint = std::move(paint)](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<WithBackground>(std::move(paint), std::move(inner));
    };
}

Modifier opacity_modifier(Opacity opacity) {
    return [opacity = std::move(opacity)](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<WithOpacity>(std::move(inner), std::move(opacity));
    };
}

Modifier context_menu_modifier(MenuEntriesProvider provider) {
    return [provider = std::move(provider)](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<WithContextMenu>(std::move(inner), std::move(provider));
    };
}

}  // namespace detail
}  // namespace vesk_pieces
