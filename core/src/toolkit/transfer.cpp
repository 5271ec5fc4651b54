/*
 * Holds shared, immutable byte views, a binary format for moving typed data between applications,
 * and the decisions a drop target makes while a drag passes over it. Encoding checks and measures
 * a payload before it writes a byte; decoding checks each field as it reads and hands out slices
 * of the input buffer instead of copies of the data. The drop functions work on a caller's spec,
 * and the one state they change is the hover flag that the spec points to. That flag pairs enter
 * with leave, so decisions, motions, deliveries and leaves for one target must all use the same
 * flag.
 */
#include "vesk/core/toolkit/transfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "vesk/process/ffi_guard.h"
#include "vesk/process/utf8.h"

namespace vesk_core {

// --- SharedBytes ----------------------------------------------------------------

SharedBytes::SharedBytes(Buffer bytes)
    : owner_(std::make_shared<const Buffer>(std::move(bytes))), offset_(0), size_(owner_->size()) {}

// Clamps the range to the owner, and a null owner gives an empty view. With 10 bytes, offset 8 and
// size 5 become 8 and 2, while offset 20 becomes 10 with size 0. The offset is settled first,
// since otherwise the subtraction for the size could wrap.
SharedBytes::SharedBytes(std::shared_ptr<const Buffer> owner, std::size_t offset, std::size_t size)
    : owner_(std::move(owner)) {
    const std::size_t total = owner_ ? owner_->size() : 0;
    offset_ = std::min(offset, total);
    size_ = std::min(size, total - offset_);
}

SharedBytes SharedBytes::copy_of(std::string_view bytes) {
    return SharedBytes(Buffer(bytes.begin(), bytes.end()));
}

SharedBytes SharedBytes::copy_of(std::span<const std::uint8_t> bytes) {
    return SharedBytes(Buffer(bytes.begin(), bytes.end()));
}

// The offset counts from the start of this view, not of the owner, and the result is clamped to
// this view, so a slice can't reach the owner's bytes outside it. The bytes are shared: even a
// tiny slice keeps the whole buffer alive.
SharedBytes SharedBytes::slice(std::size_t offset, std::size_t size) const {
    const std::size_t start = std::min(offset, size_);
    return SharedBytes(owner_, offset_ + start, std::min(size, size_ - start));
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
    if (a.size_ != b.size_) return false;
    // Two empty views are equal whatever their owners; memcmp needs valid pointers even for a
    // length of zero.
    if (a.size_ == 0) return true;
    return std::memcmp(a.data(), b.data(), a.size_) == 0;
}

// --- The transfer format ----------------------------------------------------------

namespace {

// Encoding writes these bytes first and decoding insists on all eight, so changing one makes
// payloads encoded earlier unreadable.
constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'E', 'S', 'K', 'D', 'N', 'D', 0x01};

// The slash is let through here; is_valid_mime_type checks how many there are and where.
bool is_mime_character(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '&': case '+': case '-': case '.': case '/': case '^': case '_':
            return true;
        default:
            return false;
    }
}

// Within one item a MIME type occurs once. Items hold at most 32
// representations; sorting the views finds a repeat without a quadratic scan.
bool has_repeated_type(std::vector<std::string_view> types) {
    std::sort(types.begin(), types.end());
    return std::adjacent_find(types.begin(), types.end()) != types.end();
}

bool representation_type_allowed(std::string_view mime) {
    return is_valid_mime_type(mime) && mime != kTransferMimeType;
}

