#pragma once
// The drawing-command stream a canvas hands the backend: drawing items
// flattened into fixed records of nine numbers plus the texts some records
// take, in record order, and, for a stream written with binary geometry,
// the numbers of its paths and polygons. The writer and the record layout live with the
// drawing items (vesk/spec/draw_commands.h); the tree and the backends only
// carry and play the stream.

#include <string>
#include <vector>

namespace vesk_core {

struct DrawCommandStream {
    std::vector<double> commands;
    std::vector<std::string> texts;
    // The coordinates of the path and polygon records that say they carry
    // them here instead of in a text, in record order; empty in a stream
    // written with text geometry.
    std::vector<double> geometry;
    friend bool operator==(const DrawCommandStream&, const DrawCommandStream&) = default;
};

}  // namespace vesk_core
