/*
 * Static functions take the place of libcurl's calls, all working on one set of static members
 * without a lock. A test fills the scripted members, builds a table with `library()`, lets the
 * code under test call through it, and then reads what was recorded. Queued frames and send codes
 * are used up from the front, while info values stay until they are changed. The poll and perform
 * entries call a test's hook on the caller's own thread, which lets a test act at an exact point
 * of the worker's turn.
 */
#pragma once
// A libcurl of the tests' own: entries for a `CurlLibrary` table that record
// what the backend asks of them and answer from a script, so the worker and
// the callbacks run without a network or a real library.
//
// The entries are plain C functions, so their state is global: every test
// that uses them starts with `FakeCurl::reset()`.

#include <curl/curl.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "linux/curl_library.h"

namespace vesk_part_http::testing {

// One answer of `ws_recv`. A `code` other than CURLE_OK is returned alone, and the other fields
// are then ignored. `bytesleft` is handed on as scripted, so a five-byte frame arriving in two
// pieces is {"abc", bytesleft 2}, then {"de", bytesleft 0}.
struct FakeFrame {
    CURLcode code = CURLE_OK;
    std::string bytes;
    int flags = 0;
    curl_off_t bytesleft = 0;
};

struct SentFrame {
    std::string bytes;
    unsigned int flags = 0;
};

struct FakeCurl {
    // Options set on each easy handle, in order: (option, value as text).
    inline static std::vector<std::pair<CURLoption, std::string>> options;
    // The user data of the header callback, per handle.
    inline static std::map<CURL*, void*> header_data;
    inline static std::vector<CURL*> cleaned;
    // Handles given to easy_reset, which a table has only when a test sets it.
    inline static std::vector<CURL*> resets;
    // The map must match the type libcurl gives the info, because `easy_getinfo` writes through a
    // pointer of that map's type. An info found in none of the three maps answers
    // CURLE_UNKNOWN_OPTION.
    inline static std::map<CURLINFO, long> long_info;
    inline static std::map<CURLINFO, curl_off_t> offset_info;
    inline static std::map<CURLINFO, std::string> text_info;
    inline static curl_socket_t active_socket = 42;
    inline static std::deque<FakeFrame> frames;
    // When set, every receive answers another 64 KiB fragment of one
    // endless binary message.
    inline static bool endless_message = false;
    inline static int receives = 0;
    // One code for each `ws_send`, and CURLE_OK once the queue is empty. With {CURLE_AGAIN}
    // queued, the first send is refused and leaves nothing in `sent`; the second is recorded.
    inline static std::deque<CURLcode> send_codes;
    inline static std::vector<SentFrame> sent;
    inline static int next_handle = 1;
    // Run inside each multi_perform, as a transfer's callbacks would be.
    inline static std::function<void()> on_perform;
    // Run inside each multi_poll, as another thread's submits would while
    // the worker sleeps there.
    inline static std::function<void()> on_poll;
    // Each multi_poll's timeout and the number of extra sockets it was given.
    inline static std::vector<std::pair<int, unsigned int>> polls;
    // Only the addresses matter, as distinct handle values; the bytes are never read. Slot 0 is
    // the multi handle, which is why `next_handle` starts at 1.
    inline static char handles[64];

    // Dropping the hooks matters as much as clearing the records: they may capture a finished
    // test's locals by reference. Handle addresses start over too, so a pointer kept from before a
    // reset can equal a new handle.
    static void reset() {
        options.clear();
        header_data.clear();
        cleaned.clear();
        resets.clear();
        long_info.clear();
        offset_info.clear();
        text_info.clear();
        active_socket = 42;
        frames.clear();
        endless_message = false;
        receives = 0;
        send_codes.clear();
        sent.clear();
        next_handle = 1;
        on_perform = nullptr;
        on_poll = nullptr;
        polls.clear();
    }

    // After a reset, the first 63 calls give slots 1 to 63. The count then wraps to slot 0, so
    // handles are distinct only up to that number.
    static CURL* easy_init() { return reinterpret_cast<CURL*>(&handles[next_handle++ % 64]); }
    static void easy_cleanup(CURL* easy) { cleaned.push_back(easy); }
    static void easy_reset(CURL* easy) { resets.push_back(easy); }

