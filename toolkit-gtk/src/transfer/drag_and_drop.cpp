// Views as drag sources and drop targets, and the row drag of reorderable
// lists.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "../lib/toolkit_state.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/input/gestures.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/transfer/transfer.h"

namespace vesk_toolkit_gtk {

using vesk_core::DropInfo;
using vesk_core::DropTargetSpec;
using vesk_core::SharedBytes;
using vesk_core::TransferPayload;

namespace {

// GBytes over shared data without copying it: the GBytes keeps a reference
// to the owner.
GBytes* bytes_sharing(const SharedBytes& data) {
    // The copy lives on the heap because the GBytes may outlive the caller's SharedBytes. The free
    // function deletes it when the last GBytes reference goes, so the data pointer stays valid
    // until then. The caller owns the returned reference.
    auto* owner = new SharedBytes(data);
    return g_bytes_new_with_free_func(owner->data(), owner->size(),
                                      +[](gpointer p) { delete static_cast<SharedBytes*>(p); }, owner);
}

// The hot spot is the point inside the icon that sits under the pointer. Taking the press position
// keeps the picture where the view was grabbed: pressed at (30, 8), the icon starts 30 pixels left
// of the pointer and 8 above it.
void set_drag_icon_at(GtkDragSource* source, double x, double y) {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
    if (widget == nullptr) return;
    GdkPaintable* icon = gtk_widget_paintable_new(widget);
    gtk_drag_source_set_icon(source, icon, drag_hot_spot(x), drag_hot_spot(y));
    g_object_unref(icon);
}

struct SourceBox {
    vesk_core::DragPayloadProvider provider;
};

// Answers GTK's "prepare". Null means no drag starts, and it is returned when there is no
// provider, no payload, or a payload that cannot be encoded. The icon is set last, once there is
// content to drag. GTK takes over the returned provider.
GdkContentProvider* drag_prepare(GtkDragSource* source, double x, double y, const SourceBox& box) {
    if (!box.provider) return nullptr;
    const std::shared_ptr<TransferPayload> payload =
        vesk_process::ffi_guard(std::shared_ptr<TransferPayload>(), [&] { return box.provider(x, y); });
    if (!payload) return nullptr;
    GdkContentProvider* content = transfer_content_provider(*payload);
    if (content == nullptr) return nullptr;
    set_drag_icon_at(source, x, y);
    return content;
}

// --- Drop target ---

struct TargetBox {
    std::shared_ptr<const DropTargetSpec> spec;
};

// A drop being read: the drop itself until it is finished, the target's
// spec and the info seen at the drop.
struct DropRead {
    GdkDrop* drop = nullptr;
    std::shared_ptr<const DropTargetSpec> spec;
    DropInfo info;
    // Doubles as the mark of an unanswered read: start_drop_read's answer resets it. Until then
    // task and read hold each other, since the answer's closure captures the task.
    std::shared_ptr<StreamRead> read;
    // The MIME type GDK picked, empty until the stream is open. complete_drop decides by it how to
    // interpret the bytes.
    std::string chosen;
    // finish_drop sets the drop to null once it has released it, so the reference is given up here
    // only if that did not happen.
    ~DropRead() {
        if (drop != nullptr) g_object_unref(drop);
    }
};

// GDK expects an accepted drop to be finished once. Clearing the pointer makes a second call do
// nothing. Action 0 tells the drag's source that nothing was taken.
void finish_drop(DropRead& task, bool handled) {
    if (task.drop == nullptr) return;
    gdk_drop_finish(task.drop, handled ? GDK_ACTION_COPY : GdkDragAction(0));
    g_object_unref(task.drop);
    task.drop = nullptr;
}

// A drop that gives nothing still ends the drag over the target: its
// hovering clears and on_leave runs, as after a delivered drop, so a drop
// zone lit up at the drag's entry goes dark again.
void fail_drop(DropRead& task) {
    vesk_core::drop_target_leave(*task.spec);
    finish_drop(task, false);
}

void complete_drop(const std::shared_ptr<DropRead>& task, std::optional<SharedBytes::Buffer> bytes) {
    // Only a missing buffer is a failure. A buffer of zero bytes goes on, so an empty "text/plain"
    // drop is delivered as one item with empty data.
    if (!bytes) {
        fail_drop(*task);
        return;
    }
    const SharedBytes data(std::move(*bytes));
    std::optional<TransferPayload> payload;
    if (task->chosen == vesk_core::kTransferMimeType) {
        payload = vesk_core::decode_transfer_payload(data);
    } else {
        // Bytes of a plain type become a payload of one item with one representation: chosen
        // "text/plain" with 5 bytes gives a single item holding that type and those 5 bytes.
        payload = TransferPayload{{vesk_core::TransferItem{{{task->chosen, data}}}}};
    }
    if (!payload) {
        fail_drop(*task);
        return;
    }
    // The target's own answer becomes the result reported to the drag's source, so the drop is
    // finished only after delivery.
    const bool handled = vesk_core::drop_target_deliver(*task->spec, task->info, std::move(*payload));
    finish_drop(*task, handled);
}

void start_drop_read(GdkDrop* drop, std::shared_ptr<const DropTargetSpec> spec, DropInfo info) {
    auto task = std::make_shared<DropRead>();
    // The task takes its own reference because reading goes on after the "drop" handler has
    // returned. finish_drop or the destructor gives it back.
    task->drop = GDK_DROP(g_object_ref(drop));
    task->spec = std::move(spec);
    task->info = std::move(info);
    // The read answers once: with the bytes, or with nothing on an error,
    // the byte cap or the time limit. Its answer holds the task.
    task->read = StreamRead::start(StreamReadLimits{}, [task](std::optional<SharedBytes::Buffer> bytes) {
        // Resetting the read breaks the cycle between task and read, and may destroy this closure
        // along with its captured task. The local copy keeps the task alive for complete_drop, so
        // only it is used from here on.
        std::shared_ptr<DropRead> keep = task;
        keep->read.reset();
        complete_drop(keep, std::move(bytes));
    });
    std::vector<std::string> types;
    types.emplace_back(vesk_core::kTransferMimeType);
    for (const std::string& type : task->spec->accepted) types.push_back(type);
    // The pointers are taken in a second pass, once `types` has stopped growing: a reallocation
    // would move short strings and leave earlier pointers dangling. The list ends in null, as GDK
    // requires.
    std::vector<const char*> list;
    for (const std::string& type : types) list.push_back(type.c_str());
    list.push_back(nullptr);
    // Opening the stream uses the read's own cancellable, so cancelling the read also reaches a
    // GDK request still under way.
    GCancellable* cancellable = task->read->cancellable();
    gdk_drop_read_async(
        drop, list.data(), G_PRIORITY_DEFAULT, cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap-allocated pointer passed as user data, so it is freed on every
            // way out of the callback.
            std::unique_ptr<std::shared_ptr<DropRead>> hold(static_cast<std::shared_ptr<DropRead>*>(data));
            vesk_process::ffi_guard([&] {
                const std::shared_ptr<DropRead> task = *hold;
                const std::shared_ptr<StreamRead> read = task->read;
                // No read left means the answer has already come and the drop has been dealt with.
                if (!read) return;
                const char* chosen = nullptr;
                GError* error = nullptr;
                GInputStream* stream = gdk_drop_read_finish(GDK_DROP(source), result, &chosen, &error);
                if (stream == nullptr) {
                    g_clear_error(&error);
                    read->fail();
                    return;
                }
                // Stored before reading starts, because complete_drop looks at it as soon as the
                // bytes arrive.
                task->chosen = chosen != nullptr ? chosen : "";
                read->read(stream);
                g_object_unref(stream);
            });
        },
        new std::shared_ptr<DropRead>(task));
}

GdkDragAction on_motion(GdkDrop* drop, double x, double y, const TargetBox& box) {
    return vesk_core::drop_target_motion(*box.spec, drop_info_of(drop, x, y)) ? GDK_ACTION_COPY
                                                                              : GdkDragAction(0);
}

// Returning true commits to a later gdk_drop_finish, which complete_drop and fail_drop make
// through finish_drop. Returning false leaves the drop to GTK, and no read is started.
bool on_drop(GdkDrop* drop, double x, double y, const TargetBox& box) {
    DropInfo info = drop_info_of(drop, x, y);
    if (!vesk_core::drop_target_decide(*box.spec, info)) return false;
    start_drop_read(drop, box.spec, std::move(info));
    return true;
}

// Run by GObject when a signal's closure is destroyed. The type parameter matters: deleting
// through the bare pointer would not run the box's destructor and release what it holds.
template <typename Box>
void free_box(gpointer data, GClosure*) {
    delete static_cast<Box*>(data);
}

// The drag source and the drop target a widget was given, so that a new one
// replaces them: beside the old controller, the old target would go on
// seeing the drags (its enter and motion callbacks run, its hovering never
// clears) and the old provider would stay held.
constexpr const char* kDragSourceKey = "vesk-drag-source";
constexpr const char* kDropTargetKey = "vesk-drop-target";
constexpr const char* kDropTargetUnmapKey = "vesk-drop-target-unmap";

// The widget owns the controller and this only points at it. The spec is shared, so the target can
// be left or attached again without its signal boxes.
struct AttachedTarget {
    GtkEventController* controller = nullptr;
    std::shared_ptr<const DropTargetSpec> spec;
};

void remove_attached_source(GtkWidget* widget) {
    auto* old = static_cast<GtkEventController*>(g_object_get_data(G_OBJECT(widget), kDragSourceKey));
    if (old == nullptr) return;
    // The key holds a bare pointer, so it is cleared before the widget gives up its reference to
    // the controller.
    g_object_set_data(G_OBJECT(widget), kDragSourceKey, nullptr);
    gtk_widget_remove_controller(widget, old);
}

void remove_attached_target(GtkWidget* widget) {
    auto* old = static_cast<AttachedTarget*>(g_object_get_data(G_OBJECT(widget), kDropTargetKey));
    if (old == nullptr) return;
    // Copied first because clearing the key deletes the AttachedTarget. The copy also keeps the
    // spec alive for the leave call below, after the controller and its boxes are gone.
    const AttachedTarget attached = *old;
    g_object_set_data(G_OBJECT(widget), kDropTargetKey, nullptr);
    gtk_widget_remove_controller(widget, attached.controller);
    // A drag over the view when its target changed leaves the old one.
    vesk_process::ffi_guard([&] { vesk_core::drop_target_leave(*attached.spec); });
}

}  // namespace

