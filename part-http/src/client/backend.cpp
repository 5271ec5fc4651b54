/*
 * Small queries on the variants for request bodies, exchange events and WebSocket messages, each
 * answered from the alternative currently held.
 */
#include "vesk/part_http/client/backend.h"

namespace vesk_part_http {

// A stream of unknown length also reports 0, so 0 does not prove that a body is empty.
std::uint64_t PreparedBody::size() const {
    struct Size {
        std::uint64_t operator()(const Empty&) const { return 0; }
        std::uint64_t operator()(const InMemory& body) const { return body.bytes ? body.bytes->size() : 0; }
        std::uint64_t operator()(const File& body) const { return body.size; }
        std::uint64_t operator()(const Stream& body) const { return body.length.value_or(0); }
    };
    return std::visit(Size{}, content);
}

bool is_final(const ExchangeEvent& event) {
    return std::holds_alternative<Complete>(event) || std::holds_alternative<Failed>(event);
}

// Counts bytes, not characters; other kinds of message give 0.
std::size_t WsMessage::data_size() const {
    if (const auto* text = std::get_if<Text>(&content)) return text->text.size();
    if (const auto* binary = std::get_if<Binary>(&content)) return binary->bytes.size();
    return 0;
}

}  // namespace vesk_part_http
