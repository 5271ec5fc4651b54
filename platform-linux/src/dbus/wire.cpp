/*
 * Turns DbusValue trees into D-Bus wire bytes and wire bytes back into values. Writing starts in
 * write_value, which picks a branch by the payload's type and recurses for containers, with
 * write_array choosing among the storage forms an array can have. Reading starts in read_value,
 * which is driven by the signature text and hands arrays to read_array, where packed, text,
 * dictionary and generic arrays each take their own path. Both directions count alignment from the
 * start of their buffer and pass a depth down to bound nesting. The reader also carries a running
 * total of decoded bytes that charge_decoded holds under a limit.
 */
#include "vesk/platform_linux/dbus/wire.h"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "detail/array_access.h"
#include "detail/text.h"
#include "vesk/platform_linux/dbus/signature.h"

namespace vesk_platform_linux {

using vesk_process::Err;
using vesk_process::Result;
using vesk_process::Status;
using vesk_process::Unit;

namespace {

inline std::uint16_t swap_bytes(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t swap_bytes(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t swap_bytes(std::uint64_t v) { return __builtin_bswap64(v); }

// Swapping is its own inverse, so the same function serves the writer (native to message order)
// and the reader (message to native order).
template <typename T>
T to_order(T v, ByteOrder order) {
    const ByteOrder native = std::endian::native == std::endian::little ? ByteOrder::LittleEndian
                                                                        : ByteOrder::BigEndian;
    return order == native ? v : swap_bytes(v);
}

DbusError truncated() { return DbusError::protocol("message truncated"); }

}  // namespace

// Pads with zeros up to the next multiple of the alignment, counted from the start of the buffer:
// at size 5 with alignment 4, rest is 1 and three zeros bring the size to 8. Offsets in the buffer
// must therefore agree with offsets in the message, modulo 8.
void WireWriter::align(std::size_t alignment) {
    const std::size_t rest = buffer_.size() % alignment;
    if (rest != 0) buffer_.append(alignment - rest, '\0');
}

void WireWriter::append_u16(std::uint16_t v) {
    // Each number is aligned to its own size before its bytes go in, so callers never pad for a
    // number themselves. The size after the call is the end of the number, not the old size plus
    // its width.
    align(2);
    v = to_order(v, order_);
    buffer_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void WireWriter::append_u32(std::uint32_t v) {
    align(4);
    v = to_order(v, order_);
    buffer_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void WireWriter::append_u64(std::uint64_t v) {
    align(8);
    v = to_order(v, order_);
    buffer_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Overwrites four bytes that are already in the buffer, without aligning or growing it, so
// position + 4 must not pass the current size. write_array uses it for a length that is known only
// once the items are written.
void WireWriter::patch_u32(std::size_t position, std::uint32_t v) {
    v = to_order(v, order_);
    std::memcpy(buffer_.data() + position, &v, sizeof v);
}

// Does nothing when the writer is already at or past the position; it never cuts bytes off.
void pad_to(WireWriter& writer, std::size_t position, std::uint8_t fill) {
    while (writer.size() < position) writer.append_byte(fill);
}

Status<DbusError> write_string(WireWriter& writer, std::string_view text) {
    // On the wire a NUL ends the text, and read_string refuses one inside it, so such a string
    // could not make the round trip. All three checks run before the first append, so a refused
    // string leaves the writer as it was.
    if (text.find('\0') != std::string_view::npos) {
        return Err(DbusError::protocol("string contains a NUL byte"));
    }
    // The length prefix has 32 bits; this check is what keeps the cast below from losing the upper
    // part of the size.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Err(DbusError::protocol("string too long"));
    }
    // The bus daemon drops a connection that sends a string that is not
    // UTF-8, and every call and item on it with it: refuse the one message.
    if (!detail::is_valid_utf8(text)) return Err(DbusError::protocol("string is not UTF-8"));
    // The prefix counts the text without its terminator: "abc" is written as the number 3, three
    // letters and a zero byte, 8 bytes after the alignment.
    writer.append_u32(static_cast<std::uint32_t>(text.size()));
    writer.append_raw(text);
    writer.append_byte(0);
    return Unit{};
}

namespace {

// What the bus daemon refuses in a signature that validate_signature lets
// through: more than 32 array codes in a row, structs nested more than 32
// deep, and a dict entry that is not an array's element (dict entries
// cannot nest past 32 within the 64 levels, each needing its array). It
// drops the whole connection of a client that sends one, so every
// signature a message carries (its body's, each variant's, each signature
// value) is held to these rules when it is written.
constexpr int kMaxBusNesting = 32;

Status<DbusError> check_bus_signature(std::string_view text) {
    const auto refuse = [](const char* what) {
        return Err(DbusError::protocol(fmt::format("signature nests more than {} {}", kMaxBusNesting, what)));
    };
    int arrays_in_a_row = 0;
    // Structs open at this point, not structs in total: "(i)(i)" never gets above 1, while "((i))"
    // reaches 2.
    int structs = 0;
    char last = '\0';
    for (const char c : text) {
        // Any other code ends the run, so "aai" counts to 2 and starts again at 0 on the 'i'. An
        // array inside a struct inside an array begins a new run.
        arrays_in_a_row = c == 'a' ? arrays_in_a_row + 1 : 0;
        if (arrays_in_a_row > kMaxBusNesting) return refuse("arrays");
        if (c == '(' && ++structs > kMaxBusNesting) return refuse("structs");
        if (c == ')') --structs;
        // Looking at the one character before is enough, because an array's element follows its
        // 'a' directly: "a{sv}" passes and "({sv})" is refused.
        if (c == '{' && last != 'a') return Err(DbusError::protocol("dict entry outside an array in signature"));
        last = c;
    }
    return Unit{};
}

// Shared by signature values, by variants and by the unwrapped dictionary values in write_array,
// so that all of them meet the same two checks. Nothing is appended until both have passed.
Status<DbusError> write_signature_text(WireWriter& writer, std::string_view text) {
    auto valid = validate_signature(text);
    if (!valid) return valid;
    valid = check_bus_signature(text);
    if (!valid) return valid;
    // Unlike a string's, a signature's length is a single byte and needs no alignment; D-Bus
    // limits a signature to 255 bytes.
    writer.append_byte(static_cast<std::uint8_t>(text.size()));
    writer.append_raw(text);
    writer.append_byte(0);
    return Unit{};
}

// Writes a length of 0 first, then the padding and the items, and at the end puts the real length
// in its place. This saves a separate pass to measure the items, at the price that a failure
// midway leaves a half-written array in the buffer.
Status<DbusError> write_array(WireWriter& writer, const DbusValue::Array& array, int depth) {
    const std::string_view element = array.element_signature();
    auto length = complete_type_length(element, 0);
    if (!length) return Err(std::move(length).error());
    // Two types in a row, such as "is", would be accepted as a prefix otherwise; the length found
    // must cover the whole element signature.
    if (*length != element.size()) {
        return Err(DbusError::protocol(
            fmt::format("array element signature {} is not a single complete type",
                        detail::quote_literal(element))));
    }
    writer.append_u32(0);
    // Taken after the append, since append_u32 may have padded first; the size before the call
    // could point at padding instead of the length.
    const std::size_t length_position = writer.size() - 4;
    // The padding comes even when the array is empty, and it does not count towards the length,
    // which is why start is taken after it. For one uint64 written at offset 0, the length takes
    // bytes 0 to 3, padding 4 to 7, the item 8 to 15, and the length says 8.
    writer.align(type_alignment(element.front()));
    const std::size_t start = writer.size();
    if (auto bytes = array.compact_bytes()) {
        // The bytes go out as they are, with no change of byte order and no padding between items.
        writer.append_raw(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                           bytes->size()));
    } else if (detail::ArrayAccess::is_entries(array)) {
        // Written from the entries' parts, as the generic path would write
        // each entry (at depth + 1) and its variant (at depth + 2).
        const bool unwrapped = detail::ArrayAccess::entry_values_unwrapped(array);
        for (std::size_t i = 0; i < array.size(); ++i) {
            // Key and value sit two levels below the array, so this is the check the entry and its
            // contents would meet on the generic path, made before the entry's padding is written.
            if (depth + 2 > kMaxContainerDepth) return Err(DbusError::protocol("value nests too deeply"));
            writer.align(8);
            auto written = write_value(writer, detail::ArrayAccess::entry_key(array, i), depth + 2);
            if (!written) return written;
            const DbusValue& value = detail::ArrayAccess::entry_value(array, i);
            if (unwrapped) {
                written = write_signature_text(writer, value.signature());
                if (!written) return written;
                // One level deeper than the plain case: the entry is at depth + 1, the variant at
                // depth + 2 and what the variant holds at depth + 3. With another number, the same
                // data would hit the nesting limit at a different point depending on how it is
                // stored.
                written = write_value(writer, value, depth + 3);
            } else {
                written = write_value(writer, value, depth + 2);
            }
            if (!written) return written;
            if (writer.size() - start > kMaxArrayLength) break;
        }
    } else if (!array.has_stored_items()) {
        // Packed items match the element signature by construction.
        for (const DbusValue& item : array) {
            auto written = write_value(writer, item, depth + 1);
            if (!written) return written;
            if (writer.size() - start > kMaxArrayLength) break;
        }
    } else {
        for (const DbusValue& item : array.stored_items()) {
            // Stored items are free-standing values and could be of mixed types. The message
            // carries just the one element signature, so an item of another type would make the
            // receiver misread it and whatever follows.
            if (!value_matches_signature(item, element)) {
                return Err(DbusError::protocol(
                    fmt::format("array item {} does not match element signature {}",
                                item.signature(), element)));
            }
            auto written = write_value(writer, item, depth + 1);
            if (!written) return written;
            // Stop early rather than build a huge buffer that is refused anyway.
            if (writer.size() - start > kMaxArrayLength) break;
        }
    }
    const std::size_t data_length = writer.size() - start;
    // The loops above leave early once they pass the limit and count on this check to turn that
    // into an error. Past it, the length also fits the 32 bits it is cast to.
    if (data_length > kMaxArrayLength) return Err(DbusError::protocol("array longer than 64 MiB"));
    writer.patch_u32(length_position, static_cast<std::uint32_t>(data_length));
    return Unit{};
}

}  // namespace

// Depth is the number of container levels around this value, and each container passes a higher
// one to its contents. On failure the bytes written so far stay in the writer, so its buffer
// should then be discarded rather than sent.
Status<DbusError> write_value(WireWriter& writer, const DbusValue& value, int depth) {
    if (depth > kMaxContainerDepth) return Err(DbusError::protocol("value nests too deeply"));
    using V = DbusValue;
    return std::visit(
        [&](const auto& v) -> Status<DbusError> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, V::Byte>) {
                writer.append_byte(v.value);
            } else if constexpr (std::is_same_v<T, V::Boolean>) {
                // A boolean takes a whole aligned 32-bit number on the wire, not one byte.
                writer.append_u32(v.value ? 1 : 0);
            } else if constexpr (std::is_same_v<T, V::Int16>) {
                // The cast to the unsigned type of the same width keeps the bit pattern: -1
                // becomes 0xFFFF and read_value casts it back to -1.
                writer.append_u16(static_cast<std::uint16_t>(v.value));
            } else if constexpr (std::is_same_v<T, V::Uint16>) {
                writer.append_u16(v.value);
            } else if constexpr (std::is_same_v<T, V::Int32>) {
                writer.append_u32(static_cast<std::uint32_t>(v.value));
            } else if constexpr (std::is_same_v<T, V::Uint32>) {
                writer.append_u32(v.value);
            } else if constexpr (std::is_same_v<T, V::Int64>) {
                writer.append_u64(static_cast<std::uint64_t>(v.value));
            } else if constexpr (std::is_same_v<T, V::Uint64>) {
                writer.append_u64(v.value);
            } else if constexpr (std::is_same_v<T, V::Double>) {
                // Moving the double's bits into an integer lets append_u64 swap them like any
                // other number; a converting cast would change the value instead.
                writer.append_u64(std::bit_cast<std::uint64_t>(v.value));
            } else if constexpr (std::is_same_v<T, V::String>) {
                return write_string(writer, v.text);
            } else if constexpr (std::is_same_v<T, V::ObjectPath>) {
                // Paths have a stricter form than strings, and write_string knows nothing of it,
                // so the form is checked first.
                if (!is_valid_object_path(v.text)) {
                    return Err(DbusError::protocol(
                        fmt::format("invalid object path {}", detail::quote_literal(v.text))));
                }
                return write_string(writer, v.text);
            } else if constexpr (std::is_same_v<T, V::Signature>) {
                return write_signature_text(writer, v.text);
            } else if constexpr (std::is_same_v<T, V::Array>) {
                return write_array(writer, v, depth);
            } else if constexpr (std::is_same_v<T, V::Struct>) {
                if (v.fields.empty()) {
                    return Err(DbusError::protocol("a struct needs at least one field"));
                }
                // A struct starts on a multiple of 8 whatever its fields are: a struct holding one
                // byte, written at offset 1, gets 7 bytes of padding before that byte.
                writer.align(8);
                for (const DbusValue& field : v.fields) {
                    auto written = write_value(writer, field, depth + 1);
                    if (!written) return written;
                }
            } else if constexpr (std::is_same_v<T, V::DictEntry>) {
                // The twelve basic types handled above are expected to be the first twelve
                // alternatives of the payload, with the containers after them. Reordering the
                // alternatives, or adding a basic type, means revisiting this number.
                if (v.key().payload().index() >= 12) {
                    return Err(DbusError::protocol("dict entry key must be a basic type"));
                }
                writer.align(8);
                auto key = write_value(writer, v.key(), depth + 1);
                if (!key) return key;
                return write_value(writer, v.value(), depth + 1);
            } else {
                // The inner value's signature goes first because the enclosing signature says just
                // "v"; the reader learns the type from here. The value then aligns itself, so no
                // padding is added between the two.
                auto written = write_signature_text(writer, v.inner().signature());
                if (!written) return written;
                return write_value(writer, v.inner(), depth + 1);
            }
            return Unit{};
        },
        value.payload());
}

// Moves to the next multiple of the alignment, counted from the start of the data: 5 becomes 8 for
// an alignment of 4, and 8 stays 8. The position moves only if the target lies within the data, so
// it never passes the end here; the subtractions in the other read functions depend on that.
Status<DbusError> align_reader(WireReader& reader, std::size_t alignment) {
    const std::size_t rest = reader.position_ % alignment;
    if (rest == 0) return Unit{};
    const std::size_t target = reader.position_ + (alignment - rest);
    if (target > reader.data_.size()) return Err(DbusError::protocol("message truncated in padding"));
    reader.position_ = target;
    return Unit{};
}

Result<std::uint8_t, DbusError> read_byte(WireReader& reader) {
    if (reader.position_ >= reader.data_.size()) return Err(truncated());
    return reader.data_[reader.position_++];
}

namespace {

// The position argument refers to the reader's own position, so the step made by align_reader is
// already visible in the size check that follows. Passing it by value would make the check and the
// copy use the place before the padding.
template <typename T>
Result<T, DbusError> read_number(WireReader& reader, std::size_t& position,
                                 std::span<const std::uint8_t> data, ByteOrder order) {
    auto aligned = align_reader(reader, sizeof(T));
    if (!aligned) return Err(std::move(aligned).error());
    // Compares what is left with what is needed. The subtraction cannot wrap, since align_reader
    // has just left the position at or before the end.
    if (data.size() - position < sizeof(T)) return Err(truncated());
    T v;
    // Copied rather than read through a cast pointer: the offset is aligned within the message,
    // but that says nothing about the address in memory.
    std::memcpy(&v, data.data() + position, sizeof v);
    position += sizeof v;
    return to_order(v, order);
}

}  // namespace

Result<std::uint16_t, DbusError> read_u16(WireReader& reader) {
    return read_number<std::uint16_t>(reader, reader.position_, reader.data_, reader.order_);
}
Result<std::uint32_t, DbusError> read_u32(WireReader& reader) {
    return read_number<std::uint32_t>(reader, reader.position_, reader.data_, reader.order_);
}
Result<std::uint64_t, DbusError> read_u64(WireReader& reader) {
    return read_number<std::uint64_t>(reader, reader.position_, reader.data_, reader.order_);
}

Result<std::string, DbusError> read_string(WireReader& reader) {
    auto length = read_u32(reader);
    if (!length) return Err(std::move(length).error());
    const std::size_t n = *length;
    // The text and its terminating byte must fit before the end.
    if (reader.data_.size() - reader.position_ < n || reader.data_.size() - reader.position_ - n < 1) {
        return Err(truncated());
    }
    std::string_view text(reinterpret_cast<const char*>(reader.data_.data() + reader.position_), n);
    // The byte after the text must be zero and the text itself must hold none, which mirrors what
    // write_string accepts.
    if (reader.data_[reader.position_ + n] != 0 || text.find('\0') != std::string_view::npos) {
        return Err(DbusError::protocol("string is not NUL-terminated"));
    }
    if (!detail::is_valid_utf8(text)) return Err(DbusError::protocol("string is not UTF-8"));
    reader.position_ += n + 1;
    // A copy, so the result does not depend on the reader's bytes staying alive.
    return std::string(text);
}

Result<std::string, DbusError> read_signature(WireReader& reader) {
    auto length = read_byte(reader);
    if (!length) return Err(std::move(length).error());
    const std::size_t n = *length;
    // n is at most 255 here, so n + 1 cannot overflow and one comparison covers text and
    // terminator.
    if (reader.data_.size() - reader.position_ < n + 1) return Err(truncated());
    std::string_view text(reinterpret_cast<const char*>(reader.data_.data() + reader.position_), n);
    if (reader.data_[reader.position_ + n] != 0) {
        return Err(DbusError::protocol("signature is not NUL-terminated"));
    }
    if (!detail::is_valid_utf8(text)) return Err(DbusError::protocol("signature is not ASCII"));
    reader.position_ += n + 1;
    auto valid = validate_signature(text);
    if (!valid) return Err(std::move(valid).error());
    // Callers split this text into views and read values by them, so they must keep the returned
    // string alive until those reads are done.
    return std::string(text);
}

// Counts memory that decoding takes, which can be far larger than the bytes on the wire. Nothing
// is given back when a value is dropped, so the total only grows during a read. A refused charge
// leaves the total unchanged.
Status<DbusError> charge_decoded(WireReader& reader, std::size_t bytes) {
    // Written as a subtraction so that a huge request cannot wrap the sum. With a limit of 100 and
    // 90 used, 10 more is accepted and 11 is refused; since the total never goes above the limit
    // through this function, the difference stays valid.
    if (bytes > reader.decode_limit_ - reader.decoded_) {
        return Err(DbusError::protocol(
            fmt::format("decoded values exceed the limit of {} bytes", reader.decode_limit_)));
    }
    reader.decoded_ += bytes;
    return Unit{};
}

namespace {

// What the allocator adds to each block it hands out, counted with the
// block so that many small allocations are not undercounted.
constexpr std::size_t kBlockOverhead = 16;
// Texts up to this length live inside std::string itself.
constexpr std::size_t kInlineText = 15;

Status<DbusError> charge_text(WireReader& reader, const std::string& text) {
    // Short texts need no block of their own, and the value that contains them is paid for by its
    // container. A text of 20 characters costs 20 + 1 + 16 = 37.
    if (text.size() <= kInlineText) return Unit{};
    return charge_decoded(reader, text.size() + 1 + kBlockOverhead);
}

// Makes room for one more element, counting the growth before allocating it.
template <typename T>
Status<DbusError> reserve_one_more(WireReader& reader, std::vector<T>& items) {
    // With room left there is nothing to charge. Callers ask before every push_back, so the vector
    // never grows by itself and past the count.
    if (items.size() < items.capacity()) return Unit{};
    const std::size_t old_capacity = items.capacity();
    // Capacities run 1, 2, 4, 8 and so on, which keeps the number of moves low.
    const std::size_t capacity = old_capacity == 0 ? 1 : 2 * old_capacity;
    // Charges the difference alone: going from 4 to 8 elements costs 4 more. The block overhead is
    // charged with the first block and not again.
    auto charged = charge_decoded(reader, (capacity - old_capacity) * sizeof(T) +
                                              (old_capacity == 0 ? kBlockOverhead : 0));
    if (!charged) return charged;
    items.reserve(capacity);
    return Unit{};
}

// The caller must have made sure that sizeof(T) bytes can be read at this address; the address
// itself need not be aligned.
template <typename T>
T load_wire(const std::uint8_t* at, ByteOrder order) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return to_order(v, order);
}

// A whole array of fixed-size basic items, packed in one step. None when the
// length cuts an item: that array fails as reading item by item says.
std::optional<Result<DbusValue, DbusError>> read_packed_array(WireReader& reader, char code,
                                                              std::size_t length) {
    const std::size_t width = detail::ArrayAccess::packed_width(code);
    // A boolean has four bytes on the wire but is packed into one, so an array of 12 bytes gives 3
    // booleans and 3 packed bytes. For the other codes both widths are equal. The caller passes
    // only codes whose packed width is not 0, which the remainder below needs.
    const std::size_t wire_width = code == 'b' ? 4 : width;
    // Nothing has been read or charged yet, so read_array can fall back to its item-by-item loop
    // from the same position.
    if (length % wire_width != 0) return std::nullopt;
    const std::size_t count = length / wire_width;
    if (count != 0) {
        auto charged = charge_decoded(reader, count * width + kBlockOverhead);
        if (!charged) return Result<DbusValue, DbusError>(Err(std::move(charged).error()));
    }
    // Read directly, without further bounds checks: read_array has already confirmed that the
    // whole length lies within the data.
    const std::uint8_t* src = reader.data().data() + reader.position();
    const ByteOrder order = reader.byte_order();
    std::vector<std::uint8_t> packed(count * width);
    std::uint8_t* out = packed.data();
    switch (code) {
    case 'y':
        // An empty vector may give a null pointer, which memcpy must not be handed even for zero
        // bytes.
        if (count != 0) std::memcpy(out, src, count);
        break;
    case 'b':
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t n = load_wire<std::uint32_t>(src + 4 * i, order);
            // Same rule as for a single boolean in read_value: any number but 0 and 1 is an error,
            // not "true".
            if (n > 1) {
                return Result<DbusValue, DbusError>(
                    Err(DbusError::protocol(fmt::format("boolean holds {}", n))));
            }
            out[i] = static_cast<std::uint8_t>(n);
        }
        break;
    case 'n':
    // Signed and unsigned items share a loop because only the byte order changes, never the bits.
    // The packed items end up in native order.
    case 'q':
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t v = load_wire<std::uint16_t>(src + 2 * i, order);
            std::memcpy(out + 2 * i, &v, sizeof v);
        }
        break;
    case 'i':
    case 'u':
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t v = load_wire<std::uint32_t>(src + 4 * i, order);
            std::memcpy(out + 4 * i, &v, sizeof v);
        }
        break;
    // The remaining codes are eight bytes wide. Doubles are moved as integers too, so their bits
    // arrive unchanged.
    default:
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t v = load_wire<std::uint64_t>(src + 8 * i, order);
            std::memcpy(out + 8 * i, &v, sizeof v);
        }
        break;
    }
    // The items were read through src, so the reader has to be moved past them by hand; a failure
    // above leaves it at the first item.
    reader.set_position(reader.position() + length);
    return Result<DbusValue, DbusError>(
        DbusValue(detail::ArrayAccess::packed(code, std::move(packed))));
}

