// The read of dropped data: chunks of a GInputStream appended to one buffer
// on the default main context, under a byte cap and a time limit.
#include <gio/gio.h>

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
    release_chunks();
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

void StreamRead::next_chunk() {
    if (g_cancellable_is_cancelled(cancellable_)) {
        answer(std::nullopt);
        return;
    }
    g_input_stream_read_bytes_async(
        stream_, limits_.chunk_bytes, G_PRIORITY_DEFAULT, cancellable_,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Hold> hold(static_cast<Hold*>(data));
            vesk_process::ffi_guard([&] {
                StreamRead& self = **hold;
                GError* error = nullptr;
                if (self.finished_) {
                    if (GBytes* late = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error))
                        g_bytes_unref(late);
                    g_clear_error(&error);
                    return;
                }
                GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
                if (chunk == nullptr) {
                    g_clear_error(&error);
                    self.answer(std::nullopt);
                    return;
                }
                gsize size = 0;
                const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
                if (size == 0) {
                    g_bytes_unref(chunk);
                    self.answer(self.joined());
                    return;
                }
                (void)bytes;
                if (self.total_ + size > self.limits_.max_bytes) {
                    g_bytes_unref(chunk);
                    self.answer(std::nullopt);
                    return;
                }
                // Chunks are kept as they came and joined once at the end,
                // so no byte is copied twice while the buffer grows.
                self.total_ += size;
                self.chunks_.push_back(chunk);
                self.next_chunk();
            });
        },
        new Hold(shared_from_this()));
}

SharedBytes::Buffer StreamRead::joined() {
    SharedBytes::Buffer buffer(static_cast<std::size_t>(total_));
    std::size_t at = 0;
    for (GBytes* chunk : chunks_) {
        gsize size = 0;
        const void* data = g_bytes_get_data(chunk, &size);
        std::memcpy(buffer.data() + at, data, size);
        at += size;
    }
    release_chunks();
    return buffer;
}

void StreamRead::release_chunks() {
    for (GBytes* chunk : chunks_) g_bytes_unref(chunk);
    chunks_.clear();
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
    release_chunks();
    if (done) done(std::move(bytes));
}

void read_input_stream(GInputStream* stream, StreamReadLimits limits, StreamRead::Done done) {
    StreamRead::start(limits, std::move(done))->read(stream);
}

}  // namespace vesk_toolkit_gtk