// Saturates because converting a double outside int's range directly is undefined behaviour in
// C++.
int drag_hot_spot(double coordinate) { return vesk_process::saturating_cast<int>(coordinate); }

// Offers the whole payload in encoded form, then each representation of the first item under its
// own MIME type for other programs. Later items travel only in the encoded form: two "text/plain"
// items give the transfer type plus the first item's text. Returns null if encoding fails.
GdkContentProvider* transfer_content_provider(const TransferPayload& payload) {
    std::optional<SharedBytes::Buffer> encoded = vesk_core::encode_transfer_payload(payload);
    if (!encoded) return nullptr;
    std::vector<GdkContentProvider*> providers;
    const SharedBytes transfer(std::move(*encoded));
    GBytes* bytes = bytes_sharing(transfer);
    providers.push_back(gdk_content_provider_new_for_bytes(std::string(vesk_core::kTransferMimeType).c_str(), bytes));
    g_bytes_unref(bytes);
    for (const vesk_core::TransferRepresentation& rep : payload.items.front().representations) {
        GBytes* data = bytes_sharing(rep.data);
        providers.push_back(gdk_content_provider_new_for_bytes(rep.mime.c_str(), data));
        g_bytes_unref(data);
    }
    // The union takes the providers.
    return gdk_content_provider_new_union(providers.data(), providers.size());
}