// An array of strings, object paths or signatures: their texts one after
// another and the end of each, never one value per item.
Result<DbusValue, DbusError> read_text_array(WireReader& reader, char code, std::size_t length) {
    const std::size_t end = reader.position() + length;
    // Each string item takes at least 8 bytes up to the next (length, NUL,
    // padding), each signature at least 2, so this many ends always suffice.
    const std::size_t max_items = length / (code == 'g' ? 2 : 8) + 1;
    // Pays for both buffers before either is allocated. The array's length is enough for the
    // texts, since their prefixes, padding and terminators are not kept.
    auto charged = charge_decoded(reader, length + max_items * sizeof(std::uint32_t) +
                                              2 * kBlockOverhead);
    if (!charged) return Err(std::move(charged).error());
    std::vector<std::uint8_t> text;
    std::vector<std::uint32_t> ends;
    text.reserve(length);
    ends.reserve(max_items);
    while (reader.position() < end) {
        auto item = code == 'g' ? read_signature(reader) : read_string(reader);
        if (!item) return Err(std::move(item).error());
        if (code == 'o' && !is_valid_object_path(*item)) {
            return Err(DbusError::protocol(
                fmt::format("invalid object path {}",
                            detail::quote_literal(detail::text_prefix(*item)))));
        }
        text.insert(text.end(), item->begin(), item->end());
        // Each entry is the offset just past its text: "ab" and "c" are kept as "abc" with ends 2
        // and 3. Offsets stay below the array length limit, so 32 bits are enough.
        ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
    // Items are read against the end of the message, not of the array, so one that crosses the
    // array's end is noticed only here.
    if (reader.position() > end) return Err(DbusError::protocol("array items overrun the array length"));
    return DbusValue(detail::ArrayAccess::texts(code, std::move(text), std::move(ends)));
}

// Steps over one value of the single complete type without building it or
// checking more than its framing; false when the bytes do not frame it (the
// real read then says why). Arrays are stepped over by their length, so a
// pass over a container's items costs little beside reading them. The
// fields of structs and dict entries are walked in one pass over the
// signature: cutting each field out with split_first_type would read the
// rest of the signature again at every level of nesting, for every item of
// an array, and a peer's array of structs nested to the limit would take
// minutes to count.
bool skip_value(WireReader& reader, std::string_view signature, int depth) {
    const auto skip = [&reader](std::size_t n) {
        // Leaves the position alone when there is too little left, so the reader is never moved
        // past its data.
        if (reader.remaining() < n) return false;
        reader.set_position(reader.position() + n);
        return true;
    };
    const auto align = [&skip, &reader](std::size_t alignment) {
        const std::size_t rest = reader.position() % alignment;
        return rest == 0 || skip(alignment - rest);
    };
    // Structs and dict entries open at the position and not yet closed.
    int open = 0;
    std::size_t at = 0;
    // Runs once for a basic type, and for a struct until its closing bracket brings open back to
    // 0. For "(ia{sv})" it opens the struct, steps over the number, jumps over the whole array by
    // its length, and stops after the final ')'.
    do {
        // depth + open is the depth read_value would be given for the value at this place, so
        // counting and reading agree on what nests too deeply.
        if (depth + open > kMaxContainerDepth || at >= signature.size()) return false;
        const char code = signature[at];
        if (const std::size_t width = detail::ArrayAccess::packed_width(code); width != 0) {
            const std::size_t wire = code == 'b' ? 4 : width;
            if (!align(wire) || !skip(wire)) return false;
            ++at;
            // Goes to the loop's condition, so a lone fixed-size value ends the walk here.
            continue;
        }
        switch (code) {
        case 's':
        case 'o': {
            auto length = read_u32(reader);
            // Equality is refused as well, because one byte must remain for the terminator.
            if (!length || *length >= reader.remaining() || !skip(*length + 1)) return false;
            ++at;
            break;
        }
        case 'g': {
            auto length = read_byte(reader);
            if (!length || !skip(std::size_t{*length} + 1)) return false;
            ++at;
            break;
        }
        case 'a': {
            auto length = read_u32(reader);
            if (!length || *length > kMaxArrayLength) return false;
            // Needed to know where the element ends in the signature; the items themselves are not
            // looked at.
            auto element = complete_type_length(signature.substr(at + 1), 0);
            if (!element) return false;
            if (!align(type_alignment(signature[at + 1])) || !skip(*length)) {
                return false;
            }
            // Past the 'a' and its element: 5 characters for "a{sv}".
            at += 1 + *element;
            break;
        }
        case '(':
        case '{':
            if (!align(8)) return false;
            ++open;
            ++at;
            break;
        case ')':
        case '}':
            --open;
            ++at;
            break;
        case 'v': {
            auto text = read_signature(reader);
            if (!text) return false;
            auto split = split_first_type(*text);
            // A variant's type comes from the data, so it needs a walk of its own. Passing the
            // depth along keeps a chain of nested variants within the limit, and with it the
            // recursion.
            if (!split || !split->second.empty() ||
                !skip_value(reader, split->first, depth + open + 1)) {
                return false;
            }
            ++at;
            break;
        }
        default:
            return false;
        }
    } while (open > 0);
    return true;
}

// How many items of the element fill the bytes up to `end`, and (for a
// dictionary of text keys) the bytes of those keys; none when they do not
// frame. Read before an array is built, so that its blocks are allocated
// once at their size: growing them by doubling would hold up to three times
// the items at a time.
struct ItemCount {
    std::size_t items = 0;
    std::size_t key_text = 0;
};
std::optional<ItemCount> count_items(const WireReader& reader, std::string_view element,
                                     std::size_t end, int depth) {
    // The scan works on a copy, so the caller's reader stays at the first item whether the count
    // succeeds or not.
    WireReader scan = reader;
    ItemCount count;
    // Keys of type 'g' are left out, so key_text stays 0 for them and read_dict_array grows their
    // buffer as it reads.
    const bool text_keys = element.front() == '{' && (element[1] == 's' || element[1] == 'o');
    while (scan.position() < end) {
        if (text_keys) {
            if (!align_reader(scan, 8)) return std::nullopt;
            const std::size_t at = scan.position();
            auto length = read_u32(scan);
            if (!length) return std::nullopt;
            count.key_text += *length;
            // Back to the start of the entry: the key's length was only peeked at, and skip_value
            // must walk the entry from its beginning. It also checks that the length fits; if not,
            // the sum is thrown away with the count.
            scan.set_position(at);
        }
        if (!skip_value(scan, element, depth + 1)) return std::nullopt;
        ++count.items;
    }
    // An item that crosses the end gives no count. The caller then reads without a reservation and
    // meets the fault with its proper message.
    if (scan.position() != end) return std::nullopt;
    return count;
}

// Allocates room for `count` elements at once, counting it first.
template <typename T>
Status<DbusError> reserve_exactly(WireReader& reader, std::vector<T>& items, std::size_t count) {
    // An empty container costs neither a block nor its overhead.
    if (count == 0) return Unit{};
    auto charged = charge_decoded(reader, count * sizeof(T) + kBlockOverhead);
    if (!charged) return charged;
    items.reserve(count);
    return Unit{};
}

// Makes room for `extra` more elements, counting the growth before
// allocating it (capacity doubles, as for items).
template <typename T>
Status<DbusError> reserve_more(WireReader& reader, std::vector<T>& items, std::size_t extra) {
    if (items.capacity() - items.size() >= extra) return Unit{};
    const std::size_t old_capacity = items.capacity();
    // Doubling keeps many small additions cheap, and the other term covers a single large one.
    // From a full capacity of 8, adding 3 gives 16, while adding 20 gives 28.
    const std::size_t capacity = std::max(items.size() + extra, 2 * old_capacity);
    auto charged = charge_decoded(reader, (capacity - old_capacity) * sizeof(T) +
                                              (old_capacity == 0 ? kBlockOverhead : 0));
    if (!charged) return charged;
    items.reserve(capacity);
    return Unit{};
}

// A dictionary: its keys packed as a basic array's items would be, its
// values side by side (without their variant for "{Kv}"). Reads and checks
// exactly what reading entry by entry would.
Result<DbusValue, DbusError> read_dict_array(WireReader& reader, std::string_view element,
                                             std::size_t end, int depth) {
    const char key_code = element[1];
    // A dictionary key is one character, so the value's signature is what lies between it and the
    // closing brace: for "{sa{sv}}", 8 characters long, that is 5 characters from index 2,
    // "a{sv}".
    const std::string_view value_signature = element.substr(2, element.size() - 3);
    const bool unwrap = value_signature == "v";
    const bool text_keys = key_code == 's' || key_code == 'o' || key_code == 'g';
    const std::size_t key_width = detail::ArrayAccess::packed_width(key_code);
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> key_ends;
    std::vector<DbusValue> values;
    // If the entries could be counted, the buffers get their size now and the requests for room in
    // the loop mostly find it there. If not, the loop grows them until it reaches the error.
    if (auto count = count_items(reader, element, end, depth)) {
        auto room = reserve_exactly(reader, values, count->items);
        if (room && text_keys) room = reserve_exactly(reader, keys, count->key_text);
        if (room && text_keys) room = reserve_exactly(reader, key_ends, count->items);
        if (room && !text_keys) room = reserve_exactly(reader, keys, count->items * key_width);
        if (!room) return Err(std::move(room).error());
    }
    const auto too_deep = [] { return DbusError::protocol("value nests too deeply"); };
    while (reader.position() < end) {
        // The entry sits at depth + 1, its key and value at depth + 2.
        if (depth + 2 > kMaxContainerDepth) return Err(too_deep());
        auto aligned = align_reader(reader, 8);
        if (!aligned) return Err(std::move(aligned).error());
        // Going through read_value gives keys the same checks as other values, such as the form of
        // an object path or the range of a boolean.
        auto key = read_value(reader, element.substr(1, 1), depth + 2);
        if (!key) return key;
        if (text_keys) {
            const std::string_view text = *key->as_str();
            auto room = reserve_more(reader, keys, text.size());
            if (!room) return Err(std::move(room).error());
            room = reserve_more(reader, key_ends, 1);
            if (!room) return Err(std::move(room).error());
            keys.insert(keys.end(), text.begin(), text.end());
            // The end offset belongs to the text just added, so it must be taken after the insert.
            // It is what separates this key from the next.
            key_ends.push_back(static_cast<std::uint32_t>(keys.size()));
        } else {
            auto room = reserve_more(reader, keys, key_width);
            if (!room) return Err(std::move(room).error());
            const auto packed = detail::ArrayAccess::packed_bytes(*key);
            keys.insert(keys.end(), packed.begin(), packed.begin() + key_width);
        }
        auto room = reserve_one_more(reader, values);
        if (!room) return Err(std::move(room).error());
        // The variant is read in full but only its content is kept, which saves a block per entry.
        // Its signature is not lost: write_array takes it again from the value.
        if (unwrap) {
            if (depth + 2 > kMaxContainerDepth) return Err(too_deep());
            auto text = read_signature(reader);
            if (!text) return Err(std::move(text).error());
            auto split = split_first_type(*text);
            if (!split) return Err(std::move(split).error());
            if (!split->second.empty()) {
                return Err(DbusError::protocol("variant signature is not a single complete type"));
            }
            // split->first is a view into text, which therefore has to live until this read
            // returns. The depth counts the entry, the variant and its content.
            auto inner = read_value(reader, split->first, depth + 3);
            if (!inner) return inner;
            values.push_back(std::move(*inner));
        } else {
            auto value = read_value(reader, value_signature, depth + 2);
            if (!value) return value;
            values.push_back(std::move(*value));
        }
    }
    if (reader.position() > end) return Err(DbusError::protocol("array items overrun the array length"));
    return DbusValue(detail::ArrayAccess::entries(element, std::move(keys), std::move(key_ends),
                                                  std::move(values)));
}

Result<DbusValue, DbusError> read_array(WireReader& reader, std::string_view signature, int depth) {
    auto length = read_u32(reader);
    if (!length) return Err(std::move(length).error());
    // Checked before any charge or allocation is based on the length.
    if (*length > kMaxArrayLength) return Err(DbusError::protocol("array longer than 64 MiB"));
    const std::string_view element = signature.substr(1);
    // The padding after the length is present even for an empty array and is not part of the
    // length, so it has to be skipped before the end is worked out.
    auto aligned = align_reader(reader, type_alignment(element.empty() ? '\0' : element.front()));
    if (!aligned) return Err(std::move(aligned).error());
    // Positions are bounded by the message size (at most 128 MiB), so the
    // sum cannot overflow a size_t; only the end of the bytes matters.
    if (*length > reader.remaining()) return Err(DbusError::protocol("array runs past the message"));
    const std::size_t end = reader.position() + *length;
    // An array with items, or with a long element signature, holds its
    // storage block, whatever the form of its items.
    if (*length != 0 || element.size() > detail::ArrayAccess::inline_signature()) {
        auto charged = charge_decoded(reader, detail::ArrayAccess::storage_bytes() + kBlockOverhead);
        if (!charged) return Err(std::move(charged).error());
    }
    if (element.front() == '{') return read_dict_array(reader, element, end, depth);
    if (element.size() == 1) {
        const char code = element.front();
        if (detail::ArrayAccess::packed_width(code) != 0) {
            // Without a result, control goes on to the generic loop below. For "au" with a length
            // of 6, that loop reads one number, then a second that either runs out of data or ends
            // past the array.
            if (auto packed = read_packed_array(reader, code, *length)) return std::move(*packed);
        } else if (code == 's' || code == 'o' || code == 'g') {
            return read_text_array(reader, code, *length);
        }
    }
    std::vector<DbusValue> items;
    if (auto count = count_items(reader, element, end, depth)) {
        auto room = reserve_exactly(reader, items, count->items);
        if (!room) return Err(std::move(room).error());
    }
    // After a successful count the vector already has room for every item, so the request inside
    // costs nothing.
    while (reader.position() < end) {
        auto room = reserve_one_more(reader, items);
        if (!room) return Err(std::move(room).error());
        auto item = read_value(reader, element, depth + 1);
        if (!item) return item;
        items.push_back(std::move(*item));
    }
    if (reader.position() > end) return Err(DbusError::protocol("array items overrun the array length"));
    return DbusValue::array(std::string(element), std::move(items));
}

}  // namespace

