// libFuzzer target over the drag-and-drop transfer decoder: the bytes any
// application may drop under "application/vnd.vesk.transfer". A decoded
// payload shares the input buffer, makes no more than the input holds, and
// encodes back to exactly the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vesk/core/toolkit/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk_core;
    const SharedBytes bytes = SharedBytes::copy_of(std::span<const std::uint8_t>(data, size));
    auto payload = decode_transfer_payload(bytes);
    if (!payload) return 0;
    std::size_t made = 0;
    for (const TransferItem& item : payload->items) {
        for (const TransferRepresentation& rep : item.representations) {
            made += rep.mime.size() + 8;
            if (!rep.data.empty() && !rep.data.shares_buffer_with(bytes)) std::abort();
            if (!is_valid_mime_type(rep.mime)) std::abort();
        }
    }
    if (made > size) std::abort();
    auto again = encode_transfer_payload(*payload);
    if (!again || again->size() != size || std::memcmp(again->data(), data, size) != 0) std::abort();
    return 0;
}
