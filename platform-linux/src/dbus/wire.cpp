#include "vesk/platform_linux/dbus/wire.h"

#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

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

template <typename T>
T to_order(T v, ByteOrder order) {
    const ByteOrder native = std::endian::native == std::endian::little ? ByteOrder::LittleEndian
                                                                        : ByteOrder::BigEndian;
    return order == native ? v : swap_bytes(v);
}

DbusError truncated() { return DbusError::protocol("message truncated"); }

}  // namespace

void WireWriter::align(std::size_t alignment) {
    const std::size_t rest = buffer_.size() % alignment;
    if (rest != 0) buffer_.append(alignment - rest, '\0');
}

void WireWriter::append_u16(std::uint16_t v) {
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

void WireWriter::patch_u32(std::size_t position, std::uint32_t v) {
    v = to_order(v, order_);
    std::memcpy(buffer_.data() + position, &v, sizeof v);
}

void pad_to(WireWriter& writer, std::size_t position, std::uint8_t fill) {
    while (writer.size() < position) writer.append_byte(fill);
}

Status<DbusError> write_string(WireWriter& writer, std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return Err(DbusError::protocol("string contains a NUL byte"));
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Err(DbusError::protocol("string too long"));
    }
    writer.append_u32(static_cast<std::uint32_t>(text.size()));
    writer.append_raw(text);
    writer.append_byte(0);
    return Unit{};
}

namespace {

Status<DbusError> write_signature_text(WireWriter& writer, std::string_view text) {
    auto valid = validate_signature(text);
    if (!valid) return valid;
    writer.append_byte(static_cast<std::uint8_t>(text.size()));
    writer.append_raw(text);
    writer.append_byte(0);
    return Unit{};
}

Status<DbusError> write_array(WireWriter& writer, const DbusValue::Array& array, int depth) {
    const std::string& element = array.element_signature();
    auto length = complete_type_length(element, 0);
    if (!length) return Err(std::move(length).error());
    if (*length != element.size()) {
        return Err(DbusError::protocol(
            fmt::format("array element signature {} is not a single complete type",
                        detail::quote_literal(element))));
    }
    writer.append_u32(0);
    const std::size_t length_position = writer.size() - 4;
    writer.align(type_alignment(element.front()));
    const std::size_t start = writer.size();
    if (auto bytes = array.compact_bytes()) {
        writer.append_raw(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                           bytes->size()));
    } else {
        for (const DbusValue& item : array.stored_items()) {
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
    if (data_length > kMaxArrayLength) return Err(DbusError::protocol("array longer than 64 MiB"));
    writer.patch_u32(length_position, static_cast<std::uint32_t>(data_length));
    return Unit{};
}

}  // namespace

Status<DbusError> write_value(WireWriter& writer, const DbusValue& value, int depth) {
    if (depth > kMaxContainerDepth) return Err(DbusError::protocol("value nests too deeply"));
    using V = DbusValue;
    return std::visit(
        [&](const auto& v) -> Status<DbusError> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, V::Byte>) {
                writer.append_byte(v.value);
            } else if constexpr (std::is_same_v<T, V::Boolean>) {
                writer.append_u32(v.value ? 1 : 0);
            } else if constexpr (std::is_same_v<T, V::Int16>) {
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
                writer.append_u64(std::bit_cast<std::uint64_t>(v.value));
            } else if constexpr (std::is_same_v<T, V::String>) {
                return write_string(writer, v.text);
            } else if constexpr (std::is_same_v<T, V::ObjectPath>) {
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
                writer.align(8);
                for (const DbusValue& field : v.fields) {
                    auto written = write_value(writer, field, depth + 1);
                    if (!written) return written;
                }
            } else if constexpr (std::is_same_v<T, V::DictEntry>) {
                if (v.key().payload().index() >= 12) {
                    return Err(DbusError::protocol("dict entry key must be a basic type"));
                }
                writer.align(8);
                auto key = write_value(writer, v.key(), depth + 1);
                if (!key) return key;
                return write_value(writer, v.value(), depth + 1);
            } else {
                auto written = write_signature_text(writer, v.inner().signature());
                if (!written) return written;
                return write_value(writer, v.inner(), depth + 1);
            }
            return Unit{};
        },
        value.payload());
}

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

template <typename T>
Result<T, DbusError> read_number(WireReader& reader, std::size_t& position,
                                 std::span<const std::uint8_t> data, ByteOrder order) {
    auto aligned = align_reader(reader, sizeof(T));
    if (!aligned) return Err(std::move(aligned).error());
    if (data.size() - position < sizeof(T)) return Err(truncated());
    T v;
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
    if (reader.data_[reader.position_ + n] != 0 || text.find('\0') != std::string_view::npos) {
        return Err(DbusError::protocol("string is not NUL-terminated"));
    }
    if (!detail::is_valid_utf8(text)) return Err(DbusError::protocol("string is not UTF-8"));
    reader.position_ += n + 1;
    return std::string(text);
}

