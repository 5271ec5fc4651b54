#pragma once
// DbusMessage: the one record of a message to send or a message received.
//
// Messages are encoded little-endian and parsed in either byte order. The
// body signature is not stored: encoding computes it from the body values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/platform_linux/dbus/error.h"
#include "vesk/platform_linux/dbus/value.h"
#include "vesk/process/result.h"

namespace vesk_platform_linux {

inline constexpr std::size_t kMaxMessageLength = 128u * 1024u * 1024u;
// Bus, interface, member and error names are at most this long; parsing
// refuses a header field naming a longer one.
inline constexpr std::size_t kMaxNameLength = 255;

enum class MessageType : std::uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

// "MethodCall", "MethodReturn", "Error", "Signal".
std::string_view message_type_name(MessageType type);

struct DbusMessage {
    static constexpr std::uint8_t NO_REPLY_EXPECTED = 0x1;

    MessageType message_type = MessageType::MethodCall;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::optional<std::string> path;
    std::optional<std::string> interface;
    std::optional<std::string> member;
    std::optional<std::string> error_name;
    std::optional<std::uint32_t> reply_serial;
    std::optional<std::string> destination;
    std::optional<std::string> sender;
    std::vector<DbusValue> body;

    // Nothing is validated until encoding.
    static DbusMessage method_call(std::string destination, std::string path,
                                   std::string interface, std::string member,
                                   std::vector<DbusValue> body);
    static DbusMessage signal(std::string path, std::string interface, std::string member,
                              std::vector<DbusValue> body);
    // The answers to a call: its serial as reply serial, its sender as
    // destination, and NO_REPLY_EXPECTED set.
    static DbusMessage method_return(const DbusMessage& call, std::vector<DbusValue> body);
    static DbusMessage error_reply(const DbusMessage& call, std::string error_name,
                                   std::string message);

    // The message's bytes, little-endian, or the first rule it breaks.
    vesk_process::Result<std::string, DbusError> encode() const;

    friend bool operator==(const DbusMessage&, const DbusMessage&) = default;
};

// The message of exactly one whole message's bytes. Names in the header are
// taken as they come, except that none may pass kMaxNameLength.
vesk_process::Result<DbusMessage, DbusError> parse_message(std::span<const std::uint8_t> bytes);
vesk_process::Result<DbusMessage, DbusError> parse_message(std::string_view bytes);

// Name rules used when encoding (and for the unique name Hello returns).
bool is_valid_interface_name(std::string_view name);
bool is_valid_member_name(std::string_view name);
bool is_valid_bus_name(std::string_view name);

}  // namespace vesk_platform_linux
