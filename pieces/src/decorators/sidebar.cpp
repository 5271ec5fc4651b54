// Sidebar computations that need no template.

#include "vesk/pieces/decorators/sidebar.h"

#include "vesk/pieces/element_ids.h"

namespace vesk_pieces {

// The range is half open: start 2, end 6, skip 4 gives 2, 3, 5. A skip outside it removes nothing.
// The early return also keeps the unsigned end - start from wrapping.
std::vector<std::size_t> indices_except(std::size_t start, std::size_t end, std::size_t skip) {
    std::vector<std::size_t> out;
    if (end <= start) return out;
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        if (i != skip) out.push_back(i);
    }
    return out;
}

void sidebar_section_toggle(std::string_view key, bool expanded,
                            const vesk_reactive::Binding<std::set<std::string>>& collapsed,
                            const SectionCallback* on_section) {
    // Keys of rows that are not headers are ignored; for a header, the rest of the key is the
    // title.
    if (key.size() < kHeaderKeyPrefix.size() || key.substr(0, kHeaderKeyPrefix.size()) != kHeaderKeyPrefix) return;
    std::string title(key.substr(kHeaderKeyPrefix.size()));
    std::set<std::string> sections = collapsed.get_untracked();
    if (expanded) {
        sections.erase(title);
    } else {
        sections.insert(title);
    }
    // Stored before the callback runs, so the callback already reads the new state. The callback
    // may be null or empty.
    collapsed.set(std::move(sections));
    if (on_section && *on_section) (*on_section)(title, expanded);
}

vesk_core::ElementId sidebar_row_id(std::string_view key) { return vesk_core::ElementId::keyed(ids::kSidebar, key); }

}  // namespace vesk_pieces
