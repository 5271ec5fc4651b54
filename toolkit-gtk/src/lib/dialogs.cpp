// Alerts, prompts and file choosers, answered once per request as the
// application-level presentation response, and toasts.
//
// libadwaita 1.2 has no AdwAlertDialog and GTK 4.8 no GtkFileDialog:
// alerts and prompts are AdwMessageDialogs transient for the parent's
// window (they close themselves on a response), file choosers are modal
// GtkFileChooserNatives, destroyed to cancel. A request cancelled through
// cancel_dialog is answered "dismissed" at once, whatever its kind, and
// whatever its dialog reports later is dropped: the task awaiting the
// answer must wake exactly once.
#include <adwaita.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "key_routing.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "windows.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/styled_text_markup.h"
#include "vesk/toolkit_gtk/shell/text_input.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace detail {

// One alert or prompt: answered once, by its response or by a cancel.
struct DialogResponder {
    std::uint64_t id = 0;
    bool delivered = false;
    GWeakRef dialog;

    DialogResponder(std::uint64_t request, GtkWidget* widget) : id(request) { g_weak_ref_init(&dialog, widget); }
    ~DialogResponder() { g_weak_ref_clear(&dialog); }
    DialogResponder(const DialogResponder&) = delete;
    DialogResponder& operator=(const DialogResponder&) = delete;
};

// A file chooser request: the chooser once its idle start ran.
struct FileDialogEntry {
    GtkNativeDialog* chooser = nullptr;

    FileDialogEntry() = default;
    FileDialogEntry(const FileDialogEntry&) = delete;
    FileDialogEntry& operator=(const FileDialogEntry&) = delete;
    ~FileDialogEntry() {
        if (chooser == nullptr) return;
        gtk_native_dialog_destroy(chooser);
        g_object_unref(chooser);
    }
};

}  // namespace detail

