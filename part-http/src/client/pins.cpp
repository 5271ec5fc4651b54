/*
 * Checks a server's certificate chain against the public keys pinned for its host. check_pins
 * gathers the pins whose host pattern fits, hashes the public key element of the chain's
 * certificates and looks for one match. To find that element, spki_pin_sha256 walks the DER
 * structure with read_element, which refuses lengths that run past its input. With no pin for the
 * host the decision is left open; with pins but no match it is a rejection.
 */
#include "vesk/part_http/client/pins.h"

namespace vesk_part_http {

namespace {

// One DER element header at `at` within `data`: where its content starts and
// how long it is; none when the header or the content would not fit.
struct Element {
    std::uint8_t tag = 0;
    std::size_t header = 0;
    std::size_t length = 0;
    std::size_t total() const { return header + length; }
};

std::optional<Element> read_element(std::span<const std::uint8_t> data) {
    if (data.size() < 2) return std::nullopt;
    Element element;
    element.tag = data[0];
    const std::uint8_t first = data[1];
    if (first < 0x80) {
        element.header = 2;
        element.length = first;
    } else {
        // Long form: the low seven bits count the length bytes that follow, highest first. 30 82
        // 01 0A gives count 2, length 266 and header 4.
        const std::size_t count = first & 0x7F;
        // 0 is the indefinite form, which DER forbids.
        if (count == 0 || count > 4 || data.size() - 2 < count) return std::nullopt;
        std::size_t length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[2 + i];
        element.header = 2 + count;
        element.length = length;
    }
    // The header is known to fit by now, so the subtraction cannot wrap. Callers rely on this
    // check when they take subspans from header and length.
    if (element.length > data.size() - element.header) return std::nullopt;
    return element;
}

}  // namespace

bool pin_host_matches(std::string_view pattern, std::string_view host) {
    if (pattern.size() >= 2 && pattern.starts_with("*.")) {
        const std::string_view suffix = pattern.substr(2);
        // "*.example.com" fits a.example.com and a.b.example.com but not example.com itself;
        // badexample.com fails on the dot.
        return host.size() > suffix.size() + 1 && host.ends_with(suffix) &&
               host[host.size() - suffix.size() - 1] == '.';
    }
    return pattern == host;
}

std::optional<vesk_process::Sha256Digest> spki_pin_sha256(std::span<const std::uint8_t> der) {
    if (der.size() < 2) return std::nullopt;
    const auto certificate = read_element(der);
    if (!certificate || certificate->tag != 0x30 || certificate->length < 2) return std::nullopt;
    const auto certificate_content = der.subspan(certificate->header, certificate->length);

    const auto tbs = read_element(certificate_content);
    if (!tbs || tbs->tag != 0x30 || tbs->length < 2) return std::nullopt;
    std::span<const std::uint8_t> rest = certificate_content.subspan(tbs->header, tbs->length);

    // The version element is optional, so its tag decides whether to step over it. The check on
    // tbs->length makes rest[0] readable.
    if (rest[0] == 0xA0) {
        const auto version = read_element(rest);
        if (!version) return std::nullopt;
        rest = rest.subspan(version->total());
    }
    if (rest.size() < 2) return std::nullopt;
    // serialNumber, signature, issuer, validity, subject.
    for (int i = 0; i < 5; ++i) {
        const auto skipped = read_element(rest);
        if (!skipped) return std::nullopt;
        rest = rest.subspan(skipped->total());
        if (rest.size() < 2) return std::nullopt;
    }
    const auto spki = read_element(rest);
    if (!spki || spki->tag != 0x30) return std::nullopt;
    // The hash covers the element's tag and length bytes as well as its content, so a pin must be
    // computed over the same bytes.
    return vesk_process::sha256(rest.subspan(0, spki->total()));
}

std::vector<vesk_process::Sha256Digest> chain_spki_digests(const std::vector<Bytes>& chain) {
    std::vector<vesk_process::Sha256Digest> digests;
    // A certificate that does not parse is left out, so there may be fewer digests than
    // certificates.
    for (const Bytes& certificate : chain)
        if (auto digest = spki_pin_sha256(certificate)) digests.push_back(*digest);
    return digests;
}

std::vector<std::optional<vesk_process::Sha256Digest>> pins_for_host(const std::vector<CertificatePin>& pins,
                                                                      std::string_view host) {
    std::vector<std::optional<vesk_process::Sha256Digest>> matched;
    for (const CertificatePin& pin : pins)
        if (pin_host_matches(pin.host, host)) matched.push_back(pin.spki_sha256);
    return matched;
}

PinDecision check_pins(const std::vector<CertificatePin>& pins, std::string_view host,
                       const std::vector<Bytes>& chain, bool default_trusted) {
    std::string lowered(host);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only the host is lowered; a pattern with upper-case letters in its host matches nothing
    // here.
    auto applicable = pins_for_host(pins, lowered);
    // "tiles.example." is the same name as "tiles.example" written as
    // absolute, and the server's certificate passes for both: its pins hold
    // for it as well.
    if (lowered.size() > 1 && lowered.back() == '.') {
        lowered.pop_back();
        const auto relative = pins_for_host(pins, lowered);
        applicable.insert(applicable.end(), relative.begin(), relative.end());
    }
    if (applicable.empty()) return PinDecision::Undecided;
    const auto digests = chain_spki_digests(chain);
    bool passes = false;
    for (const auto& pin : applicable) {
        // A pin without a digest matches no certificate but still counts as applicable, so a host
        // with only such pins is rejected.
        if (!pin) continue;
        for (const auto& digest : digests) {
            if (*pin == digest) {
                passes = true;
                break;
            }
        }
        if (passes) break;
    }
    if (!passes) return PinDecision::Reject;
    // A matching pin does not stand in for ordinary trust: without default_trusted the result
    // stays Undecided.
    return default_trusted ? PinDecision::Accept : PinDecision::Undecided;
}

}  // namespace vesk_part_http
