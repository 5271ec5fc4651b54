// The multi-line text area ("vesk.text_area"): a word-wrapping text view in
// a vertical scroller, under an overlay that shows a placeholder while the
// text is empty. It reports the whole text on every edit (NodeEvent 1) and,
// when asked, Enter as a submit (NodeEvent 2). A text area that is not
// selectable keeps no selection, does not copy, cut or select all, and
// opens no context menu.
#include "textarea/text_area.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "lib/control_builders.h"
#include "lib/shown_text.h"
#include "vesk/process/numeric.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/text_styles.h"

namespace vesk_toolkit_gtk::detail {

namespace {

constexpr std::size_t kSemiboldStyle = 4;

std::string whole_text(GtkTextBuffer* buffer) {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out(text ? text : "");
    g_free(text);
    return out;
}

void drop_selection(GtkTextBuffer* buffer) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_place_cursor(buffer, &at);
}

// The font classes this thread installed, each with its provider (the
// display holds the provider too; this reference lives with the thread).
class FontClasses {
public:
    ~FontClasses() {
        for (auto& [name, provider] : providers_) g_object_unref(provider);
    }
    // Installs the class's rule once, when a display exists.
    void ensure(const TextAreaFont& font, const std::string& name) {
        if (providers_.count(name) != 0) return;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return;
        GtkCssProvider* provider = gtk_css_provider_new();
        const std::string rule = text_area_font_rule(font);
        gtk_css_provider_load_from_data(provider, rule.c_str(), static_cast<gssize>(rule.size()));
        gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        providers_.emplace(name, provider);
    }
    GtkCssProvider* find(const std::string& name) const {
        auto it = providers_.find(name);
        return it == providers_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, GtkCssProvider*> providers_;
};

FontClasses& font_classes() {
    thread_local FontClasses classes;
    return classes;
}

double line_height_of(GtkWidget* view, const TextAreaFont& font) {
    PangoFontDescription* description = font_description_for();
    pango_font_description_set_absolute_size(description, font.size * PANGO_SCALE);
    pango_font_description_set_weight(description, font.weight == 600 ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
    PangoLayout* layout = pango_layout_new(gtk_widget_get_pango_context(view));
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "Ag", -1);
    int height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &height);
    g_object_unref(layout);
    pango_font_description_free(description);
    return static_cast<double>(height);
}

// Stops a keybinding signal of the view while it is not selectable.
void stop_unless_selectable(GtkWidget* view, const char* signal, const std::shared_ptr<bool>& selectable) {
    if (std::string_view(signal) == "select-all") {
        connect_signal<GtkTextView*, gboolean>(view, signal, [selectable](GtkTextView* v, gboolean) {
            if (!*selectable) g_signal_stop_emission_by_name(v, "select-all");
        });
        return;
    }
    connect_signal<GtkTextView*>(view, signal, [selectable, signal](GtkTextView* v) {
        if (!*selectable) g_signal_stop_emission_by_name(v, signal);
    });
}

// Ends an edit of the user's (or GTK's replay of one): a change it made is
// reported once, with the whole text, while the edit still counts as open,
// so that a text the program writes in answer waits for the edit's end.
void end_edit(TextAreaRecord::ProgramText& program, GtkTextBuffer* buffer, std::uint64_t node) {
    if (std::exchange(program.edited, false)) emit_node_event(node, vesk_core::event::TextChanged{whole_text(buffer)});
    program.in_user_edit = false;
}

// GTK takes an edit back, or brings it again, outside any edit of the
// user's, replaying each of its deletions and insertions with a change of
// its own: the replay counts as one edit, reported once at its end.
void replay_as_one_edit(GtkTextBuffer* buffer, const std::shared_ptr<TextAreaRecord::ProgramText>& program,
                        std::uint64_t node) {
    using Box = SignalBox<GtkTextBuffer*>;
    for (const char* signal : {"undo", "redo"}) {
        const auto opened = std::make_shared<bool>(false);
        connect_signal<GtkTextBuffer*>(buffer, signal, [program, opened](GtkTextBuffer*) {
            if (program->in_user_edit) return;
            program->in_user_edit = true;
            *opened = true;
        });
        // After the buffer's own handler, which replays the edit.
        auto* ended = new Box{[program, opened, node](GtkTextBuffer* b) {
            if (std::exchange(*opened, false)) end_edit(*program, b, node);
        }};
        g_signal_connect_data(buffer, signal, G_CALLBACK(&Box::call), ended, &Box::destroy, G_CONNECT_AFTER);
    }
}

}  // namespace

