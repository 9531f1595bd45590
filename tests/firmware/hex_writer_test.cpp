/*
 * Tests the Intel HEX writer: every line ends in CR LF, type 02 segment records come first and at
 * each 64 KiB boundary, 16-byte lines that are all 0xFF are left out, data lines use lower-case
 * hex, and the end record is written in upper case. Also checks that the reader takes the output
 * back to the same bytes, that the target is replaced only by a complete file, and that paths that
 * cannot be created are refused.
 */
#include "firmware/hex_writer.h"
#include "firmware/image_file.h"
#include "platform/file.h"
#include "tests/firmware/firmware_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using firmwaretest::Bytes;
using firmwaretest::FirmwareTest;
using testsupport::FileNames;
using testsupport::ReadFileBytes;

typedef FirmwareTest WriteHexFileTest;

// The file's lines without their CR LF; fails when a line ends otherwise.
std::vector<std::string> CrLfLines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t lf = content.find('\n', start);
        EXPECT_NE(lf, std::string::npos) << "last line without line feed";
        if (lf == std::string::npos)
            break;
        // lf > start also rules out an empty line and keeps content[lf - 1] inside the line.
        EXPECT_TRUE(lf > start && content[lf - 1] == '\r') << "line " << lines.size() << " does not end in CR LF";
        lines.push_back(content.substr(start, lf - start - 1));
        start = lf + 1;
    }
    return lines;
}

