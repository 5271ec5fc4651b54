#pragma once

#include <cstdint>
#include <string_view>

namespace vesk_core {

// The application's lifecycle phases, one byte on the wire in this order.
// The GTK backend never delivers WillEnterForeground, DidEnterBackground or
// DidReceiveMemoryWarning; they exist for backends that have them.
enum class LifecyclePhase : std::uint8_t {
    WillLaunch = 0,
    DidLaunch = 1,
    DidBecomeActive = 2,
    WillResignActive = 3,
    WillEnterForeground = 4,
    DidEnterBackground = 5,
    DidReceiveMemoryWarning = 6,
    WillTerminate = 7,
    DidExit = 8,
};

inline constexpr std::uint8_t kLifecyclePhaseCount = 9;

// The name shown in messages: the enumerator's own name.
constexpr std::string_view lifecycle_phase_name(LifecyclePhase phase) {
    switch (phase) {
    case LifecyclePhase::WillLaunch: return "WillLaunch";
    case LifecyclePhase::DidLaunch: return "DidLaunch";
    case LifecyclePhase::DidBecomeActive: return "DidBecomeActive";
    case LifecyclePhase::WillResignActive: return "WillResignActive";
    case LifecyclePhase::WillEnterForeground: return "WillEnterForeground";
    case LifecyclePhase::DidEnterBackground: return "DidEnterBackground";
    case LifecyclePhase::DidReceiveMemoryWarning: return "DidReceiveMemoryWarning";
    case LifecyclePhase::WillTerminate: return "WillTerminate";
    case LifecyclePhase::DidExit: return "DidExit";
    }
    return "unknown";
}

}  // namespace vesk_core
