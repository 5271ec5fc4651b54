#pragma once
// The gzip member reader: one member (RFC 1952) inflated to at most 64 MiB.
//
// The header is walked as tile servers write it; the trailer's CRC32 and
// size and the header CRC16 are never checked, and bytes after the first
// member's deflate stream are ignored. Every failure is LoadError::Invalid
// with a text "gzip: ...".

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

using ByteBuffer = std::vector<std::uint8_t>;

inline constexpr std::size_t kGunzipLimit = std::size_t{1} << 26;

vesk_process::Result<ByteBuffer, LoadError> gunzip(std::span<const std::uint8_t> bytes);

// At least two bytes, beginning 0x1F 0x8B.
inline bool has_gzip_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

}  // namespace vesk_piece_map_canvas
