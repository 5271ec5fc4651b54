#pragma once
// Drawing-command streams written record by record for the playback tests.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "vesk/core/toolkit/draw_command_stream.h"

namespace vesk_toolkit_gtk::testing {

class StreamBuilder {
public:
    // One record: the opcode and up to eight operands (the rest 0), and
    // the side text it takes, if any.
    StreamBuilder& add(double op, std::initializer_list<double> operands = {},
                       std::optional<std::string> side = std::nullopt) {
        stream_.commands.push_back(op);
        stream_.commands.insert(stream_.commands.end(), operands.begin(), operands.end());
        stream_.commands.resize(stream_.commands.size() + 8 - operands.size(), 0.0);
        if (side) stream_.texts.push_back(std::move(*side));
        return *this;
    }
    // A colour record: the shape operands s1..s7 and the colour in s8.
    StreamBuilder& shape(double op, std::initializer_list<double> operands, std::uint32_t argb,
                         std::optional<std::string> side = std::nullopt) {
        std::vector<double> slots(operands);
        slots.resize(7, 0.0);
        stream_.commands.push_back(op);
        stream_.commands.insert(stream_.commands.end(), slots.begin(), slots.end());
        stream_.commands.push_back(static_cast<double>(argb));
        if (side) stream_.texts.push_back(std::move(*side));
        return *this;
    }
    const vesk_core::DrawCommandStream& stream() const { return stream_; }
    vesk_core::DrawCommandStream& stream() { return stream_; }

private:
    vesk_core::DrawCommandStream stream_;
};

}  // namespace vesk_toolkit_gtk::testing