Result<std::string, DbusError> read_signature(WireReader& reader) {
    auto length = read_byte(reader);
    if (!length) return Err(std::move(length).error());
    const std::size_t n = *length;
    if (reader.data_.size() - reader.position_ < n + 1) return Err(truncated());
    std::string_view text(reinterpret_cast<const char*>(reader.data_.data() + reader.position_), n);
    if (reader.data_[reader.position_ + n] != 0) {
        return Err(DbusError::protocol("signature is not NUL-terminated"));
    }
    if (!detail::is_valid_utf8(text)) return Err(DbusError::protocol("signature is not ASCII"));
    reader.position_ += n + 1;
    auto valid = validate_signature(text);
    if (!valid) return Err(std::move(valid).error());
    return std::string(text);
}

namespace {

Result<DbusValue, DbusError> read_array(WireReader& reader, std::string_view signature, int depth) {
    auto length = read_u32(reader);
    if (!length) return Err(std::move(length).error());
    if (*length > kMaxArrayLength) return Err(DbusError::protocol("array longer than 64 MiB"));
    const std::string_view element = signature.substr(1);
    auto aligned = align_reader(reader, type_alignment(element.empty() ? '\0' : element.front()));
    if (!aligned) return Err(std::move(aligned).error());
    // Positions are bounded by the message size (at most 128 MiB), so the
    // sum cannot overflow a size_t; only the end of the bytes matters.
    if (*length > reader.remaining()) return Err(DbusError::protocol("array runs past the message"));
    const std::size_t end = reader.position() + *length;
    if (element == "y") {
        const auto data = reader.data().subspan(reader.position(), *length);
        reader.set_position(end);
        return DbusValue::byte_array(data);
    }
    std::vector<DbusValue> items;
    while (reader.position() < end) {
        auto item = read_value(reader, element, depth + 1);
        if (!item) return item;
        items.push_back(std::move(*item));
    }
    if (reader.position() > end) return Err(DbusError::protocol("array items overrun the array length"));
    return DbusValue::array(std::string(element), std::move(items));
}

}  // namespace

Result<DbusValue, DbusError> read_value(WireReader& reader, std::string_view signature, int depth) {
    if (depth > kMaxContainerDepth) return Err(DbusError::protocol("value nests too deeply"));
    const auto cannot_read = [&] {
        return DbusError::protocol(
            fmt::format("cannot read type {}", detail::quote_literal(signature)));
    };
    if (signature.empty()) return Err(cannot_read());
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
        return V{V::String{std::move(*s)}};
    }
    case 'o': {
        auto s = read_string(reader);
        if (!s) return Err(std::move(s).error());
        if (!is_valid_object_path(*s)) {
            return Err(DbusError::protocol(
                fmt::format("invalid object path {}", detail::quote_literal(*s))));
        }
        return V{V::ObjectPath{std::move(*s)}};
    }
    case 'g': {
        auto s = read_signature(reader);
        if (!s) return Err(std::move(s).error());
        return V{V::Signature{std::move(*s)}};
    }
    case 'a':
        return read_array(reader, signature, depth);
    case '(': {
        auto aligned = align_reader(reader, 8);
        if (!aligned) return Err(std::move(aligned).error());
        std::string_view rest = signature.substr(1, signature.size() - 2);
        std::vector<DbusValue> fields;
        while (!rest.empty()) {
            auto split = split_first_type(rest);
            if (!split) return Err(std::move(split).error());
            auto field = read_value(reader, split->first, depth + 1);
            if (!field) return field;
            fields.push_back(std::move(*field));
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
        auto key = read_value(reader, split->first, depth + 1);
        if (!key) return key;
        auto value = read_value(reader, split->second, depth + 1);
        if (!value) return value;
        return DbusValue::dict_entry(std::move(*key), std::move(*value));
    }
    case 'v': {
        auto text = read_signature(reader);
        if (!text) return Err(std::move(text).error());
        auto split = split_first_type(*text);
        if (!split) return Err(std::move(split).error());
        if (!split->second.empty()) {
            return Err(DbusError::protocol("variant signature is not a single complete type"));
        }
        auto inner = read_value(reader, split->first, depth + 1);
        if (!inner) return inner;
        return DbusValue::variant(std::move(*inner));
    }
    default:
        return Err(cannot_read());
    }
}

}  // namespace vesk_platform_linux
