/*
 * Collects renderer factories in a process-wide list and turns them into a registry searched by
 * piece kind. Building calls each factory once, in list order, so factories registered after a
 * build are not in that registry.
 */
#include "vesk/spec/renderer.h"

#include <fmt/format.h>

#include "vesk/process/log.h"

namespace vesk_spec {

namespace {

// A function-local static is constructed on first use, so registrations made during static
// initialization in other source files find a live list.
std::vector<RendererFactory>& renderer_list() {
    static std::vector<RendererFactory> list;
    return list;
}

}  // namespace

// The span views the vector directly; a later registration can reallocate it and leave the span
// dangling.
std::span<const RendererFactory> registered_renderers() { return renderer_list(); }

RendererRegistration::RendererRegistration(RendererFactory factory) {
    renderer_list().push_back(factory);
}

RendererRegistry RendererRegistry::build(std::span<const RendererFactory> factories) {
    RendererRegistry registry;
    for (RendererFactory factory : factories) {
        Renderer renderer = factory();
        auto [it, inserted] = registry.by_kind_.insert_or_assign(renderer.kind, renderer);
        if (!inserted)
            VESK_WARN("vesk_spec", "duplicate renderer for piece kind {} — later registration wins",
                      quote_for_log(it->first));
    }
    return registry;
}

RendererRegistry RendererRegistry::build_from_registrations() {
    return build(registered_renderers());
}

const Renderer* RendererRegistry::find(std::string_view kind) const {
    auto it = by_kind_.find(kind);
    // The pointer refers to an entry inside this registry and must not outlive it.
    return it == by_kind_.end() ? nullptr : &it->second;
}

std::string quote_for_log(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace vesk_spec
