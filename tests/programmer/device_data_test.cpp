// Device preparation, the serial number digits, the error reports and the
// block helpers of the procedures.
#include "tests/programmer/programmer_fixture.h"

#include <cstdio>
#include <cstring>

#include "camera/error_text.h"
#include "firmware/hex_writer.h"
#include "firmware/image_buffer.h"

namespace {

using progtest::Bytes;
using progtest::ProgrammerTest;

// Writes bytes as Intel HEX from the address start on: lines of 16 bytes (the
// last one shorter) and a segment record at every 64 KiB.
std::string WriteHex(const testsupport::TempDir& dir, const std::string& name, uint32_t start, const Bytes& bytes)
{
    std::string text;
    char line[80];
    for (size_t i = 0; i < bytes.size(); i += 16) {
        const uint32_t address = start + static_cast<uint32_t>(i);
        if (i == 0 || address % 0x10000 == 0) {
            std::snprintf(line, sizeof(line), ":02000002%04X", (address >> 4) & 0xF000);
            AppendHexLineChecksum(line);
            text += line;
        }
        const size_t n = std::min<size_t>(16, bytes.size() - i);
        int used = std::snprintf(line, sizeof(line), ":%02zX%04X00", n, address & 0xFFFF);
        for (size_t k = 0; k < n; k++)
            used += std::snprintf(line + used, sizeof(line) - used, "%02X", bytes[i + k]);
        AppendHexLineChecksum(line);
        text += line;
    }
    std::snprintf(line, sizeof(line), ":00000001");
    AppendHexLineChecksum(line);
    text += line;
    return dir.Write(name, text);
}

uint32_t WordAt(const BYTE* p) { return progtest::Word(Bytes(p, p + 4), 0); }

class DeviceData : public ProgrammerTest {
protected:
    void SetUp() override
    {
        ProgrammerTest::SetUp();
        CreateWindow();
        dlg_->m_ctrlMessages.Clear();
    }
    void Prepare(int device)
    {
        ASSERT_TRUE(dlg_->PrepareDeviceData(device, first_, last_, count_));
    }
    // Device d's image from a file instead of the package.
    void UseFile(int device, const std::string& path)
    {
        dlg_->m_iDeviceFromPackage[device] = 0;
        dlg_->m_strDeviceFile[device] = path.c_str();
    }

