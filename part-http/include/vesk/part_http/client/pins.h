#pragma once
// Public-key pins: per host, the SHA-256 digests of the DER-encoded
// SubjectPublicKeyInfo a server's chain must contain. A pin names a key, so
// it survives certificate renewal while the key stays.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/part_http/client/http_request.h"
#include "vesk/process/sha256.h"

namespace vesk_part_http {

struct CertificatePin {
    // "example.com" matches that host alone; "*.example.com" any host below
    // it (one label or several), not the bare suffix. Lower case.
    std::string host;
    // None: a pin that matches no certificate.
    std::optional<vesk_process::Sha256Digest> spki_sha256;
};

// `host` is lower-cased already; the comparison is byte for byte.
bool pin_host_matches(std::string_view pattern, std::string_view host);

// The digest of the certificate's SubjectPublicKeyInfo element, read in
// place; none when the DER does not have the certificate's shape.
std::optional<vesk_process::Sha256Digest> spki_pin_sha256(std::span<const std::uint8_t> certificate);

// The digests of the chain's certificates that have one, in chain order.
std::vector<vesk_process::Sha256Digest> chain_spki_digests(const std::vector<Bytes>& chain);

// The digests of the pins whose host matches, in configuration order.
std::vector<std::optional<vesk_process::Sha256Digest>> pins_for_host(const std::vector<CertificatePin>& pins,
                                                                      std::string_view host);

enum class PinDecision : std::uint8_t {
    Reject,     // pinned, and no pinned key is in the chain
    Accept,     // pinned, a pinned key is in the chain, and the backend trusts it
    Undecided,  // not pinned, or pinned and passing but not trusted by the backend
};

// The pin check for a chain reported for `host` (any case, and written
// with or without the final dot). Certificates are parsed only when a pin
// applies.
PinDecision check_pins(const std::vector<CertificatePin>& pins, std::string_view host,
                       const std::vector<Bytes>& chain, bool default_trusted);

}  // namespace vesk_part_http
