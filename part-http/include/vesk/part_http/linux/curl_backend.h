#pragma once
// The platform backend: HTTP and WebSockets through libcurl, which is opened
// by name the first time anything needs it (never linked).
//
// All transfers of the process run on one detached worker thread,
// "vesk-http-curl"; sinks and send completions are called there, except the
// immediate `Unsupported` answers when libcurl (or its WebSocket support)
// is missing, which reach the caller's sink before `start_exchange` or
// `open_websocket` returns. libcurl's own defaults hold for TLS
// verification, certificate authorities and proxies; it speaks only http and
// https (ws and wss for a WebSocket) and follows no redirects.

#include <memory>

#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/client/backend_options.h"

namespace vesk_part_http {

// A new backend with its own copy of `options` (the certificate's bytes
// shared). Backends share the process's worker and its connections.
std::shared_ptr<HttpBackend> curl_backend_new(BackendOptions options);

// What libcurl offers in this process, loading it if nobody has yet; every
// flag is clear when it cannot be loaded.
BackendCapabilities curl_capabilities();

}  // namespace vesk_part_http
