#pragma once
// The platform and toolkit names of the process: one-time cells that `run`
// fills at launch ("linux-gtk", "gtk"). The first value stored wins and
// later stores change nothing, so a test program that stores "mock" before
// calling `run` keeps it. Safe from any thread; reads take no lock.

#include <optional>
#include <string_view>

namespace vesk_core {

// Whether the cell was empty (the name is now stored).
bool store_platform_name(std::string_view name);
bool store_toolkit_name(std::string_view name);
// None until stored.
std::optional<std::string_view> platform_name();
std::optional<std::string_view> toolkit_name();

}  // namespace vesk_core
