/*
 * Google Benchmark cases for the firmware image code: reading a whole Intel HEX image into the
 * shared ImageBuffer, writing one range of an image as HEX, and run-length encoding a
 * bitstream-like block. Input and output files live in one temporary folder per process, made on
 * first use by Scratch and removed with its recorded files at exit. The data comes from the
 * deterministic benchimage generators, so every run measures the same bytes.
 */
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/firmware_image.h"
#include "firmware/coding.h"
#include "firmware/hex_writer.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"

namespace {

class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/sorvane-bench-XXXXXX";
        // mkdtemp replaces the XXXXXX in the array in place; on failure path_ stays empty.
        if (mkdtemp(name))
            path_ = name;
    }
    // Only files handed out by File are unlinked, so rmdir succeeds only if nothing else was put
    // in the folder.
    ~ScratchFolder()
    {
        for (const std::string& f : files_)
            unlink(f.c_str());
        rmdir(path_.c_str());
    }
    std::string File(const std::string& name)
    {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

ScratchFolder& Scratch()
{
    // Built on first call and destroyed at process exit, after all benchmarks have run.
    static ScratchFolder folder;
    return folder;
}

void BM_ReadImageFile_1MiB_IntelHex(benchmark::State& state)
{
    // The lambda runs once per process, so writing the test file stays outside the timed loop.
    static const std::string path = [] {
        std::string p = Scratch().File("image_1_V1_0.hex");
        std::vector<BYTE> image = benchimage::RandomImage(IMAGE_BUFFER_SIZE);
        WriteHexFile(p.c_str(), image.data(), 0, IMAGE_BUFFER_SIZE);
        return p;
    }();
    for (auto _ : state) {
        DWORD result = ReadImageFile(path.c_str(), ImageBuffer.image, IMAGE_BUFFER_SIZE);
        if (result != IMAGE_FILE_OK)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(ImageBuffer.image[0x1234]);
    }
    // Throughput counts the image size, not the larger HEX text size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * IMAGE_BUFFER_SIZE);
}
BENCHMARK(BM_ReadImageFile_1MiB_IntelHex)->Unit(benchmark::kMillisecond);

void BM_WriteHexFile_ReadBackRange(benchmark::State& state)
{
    std::vector<BYTE> readBack = benchimage::RandomImage(IMAGE_BUFFER_SIZE);
    const std::string path = Scratch().File("readback.hex");
    for (auto _ : state) {
        // Source pointer and address both start at 0xE0000, so the file covers 0xE0000 to 0xF8000
        // (0x18000 = 98304 bytes).
        if (WriteHexFile(path.c_str(), readBack.data() + 0xE0000, 0xE0000, 0x18000) != IMAGE_FILE_OK)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x18000);
}
BENCHMARK(BM_WriteHexFile_ReadBackRange)->Unit(benchmark::kMillisecond);

void BM_EncodeRunLength_FpgaBitstream(benchmark::State& state)
{
    const size_t length = 181288;
    std::vector<BYTE> source = benchimage::BitstreamLike(length);
    // Sized at 181288 + 2 × 708 + 3 = 182707 bytes for this length.
    std::vector<BYTE> coded(length + 2 * (length / 256) + 3);
    for (auto _ : state) {
        LONG n = EncodeRunLength(source.data(), coded.data(), static_cast<LONG>(length));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_EncodeRunLength_FpgaBitstream)->Unit(benchmark::kMicrosecond);

}  // namespace
