/*
 * Splits a URL into segments, offers the first to the registered handlers and keeps the rest in a
 * pending list, which nested levels drain in order, including levels registered later. In the
 * other direction, it joins the segments of the active levels into a path and tells the observer
 * when that differs from the last one reported. Handler lists are copied out of their cells before
 * a handler runs, so that handler can register, unregister or navigate. Ids come from one counter
 * shared by the handler lists, so one unregister call serves them all.
 */
#include "vesk/core/nav/navigation.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/process/utf8.h"

namespace vesk_core {
namespace {

using Entry = std::pair<std::uint64_t, RouteHandlerRef>;
using Entries = std::vector<Entry>;
using Handlers = std::vector<RouteHandlerRef>;

NavState& nav() { return core_state().nav; }

// A handler operation left empty answers as if it declined.
bool call_open(const RouteHandler& h, std::string_view segment) { return h.open && h.open(segment); }
bool call_push(const RouteHandler& h, std::string_view segment) { return h.push && h.push(segment); }
bool call_active(const RouteHandler& h) { return h.is_active && h.is_active(); }
std::string call_current(const RouteHandler& h) { return h.current_segment ? h.current_segment() : std::string(); }

Handlers copy_of(const vesk_process::BorrowCell<Entries>& cell) {
    Handlers out;
    auto entries = cell.borrow();
    out.reserve(entries->size());
    for (const auto& [id, handler] : *entries) out.push_back(handler);
    return out;
}

Handlers routes() { return copy_of(nav().route_handlers); }
Handlers fallbacks() { return copy_of(nav().fallback_route_handlers); }

Handlers active_only(Handlers handlers) {
    std::erase_if(handlers, [](const RouteHandlerRef& h) { return !call_active(*h); });
    return handlers;
}

// Higher priority comes first, then greater depth, then the newest. The reversal puts the newest
// first and the stable sort keeps that for ties: D with priority 5, then A, B and C with priority
// 0 and depths 1, 1 and 2, registered in that order, come out as D, C, B, A.
Handlers active_order(Handlers handlers) {
    std::reverse(handlers.begin(), handlers.end());
    // Priorities are read once per ordering, not once per comparison.
    std::vector<std::pair<std::uint64_t, RouteHandlerRef>> keyed;
    keyed.reserve(handlers.size());
    for (auto& h : handlers) keyed.emplace_back(h->priority ? h->priority() : 0, std::move(h));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second->depth > b.second->depth;
    });
    Handlers out;
    out.reserve(keyed.size());
    for (auto& [priority, h] : keyed) out.push_back(std::move(h));
    return out;
}

Handlers depth_order(Handlers handlers) {
    std::stable_sort(handlers.begin(), handlers.end(),
                     [](const RouteHandlerRef& a, const RouteHandlerRef& b) { return a->depth < b->depth; });
    return handlers;
}

// The handlers after `match` in depth order.
Handlers nested_after(const Handlers& registered, const RouteHandlerRef& match) {
    // Position in the order decides, not depth alone: a handler as deep as the match but
    // registered after it is returned too.
    Handlers ordered = depth_order(registered);
    auto it = std::find(ordered.begin(), ordered.end(), match);
    if (it == ordered.end()) return {};
    return Handlers(it + 1, ordered.end());
}

RouteHandlerRef first_showing(const Handlers& handlers, std::string_view segment) {
    for (const auto& h : handlers) {
        if (call_current(*h) == segment) return h;
    }
    return nullptr;
}

void set_pending(std::vector<std::string> segments) {
    std::vector<std::string> old;
    {
        auto pending = nav().pending_segments.borrow_mut();
        old = std::exchange(*pending, std::move(segments));
    }
}

std::optional<std::string> first_pending() {
    auto pending = nav().pending_segments.borrow();
    if (pending->empty()) return std::nullopt;
    return pending->front();
}

void drop_first_pending() {
    auto pending = nav().pending_segments.borrow_mut();
    if (!pending->empty()) pending->erase(pending->begin());
}

// Pushes pending segments into the level until it refuses one.
void offer_pending(const RouteHandler& handler) {
    // The front is read afresh each round because a push can change the list, and it is dropped
    // only once accepted. With b and c pending, a level that takes b and refuses c leaves c for
    // the next level.
    while (auto segment = first_pending()) {
        if (!call_push(handler, *segment)) return;
        drop_first_pending();
    }
}

// Zero or one segment: the first active level in active order that opens
// it, else the first active fallback that does.
bool open_single(std::string_view segment) {
    for (const auto& h : active_order(routes())) {
        if (call_active(*h) && call_open(*h, segment)) return true;
    }
    for (const auto& h : active_only(fallbacks())) {
        if (call_open(*h, segment)) return true;
    }
    return false;
}

