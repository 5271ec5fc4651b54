// The drop read loop over streams that end, stall, run long or fail, and
// the drag source's content for a payload.

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/transfer/transfer.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::SharedBytes;

struct Outcome {
    int answers = 0;
    std::optional<SharedBytes::Buffer> bytes;
};

// Iterates the default main context until the read answered or `limit`
// passes.
void wait_for(const Outcome& outcome, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (outcome.answers == 0 && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(500);
    }
}

StreamRead::Done record(Outcome& outcome) {
    return [&outcome](std::optional<SharedBytes::Buffer> bytes) {
        ++outcome.answers;
        outcome.bytes = std::move(bytes);
    };
}

GInputStream* memory_stream(const SharedBytes::Buffer& data) {
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

TEST(StreamRead, ReadsEveryChunkToTheEnd) {
    struct Case {
        std::size_t size;
        gsize chunk;
    };
    for (const Case& c : {Case{0, 65536}, Case{1, 65536}, Case{65536, 65536}, Case{200000, 65536}, Case{1000, 7}}) {
        SharedBytes::Buffer data(c.size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 31 + 7);
        GInputStream* stream = memory_stream(data);
        Outcome outcome;
        read_input_stream(stream, StreamReadLimits{c.chunk, 1 << 20, 5000}, record(outcome));
        g_object_unref(stream);
        wait_for(outcome);
        EXPECT_EQ(outcome.answers, 1) << c.size;
        ASSERT_TRUE(outcome.bytes) << c.size;
        EXPECT_EQ(*outcome.bytes, data) << c.size;
    }
}

TEST(StreamRead, TheCapCountsEveryByte) {
    for (std::size_t size : {std::size_t{1000}, std::size_t{1001}}) {
        GInputStream* stream = memory_stream(SharedBytes::Buffer(size, 1));
        Outcome outcome;
        read_input_stream(stream, StreamReadLimits{64, 1000, 5000}, record(outcome));
        g_object_unref(stream);
        wait_for(outcome);
        EXPECT_EQ(outcome.answers, 1);
        EXPECT_EQ(outcome.bytes.has_value(), size == 1000) << size;
    }
}

TEST(StreamRead, AStallingStreamEndsAtTheTimeLimit) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "partial", 7), 7);
    GInputStream* stream = g_unix_input_stream_new(fds[0], TRUE);
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    read_input_stream(stream, StreamReadLimits{65536, 1 << 20, 200}, record(outcome));
    wait_for(outcome);
    EXPECT_EQ(outcome.answers, 1);
    EXPECT_FALSE(outcome.bytes);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    // Data arriving after the limit changes nothing.
    ASSERT_EQ(write(fds[1], "late", 4), 4);
    close(fds[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(outcome.answers, 1);
    g_object_unref(stream);
}

TEST(StreamRead, AStreamThatRunsLongIsCutAtTheCap) {
    // A writer that keeps going: the pipe is refilled from the main loop
    // until the reader has given its answer.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    GInputStream* stream = g_unix_input_stream_new(fds[0], TRUE);
    Outcome outcome;
    read_input_stream(stream, StreamReadLimits{4096, 256 * 1024, 5000}, record(outcome));
    const std::string block(4096, 'x');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (outcome.answers == 0 && std::chrono::steady_clock::now() < deadline) {
        (void)!write(fds[1], block.data(), block.size());
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(outcome.answers, 1);
    EXPECT_FALSE(outcome.bytes);
    close(fds[1]);
    g_object_unref(stream);
}

// The heap the C allocator has handed out and not taken back.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(StreamRead, ASenderWritingInSmallPiecesCostsAboutWhatItSends) {
    // A sender that writes a few bytes at a time: each read returns one
    // short piece. The pieces are read one by one (the pipe is drained
    // before the next write), then the sender closes.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    GInputStream* stream = g_unix_input_stream_new(fds[0], TRUE);
    Outcome outcome;
    SharedBytes::Buffer sent;
    const std::size_t before = heap_in_use();
    read_input_stream(stream, StreamReadLimits{}, record(outcome));
    for (int i = 0; i < 4096; ++i) {
        const std::uint8_t piece[16] = {std::uint8_t(i), std::uint8_t(i >> 8), 3, 4, 5, 6, 7, 8,
                                        9, 10, 11, 12, 13, 14, 15, std::uint8_t(i * 7)};
        ASSERT_EQ(write(fds[1], piece, sizeof piece), ssize_t(sizeof piece));
        sent.insert(sent.end(), piece, piece + sizeof piece);
        int waiting = 1;
        for (int turns = 0; waiting > 0 && turns < 100000; ++turns) {
            g_main_context_iteration(nullptr, FALSE);
            ASSERT_EQ(ioctl(fds[0], FIONREAD, &waiting), 0);
        }
        ASSERT_EQ(waiting, 0) << "the reader stopped reading at piece " << i;
    }
    // 64 KiB sent: what the read holds stays within a small multiple of it.
    const std::size_t held = heap_in_use() - std::min(before, heap_in_use());
    EXPECT_LT(held, std::size_t{1} << 20) << "bytes held for 64 KiB read in 16-byte pieces";
    close(fds[1]);
    wait_for(outcome);
    EXPECT_EQ(outcome.answers, 1);
    ASSERT_TRUE(outcome.bytes);
    EXPECT_EQ(*outcome.bytes, sent);
    g_object_unref(stream);
}

TEST(StreamRead, AReadErrorIsAFailure) {
    // Reading a descriptor opened for writing only fails at once.
    const int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    Outcome outcome;
    read_input_stream(stream, StreamReadLimits{}, record(outcome));
    wait_for(outcome);
    EXPECT_EQ(outcome.answers, 1);
    EXPECT_FALSE(outcome.bytes);
    g_object_unref(stream);
}

TEST(DragContent, TransferTypeThenTheFirstItemsFormats) {
    using vesk_core::TransferItem;
    using vesk_core::TransferPayload;
    TransferPayload payload{{TransferItem{{{"text/plain", SharedBytes::copy_of("a")},
                                           {"text/uri-list", SharedBytes::copy_of("file:///b")}}},
                             TransferItem{{{"image/png", SharedBytes::copy_of("c")}}}}};
    GdkContentProvider* content = transfer_content_provider(payload);
    ASSERT_NE(content, nullptr);
    GdkContentFormats* formats = gdk_content_provider_ref_formats(content);
    gsize count = 0;
    const char* const* types = gdk_content_formats_get_mime_types(formats, &count);
    std::vector<std::string> offered(types, types + count);
    EXPECT_EQ(offered, (std::vector<std::string>{"application/vnd.vesk.transfer", "text/plain", "text/uri-list"}));
    gdk_content_formats_unref(formats);
    g_object_unref(content);

    // Payloads that break the format give no content, so no drag starts.
    EXPECT_EQ(transfer_content_provider({}), nullptr);
    EXPECT_EQ(transfer_content_provider({{TransferItem{{{"text/plain;charset=utf-8", SharedBytes::copy_of("a")}}}}}),
              nullptr);
}

TEST(DragContent, HotSpotsInWholePixels) {
    struct Case {
        double in;
        int out;
    };
    for (const Case& c : {Case{3.9, 3}, Case{-2.5, -2}, Case{std::nan(""), 0}, Case{1e12, 2147483647},
                          Case{-1e12, -2147483647 - 1}})
        EXPECT_EQ(drag_hot_spot(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vesk_toolkit_gtk
