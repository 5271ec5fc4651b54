#pragma once
// Drag and drop on GTK: views as drag sources and drop targets, the drop's
// asynchronous read, and the row drag of reorderable lists.
//
// A drag source offers the payload its provider computes at the press in
// the transfer format (vesk/core/toolkit/transfer.h) and, for other
// applications, the first item's representations under their own types. A
// drop target is a GtkDropTargetAsync whose motion and drop steps are the
// core's `drop_target_motion` and `drop_target_deliver`; the dropped data
// is read on the default main context in 64 KiB chunks, at most 64 MiB and
// 30 seconds, and a drop that cannot be read is finished with no action
// and no drop callback (the target is left, as after any drop).

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/toolkit/transfer.h"

namespace vesk_toolkit_gtk {

// Makes the widget an input target and gives it a copy-only GtkDragSource
// whose "prepare" asks the provider for the payload at the press, in place
// of one an earlier call gave it.
void attach_drag_source(GtkWidget* widget, vesk_core::DragPayloadProvider provider);

// Makes the widget an input target and gives it a GtkDropTargetAsync for the
// spec's accepted types and the transfer type, in place of one an earlier
// call gave it (the old target leaves any drag over the view).
void attach_drop_target(GtkWidget* widget, std::shared_ptr<const vesk_core::DropTargetSpec> spec);

// The content a drag source offers for a payload: the transfer bytes, then
// the first item's representations; null when the payload does not encode.
GdkContentProvider* transfer_content_provider(const vesk_core::TransferPayload& payload);

// The drag icon's hot spot: a press position in whole pixels, truncated,
// saturated to the 32-bit range, NaN as 0.
int drag_hot_spot(double coordinate);

// What a drop target sees of a GDK drop at (x, y).
vesk_core::DropInfo drop_info_of(GdkDrop* drop, double x, double y);

// --- Reading dropped data -------------------------------------------------------

struct StreamReadLimits {
    gsize chunk_bytes = 65536;
    std::uint64_t max_bytes = vesk_core::kMaxTransferBytes;
    guint timeout_ms = 30000;
};

// The one read in progress for a drop: a cancellable cancelled by its time
// limit, and the answer given once. Reference counted by the pending GIO
// operations and the timeout, so it lives until its answer is given.
class StreamRead : public std::enable_shared_from_this<StreamRead> {
public:
    using Done = std::function<void(std::optional<vesk_core::SharedBytes::Buffer>)>;

    // Starts the time limit at once.
    static std::shared_ptr<StreamRead> start(StreamReadLimits limits, Done done);
    ~StreamRead();
    StreamRead(const StreamRead&) = delete;
    StreamRead& operator=(const StreamRead&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // Reads the stream to its end in chunks, then answers the bytes; a read
    // error, the byte cap or the time limit answers nothing.
    void read(GInputStream* stream);
    // Answers nothing (a failure before the stream is reached).
    void fail();
    bool finished() const { return finished_; }

private:
    StreamRead(StreamReadLimits limits, Done done);
    void next_chunk();
    void answer(std::optional<vesk_core::SharedBytes::Buffer> bytes);
    gsize block_size() const;
    vesk_core::SharedBytes::Buffer joined();
    void release_blocks();

    StreamReadLimits limits_;
    Done done_;
    GCancellable* cancellable_ = nullptr;
    GInputStream* stream_ = nullptr;
    guint timeout_ = 0;
    bool finished_ = false;
    // The bytes read so far, in blocks of block_size(): every block but
    // the last is full, and the last holds `last_used_` bytes.
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    gsize last_used_ = 0;
    // A read into the last block is pending: its blocks stay until it
    // answers, since the stream may still write into them.
    bool reading_ = false;
    std::uint64_t total_ = 0;
};

// The read loop alone, over a stream the caller owns for the duration.
void read_input_stream(GInputStream* stream, StreamReadLimits limits, StreamRead::Done done);

// --- Row drags of reorderable lists --------------------------------------------

// The list and row of a drag in progress; the list's drop handling reads
// it and the drag's end clears it.
struct RowDrag {
    std::uint64_t list = 0;
    std::uint64_t row = 0;
};
std::optional<RowDrag> current_row_drag();
void clear_row_drag();

// How a list's row drag source finds its row: the row table lookup of the
// row widget, and the list's two optional row drag predicates, asked in
// turn: the first answering true refuses the drag, otherwise the second's
// answer counts (true refuses); without them the drag is allowed.
struct RowDragSource {
    std::uint64_t list = 0;
    std::function<std::optional<std::uint64_t>()> row;
    std::array<std::function<bool(std::uint64_t)>, 2> refuse;
};

// The row drag "prepare": records the row drag, sets a paintable of the row
// widget as icon at the press, and offers the row as one unsigned 64-bit
// value; null (no drag) without a row or when a predicate refuses.
GdkContentProvider* row_drag_prepare(GtkDragSource* source, double x, double y, const RowDragSource& row_source);

}  // namespace vesk_toolkit_gtk