TEST(AppendHexLineChecksum, ExampleLines)
{
    struct Case {
        const char* record;
        const char* line;
    } cases[] = {
        {":02000002e000", ":02000002e0001c\n"},
        {":10000000000102030405060708090a0b0c0d0e0f", ":10000000000102030405060708090a0b0c0d0e0f78\n"},
        {":020000021000", ":020000021000ec\n"},
        {":00000001", ":00000001ff\n"},
        {":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", ":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF11\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        char line[64];
        // The record is copied into a 64-byte buffer because the checksum is appended in place and
        // needs three more characters.
        std::snprintf(line, sizeof(line), "%s", c.record);
        AppendHexLineChecksum(line);
        EXPECT_STREQ(line, c.line);
    }
}

TEST_F(WriteHexFileTest, SmallRanges)
{
    // Lines of 0xFF are left out, a line with one other byte is written whole,
    // segment records come first and at 64 KiB boundaries, whatever follows.
    Bytes half(32, 0xFF);
    for (int i = 0; i < 16; ++i)
        half[16 + i] = static_cast<BYTE>(i);
    Bytes one(16, 0xFF);
    one[7] = 0x00;
    struct Case {
        const char* title;
        Bytes data;
        LONG start;
        LONG count;
        std::vector<std::string> lines;
    } cases[] = {
        {"first line all 0xFF", half, 0x10000, 32,
         {":020000021000ec", ":10001000000102030405060708090a0b0c0d0e0f68", ":00000001FF"}},
        {"one byte not 0xFF", one, 0x30000, 16,
         {":020000023000cc", ":10000000ffffffffffffff00ffffffffffffffffff", ":00000001FF"}},
        {"only 0xFF", Bytes(0x20000, 0xFF), 0, 0x20000,
         {":020000020000fc", ":020000021000ec", ":00000001FF"}},
        {"count 0", Bytes(16, 0), 0, 0, {":00000001FF"}},
        {"negative count", Bytes(16, 0), 0, -16, {":00000001FF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string path = dir_.File("out.hex");
        // Each case writes to the same path, so each call replaces the file of the case before.
        ASSERT_EQ(WriteHexFile(path.c_str(), c.data.data(), c.start, c.count), static_cast<DWORD>(IMAGE_FILE_OK));
        EXPECT_EQ(CrLfLines(ReadFileBytes(path)), c.lines);
    }
}

TEST_F(WriteHexFileTest, ReadBackRangeOfDevice0)
{
    // The read-back procedure's range: 0x18000 bytes from 0xE0000, with some
    // erased lines among them.
    std::vector<BYTE> source(IMAGE_BUFFER_SIZE, 0xFF);
    for (LONG a = 0xE0000; a < 0xF8000; ++a)
        source[a] = (a / 16) % 5 == 0 ? 0xFF : static_cast<BYTE>(a * 7 + (a >> 8));
    std::string path = dir_.File("device0.hex");
    ASSERT_EQ(WriteHexFile(path.c_str(), source.data() + 0xE0000, 0xE0000, 0x18000), static_cast<DWORD>(IMAGE_FILE_OK));

    std::vector<std::string> lines = CrLfLines(ReadFileBytes(path));
    std::vector<std::string> expected;
    char text[64];
    for (LONG a = 0xE0000; a < 0xF8000; a += 16) {
        if (a == 0xE0000)
            expected.push_back(":02000002e0001c");
        if (a == 0xF0000)
            expected.push_back(":02000002f0000c");
        if ((a / 16) % 5 == 0)
            continue;
        std::snprintf(text, sizeof(text), ":10%04x00", static_cast<unsigned>(a & 0xFFFF));
        for (int i = 0; i < 16; ++i)
            std::snprintf(text + 9 + 2 * i, 3, "%02x", source[a + i]);
        AppendHexLineChecksum(text);
        // The expected lines drop the line feed that AppendHexLineChecksum appends, since
        // CrLfLines strips the line endings.
        text[std::strlen(text) - 1] = '\0';
        expected.push_back(text);
    }
    expected.push_back(":00000001FF");
    EXPECT_EQ(lines, expected);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].find_first_of("ABCDEF"), std::string::npos) << lines[i];

    // The reader takes it back to the same bytes.
    std::vector<BYTE> back(IMAGE_BUFFER_SIZE, 0xFF);
    // Only the lines written are filled; the skipped lines keep the 0xFF preset, so the whole
    // buffer equals the source.
    ASSERT_EQ(ReadImageFile(path.c_str(), back.data(), IMAGE_BUFFER_SIZE), static_cast<DWORD>(IMAGE_FILE_OK));
    EXPECT_TRUE(back == source);
    EXPECT_EQ(GetImageLowAddress(), 0xE0000);
    // The last line, at 0xF7FF0, is not all 0xFF, so the high address is its last byte, 0xF7FFF.
    EXPECT_EQ(GetImageHighAddress(), 0xF7FFF);
}

TEST_F(WriteHexFileTest, ReplacesTheTargetOnlyWhenComplete)
{
    const Bytes data(64, 0x12);
    std::string path = Write("out.hex", "old file\r\n");
    ASSERT_EQ(WriteHexFile(path.c_str(), data.data(), 0, 64), static_cast<DWORD>(IMAGE_FILE_OK));
    // One segment record, four data lines of 16 bytes and the end record.
    EXPECT_EQ(CrLfLines(ReadFileBytes(path)).size(), 6u);
    // Only the target is left in the folder.
    EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"out.hex"});

    // A write that fails half-way (the file-size limit stands in for a full
    // disk) raises the exception and leaves the old file as it was.
    const std::string before = ReadFileBytes(path);
    bool raised = false;
    {
        testsupport::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active());
        std::vector<BYTE> big(0x18000, 0x34);
        try {
            WriteHexFile(path.c_str(), big.data(), 0xE0000, 0x18000);
        } catch (CFileException& e) {
            raised = true;
            // The exception reports a full disk and names the target path.
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
            EXPECT_EQ(std::string(e.m_strFileName), path);
        }
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFileBytes(path), before);
    // The old contents are intact and no other file remains in the folder.
    EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"out.hex"});
}

TEST_F(WriteHexFileTest, TargetThatCannotBeCreated)
{
    const Bytes data(16, 0x00);
    ASSERT_EQ(mkdir(dir_.File("folder.hex").c_str(), 0755), 0);
    // A path in a missing folder, an existing folder, and an empty path must all be refused
    // without creating anything.
    const std::string paths[] = {dir_.File("missing/out.hex"), dir_.File("folder.hex"), ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(WriteHexFile(path.c_str(), data.data(), 0, 16), static_cast<DWORD>(IMAGE_FILE_CANNOT_OPEN));
    }
    EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"folder.hex"});
}

}  // namespace
