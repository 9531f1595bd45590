// The synthetic images the firmware benchmarks work on.
#pragma once

#include <vector>

#include "platform/win32.h"

namespace benchimage {

// Pseudo-random bytes, the same on every run; no 16-byte line is all 0xFF.
inline std::vector<BYTE> RandomImage(size_t size)
{
    std::vector<BYTE> bytes(size);
    unsigned x = 0x2545F491u;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<BYTE>(x >> 24);
        if (i % 16 == 0 && bytes[i] == 0xFF)
            bytes[i] = 0x00;
    }
    return bytes;
}

// A bitstream-like image: mostly varied bytes, with runs of zeros and of
// 0xFF as configuration frames have them.
inline std::vector<BYTE> BitstreamLike(size_t size)
{
    std::vector<BYTE> bytes = RandomImage(size);
    for (size_t i = 0; i + 400 < size; i += 1000) {
        BYTE fill = (i / 1000) % 2 ? 0x00 : 0xFF;
        for (size_t j = 0; j < 300; ++j)
            bytes[i + j] = fill;
    }
    return bytes;
}

}  // namespace benchimage
