// The read of dropped data: a GInputStream read into blocks, joined into one
// buffer at its end, on the default main context, under a byte cap and a time
// limit.
#include <gio/gio.h>

#include <algorithm>
#include <cstring>

#include "vesk/process/ffi_guard.h"
#include "vesk/toolkit_gtk/transfer/transfer.h"

namespace vesk_toolkit_gtk {

using vesk_core::SharedBytes;

namespace {

// What a pending GIO operation or the timeout holds: one reference.
using Hold = std::shared_ptr<StreamRead>;

}  // namespace

StreamRead::StreamRead(StreamReadLimits limits, Done done)
    : limits_(limits), done_(std::move(done)), cancellable_(g_cancellable_new()) {}

StreamRead::~StreamRead() {
    if (timeout_ != 0) g_source_remove(timeout_);
    if (stream_ != nullptr) g_object_unref(stream_);
    g_object_unref(cancellable_);
}

std::shared_ptr<StreamRead> StreamRead::start(StreamReadLimits limits, Done done) {
    std::shared_ptr<StreamRead> read(new StreamRead(limits, std::move(done)));
    // The timeout holds a weak reference: the read lives as long as its
    // pending operations. At the limit it cancels the pending one, whose
    // late answer then finds the read finished.
    auto* weak = new std::weak_ptr<StreamRead>(read);
    read->timeout_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, limits.timeout_ms,
        +[](gpointer data) -> gboolean {
            vesk_process::ffi_guard([&] {
                if (Hold self = static_cast<std::weak_ptr<StreamRead>*>(data)->lock()) {
                    self->timeout_ = 0;
                    g_cancellable_cancel(self->cancellable_);
                    self->answer(std::nullopt);
                }
            });
            return G_SOURCE_REMOVE;
        },
        weak, +[](gpointer data) { delete static_cast<std::weak_ptr<StreamRead>*>(data); });
    return read;
}

void StreamRead::read(GInputStream* stream) {
    if (finished_) return;
    if (stream_ == nullptr) stream_ = G_INPUT_STREAM(g_object_ref(stream));
    next_chunk();
}

void StreamRead::fail() { answer(std::nullopt); }

gsize StreamRead::block_size() const { return limits_.chunk_bytes > 0 ? limits_.chunk_bytes : 1; }

void StreamRead::next_chunk() {
    if (g_cancellable_is_cancelled(cancellable_)) {
        answer(std::nullopt);
        return;
    }
    // Each read fills the free end of the last block. A sender that writes
    // a few bytes at a time thus costs what it sends: a buffer of its own
    // per read would hold a whole block for every short piece.
    if (blocks_.empty() || last_used_ == block_size()) {
        blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(block_size()));
        last_used_ = 0;
    }
    reading_ = true;
    g_input_stream_read_async(
        stream_, blocks_.back().get() + last_used_, block_size() - last_used_, G_PRIORITY_DEFAULT, cancellable_,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Hold> hold(static_cast<Hold*>(data));
            vesk_process::ffi_guard([&] {
                StreamRead& self = **hold;
                self.reading_ = false;
                GError* error = nullptr;
                const gssize size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
                g_clear_error(&error);
                if (self.finished_) {
                    self.release_blocks();
                    return;
                }
                if (size < 0) {
                    self.answer(std::nullopt);
                    return;
                }
                if (size == 0) {
                    self.answer(self.joined());
                    return;
                }
                if (self.total_ + static_cast<std::uint64_t>(size) > self.limits_.max_bytes) {
                    self.answer(std::nullopt);
                    return;
                }
                self.total_ += static_cast<std::uint64_t>(size);
                self.last_used_ += static_cast<gsize>(size);
                self.next_chunk();
            });
        },
        new Hold(shared_from_this()));
}

SharedBytes::Buffer StreamRead::joined() {
    SharedBytes::Buffer buffer(static_cast<std::size_t>(total_));
    std::size_t at = 0;
    for (const std::unique_ptr<std::uint8_t[]>& block : blocks_) {
        const std::size_t size = std::min<std::size_t>(block_size(), buffer.size() - at);
        if (size > 0) std::memcpy(buffer.data() + at, block.get(), size);
        at += size;
    }
    release_blocks();
    return buffer;
}

void StreamRead::release_blocks() {
    if (reading_) return;
    blocks_.clear();
    last_used_ = 0;
    total_ = 0;
}

void StreamRead::answer(std::optional<SharedBytes::Buffer> bytes) {
    if (finished_) return;
    finished_ = true;
    if (timeout_ != 0) {
        g_source_remove(timeout_);
        timeout_ = 0;
    }
    Done done = std::move(done_);
    done_ = nullptr;
    release_blocks();
    if (done) done(std::move(bytes));
}

void read_input_stream(GInputStream* stream, StreamReadLimits limits, StreamRead::Done done) {
    StreamRead::start(limits, std::move(done))->read(stream);
}

}  // namespace vesk_toolkit_gtk
