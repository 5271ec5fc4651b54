#include "vesk/spec/capture/host_frames.h"

#include <mutex>
#include <vector>

namespace vesk_spec {

namespace {

struct ProbeList {
    std::mutex mutex;
    std::vector<HostFrameProbe> probes;
};

ProbeList& probe_list() {
    static ProbeList list;
    return list;
}

}  // namespace

void add_host_frame_probe(HostFrameProbe probe) {
    ProbeList& list = probe_list();
    std::lock_guard lock(list.mutex);
    list.probes.push_back(std::move(probe));
}

bool host_frames_settled() {
    std::vector<HostFrameProbe> probes;
    {
        ProbeList& list = probe_list();
        std::lock_guard lock(list.mutex);
        probes = list.probes;
    }
    // Called unlocked: a probe may take locks of its own or add probes.
    for (const HostFrameProbe& probe : probes)
        if (!probe()) return false;
    return true;
}

}  // namespace vesk_spec