// Reads one value of the given type from the current position. Outside callers start at depth 0; a
// container passes a higher depth to its contents. On failure the position may be anywhere within
// the value, so the rest of the message cannot be read from there.
Result<DbusValue, DbusError> read_value(WireReader& reader, std::string_view signature, int depth) {
    if (depth > kMaxContainerDepth) return Err(DbusError::protocol("value nests too deeply"));
    const auto cannot_read = [&] {
        return DbusError::protocol(
            fmt::format("cannot read type {}", detail::quote_literal(signature)));
    };
    if (signature.empty()) return Err(cannot_read());
    // Done at the top level alone, since repeating it for each nested value would scan the same
    // text again at every level.
    if (depth == 0) {
        // Inner calls always pass one complete type cut by split_first_type;
        // an outside caller's text is checked once here.
        auto length = complete_type_length(signature, 0);
        if (!length || *length != signature.size()) return Err(cannot_read());
    }
    using V = DbusValue;
    switch (signature.front()) {
    case 'y': {
        auto b = read_byte(reader);
        if (!b) return Err(std::move(b).error());
        return V{V::Byte{*b}};
    }
    case 'b': {
        auto n = read_u32(reader);
        if (!n) return Err(std::move(n).error());
        if (*n > 1) return Err(DbusError::protocol(fmt::format("boolean holds {}", *n)));
        return V{V::Boolean{*n == 1}};
    }
    case 'n':
    case 'q': {
        auto n = read_u16(reader);
        if (!n) return Err(std::move(n).error());
        // Both types were read as the same 16 bits; the cast restores the sign, so 0xFFFF gives -1
        // for 'n' and 65535 for 'q'.
        if (signature.front() == 'n') return V{V::Int16{static_cast<std::int16_t>(*n)}};
        return V{V::Uint16{*n}};
    }
    case 'i':
    case 'u': {
        auto n = read_u32(reader);
        if (!n) return Err(std::move(n).error());
        if (signature.front() == 'i') return V{V::Int32{static_cast<std::int32_t>(*n)}};
        return V{V::Uint32{*n}};
    }
    case 'x':
    case 't':
    case 'd': {
        auto n = read_u64(reader);
        if (!n) return Err(std::move(n).error());
        if (signature.front() == 'x') return V{V::Int64{static_cast<std::int64_t>(*n)}};
        if (signature.front() == 't') return V{V::Uint64{*n}};
        return V{V::Double{std::bit_cast<double>(*n)}};
    }
    case 's': {
        auto s = read_string(reader);
        if (!s) return Err(std::move(s).error());
        auto charged = charge_text(reader, *s);
        if (!charged) return Err(std::move(charged).error());
        return V{V::String{std::move(*s)}};
    }
    case 'o': {
        auto s = read_string(reader);
        if (!s) return Err(std::move(s).error());
        // The message may quote a path of any length, so the error shows a prefix of it.
        if (!is_valid_object_path(*s)) {
            return Err(DbusError::protocol(
                fmt::format("invalid object path {}",
                            detail::quote_literal(detail::text_prefix(*s)))));
        }
        auto charged = charge_text(reader, *s);
        if (!charged) return Err(std::move(charged).error());
        return V{V::ObjectPath{std::move(*s)}};
    }
    case 'g': {
        auto s = read_signature(reader);
        if (!s) return Err(std::move(s).error());
        auto charged = charge_text(reader, *s);
        if (!charged) return Err(std::move(charged).error());
        return V{V::Signature{std::move(*s)}};
    }
    case 'a':
        return read_array(reader, signature, depth);
    case '(': {
        auto aligned = align_reader(reader, 8);
        if (!aligned) return Err(std::move(aligned).error());
        std::string_view rest = signature.substr(1, signature.size() - 2);
        std::vector<DbusValue> fields;
        std::size_t field_count = 0;
        // Counts the fields first so that the vector is allocated once at its final size:
        // "(ia{sv}s)" gives 3. A split that fails just ends the count, and the loop below reports
        // it.
        for (std::string_view left = rest; !left.empty(); ++field_count) {
            auto split = split_first_type(left);
            if (!split) break;
            left = split->second;
        }
        auto reserved = reserve_exactly(reader, fields, field_count);
        if (!reserved) return Err(std::move(reserved).error());
        while (!rest.empty()) {
            auto split = split_first_type(rest);
            if (!split) return Err(std::move(split).error());
            auto room = reserve_one_more(reader, fields);
            if (!room) return Err(std::move(room).error());
            auto field = read_value(reader, split->first, depth + 1);
            if (!field) return field;
            fields.push_back(std::move(*field));
            // The signature is used up field by field; the loop ends when nothing is left of it.
            rest = split->second;
        }
        return V{V::Struct{std::move(fields)}};
    }
    case '{': {
        auto aligned = align_reader(reader, 8);
        if (!aligned) return Err(std::move(aligned).error());
        std::string_view inner = signature.substr(1, signature.size() - 2);
        auto split = split_first_type(inner);
        if (!split) return Err(std::move(split).error());
        // The key and the value each live in a block of their own.
        auto charged = charge_decoded(reader, 2 * (sizeof(DbusValue) + kBlockOverhead));
        if (!charged) return Err(std::move(charged).error());
        auto key = read_value(reader, split->first, depth + 1);
        if (!key) return key;
        // Whatever follows the key's type is taken as the value's type: "sv" splits into "s" and
        // "v".
        auto value = read_value(reader, split->second, depth + 1);
        if (!value) return value;
        return DbusValue::dict_entry(std::move(*key), std::move(*value));
    }
    case 'v': {
        auto text = read_signature(reader);
        if (!text) return Err(std::move(text).error());
        // The type to read next comes from the message itself and must be exactly one complete
        // type; "ii" would leave a second value that the variant cannot hold.
        auto split = split_first_type(*text);
        if (!split) return Err(std::move(split).error());
        if (!split->second.empty()) {
            return Err(DbusError::protocol("variant signature is not a single complete type"));
        }
        // Pays for the block that holds the inner value. Contents of the inner value, such as a
        // long text, are charged by the nested read.
        auto charged = charge_decoded(reader, sizeof(DbusValue) + kBlockOverhead);
        if (!charged) return Err(std::move(charged).error());
        auto inner = read_value(reader, split->first, depth + 1);
        if (!inner) return inner;
        return DbusValue::variant(std::move(*inner));
    }
    default:
        return Err(cannot_read());
    }
}

}  // namespace vesk_platform_linux
