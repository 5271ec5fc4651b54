// The core's small readers of outside input: the command-line walk (the
// input split at NUL bytes into arguments), "/proc/self/statm" text and
// "YYYY-MM-DD" dates. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/documents/command_line.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/local_date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            std::vector<std::string> arguments;
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t end = text.find('\0', start);
                if (end == std::string_view::npos) end = text.size();
                arguments.emplace_back(text.substr(start, end - start));
                start = end + 1;
            }
            const auto documents = vesk_core::documents_from_arguments(arguments);
            if (documents.size() > arguments.size()) __builtin_trap();
            break;
        }
        case 1:
            (void)vesk_core::resident_bytes_from_statm(text, 4096);
            break;
        default:
            if (auto date = vesk_core::parse_date(text)) {
                if (!vesk_core::Date::from_ymd(date->year, date->month, date->day)) __builtin_trap();
            }
            break;
    }
    return 0;
}
