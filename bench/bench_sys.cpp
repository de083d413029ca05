// SPDX-License-Identifier: MIT
// Block copies and clears on far pointers against memcpy and memset on the
// same host memory, and sys_transfer through the DOS stand-in against one
// plain read(2), side by side in one run.
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tandemix;

// Times 64000-byte transfers with Google Benchmark, pairing far-pointer calls with their plain
// host equivalents so that the bytes-per-second figures compare directly. A benchmark that needs
// far memory builds its own Bench, whose members initialise in declaration order: the machine,
// then its scope, then the two blocks allocated under it. Setup stays outside the timed loops, and
// both file benchmarks read the same temporary file.
struct Bench {
    platform::Machine machine{platform::MachineConfig{},
                              std::make_unique<platform::VirtualClock>()};
    platform::Machine::Scope scope{machine};
    FarPtr a = mem_alloc(64000);
    FarPtr b = mem_alloc(64000);
};

void BM_mem_copy_words(benchmark::State& state)
{
    Bench m;
    for (auto _ : state) {
        // 32000 words of two bytes make the same 64000 bytes that BM_memcpy moves.
        mem_copy_words(m.a, m.b, 32000);
        // Forces the writes to count as observed, so the compiler cannot drop a copy whose result
        // nobody reads.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
}

void BM_memcpy(benchmark::State& state)
{
    Bench m;
    // Resolved once before the loop, so only memcpy itself is timed.
    std::uint8_t* from = far_bytes(m.a, 64000);
    std::uint8_t* to = far_bytes(m.b, 64000);
    for (auto _ : state) {
        std::memcpy(to, from, 64000);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
}

void BM_mem_zero_words(benchmark::State& state)
{
    Bench m;
    for (auto _ : state) {
        mem_zero_words(m.b, 32000);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
}

void BM_memset(benchmark::State& state)
{
    Bench m;
    std::uint8_t* to = far_bytes(m.b, 64000);
    for (auto _ : state) {
        std::memset(to, 0, 64000);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
}

std::string bench_file()
{
    // The static initialiser runs on the first call only; later calls return the same path.
    static std::string path = [] {
        std::string p = "/tmp/tandemix-bench-XXXXXX";
        // mkstemp replaces the X characters inside p, so p then holds the real file name.
        int fd = ::mkstemp(p.data());
        std::vector<char> bytes(64000, 'x');
        // A short write aborts too, since the readers expect all 64000 bytes.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != 64000) {
            std::abort();
        }
        ::close(fd);
        return p;
    }();
    return path;
}

void BM_sys_transfer_64000(benchmark::State& state)
{
    Bench m;
    std::string path = bench_file();
    FarPtr name = mem_alloc_text(path);
    std::int16_t handle = sys_open(name, 0);
    for (auto _ : state) {
        // Without this rewind, every pass after the first would start at end of file.
        // BM_read_64000 pays for an lseek likewise.
        sys_seek(handle, 0, 0);
        benchmark::DoNotOptimize(sys_transfer(handle, m.a, 64000, SYS_READ));
    }
    sys_close(handle);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
}

void BM_read_64000(benchmark::State& state)
{
    std::string path = bench_file();
    std::vector<char> buffer(64000);
    int fd = ::open(path.c_str(), O_RDONLY);
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
}

BENCHMARK(BM_mem_copy_words);
BENCHMARK(BM_memcpy);
BENCHMARK(BM_mem_zero_words);
BENCHMARK(BM_memset);
BENCHMARK(BM_sys_transfer_64000);
BENCHMARK(BM_read_64000);

} // namespace

BENCHMARK_MAIN();
