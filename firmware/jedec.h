// The fuse image of the programmable logic device and the map from JEDEC fuse
// numbers to its bits.
#pragma once

#include <array>

#include "platform/win32.h"

#define JEDEC_FUSE_COUNT 24480
#define JEDEC_ROW_COUNT 212
#define JEDEC_ROW_BYTES 16
#define JEDEC_IMAGE_SIZE (JEDEC_ROW_COUNT * JEDEC_ROW_BYTES)

// Entry per fuse number: bit 15 the half (rows 0..105 or 106..211), bit 14
// always set, bits 10..13 the byte in the row, bits 7..9 the bit in that byte,
// bits 0..6 the row within the half. 0xFFFF: no bit (only the last entry).
extern const std::array<WORD, JEDEC_FUSE_COUNT + 1> JedecFuseMap;

// Offset in the fuse image of the byte that holds an entry's bit.
inline int JedecFuseByte(WORD entry)
{
    return JEDEC_ROW_BYTES * (106 * (entry >> 15) + (entry & 0x7F)) + ((entry >> 10) & 0x0F);
}
inline int JedecFuseBit(WORD entry) { return (entry >> 7) & 7; }
