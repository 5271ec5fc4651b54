#pragma once
// libcurl, opened by name at run time.
//
// The backend never links libcurl: <curl/curl.h> gives it constants and
// types, and every call goes through the function table of a `CurlLibrary`,
// found once per process by `load_libcurl` and never closed. Because all
// calls go through the table, a test can replace an entry (to record the
// options set on the real library, or to script WebSocket frames).
//
// `curl_easy_setopt` and `curl_easy_getinfo` are variadic: libcurl reads the
// argument as exactly a `long`, a `curl_off_t`, a pointer or a `curl_blob*`,
// as the option's number says, so an `int` or a `bool` passed there is
// undefined behaviour. The typed helpers below are the only way this module
// calls them.

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vesk/part_http/client/backend.h"

namespace vesk_part_http::detail {

struct CurlFunctions {
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easy_pause)(CURL*, int) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    CURLM* (*multi_init)() = nullptr;
    CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*) = nullptr;
    CURLMcode (*multi_wakeup)(CURLM*) = nullptr;
    CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    // Optional: a library may lack them.
    void (*easy_reset)(CURL*) = nullptr;
    CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...) = nullptr;
    CURLcode (*ws_recv)(CURL*, void*, std::size_t, std::size_t*, curl_ws_frame**) = nullptr;
    CURLcode (*ws_send)(CURL*, const void*, std::size_t, std::size_t*, curl_off_t, unsigned int) = nullptr;
};

// The outcome of loading: unavailable (`loaded` false, every flag clear) or
// loaded with the whole required table.
struct CurlLibrary {
    bool loaded = false;
    CurlFunctions fn;
    BackendCapabilities capabilities;
    // LIBCURL_VERSION_NUM of the library found: it decides which spelling of
    // an option the library understands.
    unsigned int version_num = 0;
};

// How `load_libcurl` reaches dynamic libraries, so that tests can hand it
// fake ones.
class LibraryOpener {
public:
    virtual ~LibraryOpener() = default;
    // The library of that name opened with RTLD_NOW, or null.
    virtual void* open(const char* name) = 0;
    // The address of `name` in a library `open` returned, or null.
    virtual void* symbol(void* library, const char* name) = 0;
};

// dlopen and dlsym.
LibraryOpener& system_library_opener();

// Opens the first libcurl that loads, initialises it and derives the
// capabilities from its version, protocols and TLS library. The opened
// library is never closed.
CurlLibrary load_libcurl(LibraryOpener& opener);

// The process-wide library: loaded by the first caller on any thread (the
// others wait), then the same for the life of the process.
const CurlLibrary& curl_library();

// Whether the TLS library named by `curl_version_info`'s ssl_version (for
// example "OpenSSL/3.0.11", or a multi-TLS build's "OpenSSL/3.0.11 (GnuTLS/3.7)"
// where the first is the one in use) takes a PKCS#12 client certificate as
// an in-memory blob. GnuTLS and NSS do not: they accept the option and then
// send no certificate.
bool tls_library_takes_certificate_blobs(const char* ssl_version);

// --- Typed calls -----------------------------------------------------------

inline CURLcode set_long(const CurlLibrary& lib, CURL* easy, CURLoption option, long value) {
    return lib.fn.easy_setopt(easy, option, value);
}
inline CURLcode set_offset(const CurlLibrary& lib, CURL* easy, CURLoption option, curl_off_t value) {
    return lib.fn.easy_setopt(easy, option, value);
}
// Strings, lists and user data: libcurl reads a data pointer.
inline CURLcode set_pointer(const CurlLibrary& lib, CURL* easy, CURLoption option, const void* value) {
    return lib.fn.easy_setopt(easy, option, value);
}
inline CURLcode set_blob(const CurlLibrary& lib, CURL* easy, CURLoption option, curl_blob* value) {
    return lib.fn.easy_setopt(easy, option, value);
}
// Callbacks: libcurl reads exactly the function pointer type it documents.
template <typename R, typename... A>
CURLcode set_function(const CurlLibrary& lib, CURL* easy, CURLoption option, R (*value)(A...)) {
    return lib.fn.easy_setopt(easy, option, value);
}

std::optional<long> get_long(const CurlLibrary& lib, CURL* easy, CURLINFO info);
std::optional<curl_off_t> get_offset(const CurlLibrary& lib, CURL* easy, CURLINFO info);
std::optional<curl_socket_t> get_socket(const CurlLibrary& lib, CURL* easy, CURLINFO info);
// The text (UTF-8, ill-formed sequences replaced); none when the query
// fails or answers null.
std::optional<std::string> get_text(const CurlLibrary& lib, CURL* easy, CURLINFO info);

// libcurl's text for a result code, UTF-8 with ill-formed sequences replaced.
std::string curl_error_text(const CurlLibrary& lib, CURLcode code);

}  // namespace vesk_part_http::detail
