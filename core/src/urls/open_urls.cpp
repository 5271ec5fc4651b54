/*
 * Carries URLs from the thread that receives them to application code on the main thread.
 * queue_open_url appends to a locked queue and, once a main poster is installed, posts
 * deliver_open_urls, which offers a URL to the registered handlers in order until one returns
 * true. A URL that no handler takes loses its scheme and becomes the pending deep link, a single
 * slot in which a newer link replaces an older one. Storing it calls the notifier, which posts a
 * task that takes the link and opens it as a route. URLs queued before the poster exists wait
 * until deliver_open_urls is called.
 */
#include "vesk/core/urls/open_urls.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vesk/core/core_state.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/process/log.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/poster.h"

namespace vesk_core {
namespace {

struct UrlQueue {
    std::mutex mutex;
    std::deque<std::string> urls;
};

struct LinkSlot {
    std::mutex mutex;
    std::optional<std::string> link;
};

// Leaked on purpose: threads and exit handlers may still queue while
// static destructors run.
UrlQueue& url_queue() {
    static auto* queue = new UrlQueue;
    return *queue;
}

LinkSlot& link_slot() {
    static auto* slot = new LinkSlot;
    return *slot;
}

// Null until the first notifier is set. That one stays, because the exchange in
// set_pending_link_notifier expects null.
std::atomic<void (*)()> g_notifier{nullptr};

// Locks for one URL at a time, so a handler running between two pops can queue another URL without
// deadlock, and the same loop picks it up.
std::optional<std::string> pop_url() {
    UrlQueue& queue = url_queue();
    std::lock_guard lock(queue.mutex);
    if (queue.urls.empty()) return std::nullopt;
    std::string url = std::move(queue.urls.front());
    queue.urls.pop_front();
    return url;
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// A failed stat, as for a missing path, counts as no file. stat follows symbolic links, so a link
// to a regular file counts as one.
bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// A link from another program may carry anything: control characters are
// shown escaped so that it cannot forge or break log lines.
namespace {

// Where the user name and password of a link end ("@" included), as
// [start, end), or nothing when it has none. A link whose scheme was taken
// off ("alice:pw@example.com/trip", as a URL becomes the pending deep link)
// starts with its authority, like the part after "://" of a whole URL.
std::optional<std::pair<std::size_t, std::size_t>> userinfo_span(std::string_view text) {
    std::size_t start = 0;
    if (const std::size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        const std::string_view scheme = text.substr(0, scheme_end);
        const bool is_scheme = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme.front())) &&
                               std::ranges::all_of(scheme, [](char c) {
                                   return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                                          c == '.';
                               });
        if (is_scheme) start = scheme_end + 3;
    }
    // Without a delimiter, npos - start is still more than what is left, and substr stops at the
    // end.
    const std::string_view authority = text.substr(start, text.find_first_of("/?#", start) - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    return std::pair{start, start + at + 1};
}

}  // namespace

std::string printable_link(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A password or a token in the link is no business of the log's: "…@"
    // stands in for them.
    const auto userinfo = userinfo_span(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (userinfo && i == userinfo->first) {
            out += "\u2026@";
            // The loop's ++i then lands on the first character after the "@".
            i = userinfo->second - 1;
            continue;
        }
        // Unsigned, or bytes from 0x80 up could be negative and pass for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += fmt::format("\\u{{{:04x}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void queue_open_url(std::string_view url) {
    if (url.empty()) return;
    {
        UrlQueue& queue = url_queue();
        std::lock_guard lock(queue.mutex);
        queue.urls.emplace_back(url);
    }
    if (vesk_reactive::main_poster_installed()) {
        vesk_reactive::post_main(vesk_reactive::Job([] { deliver_open_urls(); }));
    }
}

void deliver_open_urls() {
    while (std::optional<std::string> url = pop_url()) {
        // Copied for each URL: a handler may add handlers while the list is walked, and those take
        // part from the next URL on.
        std::vector<std::shared_ptr<const std::function<bool(std::string_view)>>> handlers =
            *core_state().open_url_handlers.borrow();
        bool handled = false;
        for (const auto& handler : handlers) {
            if ((*handler)(*url)) {
                handled = true;
                break;
            }
        }
        if (handled) continue;
        // Must come before the store, which calls the notifier. A notifier set earlier stays in
        // place.
        set_pending_link_notifier(&post_pending_handler);
        store_pending_deep_link(strip_url_scheme(*url));
    }
}

std::string strip_url_scheme(std::string_view text) {
    const std::size_t at = text.find("://");
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(at + 3));
}

void store_pending_deep_link(std::string_view link) {
    if (link.empty()) return;
    std::optional<std::string> older;
    {
        LinkSlot& slot = link_slot();
        std::lock_guard lock(slot.mutex);
        older = std::exchange(slot.link, std::string(link));
    }
    // Called with the slot unlocked, so the notifier may itself take the link.
    if (void (*notifier)() = g_notifier.load(std::memory_order_acquire)) notifier();
}

std::optional<std::string> take_pending_deep_link() {
    LinkSlot& slot = link_slot();
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.link, std::nullopt);
}

// Compares and clears under one lock, so a newer link stored meanwhile is not dropped by mistake.
bool take_pending_deep_link_if(std::string_view link) {
    LinkSlot& slot = link_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.link || *slot.link != link) return false;
    slot.link.reset();
    return true;
}

