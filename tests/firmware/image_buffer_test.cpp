/*
 * Checks the shared ImageBuffer state and the helpers around it. It covers the ten-byte layout of
 * FirmwareVersionInfo and ParseImageFileName, which reads variant, major and minor from the last
 * path component and stamps the file's creation time in UTC. It also covers
 * ParseSecondImageFileName filling its own record, the size and address getters, and
 * SumImageBytes. Before each parse the record is set to kUntouchedInfo, so every field a call
 * writes shows in the checks, even a zero.
 */
#include "firmware/image_buffer.h"
#include "tests/firmware/firmware_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using firmwaretest::FirmwareTest;
using firmwaretest::kUntouchedInfo;
using firmwaretest::SameInfo;

typedef FirmwareTest ParseImageFileNameTest;

TEST(FirmwareVersionInfoLayout, TenBytesLittleEndian)
{
    // The middle WORD 0x0203 must come out as 03 02 and the last WORD 0x07E4 as E4 07: ten bytes,
    // no padding, and words stored low byte first.
    FirmwareVersionInfo info = {34, 1, 0x0203, 23, 30, 31, 12, 2020};
    BYTE bytes[sizeof(info)];
    std::memcpy(bytes, &info, sizeof(info));
    const BYTE expected[10] = {34, 1, 0x03, 0x02, 23, 30, 31, 12, 0xE4, 0x07};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof(expected)));
}

TEST_F(ParseImageFileNameTest, VersionFieldsFromTheName)
{
    // Names from the format's examples, numbers wider than their fields (low
    // bits kept), signs and blanks as "%d" takes them, and every way to stop.
    struct Case {
        const char* name;
        bool result;
        WORD variant;
        BYTE major;
        BYTE minor;
    } cases[] = {
        {"image_3_V1_34.hex", true, 3, 1, 34},
        {"x_12a_v2b_7c.rom", true, 12, 2, 7},
        {"fw_70000_V300_2.hex", true, 4464, 44, 2},
        {"fw_-1_V1_2.hex", true, 65535, 1, 2},
        {"fw_ 5_V+6_ 7.hex", true, 5, 6, 7},
        {"C:fw_1_V2_3.hex", true, 1, 2, 3},
        {"fw_7.hex", false, 7, 0, 0},
        {"fw_7_X1_2.hex", false, 7, 0, 0},
        {"fw_1_V2.hex", false, 1, 2, 0},
        {"fw_1_V2_x.hex", false, 1, 2, 0},
        {"fw_x_V1_2.hex", false, 0, 0, 0},
        {"fw_1_Vx_2.hex", false, 1, 0, 0},
        {"firmware.hex", false, 0, 0, 0},
    };
    // A name that stops early keeps the fields read so far and zeroes the rest, so "fw_1_V2.hex"
    // gives 1, 2, 0. A wide number keeps its low bits: 70000 - 65536 = 4464, 300 - 256 = 44, and
    // -1 becomes 65535.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.name, "x");
        // Reset each round, so that a zero in the checks proves the parser wrote it.
        ImageBuffer.fileInfo = kUntouchedInfo;
        EXPECT_EQ(ParseImageFileName(path.c_str()), c.result);
        const FirmwareVersionInfo* info = GetImageFileInfo();
        EXPECT_EQ(info->variant, c.variant);
        EXPECT_EQ(info->majorVersion, c.major);
        EXPECT_EQ(info->minorVersion, c.minor);
        EXPECT_NE(info->year, 0) << "time stamp set whatever the name";
    }
}

