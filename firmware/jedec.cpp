#include "firmware/jedec.h"

#include <cstdio>
#include <cstring>

#include "firmware/file_reader.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"
#include "platform/file.h"

namespace {

constexpr WORD FuseEntry(int row, int position)
{
    const int half = row >= 106 ? 1 : 0;
    return static_cast<WORD>(0x4000 | half << 15 | (position / 8) << 10 | (position % 8) << 7 | (row - 106 * half));
}

// The order of the fuse numbers. The device fixes a few entries; the rest
// follow from one rule that agrees with them:
// - A row's positions are taken counting down from 26, on from 122 after 0:
//   26, 25, ..., 0, 122, 121, ..., 27. Seven blocks of 17 follow one another
//   in that order (26..10, 9..0 and 122..116, ...); positions 30..27 are left.
// - Block by block, the rows follow one another from row 108 up, on from row 0
//   after 209 (108..209, 0..103, 106, 107), and each row takes 17 fuses of
//   the block, the first at the block's first position.
// - Fuse 1000 lies at row 38, position 30, and fuse 24479 at row 0,
//   position 26, as the device has them; every other fuse takes the next
//   bit of the order that is still free. The order has room to spare, so its
//   last bits stay unused, as do rows 104, 105, 210 and 211.
// - Fuse 24480 names no bit.
constexpr int kRowOrderStart = 108;
constexpr int kBlockLength = 17;
constexpr int kBlocks = 7;
constexpr int kFirstPosition = 26;
constexpr int kRowPositions = 123;

constexpr std::array<WORD, JEDEC_FUSE_COUNT + 1> BuildJedecFuseMap()
{
    std::array<WORD, JEDEC_FUSE_COUNT + 1> map{};
    const WORD fixed1000 = FuseEntry(38, 30);
    const WORD fixedLast = FuseEntry(0, 26);
    map[1000] = fixed1000;
    map[JEDEC_FUSE_COUNT - 1] = fixedLast;
    map[JEDEC_FUSE_COUNT] = 0xFFFF;

    int fuse = 0;
    for (int block = 0; block < kBlocks; ++block) {
        for (int r = 0; r < 208; ++r) {
            int row = kRowOrderStart + r;
            if (row > 209)
                row -= 210;
            if (row > 103 && row < 106)
                row += 2;
            for (int k = 0; k < kBlockLength; ++k) {
                const int index = block * kBlockLength + k;
                const int position = (kFirstPosition - index + kRowPositions) % kRowPositions;
                const WORD entry = FuseEntry(row, position);
                if (entry == fixedLast || entry == fixed1000)
                    continue;
                while (fuse == 1000 || fuse == JEDEC_FUSE_COUNT - 1)
                    ++fuse;
                if (fuse >= JEDEC_FUSE_COUNT)
                    return map;
                map[fuse++] = entry;
            }
        }
    }
    return map;
}

}  // namespace

extern constexpr std::array<WORD, JEDEC_FUSE_COUNT + 1> JedecFuseMap = BuildJedecFuseMap();

namespace {

ImageFileResult JedecFuseLines(LPCSTR path, BYTE* buffer, LONG size)
{
    if (size < JEDEC_IMAGE_SIZE)
        return IMAGE_FILE_TOO_MUCH_DATA;
    ImageBuffer.lowAddress = 0;
    ImageBuffer.highAddress = JEDEC_IMAGE_SIZE - 1;
    // Positions 0..122 of every row set, 123..127 clear.
    for (int row = 0; row < JEDEC_ROW_COUNT; ++row) {
        std::memset(buffer + row * JEDEC_ROW_BYTES, 0xFF, JEDEC_ROW_BYTES - 1);
        buffer[row * JEDEC_ROW_BYTES + JEDEC_ROW_BYTES - 1] = 0x07;
    }

    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return IMAGE_FILE_CANNOT_OPEN;
    char line[399];
    while (file.ReadString(line, sizeof(line))) {
        if (line[0] != 'L')
            continue;
        int first;
        // Without a number there is nothing to place the bits by.
        if (std::sscanf(line + 1, "%d", &first) != 1)
            continue;
        const char* bit = std::strchr(line, ' ');
        if (!bit)
            continue;
        long long fuse = first;
        for (++bit; *bit == '0' || *bit == '1'; ++bit, ++fuse) {
            if (*bit == '1' || fuse < 0 || fuse > JEDEC_FUSE_COUNT)
                continue;
            const WORD entry = JedecFuseMap[static_cast<size_t>(fuse)];
            if (entry != 0xFFFF)
                buffer[JedecFuseByte(entry)] &= static_cast<BYTE>(~(1u << JedecFuseBit(entry)));
        }
    }
    file.Close();
    return IMAGE_FILE_OK;
}

}  // namespace

ImageFileResult ReadJedecFile(LPCSTR path, BYTE* buffer, LONG size)
{
    return ReadReportingFileErrors(JedecFuseLines, path, buffer, size);
}
