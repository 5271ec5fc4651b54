#pragma once
// Host frame probes: process-wide checks the automation server waits on
// before it treats a frame as settled. Each probe answers whether its host's
// frame is settled. The list is empty unless something adds a probe.

#include <functional>

namespace vesk_spec {

using HostFrameProbe = std::function<bool()>;

// Appends a probe. Any thread; a probe may itself add probes.
void add_host_frame_probe(HostFrameProbe probe);

// Runs the probes in order, outside the list's lock, and stops at the first
// that answers false. True when every probe (or no probe) answers true.
bool host_frames_settled();

}  // namespace vesk_spec