TEST_F(ParseImageFileNameTest, FolderNamesAreNotParsed)
{
    // A "_" in a folder name must not be taken for the file's.
    ASSERT_EQ(mkdir(dir_.File("dir_1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.File("dir_1/fw_2_V3_4.d").c_str(), 0755), 0);
    Write("dir_1/file.hex", "x");
    Write("dir_1/fw_2_V3_4.d/plain.hex", "x");
    // Both "/" and "\\" end a folder name, even mixed in one path, so the name part is file.hex or
    // plain.hex and holds no version.
    const std::string paths[] = {
        dir_.File("dir_1/file.hex"),
        dir_.path() + "\\dir_1\\file.hex",
        dir_.File("dir_1/fw_2_V3_4.d\\plain.hex"),
        dir_.File("dir_1/fw_2_V3_4.d/plain.hex"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ImageBuffer.fileInfo = kUntouchedInfo;
        EXPECT_FALSE(ParseImageFileName(path.c_str()));
        const FirmwareVersionInfo* info = GetImageFileInfo();
        EXPECT_EQ(info->variant, 0);
        EXPECT_EQ(info->majorVersion, 0);
        EXPECT_EQ(info->minorVersion, 0);
        EXPECT_NE(info->year, 0);
    }
}

TEST_F(ParseImageFileNameTest, NoFileClearsTheRecord)
{
    const FirmwareVersionInfo zero = {};
    // A missing file, a folder and an empty path each leave every field zero, the time stamp
    // included, unlike a name that only fails to parse.
    const std::string paths[] = {dir_.File("fw_1_V2_3.hex"), dir_.path(), ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ImageBuffer.fileInfo = kUntouchedInfo;
        EXPECT_FALSE(ParseImageFileName(path.c_str()));
        EXPECT_TRUE(SameInfo(*GetImageFileInfo(), zero));
    }
}

TEST_F(ParseImageFileNameTest, TimeStampIsTheCreationTimeInUtc)
{
    // A zone 14 hours away from UTC shows any conversion to local time.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    // A POSIX zone string for fourteen hours ahead of UTC, so a stamp taken in local time would
    // differ in hour and usually in day.
    setenv("TZ", "<+14>-14", 1);
    tzset();

    // The file's creation second is known only to lie in this window, so each second in it is
    // tried against the stamp.
    const time_t before = time(nullptr) - 1;
    std::string path = Write("fw_1_V2_3.hex", "x");
    const time_t after = time(nullptr) + 1;
    ASSERT_TRUE(ParseImageFileName(path.c_str()));
    const FirmwareVersionInfo info = *GetImageFileInfo();

    bool matched = false;
    for (time_t t = before; t <= after && !matched; ++t) {
        struct tm utc;
        gmtime_r(&t, &utc);
        matched = info.hour == utc.tm_hour && info.minute == utc.tm_min && info.day == utc.tm_mday &&
                  info.month == utc.tm_mon + 1 && info.year == utc.tm_year + 1900;
    }
    EXPECT_TRUE(matched) << "got " << int(info.year) << "-" << int(info.month) << "-" << int(info.day) << " "
                         << int(info.hour) << ":" << int(info.minute);

    // Puts TZ back, or unsets it if it was unset, so later tests see the zone they started with.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ParseImageFileNameTest, SecondRecordIsSeparate)
{
    std::string path = Write("img_9_V8_7.hex", "x");
    EXPECT_TRUE(ParseSecondImageFileName(path.c_str()));
    // Parsing into the second record leaves the first one as it was.
    EXPECT_TRUE(SameInfo(*GetImageFileInfo(), kUntouchedInfo));
    const FirmwareVersionInfo* second = GetSecondImageFileInfo();
    EXPECT_EQ(second->variant, 9);
    EXPECT_EQ(second->majorVersion, 8);
    EXPECT_EQ(second->minorVersion, 7);
    EXPECT_EQ(second, &ImageBuffer.secondFileInfo);
    EXPECT_EQ(GetImageFileInfo(), &ImageBuffer.fileInfo);
}

TEST(ImageBufferState, SizeAndAddresses)
{
    ImageBuffer.lowAddress = IMAGE_BUFFER_SIZE;
    ImageBuffer.highAddress = 0;
    // Size is high minus low plus one: 0 - 0x100000 + 1 = -1048575 here, and 0xF7FFF - 0xE0000 + 1
    // = 0x18000 below.
    EXPECT_EQ(GetImageSize(), -1048575);
    ImageBuffer.lowAddress = 0xE0000;
    ImageBuffer.highAddress = 0xF7FFF;
    EXPECT_EQ(GetImageSize(), 0x18000);
    EXPECT_EQ(GetImageLowAddress(), 0xE0000);
    EXPECT_EQ(GetImageHighAddress(), 0xF7FFF);
    EXPECT_EQ(sizeof(ImageBuffer.image), 0x100000u);
    EXPECT_EQ(sizeof(ImageBuffer.readBack), 0x100000u);
}

TEST(SumImageBytes, SumsInclusiveRangesModulo32Bits)
{
    std::vector<BYTE> ff(IMAGE_BUFFER_SIZE, 0xFF);
    EXPECT_EQ(SumImageBytes(ff.data(), 0, 0), 255u);
    // Ranges are inclusive: one byte gives 255, all 0x100000 bytes give 0xFF * 0x100000 =
    // 0xFF00000, and an end below the start gives 0.
    EXPECT_EQ(SumImageBytes(ff.data(), 0, IMAGE_BUFFER_SIZE - 1), 0xFF00000u);
    EXPECT_EQ(SumImageBytes(ff.data(), 5, 4), 0u);
    EXPECT_EQ(SumImageBytes(ff.data(), 10, -3), 0u);
    const BYTE bytes[] = {1, 2, 3, 0x80};
    // Bytes 1 to 3 sum to 2 + 3 + 0x80 = 0x85, with 0x80 counted as unsigned.
    EXPECT_EQ(SumImageBytes(bytes, 1, 3), 0x85u);
}

}  // namespace
