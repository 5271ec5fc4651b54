// Header bar items: the widgets of each toolbar item kind, their placement
// in the start and end boxes of the window's header bar, and the item
// actions the core and automation apply to them.
#include "vesk/toolkit_gtk/header_items.h"

#include <algorithm>
#include <vector>

#include "control_builders.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "tooltips.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/shell/symbols.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk {

using vesk_core::ViewRef;
using vesk_core::ToolbarItem;
using vesk_core::ToolbarItemKind;
using vesk_core::ToolbarItemUpdate;
using Suppress = std::shared_ptr<bool>;

namespace {

bool is_start(const ToolbarItem& item) { return item.placement == 1 || item.placement == 2; }

void emit_toolbar(vesk_core::ToolbarEvent event, std::uint64_t action) {
    emit_node_event(kApplicationNode, vesk_core::NodeEvent(vesk_core::event::ToolbarInput{std::move(event), action}));
}

// Runs `change` with the record's handlers quiet.
template <typename F>
void suppressed(const Suppress& suppress, F change) {
    *suppress = true;
    change();
    *suppress = false;
}

// The content of a button-like item from its icon: a theme icon name for a
// built-in symbol that the theme has, else an image child; the title when
// no image results. `label_fallback` sets a label instead of the symbol's
// own image (the choice buttons).
template <typename SetIcon, typename SetChild, typename SetLabel>
void apply_content(const std::optional<vesk_core::Icon>& icon, const std::string& title, bool symbol_image_child,
                   SetIcon set_icon, SetChild set_child, SetLabel set_label) {
    if (icon) {
        if (const auto* symbol = std::get_if<vesk_core::Icon::Symbol>(&icon->value)) {
            const std::optional<Symbol> known = symbol_from_index(symbol->code);
            if (std::optional<std::string> name = known ? themed_symbol_icon_name(*known) : std::nullopt) {
                set_icon(name->c_str());
                return;
            }
            if (symbol_image_child) {
                if (GtkWidget* image = symbol_image(symbol->code)) {
                    detail::follow_appearance(image, symbol->code);
                    set_child(image);
                    return;
                }
            }
        } else {
            const std::string& name = std::get<vesk_core::Icon::Named>(icon->value).name;
            if (GtkWidget* image = asset_image(name, std::nullopt)) {
                detail::follow_appearance(image, name);
                set_child(image);
                return;
            }
        }
    }
    set_label(detail::shown_text(title).c_str());
}

void button_content(GtkButton* button, const std::optional<vesk_core::Icon>& icon, const std::string& title,
                    bool symbol_image_child = true) {
    apply_content(
        icon, title, symbol_image_child, [&](const char* name) { gtk_button_set_icon_name(button, name); },
        [&](GtkWidget* child) { gtk_button_set_child(button, child); },
        [&](const char* label) { gtk_button_set_label(button, label); });
}

// The title is the accessible name as well: a button showing only an icon
// has no text of its own to be named by, and the tooltip is exposed as its
// description, not its name.
void name_button(GtkWidget* button, const std::string& title) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   detail::shown_text(title).c_str(), -1);
}

void common_setup(GtkWidget* widget, const ToolbarItem& item) {
    gtk_widget_add_css_class(widget, "flat");
    detail::set_widget_tooltip(widget, item.tooltip.value_or(item.label));
    name_button(widget, item.label);
    gtk_widget_set_sensitive(widget, item.enabled);
}

GtkWidget* choices_widget(const ToolbarItem& item, const ToolbarItemKind::Segmented& choices,
                          const Suppress& suppress) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "linked");
    GtkToggleButton* first = nullptr;
    for (std::size_t index = 0; index < choices.segments.size(); ++index) {
        const vesk_core::Segment& segment = choices.segments[index];
        GtkWidget* button = gtk_toggle_button_new();
        button_content(GTK_BUTTON(button), segment.icon, segment.label, false);
        detail::set_widget_tooltip(button, segment.label);
        name_button(button, segment.label);
        gtk_widget_set_sensitive(button, item.enabled);
        gtk_widget_add_css_class(button, "flat");
        if (first == nullptr)
            first = GTK_TOGGLE_BUTTON(button);
        else
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), first);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), index == choices.selected);
        if (item.action != 0) {
            const std::uint64_t action = item.action;
            connect_signal<GtkToggleButton*>(button, "toggled", [suppress, action, index](GtkToggleButton* b) {
                if (*suppress || !gtk_toggle_button_get_active(b)) return;
                emit_toolbar(vesk_core::ToolbarEvent{vesk_core::ToolbarEvent::Select{index}}, action);
            });
        }
        gtk_box_append(GTK_BOX(box), button);
    }
    return box;
}