void set_pending_link_notifier(void (*notifier)()) {
    void (*expected)() = nullptr;
    g_notifier.compare_exchange_strong(expected, notifier, std::memory_order_acq_rel);
}

void post_pending_handler() {
    if (!vesk_reactive::main_poster_installed()) return;
    // The link is taken when the task runs, not when it is posted: after two quick stores the
    // first task opens the newer link and the second finds none.
    vesk_reactive::post_main(vesk_reactive::Job([] {
        if (std::optional<std::string> link = take_pending_deep_link()) deliver_deep_link(*link);
    }));
}

void deliver_deep_link(std::string_view link) {
    if (std::optional<std::string> shown = current_route_path(); shown && *shown == link) return;
    if (!open_url(link)) VESK_WARN("vesk_core::nav", "requested route {} did not match", printable_link(link));
}

// The environment comes first, then the pending link, then the stored one. The pending link is
// only read here, so it can still be taken later. An environment value that is not UTF-8 is passed
// over.
std::optional<std::string> launch_deep_link() {
    if (const char* env = std::getenv("VESK_DEEPLINK"); env != nullptr && *env != '\0') {
        if (vesk_process::is_valid_utf8(env)) return std::string(env);
    }
    {
        LinkSlot& slot = link_slot();
        std::lock_guard lock(slot.mutex);
        if (slot.link && !slot.link->empty()) return slot.link;
    }
    std::optional<std::string> stored = *core_state().nav.stored_launch_link.borrow();
    if (stored && !stored->empty()) return stored;
    return std::nullopt;
}

bool has_launch_deep_link() { return launch_deep_link().has_value(); }

void add_open_url_handler(std::function<bool(std::string_view)> handler) {
    // Calling an empty function would throw during delivery.
    if (!handler) return;
    auto shared = std::make_shared<const std::function<bool(std::string_view)>>(std::move(handler));
    core_state().open_url_handlers.borrow_mut()->push_back(std::move(shared));
}

bool is_url_argument(std::string_view text) {
    const std::size_t colon = text.find(':');
    // A scheme needs two characters or more, so the "C:" of a drive path is no URL.
    if (colon == std::string_view::npos || colon < 2) return false;
    const char lead = text[0];
    if (!((lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z'))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        if (!is_scheme_char(text[i])) return false;
    }
    // Schemes are compared without case: "FILE:///notes.txt" is a file too.
    if (colon == 4 && std::equal(text.begin(), text.begin() + 4, "file", [](char c, char lower) {
            return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
        }))
        return false;
    // An existing file may look like a URL: "notes:1" is one only when no such file is there.
    return !is_regular_file(std::string(text));
}

}  // namespace vesk_core