namespace {

using detail::DialogResponder;
using detail::FileDialogEntry;

void emit_answer(std::uint64_t id, PresentationValue value) {
    emit_node_event(kApplicationNode, event::PresentationResponse{std::move(value), id});
}

// Delivers the responder's one answer and closes the dialog: at once for a
// cancel (`close`), after the emission for a response of its own. What it
// reports while going finds the responder delivered.
void respond(const std::shared_ptr<DialogResponder>& responder, PresentationValue value, bool close) {
    if (responder->delivered) return;
    responder->delivered = true;
    emit_answer(responder->id, std::move(value));
    if (detail::ToolkitState* state = detail::toolkit_state_if_alive()) {
        auto pending = state->dialog_responders.borrow_mut();
        if (auto it = pending->find(responder->id); it != pending->end() && it->second == responder)
            pending->erase(it);
    }
    auto* dialog = static_cast<GtkWidget*>(g_weak_ref_get(&responder->dialog));
    if (dialog == nullptr) return;
    if (close) {
        gtk_window_destroy(GTK_WINDOW(dialog));
    } else {
        // A response the dialog emitted itself: it is still in that
        // emission, so it goes once the emission is over, if it has not
        // closed itself by then.
        post_idle(G_PRIORITY_DEFAULT, [responder] {
            if (auto* still = static_cast<GtkWidget*>(g_weak_ref_get(&responder->dialog))) {
                gtk_window_destroy(GTK_WINDOW(still));
                g_object_unref(still);
            }
        });
    }
    g_object_unref(dialog);
}

// A response id that reads as a signed 64-bit decimal number chooses that
// button; anything else (the close response "close" of an alert without a
// cancel button) dismisses.
PresentationValue alert_answer(std::string_view response) {
    std::string_view digits = response;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::monostate{};
    // From the sign on, so that the most negative number still reads.
    const std::string_view number = negative ? response : digits;
    std::int64_t index = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::monostate{};
    // A negative index names no button; the answer keeps its bits.
    return static_cast<std::uint64_t>(index);
}

// The window dialogs go over: that of the first active further window, else
// the main window's.
GtkWindow* dialog_parent_window(GtkToolkit& toolkit) {
    GtkWidget* parent = nullptr;
    for (const auto& [window, content] : toolkit.windows())
        if (gtk_window_is_active(window)) {
            parent = content;
            break;
        }
    if (parent == nullptr) parent = toolkit.content();
    if (parent == nullptr) return nullptr;
    GtkRoot* root = gtk_widget_get_root(parent);
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// A message dialog goes with its parent window (it is destroyed with it),
// and then without a response: it answers dismissed as it goes, so the
// task awaiting it still wakes. After an answer this does nothing.
void dismiss_when_destroyed(AdwMessageDialog* dialog, const std::shared_ptr<DialogResponder>& responder) {
    connect_signal<GtkWidget*>(dialog, "destroy", [responder](GtkWidget*) {
        // At the toolkit's own teardown there is nobody left to answer.
        if (responder->delivered || detail::toolkit_state_if_alive() == nullptr) return;
        g_weak_ref_set(&responder->dialog, nullptr);  // nothing left to close
        respond(responder, std::monostate{}, false);
    });
}

void register_responder(const std::shared_ptr<DialogResponder>& responder) {
    // An earlier entry under the same id is replaced.
    std::shared_ptr<DialogResponder> replaced;
    {
        auto pending = detail::toolkit_state().dialog_responders.borrow_mut();
        auto& slot = (*pending)[responder->id];
        replaced = std::exchange(slot, responder);
    }
}

// libadwaita 1.2 stacks the heading, the body and any extra child above the
// buttons with nothing that gives way: a long body makes the dialog as tall
// as the text, taller than a short screen, with its buttons below the edge.
// The heading and body go into a scrolled window that shows all of them
// when there is room and scrolls when there is not; the buttons, and a
// prompt's field (added after them, below the scrolled part), stay in view.
// A layout other than the one expected (window handle, box, message box
// first, holding the two labels) is left as it is.
// As wide as libadwaita lets an alert's body be.
constexpr int kResponseLabelChars = 40;

void scroll_message_texts(GtkWidget* dialog) {
    GtkWidget* handle = gtk_window_get_child(GTK_WINDOW(dialog));
    if (handle == nullptr || !GTK_IS_WINDOW_HANDLE(handle)) return;
    GtkWidget* outer = gtk_window_handle_get_child(GTK_WINDOW_HANDLE(handle));
    if (outer == nullptr || !GTK_IS_BOX(outer)) return;
    GtkWidget* message = gtk_widget_get_first_child(outer);
    if (message == nullptr || !GTK_IS_BOX(message)) return;
    std::vector<GtkWidget*> texts;
    for (GtkWidget* child = gtk_widget_get_first_child(message); child; child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_LABEL(child)) return;
        texts.push_back(child);
    }
    if (texts.empty()) return;
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, gtk_box_get_spacing(GTK_BOX(message)));
    for (GtkWidget* text : texts) {
        g_object_ref(text);
        gtk_box_remove(GTK_BOX(message), text);
        gtk_box_append(GTK_BOX(column), text);
        g_object_unref(text);
    }
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), true);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), true);
    gtk_widget_set_vexpand(scrolled, true);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), column);
    // The theme paints viewports as views; the texts stay on the dialog's
    // own background, as without the scrolled window.
    gtk_widget_add_css_class(scrolled, "vesk-message-texts");
    detail::ToolkitState& state = detail::toolkit_state();
    if (!state.message_texts_sheet_installed) {
        state.message_texts_sheet_installed = true;
        detail::install_display_sheet(
            "scrolledwindow.vesk-message-texts, scrolledwindow.vesk-message-texts > viewport { background: none; }");
    }
    gtk_box_prepend(GTK_BOX(message), scrolled);
}