    LONG first_ = -7, last_ = -7, count_ = -7;
    testsupport::TempDir dir_;
};

TEST_F(DeviceData, ThePackageRecordsGiveTheImagesAndTheirRanges)
{
    // Rows: device, first, last, count, as the embedded package gives them.
    const LONG rows[3][4] = {{0, 0xE0000, 0xF7FFF, 0x18000}, {1, 0, 149444, 149445}, {2, 0, 3913, 3914}};
    for (const auto& row : rows) {
        const int d = static_cast<int>(row[0]);
        SCOPED_TRACE(d);
        Prepare(d);
        EXPECT_EQ(first_, row[1]);
        EXPECT_EQ(last_, row[2]);
        EXPECT_EQ(count_, row[3]);
        EXPECT_EQ(GetImageLowAddress(), d == 0 ? 0xE0000 : 0);
        EXPECT_EQ(GetImageHighAddress(), d == 0 ? 0xF7FFF : row[2]);
        Bytes image = ExpectedImage(d);
        if (d == 2)  // the digits come only with the camera's serial number
            std::memset(image.data() + 0xE6, 0, 16);
        EXPECT_TRUE(Bytes(ImageBuffer.image + first_, ImageBuffer.image + first_ + image.size()) == image);
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DeviceData, PreparingAgainGivesTheSameImage)
{
    // Device 2's move to offset 0 overwrites the start of device 1's image;
    // device 1 is moved again from its record.
    Prepare(1);
    const Bytes fpga(ImageBuffer.image, ImageBuffer.image + 149445);
    Prepare(2);
    EXPECT_NE(Bytes(ImageBuffer.image, ImageBuffer.image + 3914), Bytes(fpga.begin(), fpga.begin() + 3914));
    Prepare(1);
    EXPECT_TRUE(Bytes(ImageBuffer.image, ImageBuffer.image + 149445) == fpga);
    EXPECT_EQ(WordAt(ImageBuffer.image + 0x1C), 149413u);

    Prepare(0);
    const Bytes main(ImageBuffer.image + 0xE0000, ImageBuffer.image + 0xF8000);
    Prepare(0);
    EXPECT_TRUE(Bytes(ImageBuffer.image + 0xE0000, ImageBuffer.image + 0xF8000) == main);
}

TEST_F(DeviceData, DeviceZeroFromAFileEndsWithinItsSumAndItsCodeArea)
{
    // Rows: the image's last byte, the last address programmed.
    const LONG rows[][2] = {{0xEFFFF, 0xF7FF7}, {0xF7FF6, 0xF7FF7}, {0xF7FF8, 0xF7FF8}, {0xFFFFF, 0xF7FFF}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        Bytes bytes(static_cast<size_t>(row[0] - 0xE0000 + 1), 0x5A);
        UseFile(0, WriteHex(dir_, "main_2_V4_05.hex", 0xE0000, bytes));
        Prepare(0);
        EXPECT_EQ(first_, 0xE0000);
        EXPECT_EQ(last_, row[1]);
        EXPECT_EQ(count_, row[1] - 0xE0000 + 1);
        // The buffer keeps the range the file filled.
        EXPECT_EQ(GetImageHighAddress(), row[0]);
        // Version 4.05 variant 2 from the name, the sum over 0xE0000 to 0xF7FEF.
        EXPECT_EQ(ImageBuffer.image[0xF7FE0], 5);
        EXPECT_EQ(ImageBuffer.image[0xF7FE1], 4);
        EXPECT_EQ(ImageBuffer.image[0xF7FE2], 2);
        EXPECT_EQ(WordAt(ImageBuffer.image + 0xF7FF4), SumImageBytes(ImageBuffer.image, 0xE0000, 0xF7FEF));
    }
}

TEST_F(DeviceData, AnFpgaImageOf196576BytesOrMoreIsWarnedAbout)
{
    // Rows: image size, whether the warning is printed.
    const struct {
        size_t size;
        bool warned;
    } rows[] = {{196575, false}, {196576, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        dlg_->m_ctrlMessages.Clear();
        UseFile(1, WriteHex(dir_, "fpga_1_V3_07.hex", 0, Bytes(row.size, 0x33)));
        Prepare(1);
        EXPECT_EQ(count_, static_cast<LONG>(row.size));
        EXPECT_EQ(last_, static_cast<LONG>(row.size) - 1);
        EXPECT_EQ(WordAt(ImageBuffer.image + 0x1C), row.size - 32);
        EXPECT_EQ(ImageBuffer.image[0], 7);
        EXPECT_EQ(ImageBuffer.image[1], 3);
        if (row.warned)
            EXPECT_EQ(Lines(), (std::vector<std::string>{"", "!!!!!! Warning: Data longer than 196 kB !!!!!!"}));
        else
            EXPECT_TRUE(Lines().empty());
    }
}

TEST_F(DeviceData, AnImageFileErrorIsReportedWithTheFileName)
{
    const std::string path = dir_.Write("broken.hex", ":10000000\n");
    UseFile(2, path);
    EXPECT_FALSE(dlg_->PrepareDeviceData(2, first_, last_, count_));
    EXPECT_EQ(dlg_->m_iDeviceState[2], DEVICE_STATE_FAILED);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0], "");
    EXPECT_EQ(Lines()[1].rfind("File error: ", 0), 0u) << Lines()[1];
    EXPECT_NE(Lines()[1].find(path), std::string::npos);
}

TEST_F(DeviceData, ARecordLeftOutsideTheBufferByAFailedLoadIsNotUsed)
{
    // Mended: a later package failing at its record 1 leaves that header in
    // the slot while device 1 stays marked; preparing from it would move
    // bytes from beyond the image buffer.
    Bytes package = EmbeddedPackage();
    const size_t header1 = 23 + 24 + 131072;
    progtest::PutWord(package, header1 + 4, 0xFFFFFF00u);
    dlg_->m_strPackageName = dir_.Write("bad.kx4", package).c_str();
    EXPECT_EQ(dlg_->LoadUpdatePackage(dlg_->m_strPackageName), 0x4000u);
    EXPECT_EQ(dlg_->m_iDeviceSelected[1], 1);
    dlg_->UpdateData(FALSE);
    dlg_->m_ctrlMessages.Clear();

    EXPECT_FALSE(dlg_->PrepareDeviceData(1, first_, last_, count_));
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "", "File error: Unknown data structure in file '" +
                                   std::string(dlg_->m_strPackageName) + "'!"}));
    EXPECT_EQ(dlg_->m_iDeviceState[1], DEVICE_STATE_FAILED);
}

