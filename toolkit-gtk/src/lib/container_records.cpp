#include "container_records.h"

#include <algorithm>

#include "toolkit_state.h"
#include "shown_text.h"
#include "tooltips.h"

namespace vesk_toolkit_gtk::detail {

ContainerTables::ContainerTables()
    : nav_containers(vesk_spec::SideTable<std::shared_ptr<NavContainerRecord>>::create()),
      nav_page_nodes(vesk_spec::SideTable<std::uint64_t>::create()),
      page_titles(vesk_spec::SideTable<std::string>::create()),
      page_columns(vesk_spec::SideTable<std::uint8_t>::create()),
      navigation_view_pages(vesk_spec::SideTable<GtkWidget*>::create()),
      split_pane_roles(vesk_spec::SideTable<PaneRole>::create()),
      inspector_pane_roles(vesk_spec::SideTable<PaneRole>::create()),
      splits(vesk_spec::SideTable<std::shared_ptr<SplitRecord>>::create()),
      inspectors(vesk_spec::SideTable<std::shared_ptr<InspectorRecord>>::create()),
      nav_menu_keys(vesk_spec::SideTable<std::vector<std::string>>::create()),
      nav_menu_rows(vesk_spec::SideTable<NavMenuRowLists>::create()),
      nav_menus(vesk_spec::SideTable<std::shared_ptr<NavMenuRecord>>::create()),
      lists(vesk_spec::SideTable<std::shared_ptr<NativeList>>::create()),
      trees(vesk_spec::SideTable<std::shared_ptr<NativeTree>>::create()),
      // A purged popover entry still owns its reference.
      context_popovers(vesk_spec::SideTable<GtkWidget*>::create([](GtkWidget* popover) {
          if (popover == nullptr) return;
          if (gtk_widget_get_parent(popover) != nullptr) gtk_widget_unparent(popover);
          g_object_unref(popover);
      })) {}

ContainerTables& container_tables() { return toolkit_state().containers; }

void set_tab_titles(TabRecord& record, std::uint64_t node, const std::vector<std::string>& keys,
                    const std::vector<std::string>& titles) {
    *record.node = node;
    *record.keys.borrow_mut() = keys;
    *record.titles.borrow_mut() = titles;
    if (record.tab_view == nullptr) return;
    // Titles are collected first: setting one notifies GTK, whose handlers
    // may read the page keys again.
    std::vector<std::pair<AdwTabPage*, std::string>> retitled;
    const int count = adw_tab_view_get_n_pages(record.tab_view);
    {
        auto page_keys = record.page_keys->borrow();
        for (int i = 0; i < count; ++i) {
            AdwTabPage* page = adw_tab_view_get_nth_page(record.tab_view, i);
            auto key = page_keys->find(adw_tab_page_get_child(page));
            if (key == page_keys->end()) continue;
            auto at = std::find(keys.begin(), keys.end(), key->second);
            if (at == keys.end()) continue;
            const auto index = static_cast<std::size_t>(at - keys.begin());
            if (index < titles.size()) retitled.emplace_back(page, titles[index]);
        }
    }
    for (auto& [page, title] : retitled) set_tab_title(page, title);
}

void set_tab_title(AdwTabPage* page, const std::string& title) {
    // A tab without a tooltip of its own shows its title as plain tooltip
    // text: a title with a byte that is no UTF-8 showed none, and one of
    // many kilobytes a window the renderer could not draw. Its tooltip is
    // the title as every other tooltip shows a text.
    adw_tab_page_set_tooltip(page, tooltip_markup(title).c_str());
    adw_tab_page_set_title(page, shown_text(title).c_str());
}

}  // namespace vesk_toolkit_gtk::detail
