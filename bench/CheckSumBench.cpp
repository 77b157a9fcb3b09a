/*
 * Measures the throughput of the two CRC-16 functions over buffers of 8, 256 and 4096
 * pseudo-random bytes. Each benchmark fills its buffer before the timed loop, so that only the
 * checksum call is timed, and hands the result to DoNotOptimize so that the call is not dropped.
 */
#include "foundation/CheckSum.h"

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

std::vector<unsigned char> RandomBytes(std::size_t size) {
    std::mt19937 random(42);
    std::vector<unsigned char> bytes(size);
    for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
    return bytes;
}

void BM_Crc16Modbus(benchmark::State& state) {
    const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto crc = orvf::CheckSum::Crc16Modbus(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(crc);
    }
    // Total bytes over the whole run, from which the library derives bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16Modbus)->Arg(8)->Arg(256)->Arg(4096);

void BM_Crc16X25(benchmark::State& state) {
    const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto crc = orvf::CheckSum::Crc16X25(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16X25)->Arg(8)->Arg(256)->Arg(4096);

}  // namespace
