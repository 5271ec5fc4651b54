// SHA-256 throughput of vesk_process::sha256 beside OpenSSL's EVP_Digest
// called directly, on the same buffers in the same run: the project's
// digest is libcrypto's, so the two differ only by the call around it.
// Bytes per second are reported as MB/s.
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "vesk/process/sha256.h"

namespace {

std::vector<std::uint8_t> make_input(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = 2463534242u;
    for (auto& byte : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return data;
}

void BM_VeskSha256(benchmark::State& state) {
    auto data = make_input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto digest = vesk_process::sha256(data);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslSha256(benchmark::State& state) {
    auto data = make_input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// A public key's SubjectPublicKeyInfo (~300 bytes), a small text, and bulk data.
BENCHMARK(BM_VeskSha256)->Arg(64)->Arg(300)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSha256)->Arg(64)->Arg(300)->Arg(16 << 10)->Arg(1 << 20);
