/*
 * Finds libcurl at run time, fills the function table and works out what the library can do.
 * load_libcurl opens a library, initialises it, reads its version data and then resolves the
 * functions; a failure at any required step returns an untouched, unavailable record. curl_library
 * does this once and shares the result. The query helpers at the end call through the table
 * without checking its entries, so they need a library that loaded.
 */
#include "linux/curl_library.h"

#include <dlfcn.h>

#include <array>
#include <string_view>
#include <vector>

#include "vesk/process/utf8.h"

namespace vesk_part_http::detail {

namespace {

// Tried in order, and the first that opens is final: if it then fails to initialise or lacks a
// required function, the later names are not tried.
constexpr std::array<const char*, 4> kLibraryNames = {
    "libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so", "libcurl.4.dylib"};

// Releases are packed one byte each for major, minor and patch, so plain integer comparison orders
// them. 0x074700 is 7, 0x47 = 71, 0; release 7.88.1 is 0x075801 and compares greater.
constexpr unsigned int kFirstBlobRelease = 0x074700;       // 7.71.0
constexpr unsigned int kFirstWebSocketRelease = 0x080B00;  // 8.11.0

class SystemOpener final : public LibraryOpener {
public:
    void* open(const char* name) override { return dlopen(name, RTLD_NOW); }
    void* symbol(void* library, const char* name) override { return dlsym(library, name); }
};

// F is deduced from the slot, so the cast takes the slot's type. Nothing checks that type against
// the real function: name and slot must be paired by hand. A missing symbol leaves the slot null.
template <typename F>
void find(LibraryOpener& opener, void* library, const char* name, F*& slot) {
    slot = reinterpret_cast<F*>(opener.symbol(library, name));
}

}  // namespace

LibraryOpener& system_library_opener() {
    static SystemOpener opener;
    return opener;
}

bool tls_library_takes_certificate_blobs(const char* ssl_version) {
    // libcurl gives null when it was built without TLS, and a string_view must not be built from
    // null.
    if (ssl_version == nullptr) return false;
    std::string_view text(ssl_version);
    // In a build with several TLS libraries the one in use comes first; the
    // others follow in parentheses.
    std::string_view first = text.substr(0, text.find_first_of("/ ("));
    // Compared as whole names, not prefixes. "OpenSSL/3.0.11 (GnuTLS/3.7)" is cut at the slash to
    // "OpenSSL" and matches; "GnuTLS/3.7" gives "GnuTLS" and does not. A text with no separator is
    // compared whole.
    constexpr std::array<std::string_view, 7> kTakesBlobs = {
        "OpenSSL", "BoringSSL", "LibreSSL", "quictls", "AWS-LC", "Schannel", "SecureTransport"};
    for (auto name : kTakesBlobs)
        if (first == name) return true;
    return false;
}

CurlLibrary load_libcurl(LibraryOpener& opener) {
    CurlLibrary unavailable;
    void* library = nullptr;
    for (const char* name : kLibraryNames) {
        library = opener.open(name);
        if (library) break;
    }
    if (!library) return unavailable;

    // Global initialisation has to come before the other libcurl calls, so this function is
    // resolved and run alone, ahead of the rest of the table.
    CURLcode (*global_init)(long) = nullptr;
    find(opener, library, "curl_global_init", global_init);
    if (!global_init || global_init(CURL_GLOBAL_ALL) != CURLE_OK) return unavailable;

    curl_version_info_data* (*version_info)(CURLversion) = nullptr;
    find(opener, library, "curl_version_info", version_info);
    if (!version_info) return unavailable;
    // The data belongs to libcurl and is not freed here. An older library may fill in a shorter
    // struct, but the fields read below have been there since its first form.
    const curl_version_info_data* version = version_info(CURLVERSION_FOURTH);
    if (!version) return unavailable;

    std::vector<std::string> protocols;
    if (version->protocols)
        for (const char* const* p = version->protocols; *p; ++p)
            protocols.push_back(vesk_process::decode_utf8_lossy(*p));

    CurlLibrary lib;
    // These four may stay null without making the library unavailable. The two WebSocket functions
    // only decide the websockets flag below.
    find(opener, library, "curl_easy_reset", lib.fn.easy_reset);
    find(opener, library, "curl_multi_setopt", lib.fn.multi_setopt);
    find(opener, library, "curl_ws_recv", lib.fn.ws_recv);
    find(opener, library, "curl_ws_send", lib.fn.ws_send);
    bool has_ws_protocol = false;
    for (const auto& protocol : protocols) has_ws_protocol = has_ws_protocol || protocol == "ws";
    // All the conditions are needed, since a new enough release can be built without the protocol.
    // Release 8.5.0 is 0x080500, below 0x080B00, so it is refused even if it lists "ws".
    bool websockets = version->version_num >= kFirstWebSocketRelease && has_ws_protocol && lib.fn.ws_recv
                      && lib.fn.ws_send;

    CurlFunctions& fn = lib.fn;
    find(opener, library, "curl_easy_init", fn.easy_init);
    find(opener, library, "curl_easy_cleanup", fn.easy_cleanup);
    find(opener, library, "curl_easy_setopt", fn.easy_setopt);
    find(opener, library, "curl_easy_getinfo", fn.easy_getinfo);
    find(opener, library, "curl_easy_pause", fn.easy_pause);
    find(opener, library, "curl_easy_strerror", fn.easy_strerror);
    find(opener, library, "curl_multi_init", fn.multi_init);
    find(opener, library, "curl_multi_add_handle", fn.multi_add_handle);
    find(opener, library, "curl_multi_remove_handle", fn.multi_remove_handle);
    find(opener, library, "curl_multi_perform", fn.multi_perform);
    find(opener, library, "curl_multi_poll", fn.multi_poll);
    find(opener, library, "curl_multi_wakeup", fn.multi_wakeup);
    find(opener, library, "curl_multi_info_read", fn.multi_info_read);
    find(opener, library, "curl_slist_append", fn.slist_append);
    find(opener, library, "curl_slist_free_all", fn.slist_free_all);
    // One missing function rejects the whole library, which lets later code call these entries
    // without testing them. A function added to the required part of the table needs both a find
    // above and a test here.
    if (!fn.easy_init || !fn.easy_cleanup || !fn.easy_setopt || !fn.easy_getinfo || !fn.easy_pause
        || !fn.easy_strerror || !fn.multi_init || !fn.multi_add_handle || !fn.multi_remove_handle
        || !fn.multi_perform || !fn.multi_poll || !fn.multi_wakeup || !fn.multi_info_read
        || !fn.slist_append || !fn.slist_free_all)
        return unavailable;

    // Set only after every check has passed, so a partly filled table is never returned as loaded.
    lib.loaded = true;
    lib.version_num = version->version_num;
    BackendCapabilities& caps = lib.capabilities;
    caps.flag_0 = true;
    caps.flag_1 = true;
    caps.upload_progress = true;
    caps.client_redirects = true;
    // The release alone is not enough: with GnuTLS or NSS libcurl accepts
    // the blob option and sends no certificate.
    caps.client_certificates =
        version->version_num >= kFirstBlobRelease && tls_library_takes_certificate_blobs(version->ssl_version);
    caps.flag_10 = true;
    caps.websockets = websockets;
    caps.flag_13 = websockets;
    return lib;
}

const CurlLibrary& curl_library() {
    // Never destroyed: the worker thread reads it until the process ends.
    static const CurlLibrary* library = new CurlLibrary(load_libcurl(system_library_opener()));
    return *library;
}

std::optional<long> get_long(const CurlLibrary& lib, CURL* easy, CURLINFO info) {
    // libcurl writes through this pointer, so the variable's type must be exactly the one the info
    // code calls for. None means the query failed, which keeps it apart from a real answer of 0.
    long value = 0;
    if (lib.fn.easy_getinfo(easy, info, &value) != CURLE_OK) return std::nullopt;
    return value;
}

std::optional<curl_off_t> get_offset(const CurlLibrary& lib, CURL* easy, CURLINFO info) {
    curl_off_t value = 0;
    if (lib.fn.easy_getinfo(easy, info, &value) != CURLE_OK) return std::nullopt;
    return value;
}

std::optional<curl_socket_t> get_socket(const CurlLibrary& lib, CURL* easy, CURLINFO info) {
    // A query can succeed and still answer CURL_SOCKET_BAD when there is no open connection; that
    // value is passed on, so callers must test for it as well as for none.
    curl_socket_t value = CURL_SOCKET_BAD;
    if (lib.fn.easy_getinfo(easy, info, &value) != CURLE_OK) return std::nullopt;
    return value;
}

std::optional<std::string> get_text(const CurlLibrary& lib, CURL* easy, CURLINFO info) {
    // The text stays libcurl's and can go away with the handle; the decoded string returned is a
    // copy that outlives it.
    char* value = nullptr;
    if (lib.fn.easy_getinfo(easy, info, &value) != CURLE_OK || value == nullptr) return std::nullopt;
    return vesk_process::decode_utf8_lossy(value);
}

std::string curl_error_text(const CurlLibrary& lib, CURLcode code) {
    const char* text = lib.fn.easy_strerror(code);
    return text ? vesk_process::decode_utf8_lossy(text) : std::string();
}

}  // namespace vesk_part_http::detail
