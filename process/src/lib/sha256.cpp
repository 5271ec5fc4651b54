#include "vesk/process/sha256.h"

// The chaining words and the buffered tail are part of this header's
// interface (callers may compress whole blocks themselves), and only
// libcrypto's SHA256_CTX functions take and give those; EVP keeps them
// opaque. So the piecewise forms go through SHA256_CTX, whose 3.0
// deprecation is silenced here alone, and the one-shot form through EVP.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

#include "vesk/process/fatal.h"

namespace vesk_process {

namespace {

static_assert(sizeof(SHA_LONG) == sizeof(std::uint32_t));

// A libcrypto context holding exactly what `hasher` holds.
SHA256_CTX load(const Sha256& hasher) {
    SHA256_CTX ctx;
    std::memset(&ctx, 0, sizeof ctx);
    for (std::size_t i = 0; i < 8; ++i) ctx.h[i] = hasher.state[i];
    const std::uint64_t bits = hasher.total * 8;
    ctx.Nl = static_cast<SHA_LONG>(bits);
    ctx.Nh = static_cast<SHA_LONG>(bits >> 32);
    std::memcpy(ctx.data, hasher.buffer.data(), hasher.buffered);
    ctx.num = static_cast<unsigned int>(hasher.buffered);
    ctx.md_len = SHA256_DIGEST_LENGTH;
    return ctx;
}

void store(const SHA256_CTX& ctx, Sha256& hasher) {
    for (std::size_t i = 0; i < 8; ++i) hasher.state[i] = ctx.h[i];
    hasher.buffered = ctx.num;
    std::memcpy(hasher.buffer.data(), ctx.data, hasher.buffered);
}

// Fetched once: EVP_sha256() alone makes every digest look the
// implementation up again in the provider's tables.
const EVP_MD* sha256_method() {
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method != nullptr ? method : EVP_sha256();
}

}  // namespace

void sha256_compress(std::array<std::uint32_t, 8>& state, std::span<const std::uint8_t, 64> block) {
    SHA256_CTX ctx;
    std::memset(&ctx, 0, sizeof ctx);
    for (std::size_t i = 0; i < 8; ++i) ctx.h[i] = state[i];
    ctx.md_len = SHA256_DIGEST_LENGTH;
    SHA256_Transform(&ctx, block.data());
    for (std::size_t i = 0; i < 8; ++i) state[i] = ctx.h[i];
}

void Sha256::update(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    SHA256_CTX ctx = load(*this);
    SHA256_Update(&ctx, data.data(), data.size());
    total += data.size();
    store(ctx, *this);
}

Sha256Digest Sha256::finalize() {
    SHA256_CTX ctx = load(*this);
    Sha256Digest digest;
    SHA256_Final(digest.data(), &ctx);
    for (std::size_t i = 0; i < 8; ++i) state[i] = ctx.h[i];
    buffered = 0;
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest;
    unsigned int length = 0;
    // Fails only when libcrypto cannot allocate its context.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, sha256_method(), nullptr) != 1 ||
        length != digest.size())
        fatal("vesk: libcrypto could not compute a SHA-256 digest");
    return digest;
}

Sha256Digest sha256(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0xf]);
    }
    return out;
}

}  // namespace vesk_process
