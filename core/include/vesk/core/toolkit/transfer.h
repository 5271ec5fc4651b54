#pragma once
// Drag-and-drop payloads and drop targets, shared by the element tree, the
// backends and the automation drop step.
//
// A payload is a list of items, each the same thing in one or more MIME
// representations. Between the application's own views a payload travels
// whole in one byte format under kTransferMimeType (all integers unsigned
// 32-bit little-endian):
//
//     "VESKDND" 0x01 | item count (1..256) | items
//     item:           representation count (1..32) | representations
//     representation: MIME length (<= 255) | data length | MIME | data
//
// The whole encoding is at most kMaxTransferBytes. Within one item no MIME
// type repeats, and no representation uses the transfer type itself.
//
// Data are `SharedBytes`: decoded representations are slices of the one
// buffer they were read into, so handing a payload on never copies data.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_core {

inline constexpr std::string_view kTransferMimeType = "application/vnd.vesk.transfer";
inline constexpr std::uint64_t kMaxTransferBytes = 64ull * 1024 * 1024;
inline constexpr std::uint32_t kMaxTransferItems = 256;
inline constexpr std::uint32_t kMaxTransferRepresentations = 32;
inline constexpr std::size_t kMaxMimeTypeBytes = 255;

// An immutable byte buffer shared by reference: a view of `size` bytes at
// `offset` in an owner that lives as long as any slice of it.
class SharedBytes {
public:
    using Buffer = std::vector<std::uint8_t>;

    SharedBytes() = default;
    explicit SharedBytes(Buffer bytes);
    SharedBytes(std::shared_ptr<const Buffer> owner, std::size_t offset, std::size_t size);
    static SharedBytes copy_of(std::string_view bytes);
    static SharedBytes copy_of(std::span<const std::uint8_t> bytes);
    SharedBytes(const SharedBytes&) = default;
    SharedBytes& operator=(const SharedBytes&) = default;
    // A moved-from buffer is empty: the view's bounds go with its owner, so
    // that it never claims bytes it no longer holds.
    SharedBytes(SharedBytes&& other) noexcept
        : owner_(std::move(other.owner_)), offset_(std::exchange(other.offset_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    SharedBytes& operator=(SharedBytes&& other) noexcept {
        if (this != &other) {
            owner_ = std::move(other.owner_);
            offset_ = std::exchange(other.offset_, 0);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    const std::uint8_t* data() const { return owner_ ? owner_->data() + offset_ : nullptr; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> span() const { return {data(), size_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), size_}; }
    // A view of part of this buffer; out-of-range bounds are clamped.
    SharedBytes slice(std::size_t offset, std::size_t size) const;
    // Both views lie in the same owner buffer.
    bool shares_buffer_with(const SharedBytes& other) const { return owner_ && owner_ == other.owner_; }

    // Content equality.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b);

private:
    std::shared_ptr<const Buffer> owner_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

struct TransferRepresentation {
    std::string mime;
    SharedBytes data;
    friend bool operator==(const TransferRepresentation&, const TransferRepresentation&) = default;
};

// The same thing in several formats.
struct TransferItem {
    std::vector<TransferRepresentation> representations;
    friend bool operator==(const TransferItem&, const TransferItem&) = default;
};

// The things being dragged.
struct TransferPayload {
    std::vector<TransferItem> items;
    friend bool operator==(const TransferPayload&, const TransferPayload&) = default;
};

// Drop actions, as the automation drop request numbers them.
enum class DropAction : std::uint8_t { Copy = 1, Move = 2, Link = 3 };

// What a drop target sees of a drag in progress.
struct DropInfo {
    std::vector<std::string> formats;  // offered MIME types, in the platform's order
    std::vector<DropAction> actions;   // [Copy] when the drag allows copying, else empty
    double x = 0;                      // pointer position in the target's coordinates
    double y = 0;
    bool local = false;                // the drag started in this application
};

// What the core receives on a completed drop.
struct DropEvent {
    TransferPayload payload;
    double x = 0;
    double y = 0;
    bool local = false;
    DropAction action = DropAction::Copy;
};

// A view's drop target, given by the core to the backend. Every callback
// runs inside the callback guard: a callback that throws counts as false
// (accept, on_drop) or as having done nothing.
struct DropTargetSpec {
    // MIME types taken, in order of preference.
    std::vector<std::string> accepted;
    // Handles a completed drop; true = handled.
    std::function<bool(const DropEvent&)> on_drop;
    // True while an accepted drag is over the target; shared by the
    // backend's controller and the core.
    std::shared_ptr<bool> hovering = std::make_shared<bool>(false);
    // Replaces the format match when present.
    std::function<bool(const DropInfo&)> accept;
    // An accepted drag entered.
    std::function<void(const DropInfo&)> on_enter;
    // The accepted drag left, was refused later, or was dropped.
    std::function<void()> on_leave;
    // Called with the info on each accepted motion over the target.
    std::function<void(const DropInfo&)> on_motion;
};

// --- The transfer format ----------------------------------------------------

// At most 255 bytes, exactly one "/" that is neither first nor last, and
// only ASCII letters, digits and ! # $ & + - . / ^ _ (so no parameters).
bool is_valid_mime_type(std::string_view mime);

// The encoding, or nothing when the payload breaks a limit: 1 to 256 items,
// 1 to 32 representations each, valid and distinct MIME types other than
// the transfer type, at most kMaxTransferBytes in all.
std::optional<SharedBytes::Buffer> encode_transfer_payload(const TransferPayload& payload);

// The payload, or nothing for input that breaks the format: over
// kMaxTransferBytes, shorter than 12 bytes, another magic, a count out of
// range, a field running past the end, a MIME type that is too long, not
// UTF-8, invalid, the transfer type or repeated in its item, or bytes left
// after the last item. The representations' data are slices of `bytes`.
std::optional<TransferPayload> decode_transfer_payload(const SharedBytes& bytes);

// The distinct MIME types of all items, in order of first appearance.
std::vector<std::string> payload_mime_types(const TransferPayload& payload);

// --- Drop target steps --------------------------------------------------------

// The acceptance step: the accept callback, else a byte-for-byte match of an
// offered format with an accepted type; and copy among the actions.
// Accepted: sets hovering, calling on_enter when it was clear. Refused:
// clears hovering, calling on_leave when it was set.
bool drop_target_decide(const DropTargetSpec& spec, const DropInfo& info);

// A motion over the target: decides, then calls on_motion when accepted.
bool drop_target_motion(const DropTargetSpec& spec, const DropInfo& info);

// The delivery step: acceptance is evaluated again (the accept callback is
// asked a second time), without touching hovering. Accepted: on_drop with
// the payload and the info's position and local flag; refused: the payload
// is dropped. Either way hovering is cleared with on_leave when it was set.
// True when on_drop handled the drop.
bool drop_target_deliver(const DropTargetSpec& spec, const DropInfo& info, TransferPayload payload);

// When hovering: clears it and calls on_leave.
void drop_target_leave(const DropTargetSpec& spec);

}  // namespace vesk_core
