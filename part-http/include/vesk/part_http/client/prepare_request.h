#pragma once
// Turning an attempt's request into what the backend receives: the checked
// URL, the network restrictions, the merged headers with the jar's Cookie
// header, and the body (a multipart body becomes one stream of known
// length).
//
// Header names must be RFC 9110 tokens and values free of CR, LF and NUL,
// multipart names, filenames and content types free of CR, LF and NUL, and
// a multipart boundary 1 to 70 RFC 2046 characters: anything else could
// smuggle extra headers or parts onto the wire.

#include <cstdint>

#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/part_http/client/http_error.h"
#include "vesk/process/result.h"

namespace vesk_part_http {

// Whether the client's default Authorization, Proxy-Authorization and
// Cookie headers go with an attempt. They belong to the origin an exchange
// started at: after a redirect to another origin they are withheld, as the
// request's own are dropped, so that the site redirected to never sees them.
enum class DefaultCredentials : std::uint8_t { Send, Withhold };

vesk_process::Result<PreparedRequest, HttpError> prepare_request(
    const ExchangeContext& context, HttpRequest request, DefaultCredentials defaults = DefaultCredentials::Send);

}  // namespace vesk_part_http