    // The argument has to be read with the type it was passed as, and libcurl encodes that type in
    // the option's number: longs lie below 10000, object pointers from 10000, functions from
    // 20000, `curl_off_t` from 30000 and blobs from 40000.
    static CURLcode easy_setopt(CURL* easy, CURLoption option, ...) {
        va_list args;
        va_start(args, option);
        std::string value;
        if (option < CURLOPTTYPE_OBJECTPOINT) {
            value = std::to_string(va_arg(args, long));
        } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
            value = std::to_string(va_arg(args, curl_off_t));
        } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
            va_arg(args, void (*)());
            value = "function";
        } else if (option == CURLOPT_HEADERDATA) {
            header_data[easy] = va_arg(args, void*);
            value = "data";
        } else if (option == CURLOPT_HTTPHEADER) {
            // The list is flattened during the call, so the record outlives the caller's list.
            // Headers "A: 1" and "B: 2" become "A: 1|B: 2", and a null list becomes "".
            for (auto* item = va_arg(args, curl_slist*); item; item = item->next) {
                if (!value.empty()) value += "|";
                value += item->data;
            }
        } else if (option == CURLOPT_URL || option == CURLOPT_CUSTOMREQUEST || option == CURLOPT_PROTOCOLS_STR
                   || option == CURLOPT_REDIR_PROTOCOLS_STR || option == CURLOPT_SSLCERTTYPE
                   || option == CURLOPT_KEYPASSWD) {
            // Text is copied, so the pointer must not be null. A string option missing from the
            // condition above is recorded as "pointer"; add it there to check its value.
            value = va_arg(args, const char*);
        } else {
            va_arg(args, void*);
            value = "pointer";
        }
        va_end(args);
        options.emplace_back(option, value);
        return CURLE_OK;
    }

    static CURLcode easy_getinfo(CURL*, CURLINFO info, ...) {
        va_list args;
        va_start(args, info);
        CURLcode result = CURLE_UNKNOWN_OPTION;
        if (info == CURLINFO_ACTIVESOCKET) {
            *va_arg(args, curl_socket_t*) = active_socket;
            result = CURLE_OK;
        } else if (auto l = long_info.find(info); l != long_info.end()) {
            *va_arg(args, long*) = l->second;
            result = CURLE_OK;
        } else if (auto o = offset_info.find(info); o != offset_info.end()) {
            *va_arg(args, curl_off_t*) = o->second;
            result = CURLE_OK;
        } else if (auto t = text_info.find(info); t != text_info.end()) {
            *va_arg(args, const char**) = t->second.c_str();
            result = CURLE_OK;
        }
        va_end(args);
        return result;
    }

    static CURLcode easy_pause(CURL*, int) { return CURLE_OK; }
    static const char* easy_strerror(CURLcode code) {
        // The returned pointer must stay valid after the call. Map nodes don't move, and `reset()`
        // leaves this map alone, so each text lives as long as the program.
        static std::map<CURLcode, std::string> texts;
        auto [it, added] = texts.try_emplace(code, "curl text " + std::to_string(int(code)));
        return it->second.c_str();
    }
    static CURLM* multi_init() { return reinterpret_cast<CURLM*>(&handles[0]); }
    static CURLMcode multi_add_handle(CURLM*, CURL*) { return CURLM_OK; }
    static CURLMcode multi_remove_handle(CURLM*, CURL*) { return CURLM_OK; }
    static CURLMcode multi_perform(CURLM*, int* running) {
        *running = 0;
        if (on_perform) on_perform();
        return CURLM_OK;
    }
    static CURLMcode multi_poll(CURLM*, curl_waitfd*, unsigned int count, int timeout_ms, int*) {
        // Recorded before the hook runs, so `on_poll` already finds this poll at the back of
        // `polls`. The timeout is never waited out.
        polls.emplace_back(timeout_ms, count);
        if (on_poll) on_poll();
        return CURLM_OK;
    }
    static CURLMcode multi_wakeup(CURLM*) { return CURLM_OK; }
    // No transfer is ever reported as finished here; a test ends one by calling the worker's
    // `complete` itself.
    static CURLMsg* multi_info_read(CURLM*, int* left) {
        *left = 0;
        return nullptr;
    }
    static curl_slist* slist_append(curl_slist* list, const char* line) {
        // `strdup` pairs with the `free` in `slist_free_all`, and `new` with its `delete`; change
        // them together.
        auto* item = new curl_slist{strdup(line), nullptr};
        if (!list) return item;
        curl_slist* last = list;
        while (last->next) last = last->next;
        last->next = item;
        return list;
    }
    static void slist_free_all(curl_slist* list) {
        while (list) {
            curl_slist* next = list->next;
            free(list->data);
            delete list;
            list = next;
        }
    }

    static CURLcode ws_recv(CURL*, void* buffer, std::size_t length, std::size_t* received, curl_ws_frame** meta) {
        // One frame serves all calls, so what `meta` points to holds only until the next
        // successful receive.
        static curl_ws_frame frame;
        ++receives;
        if (endless_message) {
            std::memset(buffer, 'x', length);
            *received = length;
            // The fragment fills the caller's whole buffer. CURLWS_CONT with no bytes left means
            // this fragment is complete but its message goes on.
            frame = curl_ws_frame{0, CURLWS_BINARY | CURLWS_CONT, 0, 0, length};
            *meta = &frame;
            return CURLE_OK;
        }
        if (frames.empty()) return CURLE_AGAIN;
        FakeFrame next = frames.front();
        frames.pop_front();
        if (next.code != CURLE_OK) return next.code;
        // Bytes beyond the caller's buffer are dropped with the popped frame, not kept for the
        // next receive. Script a long message as several frames.
        std::memcpy(buffer, next.bytes.data(), std::min(length, next.bytes.size()));
        *received = std::min(length, next.bytes.size());
        frame = curl_ws_frame{0, next.flags, 0, next.bytesleft, *received};
        *meta = &frame;
        return CURLE_OK;
    }

    static CURLcode ws_send(CURL*, const void* buffer, std::size_t length, std::size_t* sent_count, curl_off_t,
                            unsigned int flags) {
        CURLcode code = CURLE_OK;
        if (!send_codes.empty()) {
            code = send_codes.front();
            send_codes.pop_front();
        }
        // A send is taken whole or not at all: on a failure code `sent_count` is left untouched.
        if (code == CURLE_OK) {
            sent.push_back({std::string(static_cast<const char*>(buffer), length), flags});
            *sent_count = length;
        }
        return code;
    }

    // A loaded library over these entries, with WebSockets.
    static detail::CurlLibrary library() {
        detail::CurlLibrary lib;
        lib.loaded = true;
        // libcurl packs its version as one byte each for major, minor and patch, so this reads as
        // 8.11.0.
        lib.version_num = 0x080B00;
        auto& fn = lib.fn;
        fn.easy_init = easy_init;
        fn.easy_cleanup = easy_cleanup;
        fn.easy_setopt = easy_setopt;
        fn.easy_getinfo = easy_getinfo;
        fn.easy_pause = easy_pause;
        fn.easy_strerror = easy_strerror;
        fn.multi_init = multi_init;
        fn.multi_add_handle = multi_add_handle;
        fn.multi_remove_handle = multi_remove_handle;
        fn.multi_perform = multi_perform;
        fn.multi_poll = multi_poll;
        fn.multi_wakeup = multi_wakeup;
        fn.multi_info_read = multi_info_read;
        fn.slist_append = slist_append;
        fn.slist_free_all = slist_free_all;
        fn.ws_recv = ws_recv;
        fn.ws_send = ws_send;
        lib.capabilities.websockets = true;
        lib.capabilities.flag_13 = true;
        return lib;
    }

    // The value last set for `option`, or "" when it was never set.
    static std::string option(CURLoption option) {
        // The search covers all handles together, so after two transfers the later one's value is
        // returned.
        std::string value;
        for (const auto& [key, v] : options)
            if (key == option) value = v;
        return value;
    }
};

}  // namespace vesk_part_http::testing
