#pragma once
// Marshalling: DbusValues to the D-Bus wire format and back.
//
// Positions, and so alignment, count from the start of the buffer (the start
// of the message). Limits: arrays at most 64 MiB of data, at most 64
// enclosing containers. Every failure is DbusError::Protocol; the reader never
// reads outside its bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vesk/platform_linux/dbus/error.h"
#include "vesk/platform_linux/dbus/value.h"
#include "vesk/process/result.h"

namespace vesk_platform_linux {

inline constexpr std::size_t kMaxArrayLength = 64u * 1024u * 1024u;

// What a received message may cost once decoded: 4 bytes of values per byte
// on the wire, plus 1 MiB so that small messages of many little values
// (header fields, property dictionaries, menu layouts) always fit. Any peer on the bus can
// send a message; without a bound, 64 MiB of empty nested arrays would decode
// to gigabytes. The compact forms of value.h and blocks allocated once at
// their counted size keep valid shapes (large property dictionaries, menu
// layouts of thousands of entries) within it; floods of empty containers or
// variants of single bytes are refused once it is spent.
inline constexpr std::size_t kDecodeFactor = 4;
inline constexpr std::size_t kDecodeAllowance = 1024u * 1024u;

enum class ByteOrder : std::uint8_t { LittleEndian, BigEndian };

class WireWriter {
public:
    explicit WireWriter(ByteOrder order = ByteOrder::LittleEndian) : order_(order) {}

    ByteOrder byte_order() const { return order_; }
    const std::string& bytes() const { return buffer_; }
    std::string take_bytes() { return std::move(buffer_); }
    std::size_t size() const { return buffer_.size(); }

    void append_byte(std::uint8_t b) { buffer_.push_back(static_cast<char>(b)); }
    void append_raw(std::string_view bytes) { buffer_.append(bytes); }
    void align(std::size_t alignment);
    void append_u16(std::uint16_t v);
    void append_u32(std::uint32_t v);
    void append_u64(std::uint64_t v);
    // Overwrites four bytes at an earlier position (array lengths).
    void patch_u32(std::size_t position, std::uint32_t v);

private:
    std::string buffer_;
    ByteOrder order_;
};

class WireReader {
public:
    WireReader(std::span<const std::uint8_t> bytes, ByteOrder order)
        : data_(bytes), order_(order) {}

    std::size_t position() const { return position_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - position_; }
    ByteOrder byte_order() const { return order_; }
    std::span<const std::uint8_t> data() const { return data_; }
    void set_position(std::size_t position) { position_ = position; }

    // The bytes of decoded values (and their bookkeeping) that reading may
    // produce; unlimited until set. read_value counts what it builds against
    // it and fails once it is spent.
    void set_decode_limit(std::size_t bytes) {
        decode_limit_ = bytes;
        decoded_ = 0;
    }
    std::size_t decode_limit() const { return decode_limit_; }
    std::size_t decoded_bytes() const { return decoded_; }

private:
    friend vesk_process::Status<DbusError> charge_decoded(WireReader&, std::size_t);
    friend vesk_process::Result<std::uint8_t, DbusError> read_byte(WireReader&);
    friend vesk_process::Result<std::uint16_t, DbusError> read_u16(WireReader&);
    friend vesk_process::Result<std::uint32_t, DbusError> read_u32(WireReader&);
    friend vesk_process::Result<std::uint64_t, DbusError> read_u64(WireReader&);
    friend vesk_process::Status<DbusError> align_reader(WireReader&, std::size_t);
    friend vesk_process::Result<std::string, DbusError> read_string(WireReader&);
    friend vesk_process::Result<std::string, DbusError> read_signature(WireReader&);

    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
    ByteOrder order_;
    std::size_t decode_limit_ = static_cast<std::size_t>(-1);
    std::size_t decoded_ = 0;
};

// Counts bytes about to be allocated for decoded values; fails with
// "decoded values exceed the limit of {} bytes" once the reader's limit would
// be passed.
vesk_process::Status<DbusError> charge_decoded(WireReader& reader, std::size_t bytes);

// Appends one value. Callers pass depth 0. On failure what was appended stays
// (the caller discards the buffer).
vesk_process::Status<DbusError> write_value(WireWriter& writer, const DbusValue& value, int depth);
// The string encoding shared by strings and object paths. Refuses a text
// that holds a NUL byte ("string contains a NUL byte") or is not UTF-8
// ("string is not UTF-8"), which the bus would not carry.
vesk_process::Status<DbusError> write_string(WireWriter& writer, std::string_view text);
// Appends the fill byte until the buffer reaches the position.
void pad_to(WireWriter& writer, std::size_t position, std::uint8_t fill);

// Reads one value of the given single complete type. Callers pass depth 0.
vesk_process::Result<DbusValue, DbusError> read_value(WireReader& reader,
                                                      std::string_view signature, int depth);

vesk_process::Result<std::uint8_t, DbusError> read_byte(WireReader& reader);
vesk_process::Result<std::uint16_t, DbusError> read_u16(WireReader& reader);
vesk_process::Result<std::uint32_t, DbusError> read_u32(WireReader& reader);
vesk_process::Result<std::uint64_t, DbusError> read_u64(WireReader& reader);
vesk_process::Status<DbusError> align_reader(WireReader& reader, std::size_t alignment);
vesk_process::Result<std::string, DbusError> read_string(WireReader& reader);
vesk_process::Result<std::string, DbusError> read_signature(WireReader& reader);

}  // namespace vesk_platform_linux
