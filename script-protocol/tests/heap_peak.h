#pragma once
// The most heap bytes held at once while some work runs, beyond what was
// held when it began. This program replaces the global operator new and
// delete (heap_peak.cpp) to count them.

#include <cstddef>
#include <functional>

namespace vesk_script_protocol::testing {

std::size_t heap_peak_during(const std::function<void()>& work);

}  // namespace vesk_script_protocol::testing
