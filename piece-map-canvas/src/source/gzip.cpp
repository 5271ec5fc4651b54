/*
 * Unpacks one gzip member held in memory. gunzip checks the fixed header, steps a position past
 * the optional header fields in the order the format stores them, and hands what lies between the
 * header and the eight-byte trailer to inflate_raw, which runs zlib over it into a growing buffer.
 * Malformed input and output past kGunzipLimit come back as a LoadError whose text starts with
 * "gzip:".
 */
#include "vesk/piece_map_canvas/source/gzip.h"

#include <algorithm>
#include <climits>
#include <string>

#include <fmt/format.h>
#include <zlib.h>

namespace vesk_piece_map_canvas {
namespace {

constexpr std::uint8_t kFlagHeaderCrc = 2;
constexpr std::uint8_t kFlagExtra = 4;
constexpr std::uint8_t kFlagName = 8;
constexpr std::uint8_t kFlagComment = 16;

LoadError gzip_error(std::string_view what) { return LoadError::invalid(fmt::format("gzip: {}", what)); }

// Moves `p` past the zero-terminated string that starts there.
vesk_process::Result<std::size_t, LoadError> skip_header_string(std::span<const std::uint8_t> bytes,
                                                                std::size_t p) {
    if (bytes.size() < p) return vesk_process::Err(gzip_error("truncated header"));
    auto zero = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(p), bytes.end(), std::uint8_t{0});
    if (zero == bytes.end()) return vesk_process::Err(gzip_error("unterminated header string"));
    return static_cast<std::size_t>(zero - bytes.begin()) + 1;
}

// Raw inflate of `body`, stopping with an error once the output would pass
// the limit. The output grows by doubling, so memory follows what the stream
// really produces, not what a hostile header claims.
vesk_process::Result<ByteBuffer, LoadError> inflate_raw(std::span<const std::uint8_t> body) {
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate without a wrapper, since gunzip has
    // already cut off the gzip header and trailer.
    if (inflateInit2(&stream, -15) != Z_OK) {
        return vesk_process::Err(gzip_error("inflate failed: cannot start the decompressor"));
    }
    ByteBuffer out;
    out.resize(std::min<std::size_t>(kGunzipLimit, std::max<std::size_t>(body.size() * 4, 1024)));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    std::string failure;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() == kGunzipLimit) {
                // One byte more is the proof that the output passes the limit.
                std::uint8_t probe = 0;
                stream.next_out = &probe;
                stream.avail_out = 1;
                int probe_result = inflate(&stream, Z_NO_FLUSH);
                // A stream may fill the buffer exactly and still have its end marker unread, so
                // ending here with the probe byte untouched counts as success.
                if (probe_result == Z_STREAM_END && stream.avail_out == 1) break;
                failure = "output exceeds 64 MiB";
                break;
            }
            out.resize(std::min(kGunzipLimit, out.size() * 2));
        }
        // zlib counts in 32 bits, so larger buffers go through in pieces. Both pointers are set
        // afresh each round because the resize above may have moved the output.
        std::size_t in_chunk = std::min<std::size_t>(body.size() - consumed, UINT_MAX);
        std::size_t out_chunk = std::min<std::size_t>(out.size() - produced, UINT_MAX);
        stream.next_in = const_cast<Bytef*>(body.data() + consumed);
        stream.avail_in = static_cast<uInt>(in_chunk);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out_chunk);
        int result = inflate(&stream, Z_NO_FLUSH);
        consumed += in_chunk - stream.avail_in;
        produced += out_chunk - stream.avail_out;
        if (result == Z_STREAM_END) break;
        if (result == Z_OK) continue;
        // With output room left, no progress means the input ran out before the end of the stream.
        // With none left, the next round grows the buffer and tries again.
        if (result == Z_BUF_ERROR && stream.avail_out != 0) {
            failure = "the deflate stream is truncated";
            break;
        }
        if (result == Z_BUF_ERROR) continue;
        failure = stream.msg != nullptr ? stream.msg : fmt::format("zlib error {}", result);
        break;
    }
    inflateEnd(&stream);
    if (!failure.empty()) return vesk_process::Err(gzip_error(fmt::format("inflate failed: {}", failure)));
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

}  // namespace

vesk_process::Result<ByteBuffer, LoadError> gunzip(std::span<const std::uint8_t> bytes) {
    // Ten header bytes plus eight trailer bytes make 18. This minimum also keeps the reads at 10
    // and 11 and the "size minus 8" below in range.
    if (bytes.size() < 18 || bytes[0] != 0x1F || bytes[1] != 0x8B) {
        return vesk_process::Err(gzip_error("not a gzip member"));
    }
    if (bytes[2] != 8) return vesk_process::Err(gzip_error("compression method is not deflate"));
    std::uint8_t flags = bytes[3];
    std::size_t p = 10;
    if ((flags & kFlagExtra) != 0) {
        // The extra field starts with its length in two bytes, low byte first: 4 and 1 give 260,
        // so p becomes 272. A p past the end is caught by the checks that follow.
        p = std::size_t{bytes[10]} + (std::size_t{bytes[11]} << 8) + 12;
    }
    if ((flags & kFlagName) != 0) {
        auto next = skip_header_string(bytes, p);
        if (!next) return vesk_process::Err(next.error());
        p = *next;
    }
    if ((flags & kFlagComment) != 0) {
        auto next = skip_header_string(bytes, p);
        if (!next) return vesk_process::Err(next.error());
        p = *next;
    }
    if ((flags & kFlagHeaderCrc) != 0) p += 2;
    if (bytes.size() - 8 < p) return vesk_process::Err(gzip_error("truncated header"));
    return inflate_raw(bytes.subspan(p, bytes.size() - 8 - p));
}

}  // namespace vesk_piece_map_canvas
