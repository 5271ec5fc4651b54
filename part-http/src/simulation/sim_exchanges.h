#pragma once
// The simulated exchange and WebSocket behind `SimulatedBackend`.

#include <memory>

#include "vesk/part_http/simulation/simulation.h"

namespace vesk_part_http::detail {

std::shared_ptr<ExchangeHandle> start_sim_exchange(const std::shared_ptr<Simulation>& simulation,
                                                   PreparedRequest request, ExchangeSink sink);

std::shared_ptr<WebSocketHandle> open_sim_websocket(const std::shared_ptr<Simulation>& simulation,
                                                    PreparedRequest request, WebSocketSink sink);

// While stalled, deliveries look again after this long.
inline constexpr SimDuration kStallRetry = std::chrono::milliseconds(10);

inline constexpr const char* kSimFailure = "simulated connection failure";

}  // namespace vesk_part_http::detail
