// CRC-32 and MD5 throughput over 64 MB, each beside the library it must stay within 2x of
// (zlib crc32, OpenSSL MD5), in the same run.
#include "platform/crc32.h"
#include "platform/md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

// 67,108,864 bytes, which still fits the int, uInt and uint32_t lengths the calls below cast it
// to; 2 GB or more would overflow the int.
constexpr size_t kBytes = 64u << 20;

// Built on the first call and then shared, so all four benchmarks hash identical bytes; each calls
// it before its loop to keep the filling out of the timing.
const std::vector<uint8_t>& Data()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kBytes);
        uint32_t x = 0x12345678;
        for (uint8_t& b : d) {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of this generator repeat quickly: the
            // lowest one merely alternates.
            b = uint8_t(x >> 24);
        }
        return d;
    }();
    return data;
}

void BM_Crc32Ours(benchmark::State& state)
{
    const auto& d = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32_Buffer(d.data(), int(d.size())));
    // Bytes over all iterations, from which the library works out the rate: 10 passes count
    // 671,088,640.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Crc32Zlib(benchmark::State& state)
{
    const auto& d = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, d.data(), uInt(d.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Md5Ours(benchmark::State& state)
{
    const auto& d = Data();
    for (auto _ : state) {
        // A fresh context for each pass, since MD5Final ends the digest.
        MD5Context ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, d.data(), uint32_t(d.size()));
        MD5Final(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Md5OpenSsl(benchmark::State& state)
{
    const auto& d = Data();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        // One call covers set-up, hashing and finish, matching the three calls timed above.
        EVP_Digest(d.data(), d.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

} // namespace

BENCHMARK(BM_Crc32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
