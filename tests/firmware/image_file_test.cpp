#include "firmware/image_file.h"
#include "platform/file.h"
#include "tests/firmware/firmware_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/read_faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <string>
#include <vector>

namespace {

using firmwaretest::Bytes;
using firmwaretest::FirmwareTest;
using firmwaretest::HexEndRecord;
using firmwaretest::HexRecord;
using firmwaretest::kUntouchedHigh;
using firmwaretest::kUntouchedInfo;
using firmwaretest::kUntouchedLow;
using firmwaretest::SameInfo;

typedef FirmwareTest ReadImageFileTest;

Bytes Sequence(int n, int first = 0)
{
    Bytes bytes;
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<BYTE>(first + i));
    return bytes;
}

// Expected bytes by buffer offset; every other byte must keep the fill value.
typedef std::map<LONG, BYTE> Stored;

Stored At(LONG offset, const Bytes& bytes)
{
    Stored s;
    for (size_t i = 0; i < bytes.size(); ++i)
        s[offset + static_cast<LONG>(i)] = bytes[i];
    return s;
}

void ExpectBuffer(const std::vector<BYTE>& buffer, const Stored& stored, BYTE fill)
{
    for (size_t i = 0; i < buffer.size(); ++i) {
        auto it = stored.find(static_cast<LONG>(i));
        BYTE expected = it == stored.end() ? fill : it->second;
        if (buffer[i] != expected) {
            ADD_FAILURE() << "byte at 0x" << std::hex << i << " is 0x" << int(buffer[i]) << ", expected 0x"
                          << int(expected);
            return;
        }
    }
}

// One row of a reader's table: a file's content and what reading it gives.
struct ReadCase {
    const char* title;
    std::string content;
    DWORD result;
    LONG low;
    LONG high;
    Stored stored;
};

class ReaderTableTest : public FirmwareTest {
protected:
    // Reads each row's content as fileName into a 0x100-byte buffer of 0xEE.
    template <size_t N>
    void ExpectReads(const char* fileName, const ReadCase (&cases)[N])
    {
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(c.title);
            std::string path = Write(fileName, c.content);
            std::vector<BYTE> buffer(0x100, 0xEE);
            EXPECT_EQ(ReadImageFile(path.c_str(), buffer.data(), 0x100), c.result);
            EXPECT_EQ(GetImageLowAddress(), c.low);
            EXPECT_EQ(GetImageHighAddress(), c.high);
            ExpectBuffer(buffer, c.stored, 0xEE);
        }
    }
};

typedef ReaderTableTest ReadHexFileTest;
typedef ReaderTableTest ReadRomFileTest;