// A null drop yields the coordinates alone. Copy is the only action reported, and `local` is true
// when the drag began in this same program, the one case where GDK knows the drag behind a drop.
DropInfo drop_info_of(GdkDrop* drop, double x, double y) {
    DropInfo info;
    info.x = x;
    info.y = y;
    if (drop == nullptr) return info;
    if (GdkContentFormats* formats = gdk_drop_get_formats(drop)) {
        gsize count = 0;
        const char* const* types = gdk_content_formats_get_mime_types(formats, &count);
        for (gsize i = 0; i < count; ++i) info.formats.emplace_back(types[i]);
    }
    if ((gdk_drop_get_actions(drop) & GDK_ACTION_COPY) != 0) info.actions.push_back(vesk_core::DropAction::Copy);
    info.local = gdk_drop_get_drag(drop) != nullptr;
    return info;
}

void attach_drag_source(GtkWidget* widget, vesk_core::DragPayloadProvider provider) {
    if (widget == nullptr) return;
    make_input_target(widget);
    remove_attached_source(widget);
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    g_signal_connect_data(
        source, "prepare",
        G_CALLBACK(+[](GtkDragSource* s, double x, double y, gpointer data) -> GdkContentProvider* {
            return vesk_process::ffi_guard(static_cast<GdkContentProvider*>(nullptr),
                                           [&] { return drag_prepare(s, x, y, *static_cast<SourceBox*>(data)); });
        }),
        new SourceBox{std::move(provider)}, &free_box<SourceBox>, GConnectFlags(0));
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(source));
    // Stored without a destroy function, since the widget already owns the controller through the
    // call above.
    g_object_set_data(G_OBJECT(widget), kDragSourceKey, source);
}

