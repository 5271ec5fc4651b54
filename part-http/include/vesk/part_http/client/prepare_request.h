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

#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/part_http/client/http_error.h"
#include "vesk/process/result.h"

namespace vesk_part_http {

vesk_process::Result<PreparedRequest, HttpError> prepare_request(const ExchangeContext& context,
                                                                 HttpRequest request);

}  // namespace vesk_part_http
