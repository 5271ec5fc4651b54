// The D-Bus codec on its two heavy shapes, a 64 KiB "ay" (tray pixmaps) and
// a 1,000-entry "a{sv}" (property dictionaries), beside GDBus encoding and
// decoding the very same message bytes in the same run.
//
// BM_PeakMemory parses flooding shapes any peer may send (many tiny items:
// "aay", "aayaay", "av", "ab", "ai", "as", "ag", "a{sv}") of a few sizes and
// reports, for this codec and for GDBus on the same bytes, the peak of
// allocated bytes during the parse divided by the message size
// (vesk_peak_x, gdbus_peak_x) and whether this codec refused the message for
// its decoded size (vesk_refused). The peak is measured by this program's own
// malloc, which counts every block of both libraries and forwards to glibc's.

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "vesk/platform_linux/dbus/message.h"

extern "C" {
// These are glibc's own entry points. The replacements below call them, because calling malloc
// from the replacement malloc would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// g_live is the sum of the usable sizes of the blocks now allocated; g_peak is the highest g_live
// since BM_PeakMemory last set it.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Adds a new block to g_live, raises g_peak if needed and hands the pointer back, null included.
// It counts the usable size, not the requested one, because uncount has only the pointer and must
// subtract exactly what was added.
void* counted(void* p) {
    if (!p) return p;
    const std::size_t size = malloc_usable_size(p);
    const std::size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the stored value, so the loop also ends once another
    // thread has recorded a higher one.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

// Must run while the block is still allocated, since malloc_usable_size reads the block's own
// bookkeeping.
void uncount(void* p) {
    if (p) g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t n, std::size_t size) { return counted(__libc_calloc(n, size)); }
void free(void* p) {
    uncount(p);
    __libc_free(p);
}
void* realloc(void* p, std::size_t size) {
    // The old size has to come off first: after a successful call p may no longer be a valid
    // block.
    uncount(p);
    void* q = __libc_realloc(p, size);
    // With size 0 glibc frees the block and returns null, so only a null for a nonzero size puts
    // the old block back into the count.
    if (!q && size != 0) counted(p);  // the old block stays
    return counted(q);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value, and *out stays untouched then.
    if (!p) return ENOMEM;
    *out = counted(p);
    return 0;
}
}

namespace {

using vesk_platform_linux::DbusMessage;
using vesk_platform_linux::DbusValue;

DbusMessage byte_array_message() {
    std::vector<std::uint8_t> bytes(64 * 1024);
    // Keeps the low byte of i * 7, so the content varies: i = 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    DbusMessage m = DbusMessage::signal("/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                        "Pixels", {DbusValue::byte_array(std::move(bytes))});
    // D-Bus forbids serial 0, and no connection assigns one here.
    m.serial = 2;
    return m;
}

DbusMessage dictionary_message() {
    std::vector<DbusValue> entries;
    for (int i = 0; i < 1000; ++i) {
        // Even entries hold an int32 and odd ones a string, so entry 3 is "key-3" with "value 3"
        // and a decoder meets changing variant types.
        DbusValue value = i % 2 == 0 ? DbusValue::int32(i) : DbusValue::string("value " + std::to_string(i));
        entries.push_back(DbusValue::dict_entry(DbusValue::string("key-" + std::to_string(i)),
                                                DbusValue::variant(std::move(value))));
    }
    DbusMessage m = DbusMessage::signal("/MenuBar", "com.canonical.dbusmenu", "Props",
                                        {DbusValue::array("{sv}", std::move(entries))});
    m.serial = 2;
    return m;
}

DbusMessage shape(int which) { return which == 0 ? byte_array_message() : dictionary_message(); }

// Names the shape by the same argument that shape() takes; the two must agree on what 0 means.
void label(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "ay 64 KiB" : "a{sv} 1000"); }

void BM_VeskEncode(benchmark::State& state) {
    const DbusMessage message = shape(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto bytes = message.encode();
        benchmark::DoNotOptimize(bytes);
    }
    label(state);
}

void BM_VeskParse(benchmark::State& state) {
    const std::string bytes = shape(static_cast<int>(state.range(0))).encode().value();
    for (auto _ : state) {
        auto parsed = vesk_platform_linux::parse_message(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    label(state);
}

// Never returns null, because g_error aborts the program. The caller owns the reference and must
// unref it.
GDBusMessage* gdbus_message(const std::string& bytes) {
    GError* error = nullptr;
    GDBusMessage* m = g_dbus_message_new_from_blob(
        reinterpret_cast<guchar*>(const_cast<char*>(bytes.data())), bytes.size(),
        G_DBUS_CAPABILITY_FLAGS_NONE, &error);
    if (!m) g_error("GDBus refused the message: %s", error->message);
    return m;
}

void BM_GdbusEncode(benchmark::State& state) {
    const std::string bytes = shape(static_cast<int>(state.range(0))).encode().value();
    // The message comes from parsing this codec's bytes, so both encoders write the same content.
    GDBusMessage* message = gdbus_message(bytes);
    for (auto _ : state) {
        gsize size = 0;
        guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
        benchmark::DoNotOptimize(blob);
        g_free(blob);
    }
    g_object_unref(message);
    label(state);
}

void BM_GdbusParse(benchmark::State& state) {
    const std::string bytes = shape(static_cast<int>(state.range(0))).encode().value();
    for (auto _ : state) {
        GDBusMessage* message = gdbus_message(bytes);
        // GDBus builds the body's GVariant lazily on first access; touch it
        // so both sides do the same work.
        benchmark::DoNotOptimize(g_dbus_message_get_body(message));
        // Releasing the message belongs to the timed work, just as the parsed result in
        // BM_VeskParse is destroyed within each iteration.
        g_object_unref(message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    label(state);
}

// Flooding shapes: one array (two for "aayaay") of `size` bytes of the
// smallest items of its kind.
std::string flood_bytes(int shape, std::size_t size) {
    struct Shape {
        const char* element;
        DbusValue item;
        // The divisor that turns a byte size into an item count. An "av" item takes 4 bytes:
        // signature length, 'y', nul and the value byte. An empty string takes 8: a 4-byte length,
        // a nul and padding before the next length.
        std::size_t wire;
        int copies;
    };
    const Shape shapes[] = {
        {"ay", DbusValue::byte_array(std::vector<std::uint8_t>{}), 4, 1},
        {"ay", DbusValue::byte_array(std::vector<std::uint8_t>{}), 4, 2},
        {"v", DbusValue::variant(DbusValue::byte(1)), 4, 1},
        {"b", DbusValue::boolean(true), 4, 1},
        {"i", DbusValue::int32(1), 4, 1},
        {"s", DbusValue::string(""), 8, 1},
        {"g", DbusValue::type_signature(""), 2, 1},
        {"{sv}", DbusValue::dict_entry(DbusValue::string("k"), DbusValue::variant(DbusValue::int32(1))),
         24, 1},
    };
    const Shape& s = shapes[shape];
    std::vector<DbusValue> body;
    for (int c = 0; c < s.copies; ++c) {
        // For 1 MiB, "aay" gets 1048576 / 4 / 1 = 262144 items in one array, and "aayaay" 131072
        // in each of two.
        body.push_back(DbusValue::array(s.element, std::vector<DbusValue>(size / s.wire / s.copies, s.item)));
    }
    DbusMessage m = DbusMessage::signal("/a", "org.example.Flood", "Items", std::move(body));
    m.serial = 1;
    return m.encode().value();
}

// Indexed by the same number as the shapes table in flood_bytes, so the order must match.
const char* const kFloodNames[] = {"aay", "aayaay", "av", "ab", "ai", "as", "ag", "a{sv}"};

void BM_PeakMemory(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    // The second argument is in MiB; the shift makes 16 into 16777216 bytes.
    const std::string bytes = flood_bytes(shape, static_cast<std::size_t>(state.range(1)) << 20);
    double vesk_peak = 0;
    double gdbus_peak = 0;
    bool refused = false;
    for (auto _ : state) {
        std::size_t before = g_live.load();
        // Starting the peak at the live count leaves the message bytes and all earlier blocks out
        // of the difference below.
        g_peak.store(before);
        {
            auto parsed = vesk_platform_linux::parse_message(bytes);
            refused = !parsed.ok();
            benchmark::DoNotOptimize(parsed);
            vesk_peak = static_cast<double>(g_peak.load() - before);
        }
        // Read again only after the block above has destroyed parsed, so its memory does not count
        // towards GDBus's base.
        before = g_live.load();
        g_peak.store(before);
        {
            GDBusMessage* message = gdbus_message(bytes);
            benchmark::DoNotOptimize(g_dbus_message_get_body(message));
            // Read after the body is touched, so that what the access allocates is included.
            gdbus_peak = static_cast<double>(g_peak.load() - before);
            g_object_unref(message);
        }
    }
    const double size = static_cast<double>(bytes.size());
    // A peak of 8 MiB for a 1 MiB message gives 8. The figures are those of the last iteration.
    state.counters["vesk_peak_x"] = vesk_peak / size;
    state.counters["gdbus_peak_x"] = gdbus_peak / size;
    state.counters["vesk_refused"] = refused ? 1 : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetLabel(std::string(kFloodNames[shape]) + " " + std::to_string(state.range(1)) + " MiB");
}

void flood_args(benchmark::internal::Benchmark* b) {
    // The bound must equal the number of entries in shapes and kFloodNames; two sizes each make 16
    // rows.
    for (int shape = 0; shape < 8; ++shape) {
        for (int mib : {1, 16}) b->Args({shape, mib});
    }
}

}  // namespace

// The fixed count keeps the library from repeating these large parses to fill its minimum time.
BENCHMARK(BM_PeakMemory)->Apply(flood_args)->Unit(benchmark::kMillisecond)->Iterations(2);
// Argument 0 selects the byte array and 1 the dictionary, here and in the three rows below.
BENCHMARK(BM_VeskEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_GdbusEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_VeskParse)->Arg(0)->Arg(1);
BENCHMARK(BM_GdbusParse)->Arg(0)->Arg(1);
