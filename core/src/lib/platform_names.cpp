#include "vesk/core/platform_names.h"

#include <atomic>
#include <string>

namespace vesk_core {
namespace {

// A text stored once and read without locks. The stored text is never
// freed: readers on any thread may hold its view for the life of the
// process.
class OnceText {
public:
    bool store(std::string_view text) {
        auto* fresh = new std::string(text);
        const std::string* expected = nullptr;
        if (value_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
        delete fresh;
        return false;
    }
    std::optional<std::string_view> get() const {
        const std::string* stored = value_.load(std::memory_order_acquire);
        if (stored == nullptr) return std::nullopt;
        return std::string_view(*stored);
    }

private:
    std::atomic<const std::string*> value_{nullptr};
};

OnceText g_platform;
OnceText g_toolkit;

}  // namespace

bool store_platform_name(std::string_view name) { return g_platform.store(name); }
bool store_toolkit_name(std::string_view name) { return g_toolkit.store(name); }
std::optional<std::string_view> platform_name() { return g_platform.get(); }
std::optional<std::string_view> toolkit_name() { return g_toolkit.get(); }

}  // namespace vesk_core
