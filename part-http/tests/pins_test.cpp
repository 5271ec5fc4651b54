// Public-key pins over certificates made with openssl (tests/data/pins).
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/client/pins.h"

namespace vesk_part_http {
namespace {

using vesk_process::Sha256Digest;

// A missing file gives empty bytes and a non-fatal failure carrying its name, so the calling test
// runs on.
Bytes certificate(const char* name) {
    std::ifstream in(std::string(VESK_SOURCE_DIR) + "/part-http/tests/data/pins/" + name, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Turns two hex digits into each byte: "446f..." starts 0x44, 0x6f. The text must hold at least 64
// digits, as its length is not checked.
Sha256Digest digest(const char* hex) {
    Sha256Digest out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return out;
}

// Expected SHA-256 values of each certificate's SubjectPublicKeyInfo, not of the whole file. They
// belong to the files in tests/data/pins and must change along with a key there.
const char* kRoot = "446f6e9cf4850bbb8af49cbeb55f6f543f089465633e67a1bdba18b1dc96039e";
const char* kIntermediate = "2c0c6de88a3052a2257817ead3827912ec82b3d44e739884cf39ac4cb9228ce3";
const char* kLeaf = "89c7b710aef65875564bce855dab27bb1f75fc2872a50b97373685840a64ace7";
const char* kVersion1 = "f7fbe3804006629cc311410139c8adbab36e3064947f2ba1fcf9bbb1c814abaf";

TEST(Pins, HostPatterns) {
    struct Case { const char* pattern; const char* host; bool matches; };
    // A leading "*." stands for one or more labels: the host must end in ".example.com" with
    // something before it, which rules out "example.com", ".example.com" and "badexample.com". A
    // lone "*" is compared literally. Case counts at this level; check_pins is where the host's
    // case stops mattering.
    for (const Case& c : {
             Case{"*.example.com", "a.example.com", true},
             Case{"*.example.com", "a.b.c.example.com", true},
             Case{"*.example.com", "example.com", false},
             Case{"*.example.com", ".example.com", false},
             Case{"*.example.com", "badexample.com", false},
             Case{"example.com", "example.com", true},
             Case{"example.com", "www.example.com", false},
             Case{"Example.com", "example.com", false},
             Case{"*.", "a.", true},
             Case{"*", "*", true},
         })
        EXPECT_EQ(pin_host_matches(c.pattern, c.host), c.matches) << c.pattern << " " << c.host;
}

TEST(Pins, DigestsOfRealCertificates) {
    EXPECT_EQ(spki_pin_sha256(certificate("leaf.der")), digest(kLeaf));
    EXPECT_EQ(spki_pin_sha256(certificate("intermediate.der")), digest(kIntermediate));
    EXPECT_EQ(spki_pin_sha256(certificate("root.der")), digest(kRoot));
    // Version 1: no explicit version field before the serial number.
    EXPECT_EQ(spki_pin_sha256(certificate("v1.der")), digest(kVersion1));
    // Bytes after the certificate are ignored.
    Bytes padded = certificate("leaf.der");
    // The outer length field decides where the certificate ends, so two bytes more do not alter
    // the digest.
    padded.insert(padded.end(), {0xde, 0xad});
    EXPECT_EQ(spki_pin_sha256(padded), digest(kLeaf));
}

// Offsets of the leaf's DER: the Certificate header is 4 bytes (30 82 ..),
// the TBSCertificate's too, then the version field.
TEST(Pins, MalformedDerGivesNoDigest) {
    const Bytes leaf = certificate("leaf.der");
    // The mutations below write to fixed offsets, which hold only if the file starts with a
    // sequence tag and a two-byte length (0x82). Another layout would make them hit the wrong
    // fields, so the test stops here.
    ASSERT_EQ(leaf[0], 0x30);
    ASSERT_EQ(leaf[1], 0x82);
    struct Mutation { const char* what; std::function<void(Bytes&)> apply; };
    // Offsets 0 to 3 are the outer header: tag, length form, two length bytes. Offsets 4 and 5 are
    // the tag and length form of the TBSCertificate. 0x80 is the indefinite form, which DER
    // forbids, 0x85 announces five length bytes, 0x31 is the tag of a SET, and 0xff in b[2] claims
    // at least 65280 bytes of content.
    const std::vector<Mutation> mutations = {
        {"indefinite length", [](Bytes& b) { b[1] = 0x80; }},
        {"five length bytes", [](Bytes& b) { b[1] = 0x85; }},
        {"length past the end", [](Bytes& b) { b[2] = 0xff; }},
        {"not a sequence", [](Bytes& b) { b[0] = 0x31; }},
        {"TBS not a sequence", [](Bytes& b) { b[4] = 0x31; }},
        {"TBS indefinite", [](Bytes& b) { b[5] = 0x80; }},
        {"empty", [](Bytes& b) { b.clear(); }},
        {"one byte", [](Bytes& b) { b.resize(1); }},
    };
    for (const auto& mutation : mutations) {
        // Each mutation gets a fresh copy, so that the changes do not add up and a failure points
        // to one cause.
        Bytes bytes = leaf;
        mutation.apply(bytes);
        EXPECT_EQ(spki_pin_sha256(bytes), std::nullopt) << mutation.what;
    }
    // Another tag where the SubjectPublicKeyInfo stands.
    // (the leaf's RSA-2048 key: 30 82 01 22 30 0d).
    const Bytes spki_header = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0d};
    // The pattern is found by search rather than at a fixed offset because the fields before the
    // key vary in length. 01 22 is 290 bytes of content, and 30 0d opens the algorithm identifier
    // inside it.
    const auto spki = std::search(leaf.begin(), leaf.end(), spki_header.begin(), spki_header.end());
    ASSERT_NE(spki, leaf.end());
    Bytes retagged = leaf;
    // Only the tag changes; the lengths still add up, so the missing digest can come from nothing
    // but the tag check.
    retagged[static_cast<std::size_t>(spki - leaf.begin())] = 0x31;
    EXPECT_EQ(spki_pin_sha256(retagged), std::nullopt);
    // Every truncation, each in a buffer of exactly its size so that the
    // sanitizers see any read past it.
    for (std::size_t size = 0; size < leaf.size(); ++size) {
        // Size 0 still allocates one byte, but the span passed on has length 0. The loop stops one
        // short of the full certificate, which would give a digest.
        auto* buffer = new std::uint8_t[size == 0 ? 1 : size];
        std::copy(leaf.begin(), leaf.begin() + static_cast<std::ptrdiff_t>(size), buffer);
        EXPECT_EQ(spki_pin_sha256(std::span<const std::uint8_t>(buffer, size)), std::nullopt) << size;
        delete[] buffer;
    }
}

TEST(Pins, ChainDigestsSkipUnreadableCertificates) {
    // The middle entry has an indefinite length and yields nothing. The result is thus shorter
    // than the chain, and a digest's position in it is not the certificate's position in the
    // chain.
    const std::vector<Bytes> chain = {certificate("leaf.der"), Bytes{0x30, 0x80}, certificate("intermediate.der")};
    EXPECT_EQ(chain_spki_digests(chain), (std::vector<Sha256Digest>{digest(kLeaf), digest(kIntermediate)}));
}

TEST(Pins, PinsForHostKeepConfigurationOrder) {
    // Entries one, two and four apply to "tiles.example", the wildcard among them. The one without
    // a digest is kept as an empty optional, so the host still counts as pinned; "example" alone
    // gets none, as the wildcard needs a label before it.
    const std::vector<CertificatePin> pins = {{"*.example", digest(kLeaf)},
                                              {"tiles.example", std::nullopt},
                                              {"other.example", digest(kRoot)},
                                              {"tiles.example", digest(kIntermediate)}};
    EXPECT_EQ(pins_for_host(pins, "tiles.example"),
              (std::vector<std::optional<Sha256Digest>>{digest(kLeaf), std::nullopt, digest(kIntermediate)}));
    EXPECT_TRUE(pins_for_host(pins, "example").empty());
}

TEST(Pins, TheCheck) {
    // The root is left out of the chain, which makes kRoot the pin that applies to a host but
    // cannot match.
    const std::vector<Bytes> chain = {certificate("leaf.der"), certificate("intermediate.der")};
    struct Case {
        const char* what;
        std::vector<CertificatePin> pins;
        const char* host;
        // The verdict on the chain that the caller hands to check_pins, separate from the pins.
        bool trusted;
        PinDecision decision;
    };
    // With no pin for the host the result is Undecided. Where pins apply to a trusted chain, one
    // match is enough for Accept and no match means Reject. A match on an untrusted chain stays
    // Undecided, so a pin never stands in for trust. The host is matched without regard to case,
    // but the pattern is not: "TILES.example" applies to nothing. A trailing dot on the host does
    // not get it past its pins, whether or not the pattern has one too.
    const std::vector<Case> cases = {
        {"no pin for the host", {{"other.example", digest(kRoot)}}, "tiles.example", false, PinDecision::Undecided},
        {"pins, none matches", {{"tiles.example", digest(kRoot)}}, "tiles.example", true, PinDecision::Reject},
        {"a pin without digest", {{"tiles.example", std::nullopt}}, "tiles.example", true, PinDecision::Reject},
        {"leaf matches, trusted", {{"tiles.example", digest(kLeaf)}}, "tiles.example", true, PinDecision::Accept},
        {"intermediate matches", {{"*.example", digest(kIntermediate)}}, "TILES.Example", true, PinDecision::Accept},
        {"matches, untrusted", {{"tiles.example", digest(kLeaf)}}, "tiles.example", false, PinDecision::Undecided},
        {"one of several", {{"tiles.example", digest(kRoot)}, {"tiles.example", digest(kLeaf)}}, "tiles.example",
         true, PinDecision::Accept},
        {"upper-case pattern", {{"TILES.example", digest(kLeaf)}}, "tiles.example", true, PinDecision::Undecided},
        {"absolute name, pin not matched", {{"tiles.example", digest(kRoot)}}, "tiles.example.", true,
         PinDecision::Reject},
        {"absolute name under a wildcard", {{"*.example", digest(kRoot)}}, "Tiles.Example.", true, PinDecision::Reject},
        {"absolute name, pin matched", {{"tiles.example", digest(kLeaf)}}, "tiles.example.", true,
         PinDecision::Accept},
        {"absolute pattern", {{"tiles.example.", digest(kRoot)}}, "tiles.example.", true, PinDecision::Reject},
        {"the root alone", {{"*.example", digest(kRoot)}}, ".", true, PinDecision::Undecided},
    };
    for (const Case& c : cases) EXPECT_EQ(check_pins(c.pins, c.host, chain, c.trusted), c.decision) << c.what;
    // A chain nothing can be read from fails every pin.
    EXPECT_EQ(check_pins({{"tiles.example", digest(kLeaf)}}, "tiles.example", {Bytes{1, 2, 3}}, true),
              PinDecision::Reject);
}

}  // namespace
}  // namespace vesk_part_http