// Lowest byte first whatever the host's byte order: 258 is written as 2, 1, 0, 0.
void put_u32(SharedBytes::Buffer& out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Reads little-endian fields from the input, never past its end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    // A failed read leaves the position where it was. Each byte is widened before its shift, as
    // shifting a promoted int could run into the sign bit.
    std::optional<std::uint32_t> u32() {
        if (remaining() < 4) return std::nullopt;
        const std::uint8_t* p = bytes_.data() + position_;
        position_ += 4;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    // Skips `size` bytes, answering where they start; nothing when they run
    // past the end.
    std::optional<std::size_t> take(std::uint64_t size) {
        // Comparing with what remains, rather than adding to the position, avoids overflow and
        // makes the narrowing cast below lossless.
        if (size > remaining()) return std::nullopt;
        const std::size_t start = position_;
        position_ += static_cast<std::size_t>(size);
        return start;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

// Demands exactly one slash with text on both sides: "text/plain" passes, "text/", "/plain" and
// "a/b/c" don't. Parameters fail too, because ';' and '=' are not accepted characters.
bool is_valid_mime_type(std::string_view mime) {
    if (mime.empty() || mime.size() > kMaxMimeTypeBytes) return false;
    const std::size_t slash = mime.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) return false;
    if (mime.find('/', slash + 1) != std::string_view::npos) return false;
    return std::all_of(mime.begin(), mime.end(), [](char c) { return is_mime_character(static_cast<unsigned char>(c)); });
}

// Layout: magic, item count, then for each item its representation count, and for each
// representation both lengths, the type and the data. One item holding "text/plain" with 5 data
// bytes takes 8 + 4 + 4 + 8 + 10 + 5 = 39 bytes. Any change here must be mirrored in
// decode_transfer_payload.
std::optional<SharedBytes::Buffer> encode_transfer_payload(const TransferPayload& payload) {
    const std::size_t items = payload.items.size();
    if (items < 1 || items > kMaxTransferItems) return std::nullopt;
    // Validate and size everything first, in 64 bits, so the buffer is
    // allocated once at its final size.
    std::uint64_t total = kMagic.size() + 4;
    for (const TransferItem& item : payload.items) {
        const std::size_t count = item.representations.size();
        if (count < 1 || count > kMaxTransferRepresentations) return std::nullopt;
        std::vector<std::string_view> types;
        types.reserve(count);
        total += 4;
        for (const TransferRepresentation& rep : item.representations) {
            if (!representation_type_allowed(rep.mime)) return std::nullopt;
            types.push_back(rep.mime);
            total += 8 + std::uint64_t{rep.mime.size()} + std::uint64_t{rep.data.size()};
            if (total > kMaxTransferBytes) return std::nullopt;
        }
        if (has_repeated_type(std::move(types))) return std::nullopt;
    }
    SharedBytes::Buffer out;
    out.reserve(static_cast<std::size_t>(total));
    out.insert(out.end(), kMagic.begin(), kMagic.end());
    put_u32(out, static_cast<std::uint32_t>(items));
    for (const TransferItem& item : payload.items) {
        put_u32(out, static_cast<std::uint32_t>(item.representations.size()));
        for (const TransferRepresentation& rep : item.representations) {
            put_u32(out, static_cast<std::uint32_t>(rep.mime.size()));
            put_u32(out, static_cast<std::uint32_t>(rep.data.size()));
            out.insert(out.end(), rep.mime.begin(), rep.mime.end());
            if (!rep.data.empty()) out.insert(out.end(), rep.data.data(), rep.data.data() + rep.data.size());
        }
    }
    return out;
}

std::optional<TransferPayload> decode_transfer_payload(const SharedBytes& bytes) {
    // Twelve bytes are the magic plus the item count; this minimum is what allows the comparison
    // and the unchecked dereference below.
    if (bytes.size() > kMaxTransferBytes || bytes.size() < 12) return std::nullopt;
    const std::span<const std::uint8_t> input = bytes.span();
    if (!std::equal(kMagic.begin(), kMagic.end(), input.begin())) return std::nullopt;
    Reader reader(input.subspan(kMagic.size()));
    // Reader positions start after the magic, so this is added back to index the whole input. In
    // the 39-byte example the type is at reader position 16, which is byte 24.
    const std::size_t base = kMagic.size();
    const std::uint32_t items = *reader.u32();
    if (items < 1 || items > kMaxTransferItems) return std::nullopt;
    TransferPayload payload;
    payload.items.reserve(items);
    for (std::uint32_t i = 0; i < items; ++i) {
        const std::optional<std::uint32_t> count = reader.u32();
        // The count is bounded before it sizes any reservation.
        if (!count || *count < 1 || *count > kMaxTransferRepresentations) return std::nullopt;
        TransferItem item;
        item.representations.reserve(*count);
        std::vector<std::string_view> types;
        types.reserve(*count);
        for (std::uint32_t r = 0; r < *count; ++r) {
            const std::optional<std::uint32_t> mime_length = reader.u32();
            const std::optional<std::uint32_t> data_length = reader.u32();
            if (!mime_length || !data_length || *mime_length > kMaxMimeTypeBytes) return std::nullopt;
            const std::optional<std::size_t> mime_at = reader.take(*mime_length);
            if (!mime_at) return std::nullopt;
            const std::optional<std::size_t> data_at = reader.take(*data_length);
            if (!data_at) return std::nullopt;
            const std::string_view mime(reinterpret_cast<const char*>(input.data() + base + *mime_at), *mime_length);
            if (!vesk_process::is_valid_utf8(mime) || !representation_type_allowed(mime)) return std::nullopt;
            // These views point into the input, not into the strings being built, so moving those
            // strings can't invalidate them.
            types.push_back(mime);
            item.representations.push_back({std::string(mime), bytes.slice(base + *data_at, *data_length)});
        }
        if (has_repeated_type(std::move(types))) return std::nullopt;
        payload.items.push_back(std::move(item));
    }
    // Leftover bytes after the last item refuse the whole payload.
    if (reader.remaining() != 0) return std::nullopt;
    return payload;
}

std::vector<std::string> payload_mime_types(const TransferPayload& payload) {
    std::vector<std::string> out;
    // The views refer to the payload's strings; views into `out` would dangle when it grows. Types
    // keep the order of first appearance: items (a, b) and (b, c) give a, b, c.
    std::unordered_set<std::string_view> seen;
    for (const TransferItem& item : payload.items) {
        for (const TransferRepresentation& rep : item.representations) {
            if (seen.insert(rep.mime).second) out.push_back(rep.mime);
        }
    }
    return out;
}

// --- Drop target steps -------------------------------------------------------------

namespace {

bool offers_copy(const DropInfo& info) {
    return std::find(info.actions.begin(), info.actions.end(), DropAction::Copy) != info.actions.end();
}

// Steps 1 and 2 of acceptance, with no side effect on hovering.
bool accepts(const DropTargetSpec& spec, const DropInfo& info) {
    // An accept callback replaces the format list entirely, but either way the source must also
    // offer Copy.
    bool accepted = false;
    if (spec.accept) {
        accepted = vesk_process::ffi_guard(false, [&] { return spec.accept(info); });
    } else {
        for (const std::string& format : info.formats) {
            if (std::find(spec.accepted.begin(), spec.accepted.end(), format) != spec.accepted.end()) {
                accepted = true;
                break;
            }
        }
    }
    return accepted && offers_copy(info);
}

void leave_if_hovering(const DropTargetSpec& spec) {
    // Without a hover flag neither on_enter nor on_leave ever runs. The flag is cleared before the
    // callback, so a nested call from on_leave doesn't report a second leave.
    if (!spec.hovering || !*spec.hovering) return;
    *spec.hovering = false;
    if (spec.on_leave) vesk_process::ffi_guard([&] { spec.on_leave(); });
}

}  // namespace

bool drop_target_decide(const DropTargetSpec& spec, const DropInfo& info) {
    if (accepts(spec, info)) {
        if (spec.hovering && !*spec.hovering) {
            *spec.hovering = true;
            if (spec.on_enter) vesk_process::ffi_guard([&] { spec.on_enter(info); });
        }
        return true;
    }
    leave_if_hovering(spec);
    return false;
}

bool drop_target_motion(const DropTargetSpec& spec, const DropInfo& info) {
    // Deciding first means on_enter comes before the first on_motion, and a motion no longer
    // accepted turns into a leave.
    if (!drop_target_decide(spec, info)) return false;
    if (spec.on_motion) vesk_process::ffi_guard([&] { spec.on_motion(info); });
    return true;
}

bool drop_target_deliver(const DropTargetSpec& spec, const DropInfo& info, TransferPayload payload) {
    // Acceptance is asked again at the drop, through accepts rather than drop_target_decide, so a
    // delivery never triggers on_enter.
    if (!accepts(spec, info)) {
        leave_if_hovering(spec);
        return false;
    }
    bool handled = false;
    if (spec.on_drop) {
        DropEvent event{std::move(payload), info.x, info.y, info.local, DropAction::Copy};
        handled = vesk_process::ffi_guard(false, [&] { return spec.on_drop(event); });
    }
    // The hover ends after on_drop has run, whether or not the drop was handled.
    leave_if_hovering(spec);
    return handled;
}

void drop_target_leave(const DropTargetSpec& spec) { leave_if_hovering(spec); }

}  // namespace vesk_core
