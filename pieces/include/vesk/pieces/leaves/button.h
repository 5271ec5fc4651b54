#pragma once
// The press-able leaf. A plain button is one "vesk.button" node built by
// the backend. A button with content of its own is a container whose first
// child is that content and whose second is a bare native button stretched
// over it: the content is the face (dimmed while pressed or disabled, and
// hidden from assistive technology), the native button takes presses,
// focus and the accessible title and selected state.
//
// The press action runs only while the button is enabled, as `enabled`
// reads at the time of the press, so a button whose source turns false
// ignores presses without being rebuilt. Title, icon, style, enabled and
// checked follow computed sources; each effect starts from the value the
// node was built with and sends only changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"

namespace vesk_pieces {

class Button : public Decoratable<Button> {
public:
    using PressFn = std::shared_ptr<const std::function<void()>>;

    explicit Button(Source<std::string> title) : title_(std::move(title)) {}

    Button icon(Source<vesk_core::ListItemIcon> icon) && {
        icon_ = std::move(icon);
        return std::move(*this);
    }
    Button content_color(Source<vesk_core::ThemeColor> color) && {
        content_color_ = std::move(color);
        return std::move(*this);
    }
    Button style(vesk_core::ButtonStyle style) && {
        style_ = std::move(style);
        return std::move(*this);
    }
    // Replaces `style` when present.
    Button style_override(Source<vesk_core::ButtonStyle> style) && {
        style_override_ = std::move(style);
        return std::move(*this);
    }
    Button on_press(PressFn action) && {
        on_press_ = std::move(action);
        return std::move(*this);
    }
    Button enabled(Source<bool> enabled) && {
        enabled_ = std::move(enabled);
        return std::move(*this);
    }
    Button checked(Source<bool> checked) && {
        checked_ = std::move(checked);
        return std::move(*this);
    }
    Button icon_placement(std::uint8_t placement) && {
        icon_placement_ = placement;
        return std::move(*this);
    }
    Button flags(std::uint8_t first, std::uint8_t second) && {
        first_flag_ = first;
        second_flag_ = second;
        return std::move(*this);
    }

    // The button's face: any piece, measured as the button's size.
    Button content(BoxedPiece content) && {
        content_ = std::move(content);
        return std::move(*this);
    }

    // The container of a button with content, the button node otherwise.
    NodeId build(NodeId parent) &&;
    // The "vesk.button" node alone; `custom_content` marks a native button
    // stretched over content of its own.
    NodeId build_native(NodeId parent, bool custom_content) &&;

private:
    NodeId build_composite(NodeId parent) &&;

    Source<std::string> title_;
    BoxedPiece content_;
    std::optional<Source<vesk_core::ListItemIcon>> icon_;
    std::optional<Source<vesk_core::ThemeColor>> content_color_;
    std::optional<Source<vesk_core::ButtonStyle>> style_override_;
    vesk_core::ButtonStyle style_;
    PressFn on_press_;
    Source<bool> enabled_{true};
    Source<bool> checked_{false};
    std::uint8_t icon_placement_ = 0;
    std::uint8_t first_flag_ = 0;
    std::uint8_t second_flag_ = 0;
};

}  // namespace vesk_pieces
