/*
 * Builds the bytes that the map-data tests read and serves them through a simulated HTTP client.
 * Proto's varint writer also encodes PMTiles directories, which build_archive places with the
 * other sections behind a header, and deflate_with does the compression for both gzip makers.
 * FileServer keeps bodies, fixed statuses and a mode in a State that its route shares, and every
 * access to that State takes its mutex. A test fills the server, passes client() to the code it
 * checks, waits for the future with run, and can then look at the recorded requests.
 */
#pragma once
// Fixtures for the map-data tests, written independently of the readers:
// a protocol-buffer writer for vector tiles, zlib-made gzip members, a small
// PMTiles writer, a simulated server that honours or ignores Range, and the
// heap the process holds.

#include <malloc.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/async/local_executor.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/part_http/simulation/simulation.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its header does not ship with g++ 12).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace map_data_testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Protocol-buffer message writer.
class Proto {
public:
    // Writes seven bits at a time, lowest first, with the high bit set on every byte but the last:
    // 300 becomes AC 02. The loop tests at its end so that 0 still writes one byte.
    Proto& varint(std::uint64_t value) {
        do {
            std::uint8_t byte = value & 0x7F;
            value >>= 7;
            out_.push_back(value != 0 ? byte | 0x80 : byte);
        } while (value != 0);
        return *this;
    }
    // The low three bits hold the wire type, so field 3 with wire type 2 gives 26. Widening the
    // field first keeps the shift from losing its high bits.
    Proto& key(std::uint32_t field, std::uint32_t wire) { return varint((std::uint64_t{field} << 3) | wire); }
    Proto& uint(std::uint32_t field, std::uint64_t value) { return key(field, 0).varint(value); }
    Proto& bytes(std::uint32_t field, const Bytes& data) {
        key(field, 2).varint(data.size());
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    Proto& text(std::uint32_t field, std::string_view data) { return bytes(field, bytes_of(data)); }
    // Copies the bytes that inner holds now, with their length in front, so inner must be finished
    // before this call.
    Proto& message(std::uint32_t field, const Proto& inner) { return bytes(field, inner.out_); }
    // The values go into a separate writer first because the prefix is their length in bytes, not
    // their number: {1, 300} has length 3, then 01 AC 02.
    Proto& packed(std::uint32_t field, const std::vector<std::uint32_t>& values) {
        Proto inner;
        for (auto value : values) inner.varint(value);
        return bytes(field, inner.out_);
    }
    Proto& fixed32(std::uint32_t field, std::uint32_t value) {
        key(field, 5);
        // Shifting out one byte at a time gives little-endian order whatever the host's own order
        // is.
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Proto& fixed64(std::uint32_t field, std::uint64_t value) {
        key(field, 1);
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Appends bytes with no key or length, which lets a test place content that the other methods
    // would not produce.
    Proto& raw(const Bytes& data) {
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    const Bytes& data() const { return out_; }

private:
    Bytes out_;
};

// The id takes the low three bits and the count the rest: command(2, 3) is 26.
inline std::uint32_t command(std::uint32_t id, std::uint32_t count) { return (count << 3) | id; }
inline std::uint32_t zigzag(std::int32_t value) {
    // Maps signed values to small unsigned ones: 0, -1, 1 become 0, 1, 2. The right shift gives
    // all ones for a negative value, and the cast before the left shift avoids signed overflow.
    return (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31);
}

// zlib's deflate: windowBits 31 gives a whole gzip member, -15 a raw stream.
inline Bytes deflate_with(const Bytes& input, int window_bits, int level = 6) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives an upper limit for compressing in a single call, so one deflate with
    // Z_FINISH can reach the end of the stream.
    Bytes out(deflateBound(&stream, input.size()) + 64);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out is read before deflateEnd releases the stream's state.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
inline Bytes gzip_of(const Bytes& input) { return deflate_with(input, 31); }

// Heap bytes this process holds now. Under AddressSanitizer its allocator
// answers (freed blocks waiting in its quarantine do not count); otherwise
// glibc's.
inline std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // glibc counts blocks it maps directly in hblkhd and not in uordblks, so large buffers would
    // be missed without the second term.
    return info.uordblks + info.hblkhd;
#endif
}
// What the heap holds beyond `before` (0 when it holds less).
inline std::size_t heap_held_since(std::size_t before) {
    const std::size_t now = heap_in_use();
    // The sizes are unsigned, so a plain subtraction would wrap to a huge number when the heap has
    // shrunk.
    return now > before ? now - before : 0;
}

// A gzip member with a chosen header around a raw deflate body of `input`.
struct MemberHeader {
    // The bits alone decide which optional parts are written: 4 for extra, 8 for name, 16 for
    // comment, 2 for the header checksum. A name set without its bit is left out.
    std::uint8_t flags = 0;
    Bytes extra{};
    std::string name{};
    std::string comment{};
};
inline Bytes gzip_member(const Bytes& input, const MemberHeader& header, int level = 6) {
    Bytes out{0x1F, 0x8B, 8, header.flags, 0, 0, 0, 0, 0, 3};
    if (header.flags & 4) {
        // The length of the extra field goes in two bytes, low byte first, so it can be at most
        // 65,535. The name and comment carry no length and end with a zero byte.
        out.push_back(static_cast<std::uint8_t>(header.extra.size()));
        out.push_back(static_cast<std::uint8_t>(header.extra.size() >> 8));
        out.insert(out.end(), header.extra.begin(), header.extra.end());
    }
    if (header.flags & 8) {
        out.insert(out.end(), header.name.begin(), header.name.end());
        out.push_back(0);
    }
    if (header.flags & 16) {
        out.insert(out.end(), header.comment.begin(), header.comment.end());
        out.push_back(0);
    }
    if (header.flags & 2) {
        // The header checksum field gets two constant bytes; they are not computed from the
        // header.
        out.push_back(0xAB);
        out.push_back(0xCD);
    }
    Bytes body = deflate_with(input, -15, level);
    out.insert(out.end(), body.begin(), body.end());
    // The trailer describes the uncompressed input: its CRC-32, then the low 32 bits of its size,
    // both little-endian.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, input.data(), static_cast<uInt>(input.size())));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(input.size() >> (8 * i)));
    return out;
}

// PMTiles writing: directories and archives.
struct Entry {
    std::uint64_t tile_id = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t run_length = 1;
    // Write offset code 0 (directly after the previous entry).
    bool contiguous = false;
};

// Writes the directory by columns: the count, all tile id differences, all run lengths, all
// lengths, then all offsets. The result is not compressed, so a test that wants a compressed
// directory has to pass it through gzip_of.
inline Bytes encode_directory(const std::vector<Entry>& entries) {
    Proto out;
    out.varint(entries.size());
    std::uint64_t last = 0;
    for (const auto& entry : entries) {
        // Ids 5, 8, 12 are written as 5, 3, 4. The entries must be in ascending order, because a
        // smaller id after a larger one would wrap to a huge unsigned difference.
        out.varint(entry.tile_id - last);
        last = entry.tile_id;
    }
    for (const auto& entry : entries) out.varint(entry.run_length);
    for (const auto& entry : entries) out.varint(entry.length);
    // Stored offsets are one higher than the real ones because 0 is the code for "directly after
    // the previous entry"; a real offset of 0 is written as 1.
    for (const auto& entry : entries) out.varint(entry.contiguous ? 0 : entry.offset + 1);
    return out.data();
}

struct ArchiveLayout {
    std::uint8_t version = 3;
    // The compression values only go into the header. build_archive copies the sections as they
    // are, so the caller must supply bytes that match.
    std::uint8_t internal_compression = 1;
    std::uint8_t tile_compression = 1;
    std::uint8_t tile_type = 1;
    std::uint8_t min_zoom = 0;
    std::uint8_t max_zoom = 14;
    Bytes root{};
    // Without a value, both the offset and the length of the metadata are written as 0; an empty
    // value gets a real offset with length 0.
    std::optional<Bytes> metadata{};
    Bytes leaves{};
    Bytes tiles{};
    // Padding between the header block and the sections, to push them past
    // the opening read.
    std::size_t gap = 0;
};

// Overwrites eight bytes in place, low byte first; out must already reach to at + 8.
inline void put_u64(Bytes& out, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void put_i32(Bytes& out, std::size_t at, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline Bytes build_archive(const ArchiveLayout& layout) {
    // Reserves the whole header as zeros, and fields that are not set below stay zero.
    Bytes out(127, 0);
    std::copy_n("PMTiles", 7, out.begin());
    out[7] = layout.version;
    out.resize(127 + layout.gap, 0);
    auto section = [&out](const Bytes& bytes) {
        // The offset is taken before the bytes are appended. With no gap and a root of 20 bytes,
        // the root starts at 127 and the next section at 147.
        std::uint64_t at = out.size();
        out.insert(out.end(), bytes.begin(), bytes.end());
        return at;
    };
    std::uint64_t root = section(layout.root);
    std::uint64_t metadata = layout.metadata ? section(*layout.metadata) : 0;
    std::uint64_t leaves = section(layout.leaves);
    std::uint64_t tiles = section(layout.tiles);
    // The header is filled in last because the offsets are known only once the sections are in
    // place. They count from the start of the archive, so they include the header and the gap.
    put_u64(out, 8, root);
    put_u64(out, 16, layout.root.size());
    put_u64(out, 24, metadata);
    put_u64(out, 32, layout.metadata ? layout.metadata->size() : 0);
    put_u64(out, 40, leaves);
    put_u64(out, 48, layout.leaves.size());
    put_u64(out, 56, tiles);
    put_u64(out, 64, layout.tiles.size());
    out[96] = 1;
    out[97] = layout.internal_compression;
    out[98] = layout.tile_compression;
    out[99] = layout.tile_type;
    out[100] = layout.min_zoom;
    out[101] = layout.max_zoom;
    put_i32(out, 102, -1800000000);
    put_i32(out, 106, -850000000);
    put_i32(out, 110, 1800000000);
    put_i32(out, 114, 850000000);
    return out;
}

// A simulated file server. Modes: honour Range, ignore it (200 with the
// whole file), or a fixed status for every request.
enum class ServeMode { Ranges, WholeFile, ShortRanges };

class FileServer {
public:
    // The route matches every request and holds its own shared pointer to the State, so the State
    // lives as long as the route even if this object goes first. state_ has an initialiser at its
    // declaration and is therefore ready when the constructor captures it.
    FileServer() {
        auto clock = std::make_shared<vesk_part_http::TimerSimClock>();
        simulation_ = vesk_part_http::Simulation::create(clock);
        simulation_->set_intercept_all(true);
        simulation_->add_route(vesk_part_http::make_http_route(
            [](std::string_view, std::string_view) { return true; },
            [state = state_](const vesk_part_http::PreparedRequest& request) { return state->answer(request); }));
        vesk_part_http::ClientConfig config;
        config.backend = std::make_shared<vesk_part_http::SimulatedBackend>(simulation_);
        client_ = vesk_part_http::HttpClient::build(std::move(config));
    }

    void serve(std::string url, Bytes body) {
        std::lock_guard lock(state_->mutex);
        state_->files[std::move(url)] = std::move(body);
    }
    // A fixed status wins over a file served under the same URL, and it stays in force because
    // nothing here removes it.
    void set_status(std::string url, std::uint16_t status) {
        std::lock_guard lock(state_->mutex);
        state_->statuses[std::move(url)] = status;
    }
    void set_mode(ServeMode mode) {
        std::lock_guard lock(state_->mutex);
        state_->mode = mode;
    }
    // "GET url" or "GET url bytes=a-b", in order.
    std::vector<std::string> requests() const {
        // Returns a copy made under the lock, so the caller can read it while further requests
        // come in.
        std::lock_guard lock(state_->mutex);
        return state_->requests;
    }
    void clear_requests() {
        std::lock_guard lock(state_->mutex);
        state_->requests.clear();
    }
    const vesk_part_http::HttpClient& client() const { return client_; }
    const std::shared_ptr<vesk_part_http::Simulation>& simulation() const { return simulation_; }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, Bytes> files;
        std::map<std::string, std::uint16_t> statuses;
        std::vector<std::string> requests;
        ServeMode mode = ServeMode::Ranges;

        vesk_part_http::RouteResult answer(const vesk_part_http::PreparedRequest& request) {
            // The lock is held until the response is complete, so the body and the mode cannot
            // change in between.
            std::lock_guard lock(mutex);
            std::optional<std::string> range;
            for (const auto& [name, value] : request.headers) {
                if (name == "Range") range = value;
            }
            // Recorded before the answer is chosen, so requests that end in a 404 or a fixed
            // status appear in the list too.
            requests.push_back(request.method + " " + request.url + (range ? " " + *range : ""));
            vesk_part_http::SimResponse response;
            if (auto status = statuses.find(request.url); status != statuses.end()) {
                response.status = status->second;
                return response;
            }
            auto file = files.find(request.url);
            if (file == files.end()) {
                response.status = 404;
                return response;
            }
            const Bytes& body = file->second;
            if (!range || mode == ServeMode::WholeFile) {
                response.body.push_back(body);
                return response;
            }
            std::uint64_t first = 0;
            std::uint64_t last = 0;
            // Reads a range with both ends given, such as bytes=0-99.
            std::sscanf(range->c_str(), "bytes=%lu-%lu", &first, &last);
            response.status = 206;
            // A range that starts at or past the end of the file is answered with 206 and an empty
            // body.
            if (first >= body.size()) {
                response.body.push_back({});
                return response;
            }
            // The last position is inclusive, hence the + 1, and the end is cut to the file size:
            // bytes=10-99 of a 50-byte file gives the 40 bytes from 10 to 49.
            std::uint64_t end = std::min<std::uint64_t>(last + 1, body.size());
            // Keeps the first half, rounded down: 100 bytes become 50 and 3 become 1. A single
            // byte is left alone, so the answer does not shrink to nothing.
            if (mode == ServeMode::ShortRanges && end - first > 1) end = first + (end - first) / 2;
            response.body.push_back(Bytes(body.begin() + static_cast<std::ptrdiff_t>(first),
                                          body.begin() + static_cast<std::ptrdiff_t>(end)));
            return response;
        }
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<vesk_part_http::Simulation> simulation_;
    vesk_part_http::HttpClient client_ = vesk_part_http::HttpClient::create();
};

// Takes the future by value and blocks the calling thread until it is done, with a new executor
// for each call.
template <typename F>
auto run(F future) {
    vesk_async::LocalExecutor executor;
    return executor.block_on(std::move(future));
}

}  // namespace map_data_testing
