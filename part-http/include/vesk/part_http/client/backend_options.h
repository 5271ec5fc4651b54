#pragma once
// What a platform backend is built with: the parts of a client's
// configuration that reach the transport itself.

#include <chrono>
#include <optional>
#include <string>

#include "vesk/part_http/client/http_request.h"

namespace vesk_part_http {

// A client certificate as a PKCS#12 file's bytes, shared rather than copied
// by every backend and exchange that sends it.
struct ClientCertificate {
    std::string password;
    SharedBytes certificate;
};

struct BackendOptions {
    std::optional<ClientCertificate> client_certificate;
    // The whole-transfer limit; none: a transfer may take as long as it moves.
    std::optional<std::chrono::nanoseconds> total_timeout;
};

}  // namespace vesk_part_http