GtkWidget* search_widget(const ToolbarItem& item, const ToolbarItemKind::Search& search, const Suppress& suppress) {
    GtkWidget* entry = gtk_search_entry_new();
    set_program_text(GTK_EDITABLE(entry), search.text.c_str());
    if (!search.placeholder.empty() &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(entry), "placeholder-text") != nullptr) {
        g_object_set(entry, "placeholder-text", detail::shown_text(search.placeholder).c_str(), nullptr);
    }
    gtk_editable_set_max_width_chars(GTK_EDITABLE(entry), 24);
    gtk_widget_set_sensitive(entry, item.enabled);
    const std::uint64_t action = item.action;
    connect_signal<GtkEditable*>(entry, "changed", [suppress, action](GtkEditable* e) {
        if (*suppress || action == 0) return;
        emit_toolbar(vesk_core::ToolbarEvent{vesk_core::ToolbarEvent::Text{gtk_editable_get_text(e)}}, action);
    });
    if (action != 0) {
        connect_signal<GtkSearchEntry*>(entry, "activate", [action](GtkSearchEntry* e) {
            emit_toolbar(
                vesk_core::ToolbarEvent{vesk_core::ToolbarEvent::Submit{gtk_editable_get_text(GTK_EDITABLE(e))}},
                action);
        });
    }
    return entry;
}

// The header bar asks for the minimums of all its items side by side, and
// the window can be no narrower than its header bar: an item whose text
// kept its whole width (a caption or a button label of a long translation
// or a long name) would hold the window wider than a narrow screen. Its
// texts give way with an ellipsis at the end instead.
void ellipsize_texts(GtkWidget* widget) {
    if (!GTK_IS_SEARCH_ENTRY(widget)) detail::ellipsize_labels(widget);
}

GtkWidget* header_bar_for(const ViewRef& view) { return header_bar_of_view(widget_of(view)); }

void remove_item_widget(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent != nullptr && GTK_IS_BOX(parent)) gtk_box_remove(GTK_BOX(parent), widget);
    // Released only after the current main-loop iteration: an item taken
    // away by what its own signal started (a click that leads to a page
    // without it) is still used by GTK once the handlers return.
    post_idle(G_PRIORITY_DEFAULT_IDLE, [widget] { g_object_unref(widget); });
}

// The last widget on one side of the bars before `bar`, if any.
GtkWidget* last_widget_before(const HeaderItemsRecord& record, const HeaderItemsRecord::Bar& bar, bool start) {
    GtkWidget* box = start ? record.start_box : record.end_box;
    GtkWidget* last = nullptr;
    for (const HeaderItemsRecord::Bar& earlier : record.bars) {
        if (&earlier == &bar) break;
        for (const ToolbarItem& item : earlier.items) {
            if (is_start(item) != start) continue;
            if (auto it = earlier.widgets.find(item.id); it != earlier.widgets.end() && gtk_widget_get_parent(it->second) == box)
                last = it->second;
        }
    }
    return last;
}

