#pragma once
// The libcurl backend over a worker of the caller's choice, for tests that
// run it over a library table of their own.

#include <functional>
#include <memory>

#include "linux/curl_worker.h"
#include "vesk/part_http/client/backend.h"

namespace vesk_part_http::detail {

// `worker` is asked for the worker on the first exchange or WebSocket that
// needs it; the worker must outlive every handle.
std::shared_ptr<HttpBackend> make_curl_backend(BackendOptions options, std::function<CurlWorker&()> worker);

}  // namespace vesk_part_http::detail
