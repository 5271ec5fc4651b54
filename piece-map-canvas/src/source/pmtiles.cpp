/*
 * Opens PMTiles archives over HTTP range requests and reads single tiles out of them. open_pmtiles
 * fetches one opening block, parses the header from it, then decodes the root directory and the
 * optional JSON metadata, going back to the server only for ranges the block does not cover. A
 * tile read turns z, x and y into one tile id, looks that id up in the root, and walks down
 * through leaf directories until an entry points at tile data. Decoded leaves are kept in a
 * size-bounded cache on the archive, guarded by a mutex because const reads share it.
 */
#include "vesk/piece_map_canvas/source/pmtiles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "vesk/piece_map_canvas/source/fetch.h"

namespace vesk_piece_map_canvas {

using vesk_process::Err;
using vesk_process::Result;

namespace {

constexpr std::size_t kHeaderLength = 127;

// Offsets and lengths come from the archive and may be any 64-bit value. A sum that would wrap
// becomes the maximum instead, so it fails the later bounds tests rather than landing on a small,
// plausible offset.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Reads little-endian by starting at the highest byte, whatever the byte order of the machine. The
// caller must have checked that eight bytes exist at this position.
std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (int index = 7; index >= 0; --index) value = (value << 8) | bytes[at + static_cast<std::size_t>(index)];
    return value;
}

// Coordinates are stored as signed 32-bit counts of 1e-7 degrees, so 1800000000 reads as 180.0.
// The cast through int32_t is what makes western and southern values negative.
double read_degrees(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t raw = 0;
    for (int index = 3; index >= 0; --index) raw = (raw << 8) | bytes[at + static_cast<std::size_t>(index)];
    return static_cast<double>(static_cast<std::int32_t>(raw)) / 1e7;
}

LoadError directory_error(std::string_view what) {
    return LoadError::invalid(fmt::format("PMTiles directory: {}", what));
}

LoadError short_answer(const std::string& url) {
    return LoadError::invalid(fmt::format("PMTiles: {} answered fewer bytes than asked", redact_url(url)));
}

// Directory varints: the same wire form as protocol buffers, with the
// directory's own fault texts.
class VarintCursor {
public:
    // Keeps a view, not a copy, so the bytes must outlive the cursor.
    explicit VarintCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Result<std::uint64_t, LoadError> next() {
        std::uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            if (position_ >= bytes_.size()) return Err(directory_error("truncated"));
            std::uint8_t byte = bytes_[position_++];
            // Nine bytes carry 63 bits, which leaves room for one more. The tenth byte therefore
            // gives only its lowest bit, as bit 63, and may not announce an eleventh.
            if (index == 9) {
                if ((byte & 0x80) != 0) return Err(directory_error("varint too long"));
                return value | (std::uint64_t{byte & 1u} << 63);
            }
            // Seven bits per byte, lowest group first: 0xAC 0x02 gives 44, then 2 shifted by 7,
            // which is 256, together 300.
            value |= std::uint64_t{byte & 0x7Fu} << (7 * index);
            if ((byte & 0x80) == 0) return value;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

vesk_async::Task<Result<ByteBuffer, LoadError>> read_archive_range(std::shared_ptr<const ByteBuffer> block,
                                                                   vesk_part_http::HttpClient client,
                                                                   std::string url, std::uint64_t offset,
                                                                   std::uint64_t length) {
    std::uint64_t end = saturating_add(offset, length);
    // Both casts below are in range because the end lies within the block and the offset is not
    // past the end. A range that only partly overlaps the block is fetched in full instead of
    // being pieced together.
    if (end <= block->size()) {
        co_return ByteBuffer(block->begin() + static_cast<std::ptrdiff_t>(offset),
                             block->begin() + static_cast<std::ptrdiff_t>(end));
    }
    co_return co_await fetch_range(std::move(client), std::move(url), offset, length);
}

Result<nlohmann::json, LoadError> parse_metadata(const ByteBuffer& bytes) {
    // The JSON library reports bad input by throwing; the catch turns that into a LoadError like
    // the other failures here.
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        return Err(LoadError::invalid(fmt::format("PMTiles metadata: {}", error.what())));
    }
}

}  // namespace

// Tile ids count all tiles of the lower zooms first, then follow a Hilbert curve within the zoom.
// At zoom 1 the base is (4 - 1) / 3 = 1, and column 1, row 0 adds 1 * (3 ^ 0) = 3, giving id 4.
// Zoom 0 skips the loop and gives 0. Zooms above 31 are treated as 31 to keep the shifts within 64
// bits.
std::uint64_t pmtiles_tile_id(std::uint8_t zoom, std::uint32_t column, std::uint32_t row) {
    std::uint32_t z = std::min<std::uint32_t>(zoom, 31);
    std::uint64_t base = ((std::uint64_t{1} << (2 * z)) - 1) / 3;
    std::uint32_t x = column;
    std::uint32_t y = row;
    std::uint64_t d = 0;
    // Goes from the largest quadrant to the smallest. Each step adds the tiles in the quadrants
    // the curve visits before this one, s * s tiles apiece.
    for (std::uint32_t s = z == 0 ? 0 : (std::uint32_t{1} << (z - 1)); s > 0; s >>= 1) {
        std::uint32_t rx = (x & s) != 0 ? 1 : 0;
        std::uint32_t ry = (y & s) != 0 ? 1 : 0;
        d += std::uint64_t{s} * s * ((3 * rx) ^ ry);
        // The curve runs turned or mirrored inside the two quadrants with ry 0, so the coordinates
        // are turned to match before the next step. The subtraction may wrap when higher bits are
        // set, which does no harm: later steps test only bits below s.
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return base + d;
}

Result<PmtilesHeader, LoadError> parse_pmtiles_header(std::span<const std::uint8_t> bytes) {
    // This one test covers the fixed positions read below, the last of which ends at byte 127.
    if (bytes.size() < kHeaderLength) return Err(LoadError::invalid("PMTiles: header shorter than 127 bytes"));
    if (std::memcmp(bytes.data(), "PMTiles", 7) != 0) return Err(LoadError::invalid("PMTiles: bad magic"));
    if (bytes[7] != 3) return Err(LoadError::unsupported(fmt::format("PMTiles version {}", bytes[7])));
    // Both compression codes are held to 0 through 4 here, so for values from a parsed header the
    // default branches of the later switches mean 0.
    if (bytes[97] >= 5) return Err(LoadError::invalid(fmt::format("PMTiles: compression {}", bytes[97])));
    if (bytes[98] >= 5) return Err(LoadError::invalid(fmt::format("PMTiles: compression {}", bytes[98])));
    PmtilesHeader header;
    header.root_offset = read_u64(bytes, 8);
    header.root_length = read_u64(bytes, 16);
    header.metadata_offset = read_u64(bytes, 24);
    header.metadata_length = read_u64(bytes, 32);
    header.leaf_offset = read_u64(bytes, 40);
    header.leaf_length = read_u64(bytes, 48);
    header.tile_data_offset = read_u64(bytes, 56);
    header.tile_data_length = read_u64(bytes, 64);
    header.addressed_tiles = read_u64(bytes, 72);
    header.tile_entries = read_u64(bytes, 80);
    header.tile_contents = read_u64(bytes, 88);
    header.clustered = bytes[96] == 1;
    header.internal_compression = bytes[97];
    header.tile_compression = bytes[98];
    header.tile_type = bytes[99];
    header.min_zoom = bytes[100];
    header.max_zoom = bytes[101];
    header.min_lon = read_degrees(bytes, 102);
    header.min_lat = read_degrees(bytes, 106);
    header.max_lon = read_degrees(bytes, 110);
    header.max_lat = read_degrees(bytes, 114);
    header.center_zoom = bytes[118];
    header.center_lon = read_degrees(bytes, 119);
    header.center_lat = read_degrees(bytes, 123);
    return header;
}

// A directory is stored by column, not by entry: the count, then all id deltas, all run lengths,
// all lengths and all offsets. The four loops must stay in this order because they share one
// cursor. On success the entries are sorted by tile_id, which find_tile_entry relies on for its
// binary search.
Result<Directory, LoadError> decode_directory(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return Err(directory_error("truncated"));
    VarintCursor cursor(bytes);
    auto count = cursor.next();
    if (!count) return Err(count.error());
    std::uint64_t n = *count;
    // The test comes before anything is reserved: at least four bytes of
    // directory per entry bounds the reservation to six times the input.
    if (n < 1 || n - 1 >= bytes.size() / 4) return Err(directory_error("entry count does not fit the directory"));
    Directory entries(static_cast<std::size_t>(n));
    std::uint64_t id = 0;
    for (auto& entry : entries) {
        auto delta = cursor.next();
        if (!delta) return Err(delta.error());
        // Checked before the addition: a wrapped id would break the ascending order.
        if (*delta > std::numeric_limits<std::uint64_t>::max() - id) return Err(directory_error("tile id overflow"));
        id += *delta;
        entry.tile_id = id;
    }
    for (auto& entry : entries) {
        auto run = cursor.next();
        if (!run) return Err(run.error());
        if (*run > 0xFFFFFFFFu) return Err(directory_error("run length too large"));
        entry.run_length = static_cast<std::uint32_t>(*run);
    }
    for (auto& entry : entries) {
        auto length = cursor.next();
        if (!length) return Err(length.error());
        if (*length > 0xFFFFFFFFu) return Err(directory_error("length too large"));
        if (*length == 0) return Err(directory_error("entry length 0"));
        entry.length = static_cast<std::uint32_t>(*length);
    }
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto code = cursor.next();
        if (!code) return Err(code.error());
        // Code 0 means the data follows directly after the previous entry's; any other code is the
        // offset plus one. With a first entry of code 1 and length 100, the offset is 0, and a
        // second entry of code 0 then gets offset 100.
        if (*code == 0) {
            if (index == 0) return Err(directory_error("offset 0 for the first entry"));
            entries[index].offset = saturating_add(entries[index - 1].offset, entries[index - 1].length);
        } else {
            entries[index].offset = *code - 1;
        }
    }
    return entries;
}

// Used for directories and metadata, which must be unpacked here; tile bytes keep their packing
// and are unpacked later. The default branch looks at the bytes themselves and unpacks only those
// with a gzip signature.
Result<ByteBuffer, LoadError> decompress_pmtiles(std::uint8_t compression, ByteBuffer bytes) {
    switch (compression) {
        case 1: return bytes;
        case 2: return gunzip(bytes);
        case 3: return Err(LoadError::unsupported("PMTiles brotli compression"));
        case 4: return Err(LoadError::unsupported("PMTiles zstd compression"));
        default: return has_gzip_signature(bytes) ? gunzip(bytes) : Result<ByteBuffer, LoadError>(std::move(bytes));
    }
}

// Finds the last entry whose tile_id is not above the wanted id. The result points into the
// directory and is valid only as long as that directory lives. Null means no entry covers the id,
// which includes an empty directory.
const DirectoryEntry* find_tile_entry(const Directory& directory, std::uint64_t id) {
    auto after = std::upper_bound(directory.begin(), directory.end(), id,
                                  [](std::uint64_t wanted, const DirectoryEntry& entry) { return wanted < entry.tile_id; });
    if (after == directory.begin()) return nullptr;
    const DirectoryEntry& entry = *(after - 1);
    // An entry with id 5 and run length 3 answers for 5, 6 and 7, and 8 gives null. Run length 0
    // marks a leaf directory, which has no known end, so it is returned and the leaf itself
    // decides.
    if (entry.run_length > 0 && id - entry.tile_id >= entry.run_length) return nullptr;
    return &entry;
}

namespace {

// fetch_range; `whole_file` is given for the opening read alone. That read
// may come back short, since a small archive does not fill the block; and a
// 200 answer to it (a server that ignores ranges) comes back whole and
// unsliced, and `*whole_file` says so. Every other range lies inside the
// file the header and directories describe, so fewer bytes than asked mean
// the file was cut or the server stopped early: handing them over would
// pass part of a tile or directory off as all of it.
vesk_async::Task<Result<ByteBuffer, LoadError>> fetch_range_or_file(vesk_part_http::HttpClient client,
                                                                    std::string url, std::uint64_t offset,
                                                                    std::uint64_t length, bool* whole_file) {
    const bool opening = whole_file != nullptr;
    // Must come before the subtraction below, which would wrap for length 0. No request is sent.
    if (length == 0) co_return ByteBuffer();
    if (length > kMaxRangeLength) {
        co_return Err(LoadError::invalid(fmt::format("PMTiles: range of {} bytes is too large", length)));
    }
    // HTTP ranges include their last byte: offset 100 and length 50 ask for bytes=100-149.
    std::uint64_t last = saturating_add(offset, length - 1);
    auto request = map_request(url).header("Range", fmt::format("bytes={}-{}", offset, last));
    auto response = co_await fetch(std::move(client), std::move(request));
    if (!response) co_return Err(response.error());
    ByteBuffer& body = response->body;
    if (response->status == 206) {
        if (body.size() < length) {
            if (opening) co_return std::move(body);
            co_return Err(short_answer(url));
        }
        // Drops anything the server sent beyond the range, so a caller gets exactly the length it
        // asked for.
        body.resize(static_cast<std::size_t>(length));
        co_return std::move(body);
    }
    if (response->status == 200) {
        // The whole file: it must hold the range, as a range answer must.
        if (body.size() < offset) co_return Err(short_answer(url));
        if (body.size() - offset < length && !opening) co_return Err(short_answer(url));
        if (whole_file != nullptr) {
            *whole_file = true;
            co_return std::move(body);
        }
        std::uint64_t end = std::min<std::uint64_t>(saturating_add(offset, length), body.size());
        co_return ByteBuffer(body.begin() + static_cast<std::ptrdiff_t>(offset),
                             body.begin() + static_cast<std::ptrdiff_t>(end));
    }
    co_return Err(LoadError::status(url, response->status));
}

// A range of the archive: from the whole file when the opening read brought
// it, else from the server.
vesk_async::Task<Result<ByteBuffer, LoadError>> read_range(const PmtilesArchive& archive, std::uint64_t offset,
                                                           std::uint64_t length) {
    // The archive is held by reference across the awaits, so the caller must keep it alive until
    // the read ends; read_pmtiles_tile does so with its shared pointer. If the range runs past the
    // end of the held file, read_archive_range still asks the server.
    if (std::shared_ptr<const ByteBuffer> file = archive.whole_file()) {
        co_return co_await read_archive_range(std::move(file), archive.client(), archive.url(), offset, length);
    }
    co_return co_await fetch_range(archive.client(), archive.url(), offset, length);
}

}  // namespace

vesk_async::Task<Result<ByteBuffer, LoadError>> fetch_range(vesk_part_http::HttpClient client, std::string url,
                                                            std::uint64_t offset, std::uint64_t length) {
    co_return co_await fetch_range_or_file(std::move(client), std::move(url), offset, length, nullptr);
}

PmtilesArchive::PmtilesArchive(Key, std::string url, vesk_part_http::HttpClient client, PmtilesHeader header,
                               Directory root, std::optional<nlohmann::json> metadata,
                               std::shared_ptr<const ByteBuffer> whole_file)
    : url_(std::move(url)), client_(std::move(client)), header_(header), root_(std::move(root)),
      metadata_(std::move(metadata)), whole_file_(std::move(whole_file)) {}

std::optional<std::string> PmtilesArchive::attribution() const {
    // Metadata is free-form JSON, so a root that is no object, or an attribution that is no
    // string, counts as having none instead of failing.
    if (!metadata_ || !metadata_->is_object()) return std::nullopt;
    auto found = metadata_->find("attribution");
    if (found == metadata_->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

vesk_async::Task<TileFetchResult> PmtilesArchive::fetch_tile(TileId tile) const {
    // Passes a shared pointer so that the archive outlives the task even if the caller lets go of
    // it. The archive must itself be owned by a shared_ptr, as open_pmtiles makes it.
    return read_pmtiles_tile(std::static_pointer_cast<const PmtilesArchive>(shared_from_this()), tile);
}

// Looks a decoded leaf up by its offset within the leaf section. The caller gets shared ownership,
// so a later eviction cannot free a directory still in use.
std::shared_ptr<const Directory> PmtilesArchive::cached_leaf(std::uint64_t offset) const {
    std::lock_guard lock(leaves_mutex_);
    auto found = leaves_.find(offset);
    if (found == leaves_.end()) return nullptr;
    // Moves the node to the front as the most recently used. Splicing keeps list iterators valid,
    // so the one stored in the slot needs no update.
    leaf_recency_.splice(leaf_recency_.begin(), leaf_recency_, found->second.recency);
    return found->second.entries;
}

// Keeps three things in step under the lock: the map, the recency list with one node per map key,
// and the entry total that the size bound is computed from.
void PmtilesArchive::store_leaf(std::uint64_t offset, std::shared_ptr<const Directory> leaf) const {
    std::lock_guard lock(leaves_mutex_);
    // Two reads can miss the same leaf at once and both store it. The old slot is taken out first,
    // or its entries would be counted twice and its list node would stay behind.
    if (auto found = leaves_.find(offset); found != leaves_.end()) {
        leaf_entries_ -= found->second.entries->size();
        leaf_recency_.erase(found->second.recency);
        leaves_.erase(found);
    }
    // The size must be read before the pointer is moved into the slot.
    leaf_entries_ += leaf->size();
    leaf_recency_.push_front(offset);
    leaves_.emplace(offset, LeafSlot{std::move(leaf), leaf_recency_.begin()});
    // Evicts from the back, least recently used first. A leaf larger than the whole bound evicts
    // itself as well, leaving the cache empty; the reader that stored it still holds its own
    // pointer.
    while (!leaf_recency_.empty() && leaf_entries_ * sizeof(DirectoryEntry) > kLeafCacheBytes) {
        auto oldest = leaves_.find(leaf_recency_.back());
        // The count is taken off before the erase that may free the directory.
        leaf_entries_ -= oldest->second.entries->size();
        leaves_.erase(oldest);
        leaf_recency_.pop_back();
    }
}

std::size_t PmtilesArchive::cached_leaf_entries() const {
    std::lock_guard lock(leaves_mutex_);
    return leaf_entries_;
}

vesk_async::Task<Result<std::shared_ptr<PmtilesArchive>, LoadError>> open_pmtiles(std::string url,
                                                                                 vesk_part_http::HttpClient client) {
    bool whole_file = false;
    // Client and url are copied here because the later reads and the archive still need them.
    auto opening = co_await fetch_range_or_file(client, url, 0, kOpeningBlockLength, &whole_file);
    if (!opening) co_return Err(opening.error());
    auto block = std::make_shared<const ByteBuffer>(std::move(*opening));
    auto header = parse_pmtiles_header(*block);
    if (!header) co_return Err(header.error());
    // Tile types 0 and 1 pass. The test comes before the directory reads, so an archive that
    // cannot be drawn costs no further requests.
    if (header->tile_type >= 2) {
        co_return Err(LoadError::unsupported(
            fmt::format("PMTiles tile type {} (only MVT archives draw)", header->tile_type)));
    }
    auto root_bytes = co_await read_archive_range(block, client, url, header->root_offset, header->root_length);
    if (!root_bytes) co_return Err(root_bytes.error());
    auto root_plain = decompress_pmtiles(header->internal_compression, std::move(*root_bytes));
    if (!root_plain) co_return Err(root_plain.error());
    auto root = decode_directory(*root_plain);
    if (!root) co_return Err(root.error());
    std::optional<nlohmann::json> metadata;
    // Length 0 means the archive has no metadata. When there is some, failing to read or parse it
    // fails the whole open.
    if (header->metadata_length != 0) {
        auto raw = co_await read_archive_range(block, client, url, header->metadata_offset, header->metadata_length);
        if (!raw) co_return Err(raw.error());
        auto plain = decompress_pmtiles(header->internal_compression, std::move(*raw));
        if (!plain) co_return Err(plain.error());
        auto parsed = parse_metadata(*plain);
        if (!parsed) co_return Err(parsed.error());
        metadata = std::move(*parsed);
    }
    // A server that ignores ranges sent the whole file: every later read is
    // served from it, instead of each tile and leaf fetching the file again.
    co_return std::make_shared<PmtilesArchive>(PmtilesArchive::Key{}, std::move(url), std::move(client), *header,
                                               std::move(*root), std::move(metadata),
                                               whole_file ? std::move(block) : nullptr);
}

// Walks from the root to the tile. An empty optional means the archive has no such tile, which is
// not an error; errors are kept for failed reads and bad directories. The shared pointer parameter
// keeps the header, the root and the cache alive across the awaits.
vesk_async::Task<TileFetchResult> read_pmtiles_tile(std::shared_ptr<const PmtilesArchive> archive, TileId tile) {
    const PmtilesHeader& header = archive->header();
    if (tile.z < header.min_zoom || tile.z > header.max_zoom) co_return std::optional<PackedTile>();
    std::uint64_t id = pmtiles_tile_id(tile.z, tile.x, tile.y);
    std::shared_ptr<const Directory> holder;
    const DirectoryEntry* found = find_tile_entry(archive->root(), id);
    for (int level = 1;; ++level) {
        if (found == nullptr) co_return std::optional<PackedTile>();
        if (found->run_length > 0) {
            // Entry offsets are relative to the tile data section, so its start is added here;
            // leaf offsets below are relative to the leaf section in the same way.
            auto bytes = co_await read_range(*archive, saturating_add(header.tile_data_offset, found->offset),
                                             found->length);
            if (!bytes) co_return Err(bytes.error());
            switch (header.tile_compression) {
                case 1: co_return std::optional(PackedTile{std::move(*bytes), TilePacking::Plain});
                case 2: co_return std::optional(PackedTile{std::move(*bytes), TilePacking::Gzip});
                case 3: co_return Err(LoadError::unsupported("PMTiles brotli compression"));
                case 4: co_return Err(LoadError::unsupported("PMTiles zstd compression"));
                // An unstated compression is passed on, and unpack_tile decides from the signature
                // of the bytes.
                default: co_return std::optional(PackedTile{std::move(*bytes), TilePacking::GzipWhenSigned});
            }
        }
        std::uint64_t key = found->offset;
        std::uint32_t length = found->length;
        auto leaf = archive->cached_leaf(key);
        if (leaf == nullptr) {
            auto raw = co_await read_range(*archive, saturating_add(header.leaf_offset, key), length);
            if (!raw) co_return Err(raw.error());
            auto plain = decompress_pmtiles(header.internal_compression, std::move(*raw));
            if (!plain) co_return Err(plain.error());
            auto decoded = decode_directory(*plain);
            if (!decoded) co_return Err(decoded.error());
            leaf = std::make_shared<const Directory>(std::move(*decoded));
            archive->store_leaf(key, leaf);
        }
        // The old pointer in found may refer to the directory that this assignment releases, so it
        // is replaced right after and not read in between.
        holder = std::move(leaf);
        found = find_tile_entry(*holder, id);
        // Bounds the walk, so directories that point at each other cannot loop for ever. Up to
        // three leaf levels below the root can answer; needing a fourth ends in this error.
        if (level >= 4) co_return Err(LoadError::invalid("PMTiles: leaf directories nested too deep"));
    }
}

}  // namespace vesk_piece_map_canvas