void insert_item(HeaderItemsRecord& record, HeaderItemsRecord::Bar& bar, const ToolbarItem& item,
                 std::uint64_t index) {
    GtkWidget* widget = GTK_WIDGET(g_object_ref_sink(header_item_widget(item, record.suppress)));
    ellipsize_texts(widget);
    const bool start = is_start(item);
    GtkWidget* box = start ? record.start_box : record.end_box;
    const std::size_t count = bar.items.size();
    const std::size_t bound = static_cast<std::size_t>(std::min<std::uint64_t>(index, count));
    GtkWidget* after = nullptr;
    bool found = false;
    for (std::size_t i = bound; i-- > 0;) {
        if (is_start(bar.items[i]) != start) continue;
        if (auto it = bar.widgets.find(bar.items[i].id); it != bar.widgets.end()) after = it->second;
        found = true;
        break;
    }
    // The bar's first item on this side goes after what the bars before
    // it show there.
    if (!found) after = last_widget_before(record, bar, start);
    if (after != nullptr && gtk_widget_get_parent(after) == box)
        gtk_box_insert_child_after(GTK_BOX(box), widget, after);
    else
        gtk_box_prepend(GTK_BOX(box), widget);
    if (index >= count)
        bar.items.push_back(item);
    else
        bar.items.insert(bar.items.begin() + static_cast<std::ptrdiff_t>(index), item);
    auto [it, inserted] = bar.widgets.try_emplace(item.id, widget);
    if (!inserted) {
        remove_item_widget(it->second);
        it->second = widget;
    }
}

void remove_item(HeaderItemsRecord::Bar& bar, const std::string& id) {
    auto item = std::find_if(bar.items.begin(), bar.items.end(), [&](const ToolbarItem& i) { return i.id == id; });
    if (item == bar.items.end()) return;
    bar.items.erase(item);
    if (auto it = bar.widgets.find(id); it != bar.widgets.end()) {
        remove_item_widget(it->second);
        bar.widgets.erase(it);
    }
}

HeaderItemsRecord::Bar* bar_of(HeaderItemsRecord& record, GtkWidget* view) {
    auto it = std::find_if(record.bars.begin(), record.bars.end(),
                           [&](const HeaderItemsRecord::Bar& bar) { return bar.view == view; });
    return it == record.bars.end() ? nullptr : &*it;
}

}  // namespace

GtkWidget* header_bar_of_view(GtkWidget* view) {
    if (view == nullptr) return nullptr;
    GtkRoot* root = gtk_widget_get_root(view);
    if (root == nullptr || !GTK_IS_WINDOW(root)) return nullptr;
    return header_bar_of(GTK_WINDOW(root));
}

std::shared_ptr<HeaderItemsRecord> header_items_of(GtkWidget* header_bar) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr || header_bar == nullptr) return nullptr;
    return state->header_items.get(header_bar).value_or(nullptr);
}

void remove_header_items(GtkWidget* header_bar) {
    if (detail::ToolkitState* state = detail::toolkit_state_if_alive()) state->header_items.remove(header_bar);
}

GtkWidget* header_item_widget(const ToolbarItem& item, const Suppress& suppress) {
    const std::uint64_t action = item.action;
    if (item.kind.get_if<ToolbarItemKind::Button>() != nullptr) {
        GtkWidget* button = gtk_button_new();
        button_content(GTK_BUTTON(button), item.icon, item.label);
        common_setup(button, item);
        if (action != 0) {
            connect_signal<GtkButton*>(button, "clicked", [action](GtkButton*) {
                emit_node_event(kApplicationNode, vesk_core::NodeEvent(vesk_core::event::MenuAction{action}));
            });
        }
        return button;
    }
    if (const auto* toggle = item.kind.get_if<ToolbarItemKind::Toggle>()) {
        GtkWidget* button = gtk_toggle_button_new();
        button_content(GTK_BUTTON(button), item.icon, item.label);
        common_setup(button, item);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), toggle->on);
        if (action != 0) {
            connect_signal<GtkToggleButton*>(button, "toggled", [suppress, action](GtkToggleButton* b) {
                if (*suppress) return;
                emit_toolbar(vesk_core::ToolbarEvent{vesk_core::ToolbarEvent::Toggle{gtk_toggle_button_get_active(b) != 0}},
                             action);
            });
        }
        return button;
    }
    if (const auto* menu = item.kind.get_if<ToolbarItemKind::Menu>()) {
        GtkWidget* button = gtk_menu_button_new();
        GSimpleActionGroup* group = g_simple_action_group_new();
        GMenu* model = build_menu_model(menu->entries, group);
        release_sections_with(model);
        gtk_widget_insert_action_group(button, "veskmenu", G_ACTION_GROUP(group));
        g_object_unref(group);
        gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(model));
        g_object_unref(model);
        pop_down_when_unmapped(button);
        apply_content(
            item.icon, item.label, false,
            [&](const char* name) { gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), name); },
            [&](GtkWidget* child) { gtk_menu_button_set_child(GTK_MENU_BUTTON(button), child); },
            [&](const char* label) { gtk_menu_button_set_label(GTK_MENU_BUTTON(button), label); });
        common_setup(button, item);
        return button;
    }
    if (const auto* search = item.kind.get_if<ToolbarItemKind::Search>()) return search_widget(item, *search, suppress);
    if (const auto* choices = item.kind.get_if<ToolbarItemKind::Segmented>())
        return choices_widget(item, *choices, suppress);
    if (item.kind.get_if<ToolbarItemKind::Text>() != nullptr) {
        GtkWidget* label = gtk_label_new(detail::shown_text(item.label).c_str());
        gtk_widget_add_css_class(label, "dim-label");
        // As a later change of the flag would show it.
        gtk_widget_set_sensitive(label, item.enabled);
        return label;
    }
    return gtk_separator_new(GTK_ORIENTATION_VERTICAL);
}

