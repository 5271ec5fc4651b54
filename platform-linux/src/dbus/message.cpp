/*
 * Builds D-Bus messages, checks names, and converts between DbusMessage and the bytes on the wire.
 * encode checks required fields and names, writes the body first, then the fixed header, the
 * header field array, padding and the body. parse_message goes the other way: fixed header,
 * fields, padding, then the body as the signature field describes it. The two differ in
 * strictness: encode refuses a message without its required fields, while parse_message leaves a
 * missing one unset for the receiver to handle.
 */
#include "vesk/platform_linux/dbus/message.h"

#include <fmt/format.h>

#include "detail/text.h"
#include "vesk/platform_linux/dbus/signature.h"
#include "vesk/platform_linux/dbus/wire.h"

namespace vesk_platform_linux {

using vesk_process::Err;
using vesk_process::Result;

namespace {

constexpr std::string_view kLocalPath = "/org/freedesktop/DBus/Local";
constexpr std::string_view kLocalInterface = "org.freedesktop.DBus.Local";

// Header field numbers fixed by the protocol: encode writes them as the byte of each (yv) entry
// and parse_message switches on them, so they cannot be renumbered.
enum FieldCode : std::uint8_t {
    kPath = 1,
    kInterface = 2,
    kMember = 3,
    kErrorName = 4,
    kReplySerial = 5,
    kDestination = 6,
    kSender = 7,
    kSignature = 8,
    kUnixFds = 9,
};

bool is_letter_or_underscore(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Cuts at every "." and checks each element; at least two elements.
template <typename ElementOk>
bool dotted_name_ok(std::string_view name, ElementOk element_ok) {
    // The loop below would accept a single element, so the required dot is checked first.
    if (name.find('.') == std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::string_view element =
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty element comes from a leading, trailing or doubled dot. It is refused before
        // element_ok runs, which lets the checks passed in call front() freely.
        if (element.empty() || !element_ok(element)) return false;
        if (dot == std::string_view::npos) return true;
        // For "a.b" the first pass checks a and moves start to 2; the second finds no further dot,
        // checks b and returns true.
        start = dot + 1;
    }
}

}  // namespace

std::string_view message_type_name(MessageType type) {
    switch (type) {
    case MessageType::MethodCall: return "MethodCall";
    case MessageType::MethodReturn: return "MethodReturn";
    case MessageType::Error: return "Error";
    case MessageType::Signal: return "Signal";
    }
    return "MethodCall";
}

// Also used for error names, which follow the same rules. The length limit covers the whole name,
// dots included.
bool is_valid_interface_name(std::string_view name) {
    if (name.size() > kMaxNameLength) return false;
    return dotted_name_ok(name, [](std::string_view element) {
        if (is_digit(element.front())) return false;
        for (char c : element) {
            if (!is_letter_or_underscore(c) && !is_digit(c)) return false;
        }
        return true;
    });
}

bool is_valid_member_name(std::string_view name) {
    // The emptiness test must come before front(). A dot is refused by the loop, since a member is
    // a single element.
    if (name.empty() || name.size() > kMaxNameLength || is_digit(name.front())) return false;
    for (char c : name) {
        if (!is_letter_or_underscore(c) && !is_digit(c)) return false;
    }
    return true;
}

bool is_valid_bus_name(std::string_view name) {
    if (name.size() > kMaxNameLength) return false;
    // A leading colon marks a unique name, whose elements may begin with a digit: :1.42 is valid,
    // 1.42 is not. The length was measured with the colon still in place.
    const bool unique = !name.empty() && name.front() == ':';
    if (unique) name.remove_prefix(1);
    return dotted_name_ok(name, [unique](std::string_view element) {
        if (!unique && is_digit(element.front())) return false;
        for (char c : element) {
            if (!is_letter_or_underscore(c) && !is_digit(c) && c != '-') return false;
        }
        return true;
    });
}

// Each text becomes a present field, even when empty, and encode refuses an empty interface or
// destination. To leave one out, reset it on the returned message.
DbusMessage DbusMessage::method_call(std::string destination, std::string path,
                                     std::string interface, std::string member,
                                     std::vector<DbusValue> body) {
    DbusMessage m;
    m.message_type = MessageType::MethodCall;
    m.destination = std::move(destination);
    m.path = std::move(path);
    m.interface = std::move(interface);
    m.member = std::move(member);
    m.body = std::move(body);
    return m;
}

DbusMessage DbusMessage::signal(std::string path, std::string interface, std::string member,
                                std::vector<DbusValue> body) {
    DbusMessage m;
    m.message_type = MessageType::Signal;
    m.path = std::move(path);
    m.interface = std::move(interface);
    m.member = std::move(member);
    m.body = std::move(body);
    return m;
}

DbusMessage DbusMessage::method_return(const DbusMessage& call, std::vector<DbusValue> body) {
    DbusMessage m;
    m.message_type = MessageType::MethodReturn;
    // A reply is itself never answered, so it carries this flag. The caller's serial ties it to
    // the call, and the caller's bus name, if the call had one, becomes the destination.
    m.flags = NO_REPLY_EXPECTED;
    m.reply_serial = call.serial;
    m.destination = call.sender;
    m.body = std::move(body);
    return m;
}

DbusMessage DbusMessage::error_reply(const DbusMessage& call, std::string error_name,
                                     std::string message) {
    DbusMessage m;
    m.message_type = MessageType::Error;
    m.flags = NO_REPLY_EXPECTED;
    m.error_name = std::move(error_name);
    m.reply_serial = call.serial;
    m.destination = call.sender;
    // The text travels as the body's single string argument, the usual form of a D-Bus error.
    m.body.push_back(DbusValue::string(std::move(message)));
    return m;
}

// Leaves the message unchanged, so send_reply can use it as a trial run. The serial is written as
// it stands, without a check.
Result<std::string, DbusError> DbusMessage::encode() const {
    const auto missing = [this](std::string_view what) {
        return DbusError::protocol(
            fmt::format("{} without {}", message_type_name(message_type), what));
    };
    // Presence is checked by message type first; the name checks below then apply to whichever
    // fields are set, required or not.
    switch (message_type) {
    case MessageType::MethodCall:
        if (!path) return Err(missing("a path"));
        if (!member) return Err(missing("a member"));
        break;
    case MessageType::MethodReturn:
        if (!reply_serial) return Err(missing("a reply serial"));
        break;
    case MessageType::Error:
        if (!error_name || !reply_serial) return Err(missing("an error name and reply serial"));
        break;
    case MessageType::Signal:
        if (!path || !interface || !member) return Err(missing("a path, interface and member"));
        break;
    }
    const auto invalid = [](std::string_view what, const std::string& value) {
        return DbusError::protocol(fmt::format("invalid {} {}", what, detail::quote_literal(value)));
    };
    if (path && !is_valid_object_path(*path)) return Err(invalid("object path", *path));
    if (interface && !is_valid_interface_name(*interface)) {
        return Err(invalid("interface name", *interface));
    }
    if (error_name && !is_valid_interface_name(*error_name)) {
        return Err(invalid("error name", *error_name));
    }
    if (member && !is_valid_member_name(*member)) return Err(invalid("member name", *member));
    if (destination && !is_valid_bus_name(*destination)) {
        return Err(invalid("bus name", *destination));
    }
    // Only the library itself speaks on these, within the process; the bus
    // daemon drops a client that sends a message with either.
    const auto reserved = [](std::string_view what, std::string_view value) {
        return DbusError::protocol(fmt::format("reserved {} {}", what, detail::quote_literal(value)));
    };
    if (path && *path == kLocalPath) return Err(reserved("object path", *path));
    if (interface && *interface == kLocalInterface) return Err(reserved("interface name", *interface));

    // The body is written first because the header in front of it needs its length and signature.
    // A writer of its own, starting at offset 0, pads correctly since the body later begins at a
    // multiple of 8.
    WireWriter body_writer(ByteOrder::LittleEndian);
    std::string body_signature;
    for (const DbusValue& value : body) {
        auto written = write_value(body_writer, value, 0);
        if (!written) return Err(std::move(written).error());
        value.append_signature(body_signature);
    }
    // Values were written one by one, so the joined signature of all arguments still has to be
    // checked as a whole.
    auto signature_ok = validate_signature(body_signature);
    if (!signature_ok) return Err(std::move(signature_ok).error());

    std::vector<DbusValue> fields;
    const auto field = [&fields](std::uint8_t code, DbusValue value) {
        fields.push_back(DbusValue::structure(
            {DbusValue::byte(code), DbusValue::variant(std::move(value))}));
    };
    if (path) field(kPath, DbusValue::object_path(*path));
    if (interface) field(kInterface, DbusValue::string(*interface));
    if (member) field(kMember, DbusValue::string(*member));
    if (error_name) field(kErrorName, DbusValue::string(*error_name));
    if (reply_serial) field(kReplySerial, DbusValue::uint32(*reply_serial));
    if (destination) field(kDestination, DbusValue::string(*destination));
    if (sender) field(kSender, DbusValue::string(*sender));
    // An empty body has no signature field, and parse_message reads a missing one as no arguments.
    if (!body_signature.empty()) field(kSignature, DbusValue::type_signature(body_signature));

    WireWriter writer(ByteOrder::LittleEndian);
    // The fixed start of the header: byte order mark, type, flags and protocol version, then body
    // length and serial. The mark must agree with the byte order given to both writers.
    writer.append_byte('l');
    writer.append_byte(static_cast<std::uint8_t>(message_type));
    writer.append_byte(flags);
    writer.append_byte(1);
    const std::string body_bytes = body_writer.take_bytes();
    // Must precede the cast, which would silently cut a larger size to 32 bits.
    if (body_bytes.size() > 0xFFFFFFFFu) return Err(DbusError::protocol("body too long"));
    writer.append_u32(static_cast<std::uint32_t>(body_bytes.size()));
    writer.append_u32(serial);
    auto header = write_value(writer, DbusValue::array("(yv)", std::move(fields)), 0);
    if (!header) return Err(std::move(header).error());
    // The body starts at a multiple of 8, so a header ending at byte 61 is padded to 64. This
    // padding is not part of the body length written above.
    writer.align(8);
    writer.append_raw(body_bytes);
    // The limit applies to header, padding and body together, so it can be tested only here.
    if (writer.size() > kMaxMessageLength) {
        return Err(DbusError::protocol("message longer than 128 MiB"));
    }
    return writer.take_bytes();
}

Result<DbusMessage, DbusError> parse_message(std::string_view bytes) {
    return parse_message(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Expects exactly one whole message: missing bytes and bytes beyond the announced body both make
// it fail.
Result<DbusMessage, DbusError> parse_message(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || (bytes[0] != 'l' && bytes[0] != 'B')) {
        return Err(DbusError::protocol("unknown byte order mark"));
    }
    // Guards the reads of bytes 1 to 3 below. These four are single bytes, so they can be read
    // before the byte order matters.
    if (bytes.size() < 4) return Err(DbusError::protocol("message truncated"));
    WireReader reader(bytes, bytes[0] == 'B' ? ByteOrder::BigEndian : ByteOrder::LittleEndian);
    // The budget for decoded values grows with the message size, so a short message cannot unfold
    // into an outsized tree of values.
    reader.set_decode_limit(kDecodeFactor * bytes.size() + kDecodeAllowance);
    const std::uint8_t type = bytes[1];
    if (type < 1 || type > 4) {
        return Err(DbusError::protocol(fmt::format("unknown message type {}", type)));
    }
    if (bytes[3] != 1) {
        return Err(DbusError::protocol(fmt::format("unsupported protocol version {}", bytes[3])));
    }
    DbusMessage m;
    m.message_type = static_cast<MessageType>(type);
    m.flags = bytes[2];
    reader.set_position(4);
    auto body_length = read_u32(reader);
    if (!body_length) return Err(std::move(body_length).error());
    auto serial = read_u32(reader);
    if (!serial) return Err(std::move(serial).error());
    m.serial = *serial;

    auto header = read_value(reader, "a(yv)", 0);
    if (!header) return Err(std::move(header).error());
    std::string body_signature;
    // The unchecked accesses in this loop rely on read_value having succeeded with a(yv): the
    // result is then an array of structs, each a byte and a variant.
    for (const DbusValue& entry : *header->as_array()) {
        const auto& fields = *entry.as_struct();
        const std::uint8_t code = fields[0].get_if<DbusValue::Byte>()->value;
        const DbusValue& value = fields[1].get_if<DbusValue::Variant>()->inner();
        // A value that holds no text gives an empty optional, so the field ends up unset and the
        // message is still accepted. If a field is repeated, the last one counts.
        const auto text = [&value]() { return value.as_string(); };
        // Bus, interface, member and error names are at most 255 bytes.
        if (code == kInterface || code == kMember || code == kErrorName || code == kDestination ||
            code == kSender) {
            if (const auto name = value.as_str(); name && name->size() > kMaxNameLength) {
                return Err(DbusError::protocol(fmt::format(
                    "header field {} is longer than {} bytes", code, kMaxNameLength)));
            }
        }
        switch (code) {
        case kPath: m.path = text(); break;
        case kInterface: m.interface = text(); break;
        case kMember: m.member = text(); break;
        case kErrorName: m.error_name = text(); break;
        case kDestination: m.destination = text(); break;
        case kSender: m.sender = text(); break;
        case kReplySerial:
            if (const auto* n = value.get_if<DbusValue::Uint32>()) m.reply_serial = n->value;
            break;
        case kSignature:
            body_signature = text().value_or("");
            // A field carried as a string escapes the signature type's own
            // limit; past it no body can be described, and reading one by
            // a text of megabytes of nested structs would hold the reader
            // for many seconds.
            if (body_signature.size() > kMaxSignatureLength) {
                return Err(DbusError::protocol("signature longer than 255 bytes"));
            }
            break;
        case kUnixFds:
            // A count of 0 is harmless and passes; any other would promise descriptors this
            // connection never agreed to receive.
            if (const auto* n = value.get_if<DbusValue::Uint32>(); n && n->value != 0) {
                return Err(DbusError::protocol("unix fds were not negotiated"));
            }
            break;
        // Unknown field codes are skipped, as the protocol asks, so that later additions do not
        // break parsing.
        default: break;
        }
    }
    auto padded = align_reader(reader, 8);
    if (!padded) return Err(std::move(padded).error());
    // What follows the padding must be the body and nothing else: with an announced length of 4,
    // both 3 and 5 remaining bytes are refused.
    if (reader.remaining() != *body_length) {
        return Err(DbusError::protocol("body length does not match the header"));
    }
    std::string_view rest = body_signature;
    while (!rest.empty()) {
        // Takes one complete type at a time: "sai" gives s with "ai" left, then ai with nothing
        // left, and so two body values.
        auto split = split_first_type(rest);
        if (!split) return Err(std::move(split).error());
        // Charged before the value is read, so an exhausted budget stops the loop before it
        // decodes more.
        auto charged = charge_decoded(reader, 2 * sizeof(DbusValue));
        if (!charged) return Err(std::move(charged).error());
        auto value = read_value(reader, split->first, 0);
        if (!value) return Err(std::move(value).error());
        m.body.push_back(std::move(*value));
        rest = split->second;
    }
    // Catches a body longer than its signature describes, including a non-empty body that came
    // without a signature.
    if (reader.remaining() != 0) return Err(DbusError::protocol("body shorter than its length"));
    return m;
}

}  // namespace vesk_platform_linux
