/*
 * Builds one list item either as a single native node or, without native support, as a row
 * composed of icon, title over subtitle, detail and checkmark. The native path reads the item's
 * sources into the node's props, then installs effects for the parts that can change, each seeded
 * with the value already applied. The composed path hands the sources on to the pieces it is made
 * of. Both paths take the item by value, so building consumes it.
 */
#include "vesk/pieces/structure/list_item.h"

#include <any>

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/symbols.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {
namespace {

using vesk_core::ListItemIcon;
using vesk_core::ListItemUpdate;

// Turns an icon source into a concrete icon. Symbol numbers and strings pass straight through; a
// reference is called, and `tracked` decides whether the signals it reads subscribe the running
// effect.
ListItemIcon resolve_icon(const ListItemIconSource& icon, bool tracked) {
    return std::visit(
        [tracked](const auto& v) -> ListItemIcon {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                return ListItemIcon{v};
            } else if constexpr (std::is_same_v<T, std::string>) {
                return ListItemIcon{v};
            } else {
                return ListItemIcon{tracked ? (*v)() : vesk_reactive::untrack([&] { return (*v)(); })};
            }
        },
        icon.value);
}

// A seeded binding at property priority applying `to_update(value)`.
template <typename T, typename ToUpdate>
void bind_part(const Source<T>& source, T applied, NodeId node, bool relayout, ToUpdate to_update) {
    // A fixed source cannot change after the props were filled, so it gets no effect.
    if (source.is_fixed()) return;
    vesk_reactive::property_effect_from<T>(
        std::move(applied), [source] { return source.get_tracked(); },
        [node, relayout, to_update](const T& value) {
            vesk_core::tree_update_node(node, std::any(ListItemUpdate{to_update(value)}), relayout);
        });
}

NodeId build_native(ListItem item, NodeId parent) {
    vesk_core::ListItemProps props;
    props.title = item.title.get();
    if (item.subtitle) props.subtitle = item.subtitle->get();
    if (item.detail) props.detail = item.detail->get();
    // Read untracked, so that a computed icon does not subscribe whatever effect happens to be
    // building this item; the icon's own effect further down does the tracking.
    if (item.icon) props.icon = resolve_icon(*item.icon, false);
    if (item.tint) props.tint = item.tint->get();
    if (item.checked) props.checked = item.checked->get();
    // Copied before the props move into the node, because the bindings below need these values as
    // their starting points.
    const vesk_core::ListItemProps applied = props;
    vesk_core::LayoutParams params;
    params.fills_width = 1;
    params.edge_to_edge = 1;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.list_item", std::any(std::move(props)), params);

    // Text parts ask for a new layout because a different text can need a different size; the icon
    // and tint updates below pass false.
    bind_part<std::string>(item.title, applied.title, node, true,
                           [](const std::string& t) { return ListItemUpdate::Title{t}; });
    if (item.subtitle) {
        bind_part<std::string>(*item.subtitle, applied.subtitle, node, true,
                               [](const std::string& t) { return ListItemUpdate::Subtitle{t}; });
    }
    if (item.detail) {
        bind_part<std::string>(*item.detail, applied.detail, node, true,
                               [](const std::string& t) { return ListItemUpdate::Detail{t}; });
    }
    // Only the function alternative can yield another icon later; a symbol number or plain string
    // is settled by the props.
    if (item.icon && std::holds_alternative<ListItemIconSource::ReferenceFn>(item.icon->value)) {
        vesk_reactive::property_effect_from<ListItemIcon>(
            applied.icon, [icon = *item.icon] { return resolve_icon(icon, true); },
            [node](const ListItemIcon& icon) {
                vesk_core::tree_update_node(node, std::any(ListItemUpdate{ListItemUpdate::Icon{icon}}), false);
            });
    }
    if (item.tint) {
        // Dereferencing applied.tint relies on the props having been filled under the same
        // item.tint test above.
        bind_part<vesk_core::ThemeColor>(*item.tint, *applied.tint, node, false,
                                         [](const vesk_core::ThemeColor& c) { return ListItemUpdate::Tint{c}; });
    }
    if (item.checked) {
        bind_part<bool>(*item.checked, applied.checked, node, true,
                        [](bool c) { return ListItemUpdate::Checked{c}; });
    }
    return node;
}

// The composed row's container built as a row (centred).
struct RowBuild {
    Container<std::vector<BoxedPiece>> row;
    // Gives the container the build() form that Decorated is used with here, while choosing the
    // row layout underneath.
    NodeId build(NodeId parent) && { return std::move(row).build_row(parent, 1); }
};

// A missing icon gives an empty piece without a frame, a symbol its drawing, and a string or
// computed reference an image reference.
BoxedPiece icon_piece(const ListItem& item) {
    if (!item.icon) return box_piece(EmptyPiece());
    if (const auto* symbol = std::get_if<std::uint8_t>(&item.icon->value)) {
        if (auto document = symbol_svg(*symbol)) return box_piece(Image::svg(std::move(document)).frame(20, 20));
        // A symbol without a drawing still holds a 20 by 20 frame, so the texts keep the same
        // start as in rows whose symbol has one.
        return box_piece(EmptyPiece().frame(20, 20));
    }
    // Computed from the item's icon on every evaluation, so a computed
    // reference is followed.
    Image image = Image::reference(std::make_shared<const std::function<std::string()>>(
        [icon = *item.icon] { return std::get<std::string>(resolve_icon(icon, true).value); }));
    if (item.tint) image = std::move(image).tint(*item.tint);
    return box_piece(std::move(image).frame(20, 20));
}

// The row has the same four children in the same order for every item; an absent part is replaced
// by an empty piece.
NodeId build_composed(ListItem item, NodeId parent) {
    BoxedPiece icon = icon_piece(item);
    BoxedPiece subtitle = item.subtitle ? box_piece(Label(*item.subtitle, kTextStyleCaption, true))
                                        : box_piece(EmptyPiece());
    auto column = stack_of(2, 0, box_piece(Label(item.title, kTextStyleBody)), std::move(subtitle)).fill(kFillHorizontal);
    BoxedPiece detail =
        item.detail ? box_piece(Label(*item.detail, kTextStyleBody, true)) : box_piece(EmptyPiece());
    BoxedPiece check = box_piece(EmptyPiece());
    AccessibilityDescription description;
    if (item.checked) {
        const Source<bool> checked = *item.checked;
        // The checkmark sits in a dynamic region without an alternative, so it is built when the
        // source turns true and removed when it turns false.
        check = box_piece(Dynamic::when([checked] { return checked.get_tracked(); },
                                        [] { return box_piece(Image::svg(symbol_svg(kSymbolCheckmark)).frame(16, 16)); }));
        // A callable source is passed on as a function, so the selected state is computed from it;
        // a fixed one is read once. An item without a checked source leaves the selected state
        // unset.
        if (const auto* fn = checked.callable()) {
            description.selected = BoolSource(BoolFn(*fn));
        } else {
            description.selected = BoolSource(checked.get());
        }
    }
    std::vector<BoxedPiece> children;
    children.push_back(std::move(icon));
    children.push_back(box_piece(std::move(column)));
    children.push_back(std::move(detail));
    children.push_back(std::move(check));
    auto row = stack_of(12, 1, std::move(children));
    return Decorated<RowBuild>(RowBuild{std::move(row)})
        .fill(kFillHorizontal)
        .accessibility(std::move(description))
        .build(parent);
}

}  // namespace

NodeId ListItem::build(NodeId parent) && {
    if (vesk_core::cap_support(vesk_core::Cap::ListItem) == vesk_core::CapSupport::Native) {
        return build_native(std::move(*this), parent);
    }
    return build_composed(std::move(*this), parent);
}

}  // namespace vesk_pieces
