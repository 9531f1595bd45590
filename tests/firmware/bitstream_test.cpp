#include "firmware/coding.h"
#include "firmware/image_file.h"
#include "tests/firmware/firmware_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using firmwaretest::Bytes;
using firmwaretest::FirmwareTest;
using firmwaretest::kUntouchedHigh;
using firmwaretest::kUntouchedLow;

typedef FirmwareTest ReadBitstreamFileTest;

const BYTE kSync[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};

// A header of headerLength bytes that holds no sync word, the sync word, then the payload.
Bytes BitFile(size_t headerLength, const Bytes& payload)
{
    Bytes file;
    for (size_t i = 0; i < headerLength; ++i)
        file.push_back(static_cast<BYTE>('a' + i % 26));
    file.insert(file.end(), kSync, kSync + 8);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

Bytes Counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<BYTE>(i);
    return b;
}

Bytes Encode(const Bytes& data)
{
    Bytes out(data.size() + 2 * (data.size() / 256) + 3);
    out.resize(static_cast<size_t>(EncodeRunLength(data.data(), out.data(), static_cast<LONG>(data.size()))));
    return out;
}

class BitstreamRead {
public:
    BitstreamRead(ReadBitstreamFileTest& test, const Bytes& file, size_t size, BYTE fill = 0xEE)
        : file_(file), buffer_(size, fill)
    {
        path_ = test.WritePublic("image.bit", file);
        result_ = ReadImageFile(path_.c_str(), buffer_.data(), static_cast<LONG>(size));
    }
    DWORD result() const { return result_; }
    const Bytes& buffer() const { return buffer_; }

    // The coded stream behind 32 bytes of 0xFF is what coding a copy of the
    // file's bytes from the sync word on gives.
    void ExpectCodedFrom(size_t sync) const
    {
        Bytes expected = Encode(Bytes(file_.begin() + static_cast<long>(sync), file_.end()));
        ASSERT_EQ(result_, static_cast<DWORD>(IMAGE_FILE_OK));
        EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + 32), Bytes(32, 0xFF));
        EXPECT_EQ(GetImageLowAddress(), 0);
        EXPECT_EQ(GetImageHighAddress(), static_cast<LONG>(31 + expected.size()));
        ASSERT_LE(32 + expected.size(), buffer_.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer_.begin() + 32)) << "coded stream differs";
    }
    // Rejected: the file's bytes at 544, nothing else changed.
    void ExpectRejected(DWORD result, BYTE fill = 0xEE) const
    {
        EXPECT_EQ(result_, result);
        EXPECT_EQ(GetImageLowAddress(), kUntouchedLow);
        EXPECT_EQ(GetImageHighAddress(), kUntouchedHigh);
        EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + 544), Bytes(544, fill));
        EXPECT_TRUE(std::equal(file_.begin(), file_.end(), buffer_.begin() + 544));
    }

private:
    Bytes file_;
    Bytes buffer_;
    std::string path_;
    DWORD result_;
};

TEST_F(ReadBitstreamFileTest, SyncWordPositions)
{
    struct Case {
        const char* title;
        size_t header;
        bool accepted;
    } cases[] = {
        {"at byte 0", 0, false}, {"at byte 1", 1, true}, {"at byte 999", 999, true}, {"at byte 1000", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ResetImageState();
        Bytes file = BitFile(c.header, Counting(3000));
        BitstreamRead read(*this, file, 0x10000);
        if (c.accepted) {
            read.ExpectCodedFrom(c.header);
        } else {
            read.ExpectRejected(IMAGE_FILE_BAD_STRUCTURE);
        }
    }
}

TEST_F(ReadBitstreamFileTest, SyncWordMustLieWithinTheFile)
{
    // The file ends in the first seven bytes of a sync word; the buffer holds
    // the eighth behind it.
    Bytes file = BitFile(10, {});
    file.pop_back();
    {
        BitstreamRead read(*this, file, 0x1000, 0x66);
        read.ExpectRejected(IMAGE_FILE_BAD_STRUCTURE, 0x66);
    }
    // A buffer too small for a search over 1000 positions is searched within the file only.
    BitstreamRead small(*this, BitFile(3, {1, 2, 3}), 600);
    small.ExpectCodedFrom(3);
}

TEST_F(ReadBitstreamFileTest, FileMustFitBehindOffset544)
{
    const size_t size = 4096;
    Bytes fits = BitFile(5, Bytes(size - 544 - 13, 0x00));
    ASSERT_EQ(fits.size(), size - 544);
    {
        BitstreamRead read(*this, fits, size);
        read.ExpectCodedFrom(5);
    }
    ResetImageState();
    fits.push_back(0);
    BitstreamRead tooLong(*this, fits, size);
    EXPECT_EQ(tooLong.result(), static_cast<DWORD>(IMAGE_FILE_TOO_MUCH_DATA));
    EXPECT_EQ(tooLong.buffer(), Bytes(size, 0xEE));
    EXPECT_EQ(GetImageLowAddress(), kUntouchedLow);
    EXPECT_EQ(GetImageHighAddress(), kUntouchedHigh);
}

TEST_F(ReadBitstreamFileTest, CodingInPlaceGivesTheStreamOfACopy)
{
    // Each lone marker byte makes the output gain two bytes on the input; with
    // hundreds of them early in the file, output written straight into the
    // buffer would overwrite input not yet read.
    Bytes spread = Counting(300000);
    {
        BitstreamRead read(*this, BitFile(1, spread), 0x100000);
        read.ExpectCodedFrom(1);
    }
    // The same, with the file filling the buffer to its end; the coded stream
    // still fits thanks to a long run at the end.
    const size_t size = 0x20000;
    Bytes tight = Counting(80000);
    tight.resize(size - 544 - 9, 0x00);
    BitstreamRead read(*this, BitFile(1, tight), size);
    read.ExpectCodedFrom(1);
}

TEST_F(ReadBitstreamFileTest, CodedStreamThatDoesNotFitIsRefused)
{
    // All values equally often and no runs: the stream grows by two bytes per
    // marker byte and cannot fit behind the 32 bytes of 0xFF.
    const size_t size = 0x20000;
    Bytes file = BitFile(1, Counting(size - 544 - 9));
    BitstreamRead read(*this, file, size);
    read.ExpectRejected(IMAGE_FILE_TOO_MUCH_DATA);
}

TEST_F(ReadBitstreamFileTest, OpenAndReadFailures)
{
    Bytes buffer(0x1000, 0xEE);
    EXPECT_EQ(ReadImageFile(dir_.File("missing.bit").c_str(), buffer.data(), 0x1000),
              static_cast<DWORD>(IMAGE_FILE_CANNOT_OPEN));

    // A kernel attribute file states a length of a page but holds fewer bytes.
    const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                                "/sys/power/state"};
    for (const char* target : candidates) {
        struct stat st;
        if (stat(target, &st) != 0 || st.st_size != 4096)
            continue;
        std::string path = dir_.File("short.bit");
        ASSERT_EQ(symlink(target, path.c_str()), 0);
        Bytes big(0x10000, 0xEE);
        EXPECT_EQ(ReadImageFile(path.c_str(), big.data(), 0x10000), static_cast<DWORD>(IMAGE_FILE_READ_FAILED));
        EXPECT_EQ(GetImageLowAddress(), kUntouchedLow);
        return;
    }
    GTEST_SKIP() << "no file whose length exceeds its content";
}

}  // namespace
