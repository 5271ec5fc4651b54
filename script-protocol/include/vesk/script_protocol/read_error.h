#pragma once
// The error of every reader of the automation protocol.

#include <cstddef>
#include <optional>
#include <string>

namespace vesk_script_protocol {

// Where in a text a reader stood: the 1-based line and the byte column on it.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// A refusal: the reader's message and, when it read text, its position.
class ReadError {
public:
    explicit ReadError(std::string message) : message_(std::move(message)) {}
    ReadError(std::string message, TextPosition position)
        : message_(std::move(message)), position_(position) {}

    const std::string& message() const { return message_; }
    const std::optional<TextPosition>& position() const { return position_; }

    // "{message} at line {line} column {column}", or the message alone when
    // there is no position.
    std::string text() const;

    friend bool operator==(const ReadError&, const ReadError&) = default;

private:
    std::string message_;
    std::optional<TextPosition> position_;
};

}  // namespace vesk_script_protocol