void attach_drop_target(GtkWidget* widget, std::shared_ptr<const DropTargetSpec> spec) {
    // A null spec changes nothing: a target attached earlier stays, because this returns before
    // the removal.
    if (widget == nullptr || !spec) return;
    make_input_target(widget);
    remove_attached_target(widget);
    std::vector<const char*> types;
    for (const std::string& type : spec->accepted) types.push_back(type.c_str());
    const std::string transfer(vesk_core::kTransferMimeType);
    // The transfer type is added to the accepted ones, so a drag from attach_drag_source matches
    // by format even if the spec lists no types. Whether it is taken is still up to the spec,
    // through on_motion and on_drop.
    types.push_back(transfer.c_str());
    GdkContentFormats* formats = gdk_content_formats_new(types.data(), static_cast<guint>(types.size()));
    GtkDropTargetAsync* target = gtk_drop_target_async_new(formats, GDK_ACTION_COPY);
    auto motion = +[](GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) -> GdkDragAction {
        return vesk_process::ffi_guard(GdkDragAction(0),
                                       [&] { return on_motion(drop, x, y, *static_cast<TargetBox*>(data)); });
    };
    // Each signal gets its own box because each closure deletes the one it was given. All four
    // share a single spec.
    g_signal_connect_data(target, "drag-enter", G_CALLBACK(motion), new TargetBox{spec}, &free_box<TargetBox>,
                          GConnectFlags(0));
    g_signal_connect_data(target, "drag-motion", G_CALLBACK(motion), new TargetBox{spec}, &free_box<TargetBox>,
                          GConnectFlags(0));
    g_signal_connect_data(
        target, "drag-leave", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, gpointer data) {
            vesk_process::ffi_guard([&] { vesk_core::drop_target_leave(*static_cast<TargetBox*>(data)->spec); });
        }),
        new TargetBox{spec}, &free_box<TargetBox>, GConnectFlags(0));
    g_signal_connect_data(
        target, "drop", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) -> gboolean {
            return vesk_process::ffi_guard(false, [&] { return on_drop(drop, x, y, *static_cast<TargetBox*>(data)); });
        }),
        new TargetBox{spec}, &free_box<TargetBox>, GConnectFlags(0));
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(target));
    g_object_set_data_full(G_OBJECT(widget), kDropTargetKey, new AttachedTarget{GTK_EVENT_CONTROLLER(target), spec},
                           +[](gpointer data) { delete static_cast<AttachedTarget*>(data); });
    // A view leaving the screen under a drag (its page switched, its row
    // taken out) sees no leave from GTK: its hovering stayed set, and GTK's
    // controller kept that drag as its own and refused every later one, so
    // the view took no drop again. It is left now and given a fresh
    // controller; one handler per view, whatever the targets it is given.
    if (g_object_get_data(G_OBJECT(widget), kDropTargetUnmapKey) == nullptr) {
        // Set before any unmap can happen, so the attach_drop_target call inside the handler finds
        // the mark and does not connect a second handler.
        g_object_set_data(G_OBJECT(widget), kDropTargetUnmapKey, GINT_TO_POINTER(1));
        g_signal_connect(widget, "unmap", G_CALLBACK(+[](GtkWidget* view, gpointer) {
            // Looked up when the view is unmapped rather than captured, so the handler works on
            // whichever target is attached by then.
            auto* attached = static_cast<AttachedTarget*>(g_object_get_data(G_OBJECT(view), kDropTargetKey));
            if (attached == nullptr) return;
            // Attaching again deletes `attached`, so the spec is copied out of it first.
            const std::shared_ptr<const DropTargetSpec> spec = attached->spec;
            attach_drop_target(view, spec);
        }), nullptr);
    }
}

// --- Row drags ---

std::optional<RowDrag> current_row_drag() {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return std::nullopt;
    const auto drag = *state->current_row_drag.borrow();
    if (!drag) return std::nullopt;
    return RowDrag{drag->first, drag->second};
}

void clear_row_drag() {
    if (detail::ToolkitState* state = detail::toolkit_state_if_alive()) *state->current_row_drag.borrow_mut() = std::nullopt;
}

// Records the dragged row in the toolkit state for current_row_drag and returns content holding
// just the row id. Null, with the state untouched, means no drag: there is no row, or at least one
// predicate refused it. Empty predicates are skipped.
GdkContentProvider* row_drag_prepare(GtkDragSource* source, double x, double y, const RowDragSource& row_source) {
    const std::optional<std::uint64_t> row =
        row_source.row ? vesk_process::ffi_guard(std::optional<std::uint64_t>(), [&] { return row_source.row(); })
                       : std::nullopt;
    if (!row) return nullptr;
    // A predicate that panics refuses.
    for (const auto& refuse : row_source.refuse) {
        if (refuse && vesk_process::ffi_guard(true, [&] { return refuse(*row); })) return nullptr;
    }
    *detail::toolkit_state().current_row_drag.borrow_mut() = std::make_pair(row_source.list, *row);
    set_drag_icon_at(source, x, y);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_UINT64);
    g_value_set_uint64(&value, *row);
    // The provider copies the value, so the local one can be unset. It is typed as a 64-bit
    // integer and names no MIME type; the list's identity is found only in the toolkit state.
    GdkContentProvider* content = gdk_content_provider_new_for_value(&value);
    g_value_unset(&value);
    return content;
}

}  // namespace vesk_toolkit_gtk