namespace detail {

void release_header_items(std::shared_ptr<HeaderItemsRecord> record) {
    if (!record) return;
    // --- Window shell: header-items teardown ---
    // The boxes leave the bar at once; the boxes and the item widgets are
    // released only after the current main-loop iteration, so that a node
    // removed inside one of their own signal emissions (or a tree operation
    // they started) never destroys the emitting widget.
    for (GtkWidget* box : {record->start_box, record->end_box}) {
        if (box == nullptr) continue;
        // A header bar being finalized has unparented the box already.
        if (gtk_widget_get_ancestor(box, ADW_TYPE_HEADER_BAR) == record->header_bar)
            adw_header_bar_remove(ADW_HEADER_BAR(record->header_bar), box);
    }
    GtkWidget* start_box = std::exchange(record->start_box, nullptr);
    GtkWidget* end_box = std::exchange(record->end_box, nullptr);
    std::vector<GtkWidget*> widgets;
    for (const HeaderItemsRecord::Bar& bar : record->bars) {
        for (const auto& [id, widget] : bar.widgets) widgets.push_back(widget);
    }
    record->bars.clear();
    record->header_bar = nullptr;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [start_box, end_box, widgets = std::move(widgets)] {
        for (GtkWidget* box : {start_box, end_box})
            if (box != nullptr) g_object_unref(box);
        for (GtkWidget* widget : widgets) g_object_unref(widget);
    });
}

}  // namespace detail

bool GtkToolkit::set_header_items(const ViewRef& view, const std::vector<vesk_core::HeaderOp>& ops) {
    GtkWidget* header_bar = header_bar_for(view);
    if (header_bar == nullptr) return false;
    auto& state = detail::toolkit_state();
    std::shared_ptr<HeaderItemsRecord> record = state.header_items.get(header_bar).value_or(nullptr);
    if (!record) {
        record = std::make_shared<HeaderItemsRecord>();
        record->header_bar = header_bar;
        record->start_box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)));
        record->end_box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)));
        gtk_widget_set_valign(record->start_box, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(record->end_box, GTK_ALIGN_CENTER);
        adw_header_bar_pack_start(ADW_HEADER_BAR(header_bar), record->start_box);
        adw_header_bar_pack_end(ADW_HEADER_BAR(header_bar), record->end_box);
        state.header_items.insert(header_bar, record);
        detail::purge_when_finalized(G_OBJECT(header_bar));
    }
    GtkWidget* bar_view = widget_of(view);
    HeaderItemsRecord::Bar* bar = bar_of(*record, bar_view);
    if (bar == nullptr) bar = &record->bars.emplace_back(HeaderItemsRecord::Bar{bar_view, {}, {}});
    for (const vesk_core::HeaderOp& op : ops) {
        if (const auto* remove = std::get_if<vesk_core::HeaderOp::Remove>(&op.value))
            remove_item(*bar, remove->id);
        else if (const auto* put = std::get_if<vesk_core::HeaderOp::Put>(&op.value))
            insert_item(*record, *bar, put->item, put->index);
    }
    if (bar->items.empty()) std::erase_if(record->bars, [&](const HeaderItemsRecord::Bar& b) { return b.items.empty(); });
    if (record->bars.empty()) state.header_items.remove(header_bar);
    return true;
}