TextAreaFont text_area_font(const vesk_core::TextStyle& style) {
    TextAreaFont font;
    const double size = style_base_size(style);
    font.size = std::isfinite(size) && size > 0 ? std::min(size, kLargestWidgetTextSize) : 13.0;
    font.weight = style.font.tag() == kSemiboldStyle ? 600 : 400;
    return font;
}

std::string text_area_font_class(const TextAreaFont& font) {
    return fmt::format("vesk-text-area-{}-{}", vesk_process::saturating_cast<std::int64_t>(std::round(font.size * 100)),
                       font.weight);
}

std::string text_area_font_rule(const TextAreaFont& font) {
    return fmt::format(".{} {{ font-size: {}px; font-weight: {}; }}", text_area_font_class(font),
                       vesk_process::format_shortest(font.size), font.weight);
}

bool text_area_shows(const TextAreaRecord& record, std::string_view text) {
    // Compared in place: an update of the text already shown is the common
    // case and copies nothing.
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(record.buffer, &start, &end);
    char* shown = gtk_text_buffer_get_text(record.buffer, &start, &end, FALSE);
    const bool same = text == std::string_view(shown ? shown : "");
    g_free(shown);
    return same;
}

void set_whole_text(GtkTextBuffer* buffer, const std::string& given) {
    // Each byte that is no UTF-8 shows as U+FFFD: the buffer takes UTF-8
    // only, and cut at the first such byte the text lost all that followed.
    const std::string text = detail::shown_text(given);
    const auto length = static_cast<gssize>(std::min<std::size_t>(text.size(), G_MAXINT));
    const gchar* valid_end = text.data();
    g_utf8_validate(text.data(), length, &valid_end);
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(valid_end - text.data()));
}

void write_program_text(TextAreaRecord& record, const std::string& text) {
    if (record.program->in_user_edit) {
        // Written once the edit is over, before the next input is taken in.
        const bool scheduled = record.program->waiting.has_value();
        record.program->waiting = text;
        if (scheduled) return;
        post_idle_while_alive(G_PRIORITY_HIGH, record.buffer, [program = record.program](gpointer) {
            const auto found = program->area.lock();
            std::optional<std::string> waiting = std::exchange(program->waiting, std::nullopt);
            if (found && waiting) write_program_text(*found, *waiting);
        });
        return;
    }
    // A later text wins over one still waiting.
    record.program->waiting.reset();
    if (text_area_shows(record, text)) return;
    FlagScope quiet(*record.updating);
    set_whole_text(record.buffer, text);
}

GtkCssProvider* text_area_font_provider(const std::string& class_name) { return font_classes().find(class_name); }

void set_selectable(TextAreaRecord& record, bool selectable) {
    if (*record.selectable == selectable) return;
    *record.selectable = selectable;
    gtk_widget_action_set_enabled(GTK_WIDGET(record.view), "menu.popup", selectable);
    if (selectable) {
        // A menu given to the view while it was not selectable stays.
        if (GMenuModel* saved = std::exchange(record.saved_menu, nullptr)) {
            gtk_text_view_set_extra_menu(record.view, saved);
            g_object_unref(saved);
        }
        return;
    }
    if (GMenuModel* menu = gtk_text_view_get_extra_menu(record.view)) {
        if (record.saved_menu) g_object_unref(record.saved_menu);
        record.saved_menu = G_MENU_MODEL(g_object_ref(menu));
    }
    gtk_text_view_set_extra_menu(record.view, nullptr);
    if (gtk_text_buffer_get_has_selection(record.buffer)) drop_selection(record.buffer);
}