// The result is true once a level shows or opens the first segment, even if part of the rest is
// still pending; that part waits for a level registered later.
bool open_nested(const std::string& first, std::vector<std::string> rest) {
    const Handlers registered = routes();
    if (RouteHandlerRef showing = first_showing(registered, first)) {
        // The level already shows the first segment: reset the levels below
        // it to their roots, then hand them the rest.
        set_pending(std::move(rest));
        const Handlers nested = nested_after(registered, showing);
        for (auto it = nested.rbegin(); it != nested.rend(); ++it) call_open(**it, "");
        // A reset can add or remove levels, so the list is read again before the rest is handed
        // out.
        const Handlers again = routes();
        RouteHandlerRef still = first_showing(again, first);
        if (!still) return true;
        for (const auto& h : nested_after(again, still)) offer_pending(*h);
        return true;
    }
    // Stored before the open calls, because opening a level can register nested ones, and
    // registration itself takes from the pending list.
    set_pending(std::move(rest));
    for (const auto& h : registered) {
        if (!call_open(*h, first)) continue;
        const Handlers again = routes();
        // If opening removed this very level, its place in the depth order is gone, and the rest
        // stays pending for later registrations.
        if (std::find(again.begin(), again.end(), h) == again.end()) return true;
        const Handlers nested = active_only(nested_after(again, h));
        // When levels built during the open have already taken everything, a reset here would undo
        // what they show.
        if (first_pending()) {
            for (auto it = nested.rbegin(); it != nested.rend(); ++it) call_open(**it, "");
        }
        for (const auto& n : nested) offer_pending(*n);
        return true;
    }
    for (const auto& h : active_only(fallbacks())) {
        if (!call_open(*h, first)) continue;
        offer_pending(*h);
        return true;
    }
    // Nothing took the first segment, so the rest must not reach a level registered later.
    set_pending({});
    return false;
}

