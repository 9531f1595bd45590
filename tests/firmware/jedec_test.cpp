/*
 * Tests the JEDEC fuse map and the .jed reader reached through ReadImageFile. The reader first
 * fills 3392 bytes with PresetImage's pattern and sets the image addresses to 0 and 3391. It then
 * clears one preset bit for each "0" in an L line, at the row, byte and bit named by that fuse's
 * map entry. Tests build the expected image the same way with ClearBit.
 */
#include "firmware/image_file.h"
#include "firmware/jedec.h"
#include "tests/firmware/firmware_fixture.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using firmwaretest::Bytes;
using firmwaretest::FirmwareTest;
using firmwaretest::kUntouchedHigh;
using firmwaretest::kUntouchedLow;

typedef FirmwareTest ReadJedecFileTest;

Bytes PresetImage()
{
    // 212 rows of 16 bytes: 15 bytes of 0xFF and a last byte with three bits set, so 15 * 8 + 3 =
    // 123 usable bits, positions 0 to 122.
    Bytes image;
    for (int row = 0; row < 212; ++row) {
        image.insert(image.end(), 15, 0xFF);
        image.push_back(0x07);
    }
    return image;
}

void ClearBit(Bytes& image, int row, int byte, int bit) { image[16 * row + byte] &= static_cast<BYTE>(~(1 << bit)); }

TEST(JedecFuseMap, ListedEntries)
{
    const struct {
        int fuse;
        WORD entry;
    } listed[] = {
        {0, 0xCD02},  {1, 0xCC82},     {2, 0xCC02},     {3, 0xCB82},     {16, 0xC502},
        {17, 0xCD03}, {1000, 0x4F26}, {24479, 0x4D00}, {24480, 0xFFFF},
    };
    for (const auto& l : listed) {
        SCOPED_TRACE(l.fuse);
        EXPECT_EQ(JedecFuseMap[l.fuse], l.entry);
    }
    EXPECT_EQ(JedecFuseMap.size(), 24481u);
}

TEST(JedecFuseMap, EveryFuseHasItsOwnBit)
{
    std::set<WORD> seen;
    for (int fuse = 0; fuse < JEDEC_FUSE_COUNT; ++fuse) {
        const WORD e = JedecFuseMap[fuse];
        SCOPED_TRACE(fuse);
        // Fuse 0's entry 0xCD02 has low bits 2 and position ((0xCD02 >> 10) & 0x0F) * 8 + ((0xCD02
        // >> 7) & 7) = 3 * 8 + 2 = 26, which FuseLines expects as row 108, byte 3, bit 2.
        ASSERT_TRUE(e & 0x4000) << std::hex << e;
        ASSERT_LE(e & 0x7F, 103) << "row within the half";
        ASSERT_LE(((e >> 10) & 0x0F) * 8 + ((e >> 7) & 7), 122) << "position in the row";
        // Unique entries, together with the cleared-bit count in
        // AllFusesClearedLeaveTheUnusedRows, mean each fuse clears a bit of its own.
        ASSERT_TRUE(seen.insert(e).second) << "bit named twice";
    }
}

