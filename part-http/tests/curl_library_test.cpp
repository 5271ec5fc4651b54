// Loading libcurl: the decision over fake libraries, then the real one.
#include <link.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_curl.h"
#include "linux/curl_library.h"
#include "vesk/part_http/linux/curl_backend.h"

namespace vesk_part_http {
namespace {

using detail::CurlLibrary;
using detail::load_libcurl;
using testing::FakeCurl;

// The version record the fake `curl_version_info` answers.
struct FakeVersion {
    // libcurl's entry points are plain C functions with no context argument, so the fakes answer
    // from static members. The values stay from one test to the next, so call set before each load
    // that depends on them.
    inline static curl_version_info_data data;
    // Holds the array that data.protocols points into. Changing it outside set could leave that
    // pointer dangling.
    inline static std::vector<const char*> protocols;
    inline static CURLcode init_result = CURLE_OK;
    inline static int init_calls = 0;
    inline static bool answer_null = false;

    static CURLcode global_init(long) {
        ++init_calls;
        return init_result;
    }
    static curl_version_info_data* version_info(CURLversion) { return answer_null ? nullptr : &data; }

    // The names are moved in and closed with a null before data.protocols takes their address,
    // because push_back may reallocate the array. The closing null is what ends libcurl's protocol
    // list. The call also resets the failure switches and the counter, so a test that wants a
    // failure must set it after this call.
    static void set(unsigned int version, std::vector<const char*> names, const char* ssl) {
        data = curl_version_info_data{};
        data.version_num = version;
        data.ssl_version = ssl;
        protocols = std::move(names);
        protocols.push_back(nullptr);
        data.protocols = protocols.data();
        init_result = CURLE_OK;
        init_calls = 0;
        answer_null = false;
    }
};

using Symbols = std::map<std::string, void*>;

// A function pointer does not convert to void* by itself, so the cast is explicit. This gives the
// table the same untyped addresses that a dynamic symbol lookup returns.
template <typename F>
void* address(F* f) {
    return reinterpret_cast<void*>(f);
}

// Builds a table of 19 entries, or 17 when websocket_entries is false. The missing pair is
// expected to cost only the WebSocket capability, whereas cases below that drop curl_multi_poll,
// curl_multi_wakeup or curl_global_init expect the load to fail.
Symbols complete_library(bool websocket_entries = true) {
    Symbols s = {
        {"curl_global_init", address(FakeVersion::global_init)},
        {"curl_version_info", address(FakeVersion::version_info)},
        {"curl_easy_init", address(FakeCurl::easy_init)},
        {"curl_easy_cleanup", address(FakeCurl::easy_cleanup)},
        {"curl_easy_setopt", address(FakeCurl::easy_setopt)},
        {"curl_easy_getinfo", address(FakeCurl::easy_getinfo)},
        {"curl_easy_pause", address(FakeCurl::easy_pause)},
        {"curl_easy_strerror", address(FakeCurl::easy_strerror)},
        {"curl_multi_init", address(FakeCurl::multi_init)},
        {"curl_multi_add_handle", address(FakeCurl::multi_add_handle)},
        {"curl_multi_remove_handle", address(FakeCurl::multi_remove_handle)},
        {"curl_multi_perform", address(FakeCurl::multi_perform)},
        {"curl_multi_poll", address(FakeCurl::multi_poll)},
        {"curl_multi_wakeup", address(FakeCurl::multi_wakeup)},
        {"curl_multi_info_read", address(FakeCurl::multi_info_read)},
        {"curl_slist_append", address(FakeCurl::slist_append)},
        {"curl_slist_free_all", address(FakeCurl::slist_free_all)},
    };
    if (websocket_entries) {
        s["curl_ws_recv"] = address(FakeCurl::ws_recv);
        s["curl_ws_send"] = address(FakeCurl::ws_send);
    }
    return s;
}

// Takes the table by value, so the caller's copy keeps its entry. A name that is not in the table
// erases nothing and no error is raised, so a misspelt name would leave a case testing a complete
// library.
Symbols without(Symbols s, const std::string& name) {
    s.erase(name);
    return s;
}

// A library handle here is the address of a Symbols table inside libraries_, which symbol casts
// back. Handles therefore stay valid only while the opener lives and its map keeps that entry.
class FakeOpener final : public detail::LibraryOpener {
public:
    explicit FakeOpener(std::map<std::string, Symbols> libraries) : libraries_(std::move(libraries)) {}
    void* open(const char* name) override {
        // Recorded before the lookup, so names that fail to open are listed too, in the order they
        // were asked for.
        tried.push_back(name);
        auto it = libraries_.find(name);
        return it == libraries_.end() ? nullptr : &it->second;
    }
    void* symbol(void* library, const char* name) override {
        auto& symbols = *static_cast<Symbols*>(library);
        auto it = symbols.find(name);
        return it == symbols.end() ? nullptr : it->second;
    }
    std::vector<std::string> tried;

private:
    std::map<std::string, Symbols> libraries_;
};

// One row: what the fake machine offers, followed by the outcome the load must reach. A null ssl
// stands for a library that reports no TLS backend.
struct LoadCase {
    const char* name;
    std::map<std::string, Symbols> libraries;
    unsigned int version;
    std::vector<const char*> protocols;
    const char* ssl;
    bool loaded;
    bool websockets;
    bool client_certificates;
};

// Each row varies little from a working setup, so a failing row points at one rule. Across the
// rows, WebSockets need version 8.11.0, a lowercase "ws" in the protocol list and both entries.
// Client certificates need 7.71.0 and a TLS string that begins with OpenSSL.
TEST(CurlLoading, DecidesFromNamesEntriesVersionProtocolsAndTls) {
    const std::vector<const char*> with_ws = {"http", "https", "ws", "wss"};
    const std::vector<const char*> without_ws = {"http", "https"};
    // Versions use libcurl's packing of one byte each for major, minor and patch: 0x075801 is 7,
    // 0x58 = 88 and 1, so 7.88.1, and 0x080B00 is 8.11.0. The pairs 0x080A01 with 0x080B00 and
    // 0x074600 with 0x074700 sit on either side of the two version limits.
    const LoadCase cases[] = {
        {"first name", {{"libcurl.so.4", complete_library()}}, 0x080B00, with_ws, "OpenSSL/3.0.11", true, true, true},
        {"only the gnutls name", {{"libcurl-gnutls.so.4", complete_library()}}, 0x075801, without_ws, "OpenSSL/3.0",
         true, false, true},
        {"first opens but lacks curl_multi_poll",
         {{"libcurl.so.4", without(complete_library(), "curl_multi_poll")},
          {"libcurl-gnutls.so.4", complete_library()}},
         0x075801, without_ws, "OpenSSL/3.0", false, false, false},
        {"no curl_multi_wakeup", {{"libcurl.so", without(complete_library(), "curl_multi_wakeup")}}, 0x080B00,
         with_ws, "OpenSSL/3.0", false, false, false},
        {"no curl_global_init", {{"libcurl.so.4", without(complete_library(), "curl_global_init")}}, 0x080B00,
         with_ws, "OpenSSL/3.0", false, false, false},
        {"8.10.1 with ws", {{"libcurl.so.4", complete_library()}}, 0x080A01, with_ws, "OpenSSL/3.0", true, false,
         true},
        {"8.11.0 without ws", {{"libcurl.so.4", complete_library()}}, 0x080B00, without_ws, "OpenSSL/3.0", true,
         false, true},
        {"8.11.0 with WS in capitals", {{"libcurl.so.4", complete_library()}}, 0x080B00, {"http", "WS"},
         "OpenSSL/3.0", true, false, true},
        {"8.11.0 without curl_ws_send", {{"libcurl.so.4", without(complete_library(), "curl_ws_send")}}, 0x080B00,
         with_ws, "OpenSSL/3.0", true, false, true},
        {"8.11.0 without any ws entry", {{"libcurl.so.4", complete_library(false)}}, 0x080B00, with_ws,
         "OpenSSL/3.0", true, false, true},
        {"7.70.0", {{"libcurl.so.4", complete_library()}}, 0x074600, without_ws, "OpenSSL/1.1.1", true, false, false},
        {"7.71.0", {{"libcurl.so.4", complete_library()}}, 0x074700, without_ws, "OpenSSL/1.1.1", true, false, true},
        {"7.88.1 over GnuTLS", {{"libcurl-gnutls.so.4", complete_library()}}, 0x075801, without_ws, "GnuTLS/3.7.9",
         true, false, false},
        {"7.88.1 over NSS", {{"libcurl.so.4", complete_library()}}, 0x075801, without_ws, "NSS/3.87", true, false,
         false},
        {"multi-TLS build using OpenSSL", {{"libcurl.so.4", complete_library()}}, 0x075801, without_ws,
         "OpenSSL/3.0.11 (GnuTLS/3.7.9)", true, false, true},
        {"no TLS at all", {{"libcurl.so.4", complete_library()}}, 0x075801, without_ws, nullptr, true, false, false},
        {"nothing opens", {}, 0x075801, without_ws, "OpenSSL/3.0", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must run before load_libcurl, which reads the version record while loading. Repeating it
        // for each row removes what the previous row left behind.
        FakeVersion::set(c.version, c.protocols, c.ssl);
        FakeOpener opener(c.libraries);
        CurlLibrary lib = load_libcurl(opener);
        EXPECT_EQ(lib.loaded, c.loaded);
        EXPECT_EQ(lib.capabilities.websockets, c.websockets);
        // flag_13 has no column of its own because it is expected to equal websockets in each row.
        EXPECT_EQ(lib.capabilities.flag_13, c.websockets);
        EXPECT_EQ(lib.capabilities.client_certificates, c.client_certificates);
        // A failed load must leave no partial result. The row without curl_multi_wakeup reports
        // 8.11.0, "ws" and OpenSSL, yet its capabilities must still equal the default ones.
        if (!c.loaded) {
            EXPECT_EQ(lib.capabilities, BackendCapabilities{});
        }
    }
}

// A library that opens but lacks a required entry ends the search. The complete gnutls library is
// there to show that it is not used as a fallback: tried holds one name, not two.
TEST(CurlLoading, StopsAtTheFirstNameThatOpens) {
    FakeVersion::set(0x075801, {"http"}, "OpenSSL/3.0");
    FakeOpener opener({{"libcurl.so.4", without(complete_library(), "curl_multi_poll")},
                       {"libcurl-gnutls.so.4", complete_library()}});
    EXPECT_FALSE(load_libcurl(opener).loaded);
    EXPECT_EQ(opener.tried, std::vector<std::string>{"libcurl.so.4"});

    // With nothing to open, the whole search order becomes visible. Adding, removing or reordering
    // a candidate name in the loader means changing this list.
    FakeOpener none({});
    EXPECT_FALSE(load_libcurl(none).loaded);
    EXPECT_EQ(none.tried,
              (std::vector<std::string>{"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so", "libcurl.4.dylib"}));
}

TEST(CurlLoading, FailedInitialisationOrVersionQueryIsUnavailable) {
    FakeVersion::set(0x075801, {"http"}, "OpenSSL/3.0");
    FakeVersion::init_result = CURLE_FAILED_INIT;
    FakeOpener opener({{"libcurl.so.4", complete_library()}});
    EXPECT_FALSE(load_libcurl(opener).loaded);
    // The count proves that the load got as far as global initialisation and did not retry after
    // the error.
    EXPECT_EQ(FakeVersion::init_calls, 1);

    // Restores init_result to CURLE_OK, so the second load can fail only because the version query
    // answers null. The opener can be reused because opening changes nothing but its list of tried
    // names.
    FakeVersion::set(0x075801, {"http"}, "OpenSSL/3.0");
    FakeVersion::answer_null = true;
    EXPECT_FALSE(load_libcurl(opener).loaded);
}

// Compares the whole structure, so a flag that is switched on without being listed here fails the
// test as well. The fake version, protocols and TLS string are chosen to satisfy both conditional
// capabilities.
TEST(CurlLoading, LoadedFlagsFollowTheirTable) {
    FakeVersion::set(0x080B00, {"http", "ws"}, "OpenSSL/3.0");
    FakeOpener opener({{"libcurl.so.4", complete_library()}});
    BackendCapabilities expected;
    expected.flag_0 = expected.flag_1 = expected.upload_progress = expected.client_redirects = true;
    expected.client_certificates = expected.flag_10 = expected.websockets = expected.flag_13 = true;
    EXPECT_EQ(load_libcurl(opener).capabilities, expected);
}

// The real library of this machine.
TEST(CurlLoading, TheSystemLibraryLoadsOnceWithItsCapabilities) {
    // Sized before the threads start, so each thread writes its own element and no reallocation
    // can move the slots. The joins finish before anything is read. Equal addresses show that
    // racing callers got one shared object.
    std::vector<const CurlLibrary*> seen(8);
    std::vector<std::thread> readers;
    for (auto& slot : seen) readers.emplace_back([&slot] { slot = &detail::curl_library(); });
    for (auto& reader : readers) reader.join();
    for (const auto* lib : seen) EXPECT_EQ(lib, seen.front());

    const CurlLibrary& lib = detail::curl_library();
    ASSERT_TRUE(lib.loaded);
    // Ties the test to the installed library: on a machine with another libcurl version this line
    // and the capabilities below need new values.
    EXPECT_EQ(lib.version_num, 0x075801u);  // 7.88.1
    EXPECT_TRUE(lib.capabilities.client_certificates);
    EXPECT_FALSE(lib.capabilities.websockets);
    EXPECT_FALSE(lib.capabilities.flag_13);
    // The build exports both WebSocket entries; the protocol list decides.
    EXPECT_NE(lib.fn.ws_recv, nullptr);
    EXPECT_NE(lib.fn.ws_send, nullptr);
    EXPECT_EQ(curl_capabilities(), lib.capabilities);
    // A backend made with default options must report exactly what the loaded library offers, with
    // no adjustment of its own.
    EXPECT_EQ(curl_backend_new({})->capabilities(), lib.capabilities);
    EXPECT_EQ(curl_backend_new({})->network_status(), (NetworkStatus{kTriUnknown, kTriUnknown}));
}

// The program must not depend on libcurl at link time: the library is
// opened by name, so a machine without it still runs the program.
TEST(CurlLoading, TheProgramHasNoLinkTimeDependencyOnLibcurl) {
    std::vector<std::string> needed;
    // The callback has no captures because dl_iterate_phdr takes a plain function pointer, so the
    // result vector travels through the data argument. A nonzero return ends the iteration after
    // the first object.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto& out = *static_cast<std::vector<std::string>*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
                // The segment's address is relative to where the object was loaded, so the load
                // base is added. For a position-independent program that base is not zero.
                auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const char* strings = nullptr;
                // Two passes are needed because a DT_NEEDED entry holds only an offset into the
                // string table, and the entries may come in either order. The first pass finds the
                // table; the second is skipped when there is none.
                for (auto* d = dyn; d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
                for (auto* d = dyn; strings && d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_NEEDED) out.emplace_back(strings + d->d_un.d_val);
            }
            return 1;  // the main program comes first; it is the one that matters
        },
        &needed);
    // An empty list would let the loop below pass without having checked anything, for instance if
    // the dynamic section was not found.
    ASSERT_FALSE(needed.empty());
    for (const auto& name : needed) EXPECT_EQ(name.find("libcurl"), std::string::npos) << name;
}

}  // namespace
}  // namespace vesk_part_http