TEST_F(DeviceData, SerialNumberDigits)
{
    // Rows: value, the eight characters; a value of 10^8 or more keeps its low digits.
    const struct {
        DWORD value;
        const char* digits;
    } rows[] = {{19712345, "19712345"}, {7, "00000007"}, {12345678 % 100000 + 19700000, "19745678"},
                {123456789, "23456789"}, {0xFFFFFFFF, "94967295"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        BYTE out[18];
        std::memset(out, 0xAA, sizeof(out));
        WriteSerialNumberDigits(row.value, out);
        for (int k = 0; k < 8; k++) {
            EXPECT_EQ(out[2 * k], row.digits[k]) << k;
            EXPECT_EQ(out[2 * k + 1], 0) << k;
        }
        EXPECT_EQ(out[16], 0xAA);
    }
}

TEST_F(DeviceData, FileErrorTexts)
{
    char other[200];
    GetErrorText(0x80000007, other, 199);
    const struct {
        DWORD result;
        std::string text;
    } rows[] = {
        {0x80000000, "File 'a.hex' could not be opened!"},
        {0x80000001, "Read from file 'a.hex' failed!"},
        {0x80000002, "Write to file 'a.hex' failed!"},
        {0x80000003, "Checksum error in file 'a.hex'!"},
        {0x80000004, "Unknown data structure in file 'a.hex'!"},
        {0x80000005, "Too much data in file 'a.hex'"},
        {0x80000006, "'a.hex' not a valid filename or extension!"},
        {0x80000007, other},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.result);
        dlg_->m_ctrlMessages.Clear();
        dlg_->ReportFileError(row.result, "a.hex");
        EXPECT_EQ(Lines(), (std::vector<std::string>{"", "File error: " + row.text}));
    }
    // A name too long for the 200-byte text is cut, not overrun; the message
    // list then cuts the whole message, its leading line feed included, at 199.
    dlg_->m_ctrlMessages.Clear();
    const std::string longName(300, 'n');
    dlg_->ReportFileError(0x80000000, longName.c_str());
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1], ("File error: File '" + longName).substr(0, 198));
}

TEST_F(DeviceData, DeviceErrorTexts)
{
    char other[200];
    GetErrorText(0x80031056, other, 199);
    const struct {
        DWORD code;
        std::vector<std::string> lines;
    } rows[] = {
        {0x10000002, {"", "Error programming device FPGA: Timeout waiting for response!"}},
        {0x10000003, {"", "Error programming device FPGA: Checksum error in response!"}},
        {0x10000004, {"", "Error programming device FPGA: Wrong size of response!"}},
        {0x10000005, {"", "Error programming device FPGA: ", "Unexpected response message!"}},
        {0x10000300, {"", "Error programming device FPGA: Verify failed!"}},
        {0x80031056, {"", std::string("Error programming device FPGA: ") + other}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        dlg_->m_ctrlMessages.Clear();
        dlg_->ReportDeviceError(row.code, DeviceNames[1]);
        EXPECT_EQ(Lines(), row.lines);
    }
}

TEST_F(DeviceData, IsBlankAndCompareBlock)
{
    EXPECT_EQ(dlg_->IsBlank(nullptr, 0), 1);
    Bytes blank(256, 0xFF);
    EXPECT_EQ(dlg_->IsBlank(blank.data(), 256), 1);
    blank[255] = 0xFE;
    EXPECT_EQ(dlg_->IsBlank(blank.data(), 256), 0);
    EXPECT_EQ(dlg_->IsBlank(blank.data(), 255), 1);

    EXPECT_EQ(dlg_->CompareBlock(nullptr, nullptr, 0), 1);
    const Bytes same(40, 0x11);
    EXPECT_EQ(dlg_->CompareBlock(same.data(), same.data(), 40), 1);
    EXPECT_TRUE(Lines().empty());

    // Rows: block length and the lines of the dump, in which the first byte
    // differs. The buffers are exactly as long as the block, so that a read
    // past its end shows under the sanitizer.
    const std::string full = "0100:01ff 0302:0302 0504:0504 0706:0706 0908:0908 0b0a:0b0a 0d0c:0d0c 0f0e:0f0e ";
    const std::string second = "1110:1110 1312:1312 1514:1514 1716:1716 1918:1918 1b1a:1b1a 1d1c:1d1c 1f1e:1f1e ";
    const struct {
        DWORD count;
        std::vector<std::string> lines;
    } rows[] = {
        {18, {full, "1110:1110 "}}, {17, {full, "10:10 "}}, {3, {"0100:01ff 02:02 "}},
        {16, {full}},               {32, {full, second}},   {1, {"00:ff "}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        dlg_->m_ctrlMessages.Clear();
        std::unique_ptr<uint8_t[]> expected(new uint8_t[row.count]), readBack(new uint8_t[row.count]);
        for (DWORD i = 0; i < row.count; i++)
            expected[i] = readBack[i] = static_cast<uint8_t>(i);
        readBack[0] = 0xFF;
        EXPECT_EQ(dlg_->CompareBlock(expected.get(), readBack.get(), row.count), 0);
        EXPECT_EQ(Lines(), row.lines);
    }
}

}  // namespace