// libadwaita 1.2 shows a response's label on one line as long as its text:
// one long label (a file name in it, a long translation) made the alert as
// wide as that line, wider than the screen, with its buttons beyond the
// edge. The labels of the response buttons (libadwaita keeps a row and a
// column of them) wrap as the body does, at a character where a word is
// too long, so the alert keeps its width and every label shows whole.
void wrap_response_labels(GtkWidget* dialog) {
    std::vector<GtkWidget*> walk{dialog};
    while (!walk.empty()) {
        GtkWidget* widget = walk.back();
        walk.pop_back();
        if (GTK_IS_BUTTON(widget)) {
            if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(widget)); label && GTK_IS_LABEL(label)) {
                gtk_label_set_wrap(GTK_LABEL(label), true);
                gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
                gtk_label_set_max_width_chars(GTK_LABEL(label), kResponseLabelChars);
                gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
            }
            continue;
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            walk.push_back(child);
    }
}

AdwMessageDialog* new_message_dialog(GtkWindow* parent, const std::string& heading,
                                     const std::optional<std::string>& body) {
    GtkWidget* dialog = adw_message_dialog_new(parent, detail::shown_text(heading).c_str(),
                                               body ? detail::shown_text(*body).c_str() : nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), true);
    detail::follow_application_activity(GTK_WINDOW(dialog));
    detail::follow_keys_held_in(GTK_WINDOW(dialog));
    scroll_message_texts(dialog);
    if (parent != nullptr) {
        // GTK destroys the dialog with its parent but keeps pointing at the
        // parent; a dialog still held then (in its own response emission,
        // when whoever receives the answer closes that window) would reach
        // the freed window as it goes itself. It lets go as the parent goes;
        // the connection ends with the dialog.
        g_signal_connect_object(parent, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer held) {
                                    gtk_window_set_transient_for(GTK_WINDOW(held), nullptr);
                                }),
                                dialog, GConnectFlags(0));
    }
    return ADW_MESSAGE_DIALOG(dialog);
}

void present_alert(GtkWindow* parent, std::uint64_t id, const AlertRequest& alert) {
    AdwMessageDialog* dialog = new_message_dialog(parent, alert.heading, alert.body);
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        const std::string response = std::to_string(i);
        const AlertButton& button = alert.buttons[i];
        adw_message_dialog_add_response(dialog, response.c_str(), escape_mnemonics(button.label).c_str());
        if (button.role == kButtonDestructive) {
            adw_message_dialog_set_response_appearance(dialog, response.c_str(), ADW_RESPONSE_DESTRUCTIVE);
        } else if (button.role == kButtonCancel) {
            adw_message_dialog_set_close_response(dialog, response.c_str());
        } else {
            adw_message_dialog_set_response_appearance(dialog, response.c_str(), ADW_RESPONSE_SUGGESTED);
            adw_message_dialog_set_default_response(dialog, response.c_str());
        }
    }
    wrap_response_labels(GTK_WIDGET(dialog));
    auto responder = std::make_shared<DialogResponder>(id, GTK_WIDGET(dialog));
    connect_signal<AdwMessageDialog*, const char*>(dialog, "response", [responder](AdwMessageDialog*, const char* r) {
        detail::carry_held_key();
        respond(responder, alert_answer(r ? r : ""), false);
    });
    dismiss_when_destroyed(dialog, responder);
    register_responder(responder);
    // Opened by Enter held on a button, the alert takes that key's repeats
    // until it is let go: they would answer it before it is seen.
    detail::carry_held_key();
    gtk_window_present(GTK_WINDOW(dialog));
}

