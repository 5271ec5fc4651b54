// Host names reach the public-suffix lookup from cookie Domain attributes of
// any server. The lookup reads a host a word at a time, so the input is held
// in a heap block of exactly its size, where a read past its end shows; the
// answer must count whole labels from the end and never exceed the host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "vesk/part_http/public_suffix/public_suffix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<char[]> host(new char[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(host.get(), data, size);
    vesk_part_http::LabelIter labels(std::string_view(host.get(), size));
    const std::size_t len = vesk_part_http::public_suffix_len(labels);
    if (len > size) __builtin_trap();
    if (len > 0 && len < size && host[size - len - 1] != '.') __builtin_trap();
    // The last label alone is always a public suffix, so the answer covers
    // at least that label (the whole host when it has no dot).
    std::size_t last_label_start = size;
    while (last_label_start > 0 && host[last_label_start - 1] != '.') --last_label_start;
    if (len < size - last_label_start) __builtin_trap();
    return 0;
}