TEST_F(ReadImageFileTest, DispatchByExtension)
{
    const std::string hex = HexRecord(0, 0, {0x42}) + HexEndRecord();
    const std::string rom = "0:ABCD\n";
    struct Case {
        const char* name;
        const std::string* content;  // NULL: no such file
        DWORD result;
        bool read;  // the buffer was written
    } cases[] = {
        {"fw.hex", &hex, IMAGE_FILE_OK, true},
        {"FIRMWARE.HEX", &hex, IMAGE_FILE_OK, true},
        {"fw.Eep", &hex, IMAGE_FILE_OK, true},
        {"fw.ROM", &rom, IMAGE_FILE_OK, true},
        {"fw.rom", &hex, IMAGE_FILE_BAD_STRUCTURE, false},
        {"fw.hex.bak", &hex, IMAGE_FILE_BAD_NAME, false},
        {"fw.hex ", &hex, IMAGE_FILE_BAD_NAME, false},
        {"firmware", &hex, IMAGE_FILE_BAD_NAME, false},
        {"fw.txt", &hex, IMAGE_FILE_BAD_NAME, false},
        {"missing.hex", NULL, IMAGE_FILE_CANNOT_OPEN, false},
        {"missing.jed", NULL, IMAGE_FILE_CANNOT_OPEN, true},
        {"missing.bit", NULL, IMAGE_FILE_CANNOT_OPEN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.content ? Write(c.name, *c.content) : dir_.File(c.name);
        std::vector<BYTE> buffer(0x4000, 0x00);
        EXPECT_EQ(ReadImageFile(path.c_str(), buffer.data(), static_cast<LONG>(buffer.size())), c.result);
        EXPECT_EQ(buffer[0] != 0x00, c.read);
    }
}

TEST_F(ReadImageFileTest, NamesTooShortOrNotRead)
{
    std::vector<BYTE> buffer(64, 0xEE);
    // Four characters: nothing happens, not even the version record.
    EXPECT_EQ(ReadImageFile(".hex", buffer.data(), 64), IMAGE_FILE_BAD_NAME);
    EXPECT_EQ(ReadImageFile("", buffer.data(), 64), IMAGE_FILE_BAD_NAME);
    EXPECT_TRUE(SameInfo(*GetImageFileInfo(), kUntouchedInfo));
    // Five characters are a name: it is read as Intel HEX.
    EXPECT_EQ(ReadImageFile("a.hex", buffer.data(), 64), IMAGE_FILE_CANNOT_OPEN);

    // ".bin" and ".iic": accepted unread, even when missing; the record is renewed.
    const std::string names[] = {dir_.File("fw_1_V2_3.bin"), dir_.File("fw_1_V2_3.IIC")};
    for (const std::string& path : names) {
        SCOPED_TRACE(path);
        ImageBuffer.lowAddress = kUntouchedLow;
        ImageBuffer.highAddress = kUntouchedHigh;
        ImageBuffer.fileInfo = kUntouchedInfo;
        EXPECT_EQ(ReadImageFile(path.c_str(), buffer.data(), 64), IMAGE_FILE_OK);
        EXPECT_EQ(GetImageLowAddress(), kUntouchedLow);
        EXPECT_EQ(GetImageHighAddress(), kUntouchedHigh);
        EXPECT_TRUE(SameInfo(*GetImageFileInfo(), FirmwareVersionInfo{}));
        EXPECT_EQ(buffer, std::vector<BYTE>(64, 0xEE));
    }
}

TEST_F(ReadImageFileTest, RejectedNameStillRenewsVersionRecord)
{
    std::string path = Write("fw_4_V5_6.hex.bak", HexEndRecord());
    std::vector<BYTE> buffer(64);
    EXPECT_EQ(ReadImageFile(path.c_str(), buffer.data(), 64), IMAGE_FILE_BAD_NAME);
    EXPECT_EQ(GetImageFileInfo()->variant, 4);
    EXPECT_EQ(GetImageFileInfo()->majorVersion, 5);
    EXPECT_EQ(GetImageFileInfo()->minorVersion, 6);
}

TEST_F(ReadHexFileTest, Records)
{
    // Boundary cases: no data, no end record, the end of the buffer (size
    // 0x100), byte count 0, every kind of bad record, malformed lines.
    const Bytes sixteen = Sequence(16, 0x10);
    const ReadCase cases[] = {
        {"end record only", HexEndRecord(), IMAGE_FILE_OK, 0x100, 0, {}},
        {"data and end", HexRecord(0x10, 0, {1, 2, 3}) + HexEndRecord(), IMAGE_FILE_OK, 0x10, 0x12, At(0x10, {1, 2, 3})},
        {"lower case, CR LF, any record mark",
         ";03002000a1b2c3c7\r\n:00000001ff\r\n", IMAGE_FILE_OK, 0x20, 0x22, At(0x20, {0xA1, 0xB2, 0xC3})},
        {"records in any order",
         HexRecord(0x40, 0, {7}) + HexRecord(0x08, 0, {8}) + HexEndRecord(), IMAGE_FILE_OK, 0x08, 0x40,
         Stored{{0x08, 8}, {0x40, 7}}},
        {"no end record", HexRecord(0x10, 0, {1, 2, 3}), IMAGE_FILE_READ_FAILED, 0x10, 0x12, At(0x10, {1, 2, 3})},
        {"empty file", "", IMAGE_FILE_READ_FAILED, 0x100, 0, {}},
        {"record ends at the buffer's end", HexRecord(0xF0, 0, sixteen) + HexEndRecord(), IMAGE_FILE_OK, 0xF0, 0xFF,
         At(0xF0, sixteen)},
        {"record one byte beyond", HexRecord(0x10, 0, {9}) + HexRecord(0xF1, 0, sixteen) + HexEndRecord(),
         IMAGE_FILE_TOO_MUCH_DATA, 0x10, 0x10, At(0x10, {9})},
        {"byte count 0", HexRecord(0x40, 0, {}) + HexEndRecord(), IMAGE_FILE_OK, 0x40, 0x3F, {}},
        {"byte count 0 at the end of the buffer", HexRecord(0x100, 0, {}) + HexEndRecord(), IMAGE_FILE_OK, 0x100, 0xFF,
         {}},
        {"linear base beyond any buffer", HexRecord(0, 4, {0x80, 0x00}) + HexRecord(0, 0, {1}) + HexEndRecord(),
         IMAGE_FILE_TOO_MUCH_DATA, 0x100, 0, {}},
        {"largest linear base", HexRecord(0, 4, {0xFF, 0xFF}) + HexRecord(0xFFFF, 0, {1}) + HexEndRecord(),
         IMAGE_FILE_TOO_MUCH_DATA, 0x100, 0, {}},
        {"bad sum", HexRecord(0x10, 0, {1}) + ":0100200001DD\n", IMAGE_FILE_CHECKSUM_ERROR, 0x10, 0x10, At(0x10, {1})},
        {"bad sum of an end record", ":00000001FE\n", IMAGE_FILE_CHECKSUM_ERROR, 0x100, 0, {}},
        {"end record with an address", ":00001001EF\n", IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"end record with data", HexRecord(0, 1, {0}), IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"type 03", HexRecord(0, 3, {0, 0, 0, 0}) + HexEndRecord(), IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"type 05", HexRecord(0, 5, {0, 0, 0, 0}) + HexEndRecord(), IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"lines after the end record", HexEndRecord() + "garbage\n" + HexRecord(0, 0, {1}), IMAGE_FILE_OK, 0x100, 0,
         {}},
        {"blank line", HexRecord(0x10, 0, {1}) + "\n" + HexEndRecord(), IMAGE_FILE_BAD_STRUCTURE, 0x10, 0x10,
         At(0x10, {1})},
        {"line shorter than its byte count", ":10000000000102\n" + HexEndRecord(), IMAGE_FILE_BAD_STRUCTURE, 0x100, 0,
         {}},
        {"checksum missing", ":0100000001\n", IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"no digit where a field begins", ": 0000001FF\n", IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"no digit in the data", ":02000000 1FFxx\n", IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        // A record of 63 bytes does not fit one read; neither piece is a record.
        {"record longer than one read", HexRecord(0, 0, Bytes(63, 0x11)) + HexEndRecord(), IMAGE_FILE_BAD_STRUCTURE,
         0x100, 0, {}},
        // The first piece of an over-long line holds a whole record of its own.
        {"over-long line whose first piece is a record",
         HexRecord(0, 0, Bytes(62, 0x11)).substr(0, 135) + "X" + HexEndRecord(), IMAGE_FILE_BAD_STRUCTURE, 0x100, 0,
         {}},
        {"62 data bytes fit one read", HexRecord(0, 0, Bytes(62, 0x11)) + HexEndRecord(), IMAGE_FILE_OK, 0, 61,
         At(0, Bytes(62, 0x11))},
        // A zero byte inside does not make the line shorter than it is.
        {"over-long line with a zero byte after an end record",
         HexEndRecord().substr(0, 11) + std::string(1, '\0') + std::string(130, 'x') + "\n", IMAGE_FILE_BAD_STRUCTURE,
         0x100, 0, {}},
        {"Ctrl-Z ends the file", HexRecord(0x10, 0, {1}) + "\x1A" + HexEndRecord(), IMAGE_FILE_READ_FAILED, 0x10, 0x10,
         At(0x10, {1})},
    };
    ExpectReads("t.hex", cases);
}

TEST_F(ReadHexFileTest, AddressBases)
{
    // Segment base 0x10000: a record at 0xFFF8 runs on into the next 64 KiB.
    // Linear base 0x20000. A segment value is read whatever the byte count says.
    const Bytes sixteen = Sequence(16, 0x30);
    struct Case {
        const char* title;
        std::string content;
        LONG low;
        Stored stored;
    } cases[] = {
        {"segment, no wrap at 64 KiB", HexRecord(0, 2, {0x10, 0x00}) + HexRecord(0xFFF8, 0, sixteen), 0x1FFF8,
         At(0x1FFF8, sixteen)},
        {"linear", HexRecord(0, 4, {0x00, 0x02}) + HexRecord(0x0010, 0, {5}), 0x20010, At(0x20010, {5})},
        {"segment value beyond the byte count", ":00000002FE\n" + HexRecord(0x0001, 0, {6}), 0xFE1,
         At(0xFE1, {6})},
        {"a new base replaces the old", HexRecord(0, 4, {0x00, 0x02}) + HexRecord(0, 2, {0x00, 0x10}) +
                                            HexRecord(0x0002, 0, {7}),
         0x102, At(0x102, {7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string path = Write("t.hex", c.content + HexEndRecord());
        std::vector<BYTE> buffer(0x30000, 0xEE);
        EXPECT_EQ(ReadImageFile(path.c_str(), buffer.data(), static_cast<LONG>(buffer.size())), IMAGE_FILE_OK);
        EXPECT_EQ(GetImageLowAddress(), c.low);
        EXPECT_EQ(GetImageHighAddress(), c.stored.rbegin()->first);
        ExpectBuffer(buffer, c.stored, 0xEE);
    }
}

TEST_F(ReadHexFileTest, MalformedLineTakesNothingFromTheLineBefore)
{
    // The second line states 16 bytes but holds none; its address field is
    // cut. Nothing of the first line's values may be used for it.
    std::string path = Write("t.hex", HexRecord(0x20, 0, Sequence(16)) + ":10\n" + HexEndRecord());
    std::vector<BYTE> buffer(0x100, 0xEE);
    EXPECT_EQ(ReadImageFile(path.c_str(), buffer.data(), 0x100), IMAGE_FILE_BAD_STRUCTURE);
    ExpectBuffer(buffer, At(0x20, Sequence(16)), 0xEE);
}

TEST_F(ReadRomFileTest, WordListings)
{
    const ReadCase cases[] = {
        {"one word", "0:ABCD\n", IMAGE_FILE_OK, 0, 1, Stored{{0, 0xCD}, {1, 0xAB}}},
        {"word address counts words", "10:1234\n", IMAGE_FILE_OK, 0x20, 0x21, Stored{{0x20, 0x34}, {0x21, 0x12}}},
        {"any order", "5:1\n2:2\n", IMAGE_FILE_OK, 4, 11,
         Stored{{4, 2}, {5, 0}, {10, 1}, {11, 0}}},
        {"later word replaces earlier", "3:1111\r\n3:2222\r\n", IMAGE_FILE_OK, 6, 7, Stored{{6, 0x22}, {7, 0x22}}},
        {"blanks, prefixes, text after the word", " 0x4 : 0x12345 ; note\n", IMAGE_FILE_OK, 8, 9,
         Stored{{8, 0x45}, {9, 0x23}}},
        {"empty listing", "", IMAGE_FILE_OK, 0x100, 0, {}},
        {"last word of the buffer", "7F:BEEF\n", IMAGE_FILE_OK, 0xFE, 0xFF, Stored{{0xFE, 0xEF}, {0xFF, 0xBE}}},
        {"word beyond the buffer", "1:11\n80:22\n", IMAGE_FILE_TOO_MUCH_DATA, 2, 3, Stored{{2, 0x11}, {3, 0}}},
        {"negative word address", "-1:22\n", IMAGE_FILE_TOO_MUCH_DATA, 0x100, 0, {}},
        {"blank line", "1:11\n\n2:22\n", IMAGE_FILE_BAD_STRUCTURE, 2, 3, Stored{{2, 0x11}, {3, 0}}},
        {"comment line", "; listing\n0:1\n", IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"no colon", "10 1234\n", IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"no word", "10:\n", IMAGE_FILE_BAD_STRUCTURE, 0x100, 0, {}},
        {"ends in Ctrl-Z", "0:ABCD\r\n\x1A", IMAGE_FILE_OK, 0, 1, Stored{{0, 0xCD}, {1, 0xAB}}},
        {"nothing read after Ctrl-Z", "0:ABCD\n\x1A" "garbage\n", IMAGE_FILE_OK, 0, 1, Stored{{0, 0xCD}, {1, 0xAB}}},
    };
    ExpectReads("t.rom", cases);
}

// A read error anywhere is a failed read, whichever reader meets it, and no
// exception leaves the reader: this process's memory fails with an I/O error
// when it is read from offset 0. (Its length reads 0, so the bitstream reader
// reads nothing of it and finds no sync word.)
TEST_F(ReadImageFileTest, AReadErrorIsAFailedRead)
{
    const struct {
        const char* name;
        DWORD result;
    } cases[] = {
        {"mem.hex", IMAGE_FILE_READ_FAILED}, {"mem.EEP", IMAGE_FILE_READ_FAILED},
        {"mem.rom", IMAGE_FILE_READ_FAILED}, {"mem.jed", IMAGE_FILE_READ_FAILED},
        {"mem.bit", IMAGE_FILE_BAD_STRUCTURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File(c.name);
        ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
        std::vector<BYTE> buffer(0x10000, 0xEE);
        DWORD result = 0;
        EXPECT_NO_THROW(result = ReadImageFile(path.c_str(), buffer.data(), 0x10000));
        EXPECT_EQ(result, c.result);
    }
}

// Run as a child process: files of every reader, each read as it is and
// then with every read() from the file failing in the kernel (EIO).
TEST_F(ReadImageFileTest, DISABLED_ReadsFailInTheChild)
{
    std::string hex;
    for (unsigned address = 0; address < 0x4000; address += 16)
        hex += HexRecord(address, 0, Sequence(16, static_cast<int>(address / 16)));
    hex += HexEndRecord();
    const std::vector<std::string> files = {
        Write("image.hex", hex),
        Write("image.eep", hex),
        Write("image.rom", "0:ABCD\r\n1:1234\r\n"),
        Write("image.jed", "QF24480*\r\nL00000 0000*\r\n"),
        Write("image.bit", Bytes{0x00, 0x09, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66, 0x30, 0x00, 0x80}),
    };
    std::vector<BYTE> buffer(0x10000);
    for (const std::string& path : files)
        ASSERT_EQ(ReadImageFile(path.c_str(), buffer.data(), 0x10000), static_cast<DWORD>(IMAGE_FILE_OK)) << path;
    // A reader's file gets the lowest descriptor free, this one.
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    if (!testsupport::FailReadsFrom(fd))
        GTEST_SKIP() << "the kernel takes no system call filter here: " << std::strerror(errno);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        DWORD result = 0;
        EXPECT_NO_THROW(result = ReadImageFile(path.c_str(), buffer.data(), 0x10000));
        EXPECT_EQ(result, static_cast<DWORD>(IMAGE_FILE_READ_FAILED));
    }
    // Held to the end, so that no read at the process's exit fails.
    EXPECT_EQ(open("/dev/null", O_RDONLY), fd);
}

// The kernel's read error at a reader's read is a failed read of that
// reader, never an exception: in a child process, since the filter that
// fails the reads stays.
TEST(ReadImageFileErrors, AKernelReadErrorIsAFailedReadOfEveryReader)
{
    testsupport::ChildResult child = testsupport::RunSelf("ReadImageFileTest.DISABLED_ReadsFailInTheChild", 60);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    if (child.output.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << child.output;
}

}  // namespace
