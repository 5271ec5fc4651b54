#pragma once
// PMTiles version 3 archives read over HTTP by byte ranges.
//
// Opening reads one 16384-byte block that normally holds the header, the
// root directory and the metadata; tile reads walk the root directory and
// up to three levels of leaf directories. Leaf directories are kept in a
// map bounded by kLeafCacheBytes of entries, the least recently used
// dropped first. No range above kMaxRangeLength is ever asked for. A server
// that ignores ranges answers the opening read with the whole file (200):
// the archive keeps it and asks for nothing more.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/async/task.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/piece_map_canvas/source/tile_source.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

inline constexpr std::uint64_t kOpeningBlockLength = 16384;
inline constexpr std::uint64_t kMaxRangeLength = std::uint64_t{64} << 20;
inline constexpr std::size_t kLeafCacheBytes = std::size_t{32} << 20;

struct PmtilesHeader {
    double min_lon = 0;
    double min_lat = 0;
    double max_lon = 0;
    double max_lat = 0;
    double center_lon = 0;
    double center_lat = 0;
    std::uint64_t root_offset = 0;
    std::uint64_t root_length = 0;
    std::uint64_t metadata_offset = 0;
    std::uint64_t metadata_length = 0;
    std::uint64_t leaf_offset = 0;
    std::uint64_t leaf_length = 0;
    std::uint64_t tile_data_offset = 0;
    std::uint64_t tile_data_length = 0;
    std::uint64_t addressed_tiles = 0;
    std::uint64_t tile_entries = 0;
    std::uint64_t tile_contents = 0;
    std::uint8_t tile_type = 0;
    std::uint8_t min_zoom = 0;
    std::uint8_t max_zoom = 0;
    std::uint8_t center_zoom = 0;
    std::uint8_t internal_compression = 0;
    std::uint8_t tile_compression = 0;
    bool clustered = false;
};

struct DirectoryEntry {
    std::uint64_t tile_id = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    // 0: the entry points to a leaf directory.
    std::uint32_t run_length = 0;
    friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

using Directory = std::vector<DirectoryEntry>;

// (4^z - 1) / 3 plus the Hilbert index of (x, y), z taken as min(z, 31).
std::uint64_t pmtiles_tile_id(std::uint8_t z, std::uint32_t x, std::uint32_t y);

vesk_process::Result<PmtilesHeader, LoadError> parse_pmtiles_header(std::span<const std::uint8_t> bytes);
vesk_process::Result<Directory, LoadError> decode_directory(std::span<const std::uint8_t> bytes);
vesk_process::Result<ByteBuffer, LoadError> decompress_pmtiles(std::uint8_t compression, ByteBuffer bytes);
// The last entry whose tile id is at most `id`, unless `id` lies past its run.
const DirectoryEntry* find_tile_entry(const Directory& directory, std::uint64_t id);

// The bytes [offset, offset + length) from a 206 answer or cut from a 200
// one. Fewer bytes than asked are a short answer ("answered fewer bytes than
// asked"): only the opening read of open_pmtiles, which a small archive may
// not fill, takes what comes.
vesk_async::Task<vesk_process::Result<ByteBuffer, LoadError>> fetch_range(vesk_part_http::HttpClient client,
                                                                          std::string url, std::uint64_t offset,
                                                                          std::uint64_t length);

class PmtilesArchive final : public TileSource {
    struct Key {};

public:
    PmtilesArchive(Key, std::string url, vesk_part_http::HttpClient client, PmtilesHeader header,
                   Directory root, std::optional<nlohmann::json> metadata,
                   std::shared_ptr<const ByteBuffer> whole_file = nullptr);

    const std::string& url() const { return url_; }
    const PmtilesHeader& header() const { return header_; }
    const Directory& root() const { return root_; }
    const std::optional<nlohmann::json>& metadata() const { return metadata_; }
    const vesk_part_http::HttpClient& client() const { return client_; }
    // The whole file, when the server answered the opening range with it
    // (at most the client's body limit); every read is then served from it.
    const std::shared_ptr<const ByteBuffer>& whole_file() const { return whole_file_; }

    std::uint8_t min_zoom() const override { return header_.min_zoom; }
    std::uint8_t max_zoom() const override { return header_.max_zoom; }
    std::optional<TileBounds> bounds() const override {
        return TileBounds{header_.min_lon, header_.min_lat, header_.max_lon, header_.max_lat};
    }
    std::optional<std::string> attribution() const override;
    vesk_async::Task<TileFetchResult> fetch_tile(TileId tile) const override;

    // A shared leaf directory under its entry offset, or none.
    std::shared_ptr<const Directory> cached_leaf(std::uint64_t offset) const;
    void store_leaf(std::uint64_t offset, std::shared_ptr<const Directory> leaf) const;
    // Entries held by the leaf map.
    std::size_t cached_leaf_entries() const;

private:
    friend vesk_async::Task<vesk_process::Result<std::shared_ptr<PmtilesArchive>, LoadError>> open_pmtiles(
        std::string url, vesk_part_http::HttpClient client);

    struct LeafSlot {
        std::shared_ptr<const Directory> entries;
        std::list<std::uint64_t>::iterator recency;
    };

    std::string url_;
    vesk_part_http::HttpClient client_;
    PmtilesHeader header_;
    Directory root_;
    std::optional<nlohmann::json> metadata_;
    std::shared_ptr<const ByteBuffer> whole_file_;
    mutable std::mutex leaves_mutex_;
    mutable std::unordered_map<std::uint64_t, LeafSlot> leaves_;
    // Most recently used first.
    mutable std::list<std::uint64_t> leaf_recency_;
    mutable std::size_t leaf_entries_ = 0;
};

vesk_async::Task<vesk_process::Result<std::shared_ptr<PmtilesArchive>, LoadError>> open_pmtiles(
    std::string url, vesk_part_http::HttpClient client);

// The archive's packed tile bytes, or none.
vesk_async::Task<TileFetchResult> read_pmtiles_tile(std::shared_ptr<const PmtilesArchive> archive, TileId tile);

}  // namespace vesk_piece_map_canvas