void present_prompt(GtkWindow* parent, std::uint64_t id, const PromptRequest& prompt) {
    AdwMessageDialog* dialog = new_message_dialog(parent, prompt.heading, prompt.body);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), detail::shown_text(prompt.placeholder).c_str());
    set_program_text(GTK_EDITABLE(entry), prompt.initial_text.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), true);
    adw_message_dialog_set_extra_child(dialog, entry);
    adw_message_dialog_add_response(dialog, "cancel", escape_mnemonics(prompt.cancel_label).c_str());
    adw_message_dialog_set_close_response(dialog, "cancel");
    adw_message_dialog_add_response(dialog, "ok", escape_mnemonics(prompt.confirm_label).c_str());
    adw_message_dialog_set_response_appearance(dialog, "ok", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "ok");
    wrap_response_labels(GTK_WIDGET(dialog));
    auto responder = std::make_shared<DialogResponder>(id, GTK_WIDGET(dialog));
    connect_signal<AdwMessageDialog*, const char*>(
        dialog, "response", [responder, entry](AdwMessageDialog*, const char* r) {
            detail::carry_held_key();
            if (g_strcmp0(r, "ok") == 0)
                respond(responder, std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), false);
            else
                respond(responder, std::monostate{}, false);
        });
    dismiss_when_destroyed(dialog, responder);
    register_responder(responder);
    // The person types the answer straight away: the field has the focus
    // from the start. Left to the window, the first focus went to the
    // scrolled texts above it, the typing went nowhere and Enter answered
    // the text the prompt opened with.
    gtk_window_set_focus(GTK_WINDOW(dialog), entry);
    detail::carry_held_key();
    gtk_window_present(GTK_WINDOW(dialog));
}

void apply_file_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* native = gtk_file_filter_new();
        gtk_file_filter_set_name(native, filter.name.c_str());
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(native, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, native);
        g_object_unref(native);
    }
}

// The chooser's outcome: the chosen paths, or none when it was cancelled
// or failed. Dropped when the request is no longer pending.
void deliver_file_result(std::uint64_t id, std::optional<std::vector<std::string>> outcome) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return;
    std::shared_ptr<FileDialogEntry> entry;
    {
        auto pending = state->file_dialogs.borrow_mut();
        auto it = pending->find(id);
        if (it == pending->end()) return;
        entry = std::move(it->second);
        pending->erase(it);
    }
    if (!outcome || outcome->empty())
        emit_answer(id, std::monostate{});
    else
        emit_answer(id, std::move(*outcome));
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GListModel* files = gtk_file_chooser_get_files(chooser);
    const guint count = g_list_model_get_n_items(files);
    for (guint i = 0; i < count; ++i) {
        auto* file = G_FILE(g_list_model_get_item(files, i));
        if (char* path = g_file_get_path(file)) {
            char* valid = g_utf8_make_valid(path, -1);
            paths.emplace_back(valid);
            g_free(valid);
            g_free(path);
        }
        g_object_unref(file);
    }
    g_object_unref(files);
    return paths;
}

constexpr const char* kChooserRequestKey = "vesk-chooser-request";