GtkWidget* build_text_area(GtkToolkit&, std::string_view kind, const std::any& props, std::uint64_t node) {
    const auto* area = std::any_cast<vesk_core::TextAreaProps>(&props);
    if (area == nullptr) {
        vesk_spec::placeholder_record(g_intern_string(std::string(kind).c_str()), "gtk");
        return gtk_label_new(placeholder_text(kind).c_str());
    }
    auto record = std::make_shared<TextAreaRecord>();
    GtkWidget* view = gtk_text_view_new();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    record->view = GTK_TEXT_VIEW(view);
    record->buffer = buffer;
    record->extra = area->extra;
    record->min_lines = area->min_lines;
    record->max_lines = area->max_lines;
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), area->editable);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 4);
    gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 4);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 6);
    if (!area->text.empty()) set_whole_text(buffer, area->text);

    const TextAreaFont font = text_area_font(area->text_style);
    const std::string font_class = text_area_font_class(font);
    font_classes().ensure(font, font_class);
    gtk_widget_add_css_class(view, font_class.c_str());
    record->line_height = line_height_of(view, font);

    if (area->submit_on_enter) {
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
            keys, "key-pressed", [node](GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state) {
                const bool enter = (keyval | 0x80u) == GDK_KEY_KP_Enter;
                if (!enter || (state & GDK_SHIFT_MASK) != 0) return Propagation::Proceed;
                // Capturing runs before the view's input method: Enter commits
                // the text it still shows uncommitted, and submits only after.
                if (preedit_open(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller))))
                    return Propagation::Proceed;
                emit_node_event(node, vesk_core::event::Submitted{});
                return Propagation::Stop;
            });
        gtk_widget_add_controller(view, keys);
    }

    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_hexpand(scroller, TRUE);
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scroller);

    GtkWidget* placeholder = gtk_label_new(shown_text(area->placeholder).c_str());
    gtk_widget_add_css_class(placeholder, "dim-label");
    gtk_widget_add_css_class(placeholder, font_class.c_str());
    gtk_widget_set_halign(placeholder, GTK_ALIGN_START);
    gtk_widget_set_valign(placeholder, GTK_ALIGN_START);
    gtk_widget_set_margin_start(placeholder, 6);
    gtk_widget_set_margin_top(placeholder, 4);
    // Clicks go through to the text view.
    gtk_widget_set_can_target(placeholder, FALSE);
    gtk_widget_set_visible(placeholder, area->text.empty());
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), placeholder);

    connect_signal<GtkTextBuffer*>(buffer, "changed",
                                   [updating = record->updating, program = record->program,
                                    label = share_weak_ref(placeholder), node](GtkTextBuffer* b) {
                                       if (gpointer shown = g_weak_ref_get(label.get())) {
                                           gtk_widget_set_visible(GTK_WIDGET(shown),
                                                                  gtk_text_buffer_get_char_count(b) == 0);
                                           g_object_unref(shown);
                                       }
                                       if (*updating) return;
                                       // A paste or a key over a selection deletes it and then
                                       // inserts: the text between is no text the user made.
                                       if (program->in_user_edit) {
                                           program->edited = true;
                                           return;
                                       }
                                       emit_node_event(node, vesk_core::event::TextChanged{whole_text(b)});
                                   });
    // GTK emits these at the outermost edit's start and end only.
    record->program->area = record;
    connect_signal<GtkTextBuffer*>(buffer, "begin-user-action",
                                   [program = record->program](GtkTextBuffer*) { program->in_user_edit = true; });
    connect_signal<GtkTextBuffer*>(
        buffer, "end-user-action", [program = record->program, node](GtkTextBuffer* b) { end_edit(*program, b, node); });
    replay_as_one_edit(buffer, record->program, node);
    connect_signal<GtkTextBuffer*, GtkTextIter*, GtkTextMark*>(
        buffer, "mark-set",
        [selectable = record->selectable, running = std::make_shared<bool>(false)](GtkTextBuffer* b, GtkTextIter*,
                                                                                   GtkTextMark*) {
            if (*selectable || *running || !gtk_text_buffer_get_has_selection(b)) return;
            FlagScope once(*running);
            drop_selection(b);
        });
    for (const char* signal : {"copy-clipboard", "cut-clipboard", "select-all"})
        stop_unless_selectable(view, signal, record->selectable);
    GtkGesture* secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(secondary), GTK_PHASE_CAPTURE);
    connect_signal<GtkGestureClick*, int, double, double>(
        secondary, "pressed", [selectable = record->selectable](GtkGestureClick* gesture, int, double, double) {
            if (!*selectable) gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        });
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(secondary));
    add_focus_reporter(view, node);

    set_selectable(*record, area->selectable);
    control_state().text_areas.insert(overlay, std::move(record));
    control_state().nodes.insert(overlay, node);
    return overlay;
}

void update_text_area_props(GtkWidget* widget, const vesk_core::TextAreaProps& props) {
    const auto found = control_state().text_areas.get(widget);
    if (!found || !*found) return;
    TextAreaRecord& record = **found;
    write_program_text(record, props.text);
    gtk_text_view_set_editable(record.view, props.editable);
    set_selectable(record, props.selectable);
}

std::optional<std::string> text_area_text(GtkWidget* widget) {
    const auto record = control_state().text_areas.get(widget);
    if (!record || !*record) return std::nullopt;
    return whole_text((*record)->buffer);
}

}  // namespace vesk_toolkit_gtk::detail