std::uint64_t add_entry(vesk_process::BorrowCell<Entries>& cell, RouteHandlerRef handler) {
    NavState& state = nav();
    const std::uint64_t id = state.next_handler_id++;
    cell.borrow_mut()->emplace_back(id, std::move(handler));
    return id;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view piece) {
    std::string bytes;
    bytes.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) {
        // Both digits must be present: %2F gives 2 * 16 + 15 = 47, a slash, while a cut-off %2 or
        // a non-hex %zz is copied as it stands.
        if (piece[i] == '%' && i + 2 < piece.size()) {
            const int high = hex_value(piece[i + 1]);
            const int low = hex_value(piece[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        bytes += piece[i];
    }
    // Decoded as UTF-8 only after the bytes are joined, since one character can span several
    // escapes.
    return vesk_process::decode_utf8_lossy(bytes);
}

void call_observer(std::string_view path, std::optional<std::string_view> detail) {
    // Copying the pointer ends the borrow and keeps the callback alive even if it replaces the
    // observer while running.
    std::shared_ptr<const RouteObserver> observer = *nav().route_observer.borrow();
    if (observer && *observer) (*observer)(path, detail);
}

}  // namespace

std::uint64_t register_route_handler(RouteHandlerRef handler) {
    RouteHandlerRef kept = handler;
    const std::uint64_t id = add_entry(nav().route_handlers, std::move(handler));
    if (first_pending()) {
        // A deep link reached a level built only now: reset it, then hand it
        // the segments still waiting.
        call_open(*kept, "");
        offer_pending(*kept);
    }
    return id;
}

std::uint64_t register_fallback_route_handler(RouteHandlerRef handler) {
    return add_entry(nav().fallback_route_handlers, std::move(handler));
}

void unregister_nav_handler(std::uint64_t id) {
    NavState& state = nav();
    auto has_id = [id](const auto& entry) { return entry.first == id; };
    // These locals hold the removed handlers past the borrows, so a destructor that touches
    // navigation finds the lists free. An id found in none of the lists changes nothing.
    Entries gone_routes;
    Entries gone_fallbacks;
    std::vector<std::pair<std::uint64_t, BackHandlerRef>> gone_back;
    {
        auto list = state.route_handlers.borrow_mut();
        std::copy_if(list->begin(), list->end(), std::back_inserter(gone_routes), has_id);
        std::erase_if(*list, has_id);
    }
    {
        auto list = state.fallback_route_handlers.borrow_mut();
        std::copy_if(list->begin(), list->end(), std::back_inserter(gone_fallbacks), has_id);
        std::erase_if(*list, has_id);
    }
    {
        auto list = state.back_handlers.borrow_mut();
        std::copy_if(list->begin(), list->end(), std::back_inserter(gone_back), has_id);
        std::erase_if(*list, has_id);
    }
    if (!gone_back.empty()) sync_system_back();
}

void reset_navigation() {
    NavState& state = nav();
    Entries routes_gone;
    Entries fallbacks_gone;
    std::vector<std::pair<std::uint64_t, BackHandlerRef>> back_gone;
    routes_gone.swap(*state.route_handlers.borrow_mut());
    fallbacks_gone.swap(*state.fallback_route_handlers.borrow_mut());
    back_gone.swap(*state.back_handlers.borrow_mut());
    // Ids start over, so one kept from before the reset may match a new handler and must not be
    // used to unregister.
    state.next_handler_id = 1;
    state.system_back_enabled = false;
    set_pending({});
}

// The query is cut off first, and the split comes before decoding so that an escaped slash stays
// inside its segment: /a//b%2Fc?x=1 gives a and b/c, with the empty piece dropped.
std::vector<std::string> route_segments(std::string_view url) {
    const std::string_view routed = url.substr(0, url.find('?'));
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= routed.size()) {
        std::size_t end = routed.find('/', start);
        if (end == std::string_view::npos) end = routed.size();
        if (end > start) segments.push_back(percent_decode(routed.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

// Escaping the percent sign too lets route_segments restore the text: 50%/x becomes 50%25%2Fx and
// decodes back to 50%/x.
std::string encode_route_segment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (char c : segment) {
        switch (c) {
            case '%': out += "%25"; break;
            case '&': out += "%26"; break;
            case '/': out += "%2F"; break;
            case '=': out += "%3D"; break;
            case '?': out += "%3F"; break;
            default: out += c;
        }
    }
    return out;
}

bool open_url(std::string_view url) {
    std::vector<std::string> segments = route_segments(url);
    // Segments left over from an earlier URL must not reach levels that this one builds.
    set_pending({});
    bool taken = false;
    if (segments.empty()) {
        taken = open_single("");
    } else if (segments.size() == 1) {
        taken = open_single(segments.front());
    } else {
        std::string first = std::move(segments.front());
        segments.erase(segments.begin());
        taken = open_nested(first, std::move(segments));
    }
    notify_route_change();
    return taken;
}

// Without levels there is no value, whereas levels of which none is active give an empty path.
std::optional<std::string> current_route_path() {
    const Handlers registered = routes();
    if (registered.empty()) return std::nullopt;
    std::string path;
    bool first = true;
    for (const auto& h : depth_order(registered)) {
        if (!call_active(*h) || !h->path) continue;
        for (const std::string& segment : h->path()) {
            if (!first) path += '/';
            path += encode_route_segment(segment);
            // A flag, not a test for an empty path, decides on the separator: an empty first
            // segment followed by a must give /a.
            first = false;
        }
    }
    return path;
}

void set_route_observer(std::optional<RouteObserver> observer) {
    NavState& state = nav();
    std::shared_ptr<const RouteObserver> previous;
    {
        auto slot = state.route_observer.borrow_mut();
        previous = std::exchange(*slot, observer ? std::make_shared<const RouteObserver>(std::move(*observer))
                                                 : nullptr);
    }
    previous.reset();
    // The current path becomes the baseline without a call, so a new observer hears only of later
    // changes.
    std::string shown = current_route_path().value_or(std::string());
    *state.last_reported_path.borrow_mut() = std::move(shown);
}

void notify_route_change() {
    NavState& state = nav();
    // Called twice per pass of the pump: without levels the path is empty,
    // with nothing to copy or build.
    if (state.route_handlers.borrow()->empty()) {
        {
            auto last = state.last_reported_path.borrow_mut();
            if (last->empty()) return;
            last->clear();
        }
        call_observer("", std::nullopt);
        return;
    }
    std::string shown = current_route_path().value_or(std::string());
    {
        // Recorded before the observer runs, so a notification made from inside it finds the path
        // unchanged, unless it navigated, and does not recurse.
        auto last = state.last_reported_path.borrow_mut();
        if (*last == shown) return;
        *last = shown;
    }
    call_observer(shown, std::nullopt);
}

void report_navigation(std::string_view path, std::string_view detail) {
    {
        auto last = nav().last_reported_path.borrow_mut();
        // A repeated path is dropped together with its detail. A new one is recorded, so a
        // following notify_route_change that finds the same path stays silent.
        if (*last == path) return;
        *last = std::string(path);
    }
    call_observer(path, detail);
}

}  // namespace vesk_core