void start_file_chooser(GtkWindow* parent, std::uint64_t id, const DialogRequest& request) {
    std::shared_ptr<FileDialogEntry> entry;
    {
        auto pending = detail::toolkit_state().file_dialogs.borrow();
        auto it = pending->find(id);
        if (it == pending->end()) return;  // cancelled before the start
        entry = it->second;
    }
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = "";
    bool several = false;
    const std::vector<FileFilter>* filters = nullptr;
    const std::string* initial_name = nullptr;
    if (const auto* open = std::get_if<OpenFileRequest>(&request.kind)) {
        title = open->title.c_str();
        several = open->several != 0;
        filters = &open->filters;
    } else if (const auto* folder = std::get_if<ChooseFolderRequest>(&request.kind)) {
        title = folder->title.c_str();
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    } else if (const auto* save = std::get_if<SaveFileRequest>(&request.kind)) {
        title = save->title.c_str();
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        filters = &save->filters;
        initial_name = &save->initial_name;
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), true);
    if (filters) apply_file_filters(GTK_FILE_CHOOSER(chooser), *filters);
    if (several) gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), true);
    if (initial_name) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), initial_name->c_str());
    entry->chooser = GTK_NATIVE_DIALOG(chooser);  // the entry owns the reference
    if (parent != nullptr) {
        // GTK leaves the chooser on screen, modal, over no window once its
        // window goes, and its answer then reaches a caller whose window is
        // gone. It goes with the window and answers dismissed, as an alert
        // over that window does; the connection ends with the chooser.
        g_object_set_data_full(G_OBJECT(chooser), kChooserRequestKey, new std::uint64_t(id),
                               [](gpointer data) { delete static_cast<std::uint64_t*>(data); });
        g_signal_connect_object(parent, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer native) {
                                    const auto* request = static_cast<const std::uint64_t*>(
                                        g_object_get_data(G_OBJECT(native), kChooserRequestKey));
                                    if (request != nullptr) deliver_file_result(*request, std::nullopt);
                                }),
                                chooser, GConnectFlags(0));
    }
    connect_signal<GtkNativeDialog*, int>(chooser, "response", [id](GtkNativeDialog* native, int response) {
        if (response == GTK_RESPONSE_ACCEPT)
            deliver_file_result(id, chosen_paths(GTK_FILE_CHOOSER(native)));
        else
            deliver_file_result(id, std::nullopt);
    });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void GtkToolkit::present_dialog(std::uint64_t request_id, const DialogRequest& request) {
    GtkWindow* parent = dialog_parent_window(*this);
    if (const auto* alert = std::get_if<AlertRequest>(&request.kind)) {
        present_alert(parent, request_id, *alert);
        return;
    }
    if (const auto* prompt = std::get_if<PromptRequest>(&request.kind)) {
        present_prompt(parent, request_id, *prompt);
        return;
    }
    {
        auto pending = detail::toolkit_state().file_dialogs.borrow_mut();
        (*pending)[request_id] = std::make_shared<FileDialogEntry>();
    }
    GWeakRef* weak_parent = new GWeakRef;
    g_weak_ref_init(weak_parent, parent);
    auto parent_ref = std::shared_ptr<GWeakRef>(weak_parent, [](GWeakRef* ref) {
        g_weak_ref_clear(ref);
        delete ref;
    });
    const bool over_window = parent != nullptr;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [request_id, request, parent_ref, over_window] {
        auto* window = static_cast<GtkWindow*>(g_weak_ref_get(parent_ref.get()));
        if (over_window && window == nullptr) {
            // Its window went before it showed: dismissed, as it would be
            // had the window gone with the chooser on screen.
            deliver_file_result(request_id, std::nullopt);
            return;
        }
        start_file_chooser(window, request_id, request);
        if (window) g_object_unref(window);
    });
}

void GtkToolkit::cancel_dialog(std::uint64_t request_id) {
    std::shared_ptr<DialogResponder> responder;
    std::shared_ptr<FileDialogEntry> chooser;
    {
        auto& state = detail::toolkit_state();
        {
            auto pending = state.dialog_responders.borrow_mut();
            if (auto it = pending->find(request_id); it != pending->end()) {
                responder = std::move(it->second);
                pending->erase(it);
            }
        }
        auto files = state.file_dialogs.borrow_mut();
        if (auto it = files->find(request_id); it != files->end()) {
            chooser = std::move(it->second);
            files->erase(it);
        }
    }
    if (responder) respond(responder, std::monostate{}, true);
    if (chooser) {
        emit_answer(request_id, std::monostate{});
        // Closes a chooser on screen; its outcome finds the request gone.
        chooser.reset();
    }
}

void GtkToolkit::show_toast(const ViewRef& view, std::string_view text) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    // Dialog-style windows hold a toast overlay of their own: the nearest
    // overlay is that of the view's window either way.
    GtkWidget* overlay = gtk_widget_get_ancestor(widget, ADW_TYPE_TOAST_OVERLAY);
    if (overlay == nullptr) return;
    // The title is markup: escaped, and with each byte that is no UTF-8 as
    // U+FFFD, or libadwaita refused it and the toast showed an empty bar.
    std::string escaped;
    escape_markup(escaped, text);
    AdwToast* toast = adw_toast_new(escaped.c_str());
    adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(overlay), toast);
}

}  // namespace vesk_toolkit_gtk
