// PNG captures and raw DEFLATE streams: any bytes give a pixel, nothing or
// an error text, never a crash, and what is allocated stays in proportion
// to the input (a forged header asks for nothing it does not hold).

#include <cstddef>
#include <cstdint>
#include <span>

#include "vesk/script/png/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto image = vesk_script::png_open(bytes);
    if (image) {
        const std::uint64_t last_x = image->width == 0 ? 0 : image->width - 1;
        const std::uint64_t last_y = image->height == 0 ? 0 : image->height - 1;
        (void)vesk_script::png_read_pixel(*image, 0, 0);
        (void)vesk_script::png_read_pixel(*image, last_x, last_y < 64 ? last_y : 64);
        (void)vesk_script::png_read_pixel(*image, last_x + 1, 0);
    } else {
        // Not a PNG: the bytes as a DEFLATE stream, wanted up to 1 MiB.
        (void)vesk_script::inflate(bytes, std::uint64_t{1} << 20);
    }
    return 0;
}
