#pragma once
// What the colour picker renderer reads: the props a
// "vesk.piece.colorpicker" node is created with and the update that sets its
// colour.

#include <string>

namespace vesk_spec {

// Red, green, blue and alpha, each 0..1.
struct ControlColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const ControlColor&, const ControlColor&) = default;
};

struct ColorProps {
    // The colour dialog's title; empty keeps the toolkit's own.
    std::string title;
    ControlColor color;
    // The dialog offers an alpha channel.
    bool with_alpha = false;
    friend bool operator==(const ColorProps&, const ColorProps&) = default;
};

struct ColorUpdate {
    ControlColor color;
};

}  // namespace vesk_spec