void GtkToolkit::perform_action(const ViewRef& view, const ToolbarItemUpdate& action) {
    std::shared_ptr<HeaderItemsRecord> record = header_items_of(header_bar_for(view));
    if (!record) return;
    HeaderItemsRecord::Bar* bar = bar_of(*record, widget_of(view));
    if (bar == nullptr) return;
    // The record's copy first; an action that does not fit the item's kind
    // leaves the copy as it was.
    (void)vesk_core::apply_toolbar_update(bar->items, action);
    auto it = bar->widgets.find(action.id);
    if (it == bar->widgets.end()) return;
    GtkWidget* widget = it->second;
    const Suppress& suppress = record->suppress;
    std::visit(
        [&](const auto& change) {
            using C = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<C, ToolbarItemUpdate::Focus>) {
                gtk_widget_grab_focus(widget);
            } else if constexpr (std::is_same_v<C, ToolbarItemUpdate::SetText>) {
                if (!GTK_IS_SEARCH_ENTRY(widget)) return;
                if (shows_program_text(GTK_EDITABLE(widget), change.text)) return;
                suppressed(suppress, [&] { set_program_text(GTK_EDITABLE(widget), change.text.c_str()); });
            } else if constexpr (std::is_same_v<C, ToolbarItemUpdate::SetOn>) {
                if (!GTK_IS_TOGGLE_BUTTON(widget)) return;
                if ((gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != 0) == change.on) return;
                suppressed(suppress, [&] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), change.on); });
            } else if constexpr (std::is_same_v<C, ToolbarItemUpdate::SetSelected>) {
                if (!GTK_IS_BOX(widget)) return;
                suppressed(suppress, [&] {
                    std::uint64_t index = 0;
                    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
                         child = gtk_widget_get_next_sibling(child), ++index) {
                        if (GTK_IS_TOGGLE_BUTTON(child))
                            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(child), index == change.index);
                    }
                });
            } else if constexpr (std::is_same_v<C, ToolbarItemUpdate::SetEnabled>) {
                gtk_widget_set_sensitive(widget, change.enabled);
                // A choice group's buttons keep the flag they were made
                // with: a group shown disabled stayed disabled for good.
                if (GTK_IS_BOX(widget)) {
                    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
                         child = gtk_widget_get_next_sibling(child))
                        gtk_widget_set_sensitive(child, change.enabled);
                }
            } else if constexpr (std::is_same_v<C, ToolbarItemUpdate::SetLabel>) {
                const std::string label = detail::shown_text(change.label);
                // A menu button is no GtkButton: it keeps a label of its own.
                if (GTK_IS_MENU_BUTTON(widget) && gtk_menu_button_get_label(GTK_MENU_BUTTON(widget)) != nullptr)
                    gtk_menu_button_set_label(GTK_MENU_BUTTON(widget), label.c_str());
                else if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
                    gtk_button_set_label(GTK_BUTTON(widget), label.c_str());
                else if (GTK_IS_LABEL(widget))
                    gtk_label_set_text(GTK_LABEL(widget), label.c_str());
                // A new label may be a new widget, without the ellipsis.
                ellipsize_texts(widget);
                detail::set_widget_tooltip(widget, change.tooltip.value_or(change.label));
                gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                               label.c_str(), -1);
            } else if constexpr (std::is_same_v<C, ToolbarItemUpdate::SetPlaceholder>) {
                if (GTK_IS_SEARCH_ENTRY(widget))
                    g_object_set(widget, "placeholder-text", detail::shown_text(change.text).c_str(), nullptr);
            }
        },
        action.change);
}

}  // namespace vesk_toolkit_gtk
