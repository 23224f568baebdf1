// Decoding allocates no memory per frame: the decoder's buffers and the record store's texts are
// made once.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "decode/telemetry_decoder.h"
#include "loggen/log_generator.h"
#include "support/temp_dir.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace orvel2 {
namespace {

TEST(Allocation, DecodingAllocatesNothingPerFrame) {
    test_support::TempDir dir;
    loggen::LogOptions options;
    options.passes = 40;  // over 3000 telemetry frames between timestamp and other frames
    options.damage = true;
    const std::string path = dir.file("passes.kss");
    test_support::writeFile(path, loggen::generateLog(options));

    for (const bool streaming : {false, true}) {
        TelemetryDecoder decoder(DecoderOptions{.streamRecords = streaming});
        DecodeHooks quiet;
        const long first = allocations.load();
        decoder.decodeLogFile(path, quiet);  // makes the read buffers
        ASSERT_GT(allocations.load(), first);
        decoder.startSet();
        const long before = allocations.load();
        decoder.decodeLogFile(path, quiet);
        EXPECT_EQ(allocations.load() - before, 0) << streaming;
        EXPECT_GT(decoder.recordsMade(), 1000);
    }
}

}  // namespace
}  // namespace orvel2
