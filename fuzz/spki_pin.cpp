// Certificates a server sends, through the pins' DER walker, which reads
// only the shape it needs to find the SubjectPublicKeyInfo. Wherever
// OpenSSL's parser takes the input as a certificate in canonical DER (it
// encodes it back to the same bytes), the walker must find that
// certificate's key, with the digest of OpenSSL's own encoding of it.
// Whatever the walker accepts must not change when bytes follow the
// certificate.
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "vesk/part_http/client/pins.h"

namespace {

// The digest OpenSSL gives the key of a certificate that is the input's
// first `size` bytes in canonical DER; none for anything else.
std::optional<vesk_process::Sha256Digest> openssl_spki_digest(const std::uint8_t* data, std::size_t size) {
    const unsigned char* at = data;
    X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(size));
    if (certificate == nullptr) return std::nullopt;
    const auto consumed = static_cast<std::size_t>(at - data);
    std::optional<vesk_process::Sha256Digest> digest;
    // The parsed certificate keeps the bytes of its TBSCertificate as they
    // came; re-encoding them says whether they were canonical.
    unsigned char* encoded = nullptr;
    const int encoded_size = i2d_re_X509_tbs(certificate, nullptr) > 0 ? i2d_X509(certificate, &encoded) : -1;
    if (encoded_size > 0 && static_cast<std::size_t>(encoded_size) == consumed &&
        std::memcmp(encoded, data, consumed) == 0) {
        unsigned char* spki = nullptr;
        const int spki_size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &spki);
        if (spki_size > 0) {
            vesk_process::Sha256Digest d;
            SHA256(spki, static_cast<std::size_t>(spki_size), d.data());
            digest = d;
        }
        OPENSSL_free(spki);
    }
    OPENSSL_free(encoded);
    X509_free(certificate);
    return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const std::optional<vesk_process::Sha256Digest> ours = vesk_part_http::spki_pin_sha256(input);
    if (const auto theirs = openssl_spki_digest(data, size)) {
        if (ours != theirs) __builtin_trap();
    }
    if (ours) {
        std::vector<std::uint8_t> padded(input.begin(), input.end());
        padded.insert(padded.end(), {0x30, 0x82, 0xff, 0xff, 0x00});
        if (vesk_part_http::spki_pin_sha256(padded) != ours) __builtin_trap();
    }
    return 0;
}
