#pragma once
// URLs that reach the application from outside its own flow (the command
// line, the environment, the desktop, automation), and deep links.
//
// The open-URL queue and the pending deep-link slot are process-wide, each
// behind its own mutex, and may be fed from any thread; a mutex is never
// held while anything is called. Delivery runs on the user-interface thread
// through the main poster: each URL is offered to the application's open-URL
// handlers, and one that none takes loses its scheme and becomes the pending
// deep link, which a posted job routes with open_url. Of several links
// stored before that job runs, only the last is routed.
//
// Without a main poster nothing is lost: URLs and the link wait.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_core {

// Any thread. An empty URL is ignored.
void queue_open_url(std::string_view url);
// User-interface thread: offers every queued URL to the handlers in turn.
void deliver_open_urls();
// The part after the first "://", or the whole text.
std::string strip_url_scheme(std::string_view text);

// Any thread. An empty link is ignored; a newer link replaces the older, and
// the notifier is called after the store.
void store_pending_deep_link(std::string_view link);
std::optional<std::string> take_pending_deep_link();
// Takes the pending link only when it is `link`, in one step, so that a
// different link stored meanwhile stays pending; answers whether it did.
bool take_pending_deep_link_if(std::string_view link);
// The notifier is set once per process; later settings are ignored.
void set_pending_link_notifier(void (*notifier)());
// The core's notifier: posts a job that takes the pending link and routes it
// (nothing without a main poster: the link stays pending). Installs itself
// when no notifier was set.
void post_pending_handler();
// Routes a link unless it is the route path shown already; a link nothing
// takes is logged as a warning.
void deliver_deep_link(std::string_view link);
// VESK_DEEPLINK (set, UTF-8 and not empty), else the pending link, else the
// stored launch link; empty texts count as absent.
std::optional<std::string> launch_deep_link();
bool has_launch_deep_link();

// A link from another program may carry anything: its control characters
// (C0, DEL and C1) are shown escaped, so that it cannot forge or break log
// lines, and a user name and password before its host ("https://alice:pw@",
// or "alice:pw@" at the start of a link without its scheme) as "…@", so
// that no record holds them.
std::string printable_link(std::string_view text);

// Appends a taker of URLs; the first that answers true ends a URL's
// handling.
void add_open_url_handler(std::function<bool(std::string_view)> handler);

// Whether a text names a URL rather than a file: a scheme (an ASCII letter,
// then letters, digits, "+", "-" or ".", two characters at least) before the
// first ":", not "file:" (in any case), and not the name of an existing
// regular file.
bool is_url_argument(std::string_view text);

}  // namespace vesk_core
