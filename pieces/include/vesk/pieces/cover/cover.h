#pragma once
// A cover: content shown over the whole window (or as a sheet) while an
// application signal holds a presentation key, and removed when the key
// goes away. The node is a hidden "vesk.cover" container that the backend
// moves into the window's cover host on presentation; it takes no room in
// its parent's layout.
//
// Each presentation builds its content afresh under an owner of its own.
// A dismissal is two steps: the piece asks the backend to dismiss, and
// tears the content down when the backend confirms (node event 60). The
// shown key is cleared whenever the content goes, so presenting the same
// key again after a dismissal shows it again.
//
// With the route flag the cover is also a route level: opening a path
// presents it, going back dismisses it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// The background the cover shows for a key: its colour and two sizes the
// backend's cover host interprets.
struct CoverBackground {
    vesk_core::ThemeColor color;
    double width = 0.0;
    double height = 0.0;
};

class Cover : public Decoratable<Cover> {
public:
    using ContentBuilder = std::shared_ptr<const std::function<BoxedPiece(const std::string&)>>;
    using BackgroundFn = std::shared_ptr<const std::function<CoverBackground(const std::string&)>>;

    Cover(vesk_reactive::Signal<std::optional<std::string>> presented, ContentBuilder content)
        : presented_(presented), content_(std::move(content)) {}

    // A sheet: byte 0 of the presentation bytes.
    Cover sheet(bool half_height = false) && {
        sheet_ = 1;
        half_height_ = half_height ? 1 : 0;
        return std::move(*this);
    }
    Cover styles(std::uint8_t first, std::uint8_t second) && {
        first_style_ = first;
        second_style_ = second;
        return std::move(*this);
    }
    Cover background(BackgroundFn background) && {
        background_ = std::move(background);
        return std::move(*this);
    }
    // Registers the cover as a route level while its owner lives.
    Cover routed(bool routed = true) && {
        routed_ = routed;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    vesk_reactive::Signal<std::optional<std::string>> presented_;
    ContentBuilder content_;
    BackgroundFn background_;
    std::uint8_t sheet_ = 0;
    std::uint8_t half_height_ = 0;
    std::uint8_t first_style_ = 0;
    std::uint8_t second_style_ = 0;
    bool routed_ = false;
};

// The small closures a cover's route level and dismissal use, over an
// optional-text signal.
namespace cover_ops {
// Unless the shield is up, sets the signal to absent.
void clear_unless_shielded(const vesk_reactive::Signal<std::optional<std::string>>& signal);
// Sets the signal to a copy of the text; true.
bool set_text(const vesk_reactive::Signal<std::optional<std::string>>& signal, std::string_view text);
// When the signal holds a text, sets it to absent; whether it held one.
bool take_text(const vesk_reactive::Signal<std::optional<std::string>>& signal);
// The text held, or the empty text (untracked).
std::string read_text(const vesk_reactive::Signal<std::optional<std::string>>& signal);
// The text held as a one-element list, or the empty list (untracked).
std::vector<std::string> read_as_list(const vesk_reactive::Signal<std::optional<std::string>>& signal);
}  // namespace cover_ops

}  // namespace vesk_pieces