TEST_F(ReadJedecFileTest, FuseLines)
{
    // Fuse 0's line clears the bits of fuses 0 to 3 (row 108); "1" changes
    // nothing; the last fuse has a bit, 24480 none, 30000 is beyond the map;
    // lines without bits, without a number, or not starting with "L".
    struct Case {
        const char* title;
        std::string content;
        std::vector<std::vector<int>> cleared;  // row, byte, bit
    } cases[] = {
        {"fuses 0 to 3", "L0 0000*\n", {{108, 3, 2}, {108, 3, 1}, {108, 3, 0}, {108, 2, 7}}},
        {"ones change nothing", "L0 1111*\n", {}},
        {"mixed, numbers with zeros in front", "L000016 0*\nL000001 10*\n", {{108, 1, 2}, {108, 3, 0}}},
        {"last fuse and beyond", "L24479 00*\n", {{0, 3, 2}}},
        {"far beyond the map", "L30000 0*\n", {}},
        {"negative numbers count up into the map", "L-2 000*\n", {{108, 3, 2}}},
        {"two blanks: no bits", "L0  0000*\n", {}},
        {"no blank: no bits", "L0000*\n", {}},
        {"no number", "Lx 0000*\nL- 0*\nL*\n", {}},
        {"lower case l", "l0 0000*\n", {}},
        {"bits end at the first other character", "L17 0 0*\n", {{109, 3, 2}}},
        {"header and other fields",
         "\x02" "design*\nQF24480*\nQP100*\nF0*\nN note 0000*\nC1234*\n\x03" "0000\n",
         {}},
        {"CR LF line ends", "L1000 0\r\nL1001 1\r\n", {{38, 3, 6}}},
    };
    // "L17 0 0*" stops at the blank after its first bit, and "L-2 000*" spends its first two bits
    // on fuses -2 and -1, so only fuse 0 is cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::string path = Write("fuses.jed", c.content);
        Bytes buffer(4000, 0xEE);
        EXPECT_EQ(ReadImageFile(path.c_str(), buffer.data(), 4000), static_cast<DWORD>(IMAGE_FILE_OK));
        Bytes expected = PresetImage();
        for (const auto& bit : c.cleared)
            ClearBit(expected, bit[0], bit[1], bit[2]);
        // Bytes past the 3392-byte image keep 0xEE, and the addresses cover the whole image
        // whatever the file held.
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3392), expected);
        EXPECT_EQ(Bytes(buffer.begin() + 3392, buffer.end()), Bytes(4000 - 3392, 0xEE));
        EXPECT_EQ(GetImageLowAddress(), 0);
        EXPECT_EQ(GetImageHighAddress(), 3391);
    }
}

TEST_F(ReadJedecFileTest, AllFusesClearedLeaveTheUnusedRows)
{
    // A file as tools write it: every fuse 0, in lines of 64 fuses.
    std::string content = "\x02QF24480*\nF1*\n";
    char number[16];
    for (int fuse = 0; fuse < JEDEC_FUSE_COUNT; fuse += 64) {
        std::snprintf(number, sizeof(number), "L%06d ", fuse);
        // The last line is shorter: it holds only the fuses left after the last multiple of 64.
        content += number + std::string(std::min(64, JEDEC_FUSE_COUNT - fuse), '0') + "\n";
    }
    content += "*\nC0000*\n\x03" "0000\n";
    std::string path = Write("all.jed", content);
    Bytes buffer(3392, 0xEE);
    ASSERT_EQ(ReadImageFile(path.c_str(), buffer.data(), 3392), static_cast<DWORD>(IMAGE_FILE_OK));

    const Bytes preset = PresetImage();
    int cleared = 0;
    for (int row = 0; row < 212; ++row) {
        for (int byte = 0; byte < 16; ++byte) {
            const BYTE now = buffer[16 * row + byte];
            const BYTE before = preset[16 * row + byte];
            // The reader may only clear preset bits, never set one.
            ASSERT_EQ(now & ~before, 0) << "a bit was set";
            // These four rows stay as preset even with every fuse at 0.
            if (row == 104 || row == 105 || row == 210 || row == 211) {
                EXPECT_EQ(now, before) << "row " << row;
            }
            cleared += __builtin_popcount(before & ~now);
        }
    }
    // Since entries are unique, a count equal to the fuse count means each fuse cleared exactly
    // one bit.
    EXPECT_EQ(cleared, JEDEC_FUSE_COUNT);
}

TEST_F(ReadJedecFileTest, PresetComesBeforeOpening)
{
    Bytes buffer(3392, 0xEE);
    // The preset and the addresses are written before the file is opened, so a missing file still
    // leaves them in place.
    EXPECT_EQ(ReadImageFile(dir_.File("missing.jed").c_str(), buffer.data(), 3392),
              static_cast<DWORD>(IMAGE_FILE_CANNOT_OPEN));
    EXPECT_EQ(buffer, PresetImage());
    EXPECT_EQ(GetImageLowAddress(), 0);
    EXPECT_EQ(GetImageHighAddress(), 3391);

    // One byte too small: nothing happens at all.
    ResetImageState();
    std::string path = Write("fuses.jed", "L0 0*\n");
    Bytes small(3391, 0xEE);
    // One byte short of 3392 fails before any write to the buffer or the addresses.
    EXPECT_EQ(ReadImageFile(path.c_str(), small.data(), 3391), static_cast<DWORD>(IMAGE_FILE_TOO_MUCH_DATA));
    EXPECT_EQ(small, Bytes(3391, 0xEE));
    EXPECT_EQ(GetImageLowAddress(), kUntouchedLow);
    EXPECT_EQ(GetImageHighAddress(), kUntouchedHigh);
}

}  // namespace
