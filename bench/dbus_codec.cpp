// The D-Bus codec on its two heavy shapes, a 64 KiB "ay" (tray pixmaps) and
// a 1,000-entry "a{sv}" (property dictionaries), beside GDBus encoding and
// decoding the very same message bytes in the same run.

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <string>

#include "vesk/platform_linux/dbus/message.h"

namespace {

using vesk_platform_linux::DbusMessage;
using vesk_platform_linux::DbusValue;

DbusMessage byte_array_message() {
    std::vector<std::uint8_t> bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    DbusMessage m = DbusMessage::signal("/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                        "Pixels", {DbusValue::byte_array(std::move(bytes))});
    m.serial = 2;
    return m;
}

DbusMessage dictionary_message() {
    std::vector<DbusValue> entries;
    for (int i = 0; i < 1000; ++i) {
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
        g_object_unref(message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    label(state);
}

}  // namespace

BENCHMARK(BM_VeskEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_GdbusEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_VeskParse)->Arg(0)->Arg(1);
BENCHMARK(BM_GdbusParse)->Arg(0)->Arg(1);
