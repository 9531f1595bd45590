// The service procedures of the programmer window against the simulated
// camera: the hardware-version block, the read-back into an Intel HEX file,
// the verify and the configuration file.
#include "tests/programmer/programmer_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/error_text.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"
#include "platform/windiag.h"

namespace {

using progtest::Bytes;
using testsupport::FileNames;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

// COLORREF stores blue in the high byte, so 0x0000FF is red.
const COLORREF kGreen = 0x00FF00;
const COLORREF kRed = 0x0000FF;

// Indexed by device number: the telegram that opens each device, and the name each one has in the
// window's lines.
const WORD kOpenCodes[3] = {0x0303, 0x0C03, 0x5403};
const char* const kNames[3] = {"Main uC", "FPGA", "USB Conf"};

// The text for a camera error code, fetched into a 200-byte buffer with one byte less than its
// size given as the limit.
std::string ErrorText(DWORD code)
{
    char text[200];
    GetErrorText(code, text, sizeof(text) - 1);
    return text;
}

// The line the window writes when a device's step fails, e.g. device 1 with "Verify failed!" gives
// "Error programming device FPGA: Verify failed!".
std::string ErrorLine(int device, const std::string& text)
{
    return std::string("Error programming device ") + kNames[device] + ": " + text;
}

// The telegram code is the first two frame bytes, little-endian.
WORD CodeOf(const Kx4SimCall& call) { return static_cast<WORD>(call.frame[0] | (call.frame[1] << 8)); }

// Reads a little-endian 32-bit value at offset; the top byte is widened to DWORD before its shift
// so that it cannot overflow an int, e.g. 00 80 0F 00 gives 0xF8000.
DWORD DwordAt(const Kx4SimCall& call, int offset)
{
    const unsigned char* p = call.frame + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class ServiceProcedures : public progtest::ProgrammerTest {
protected:
    // Each test starts with the window created and the connection as the navigator leaves it after
    // finding the camera: marked connected but closed.
    void SetUp() override
    {
        ProgrammerTest::SetUp();
        CreateWindow();
        MarkConnected();
    }

    // SendMessage runs the handler before it returns, so the procedure has finished when Command
    // returns.
    void Command(int id) { dlg_->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

    // The telegrams sent since call number first.
    std::vector<Kx4SimCall> TelegramsFrom(uint32_t first)
    {
        std::vector<Kx4SimCall> out;
        for (const Kx4SimCall& c : CallsFrom(first))
            if (std::string(c.entry) == "Control_Command")
                out.push_back(c);
        return out;
    }

    static std::vector<WORD> Codes(const std::vector<Kx4SimCall>& telegrams)
    {
        std::vector<WORD> codes;
        for (const Kx4SimCall& c : telegrams)
            codes.push_back(CodeOf(c));
        return codes;
    }

    // The telegrams with one code, in the order they were sent.
    static std::vector<Kx4SimCall> Only(const std::vector<Kx4SimCall>& telegrams, WORD code)
    {
        std::vector<Kx4SimCall> out;
        for (const Kx4SimCall& c : telegrams)
            if (CodeOf(c) == code)
                out.push_back(c);
        return out;
    }

    // Writes straight into the simulated flash without any telegram; the simulator must report 0
    // for the write to count.
    void PutFlash(uint32_t device, uint32_t address, Bytes bytes)
    {
        ASSERT_EQ(control_(KX4SIM_PUT_FLASH, nullptr, device, address, bytes.data(),
                           static_cast<uint32_t>(bytes.size())),
                  0u);
    }

    // The whole update with the embedded package, as "Program" runs it.
    void FullUpdate()
    {
        PressProgram();
        ASSERT_EQ(dlg_->m_iDone.load(), 1) << "the update did not succeed";
        for (int d = 0; d < 3; d++)
            dlg_->SetDeviceState(d, DEVICE_STATE_IDLE);
        dlg_->ClearMessageList();
    }

    // Every procedure must end with the connection closed and its camera handle released, whether
    // it succeeded or failed.
    void ExpectClosed()
    {
        EXPECT_EQ(CameraConnection.m_iOpen, 0);
        EXPECT_EQ(CameraConnection.m_hCamera, nullptr);
    }

    std::string EditText(int id)
    {
        CString text;
        dlg_->GetDlgItem(id)->GetWindowText(text);
        // The current text of an edit control, as a std::string.
        return text.str();
    }

    // Target folder for the files the procedures write; FileNames on it shows whether anything was
    // left behind.
    TempDir dir_;
};

// ---------------------------------------------------------------- hardware versions

TEST_F(ServiceProcedures, HardwareVersionWritesCarryRecordNumbersNAndNPlusOne)
{
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    // The first write uses the fields as the constructor leaves them: record 0 and version 0.
    Command(1157);  // both fields as after construction
    // From 0x12345 only 0x2345 is kept, which the block stores at offset 10 as 0x45, 0x23.
    dlg_->m_iHardwareVersion = 0x12345;  // only the low 16 bits go into the block
    Command(1157);

    const std::vector<Kx4SimCall> telegrams = TelegramsFrom(first);
    // Each write opens the main device, sends 0x1803, writes the block with 0x1903 and closes with
    // 0x0003.
    const std::vector<WORD> oneWrite = {0x0303, 0x1803, 0x1903, 0x0003};
    std::vector<WORD> twoWrites = oneWrite;
    twoWrites.insert(twoWrites.end(), oneWrite.begin(), oneWrite.end());
    EXPECT_EQ(Codes(telegrams), twoWrites) << "no read telegram while the verify flag is 0";

    // The two blocks differ only at offset 6, where the record goes from 0 to 1, and at offset 10,
    // where the second carries the version 0x2345.
    const Bytes blocks[2] = {
        {0x56, 0x12, 0x33, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x56, 0x12, 0x33, 0x22, 0, 0, 1, 0, 0, 0, 0x45, 0x23, 0, 0, 0, 0, 0, 0},
    };
    const std::vector<Kx4SimCall> writes = Only(telegrams, 0x1903);
    ASSERT_EQ(writes.size(), 2u);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const Kx4SimCall& w = writes[i];
        // The address range 0xF8000 to 0xF8011 is inclusive, 18 bytes; the frame is 269 bytes
        // long, with the 18 block bytes at 12 to 29 and zeros from 30 to the end.
        EXPECT_EQ(w.frame[2] | (w.frame[3] << 8), 31) << "size field: 18 data bytes";
        EXPECT_EQ(DwordAt(w, 4), 0xF8000u);
        EXPECT_EQ(DwordAt(w, 8), 0xF8011u);
        EXPECT_EQ(Bytes(w.frame + 12, w.frame + 30), blocks[i]);
        EXPECT_EQ(w.length, 269u);
        EXPECT_TRUE(std::all_of(w.frame + 30, w.frame + 269, [](unsigned char b) { return b == 0; }));
    }
    // Each successful write advances the record field by one, so two writes from 0 leave 2.
    EXPECT_EQ(dlg_->m_iHardwareRecord, 2);
    // The flash holds the second block, with record 1.
    EXPECT_EQ(Flash(0, 0xF8000, 18), blocks[1]);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Programming hardware versions successful.",
                                                  "Programming hardware versions successful."}));
    // Two writes of 1000 ms plus 5000 ms each make 12000 ms, all of it on the virtual clock.
    EXPECT_EQ(clock_.TotalSleptMs(), 2u * (1000 + 5000)) << "1 s after the device open, 5 s after the close";
    ExpectClosed();
}

TEST_F(ServiceProcedures, HardwareVersionReadReplacesBothFieldsWhateverTheMarker)
{
    // This write puts record 0 into the camera and leaves 1 in the field.
    Command(1157);  // record 0 into the camera, 1 in the field
    dlg_->m_iHardwareRecord = 41;
    dlg_->m_iHardwareVersion = 7;
    // The read replaces the 41 and 7 set above with the camera's 0 and 0.
    Command(1158);
    EXPECT_EQ(dlg_->m_iHardwareRecord, 0) << "the camera's value replaces the field";
    EXPECT_EQ(dlg_->m_iHardwareVersion, 0);
    Command(1157);
    // Frame byte 18 is block offset 6: the record read, 0, is what the next write sends, and the
    // field then advances to 1.
    EXPECT_EQ(Only(TelegramsFrom(0), 0x1903).back().frame[12 + 6], 0) << "the block carries the value read";
    EXPECT_EQ(dlg_->m_iHardwareRecord, 1);

    // A block with a foreign marker: both fields still come from offsets 6 and 10.
    PutFlash(0, 0xF8000, {0xAA, 0xBB, 0xCC, 0xDD, 9, 9, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 1, 2, 3, 4, 5, 6});
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    Command(1158);
    EXPECT_EQ(static_cast<DWORD>(dlg_->m_iHardwareRecord), 0x12345678u);
    EXPECT_EQ(dlg_->m_iHardwareVersion, 0xFFFE) << "zero-extended";
    // A read is one 0x1403 telegram over the same 18-byte range as a write.
    const std::vector<Kx4SimCall> reads = Only(TelegramsFrom(first), 0x1403);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(DwordAt(reads[0], 4), 0xF8000u);
    EXPECT_EQ(DwordAt(reads[0], 8), 0xF8011u);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Reading hardware versions successful."});
    ExpectClosed();
}

TEST_F(ServiceProcedures, HardwareVersionFailuresKeepTheFields)
{
    // One row per step: each fails with its code, the error line names
    // "Main uC", the fields stay and the connection ends closed.
    const struct Row {
        int command;
        const char* fault;
        std::vector<std::string> lines;
    } rows[] = {
        {1157, "Open_Cam=0x80312001", {"", ErrorLine(0, ErrorText(0x80312001))}},
        {1157, "OPENCORVEX=0x10000002", {"", ErrorLine(0, "Timeout waiting for response!")}},
        {1157, "CLEARFIXED=0x10000003", {"", ErrorLine(0, "Checksum error in response!")}},
        {1157, "PROGFIXED=0x80031056", {"", ErrorLine(0, ErrorText(0x80031056))}},
        {1157, "CLOSEDEVICE=0x10000004", {"", ErrorLine(0, "Wrong size of response!")}},
        {1158, "OPENCORVEX=0x10000005", {"", ErrorLine(0, ""), "Unexpected response message!"}},
        {1158, "READFLASH=0x10000002", {"", ErrorLine(0, "Timeout waiting for response!")}},
        {1158, "CLOSEDEVICE=0x8000100D", {"", ErrorLine(0, ErrorText(0x8000100D))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.command) + " " + row.fault);
        // The failure to inject, then fields set to 5 and 6, so that seeing them unchanged shows
        // the failed procedure did not touch them.
        Set(std::string("KX4SIM_FAULTS=") + row.fault);
        dlg_->m_iHardwareRecord = 5;
        dlg_->m_iHardwareVersion = 6;
        dlg_->ClearMessageList();
        Command(row.command);
        EXPECT_EQ(Lines(), row.lines);
        EXPECT_EQ(dlg_->m_iHardwareRecord, 5);
        EXPECT_EQ(dlg_->m_iHardwareVersion, 6);
        ExpectClosed();
    }
}

// ---------------------------------------------------------------- not connected, two cameras

TEST_F(ServiceProcedures, NotConnectedAndTwoCameras)
{
    const std::string notOpen = ErrorText(0xA0114007);
    // A leading '\n' in twoCameras stands for an empty line before the message; device -1 means
    // the procedure moves no bar.
    struct Row {
        const char* title;
        std::function<void(CProgrammerDlg&)> run;
        int device;  // whose bar the procedure moves, -1 none
        std::vector<std::string> notConnected;
        std::string twoCameras;
    };
    const Row rows[] = {
        {"write hardware versions", [](CProgrammerDlg& d) { d.SendMessage(WM_COMMAND, 1157, 0); }, -1,
         {"Please connect camera to USB interface!"}, "For programming via USB connect only one camera!"},
        {"read hardware versions", [](CProgrammerDlg& d) { d.SendMessage(WM_COMMAND, 1158, 0); }, -1,
         {"", ErrorLine(0, notOpen)}, "For reading via Firewire connect only one camera!"},
        {"read back Main uC", [](CProgrammerDlg& d) { d.ReadDeviceToFile(0); }, 0, {"", ErrorLine(0, notOpen)},
         "For reading via Firewire connect only one camera!"},
        {"verify FPGA", [](CProgrammerDlg& d) { d.VerifyDevice(1); }, 1, {"", ErrorLine(1, notOpen)},
         "\nFor verify via Firewire connect only one camera!"},
    };
    const std::string target = dir_.File("back.hex");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);

        // No camera: the write asks for one, while the reads and the verify try to open and report
        // the open error, and the bar of the device in question turns red.
        CameraConnection.m_iConnected = 0;
        Set("KX4SIM_BOARDS=0");
        dlg_->ClearMessageList();
        // A path is queued in case the read-back shows its file dialog; the target must still not
        // be created.
        modal_.paths.push_back(target);
        uint32_t first = CallCount();
        row.run(*dlg_);
        EXPECT_EQ(Lines(), row.notConnected);
        EXPECT_TRUE(TelegramsFrom(first).empty()) << "nothing is sent";
        EXPECT_FALSE(Exists(target));
        if (row.device >= 0) {
            EXPECT_EQ(dlg_->m_iDeviceState[row.device], DEVICE_STATE_FAILED);
            EXPECT_EQ(BarColour(row.device), kRed);
        }
        modal_.paths.clear();
        modal_.fileDialogs.clear();

        // Two cameras: each procedure refuses before it sends any telegram or shows a file dialog,
        // and the bar stays idle.
        CameraConnection.m_iConnected = 1;
        Set("KX4SIM_BOARDS=0,1");
        for (int d = 0; d < 3; d++)
            dlg_->SetDeviceState(d, DEVICE_STATE_IDLE);
        dlg_->ClearMessageList();
        modal_.paths.push_back(target);
        first = CallCount();
        row.run(*dlg_);
        std::vector<std::string> expected;
        // Turns the leading '\n' marker into an empty line before the text.
        if (row.twoCameras[0] == '\n')
            expected = {"", row.twoCameras.substr(1)};
        else
            expected = {row.twoCameras};
        EXPECT_EQ(Lines(), expected);
        EXPECT_TRUE(TelegramsFrom(first).empty()) << "no device is opened";
        EXPECT_TRUE(modal_.fileDialogs.empty()) << "the read-back shows no dialog";
        if (row.device >= 0) {
            EXPECT_EQ(dlg_->m_iDeviceState[row.device], DEVICE_STATE_IDLE);
        }
        modal_.paths.clear();
        // The connection is closed after each row, so the next one starts from the same state.
        CameraConnection.Close();
    }
}

// ---------------------------------------------------------------- read-back

TEST_F(ServiceProcedures, ReadBackOfMainAfterAFullUpdate)
{
    FullUpdate();
    const std::string path = dir_.File("main.hex");
    modal_.paths.push_back(path);
    const uint32_t first = CallCount();
    dlg_->ReadDeviceToFile(0);

    // One save dialog, with the overwrite prompt, the firmware filter, no default extension, no
    // file name and no owner.
    ASSERT_EQ(modal_.fileDialogs.size(), 1u);
    const platform::FileDialogRequest& request = modal_.fileDialogs[0];
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT));
    EXPECT_EQ(request.filter, "KX4 Firmware Files (*.hex;*.eep)|*.hex;*.eep|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension, "");
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(request.owner, nullptr);

    const std::vector<Kx4SimCall> telegrams = TelegramsFrom(first);
    const std::vector<Kx4SimCall> reads = Only(telegrams, 0x1403);
    // Device 0 holds 0xE0000 to 0xF7FFF, 0x18000 bytes, which is 384 blocks of 256; each read runs
    // from its start to start + 255 inclusive.
    ASSERT_EQ(reads.size(), 384u);
    for (size_t i = 0; i < reads.size(); i++) {
        ASSERT_EQ(DwordAt(reads[i], 4), 0xE0000u + 256 * i) << i;
        ASSERT_EQ(DwordAt(reads[i], 8), 0xE0000u + 256 * i + 255) << i;
    }
    EXPECT_EQ(CodeOf(telegrams.front()), 0x0303);
    EXPECT_EQ(CodeOf(telegrams.back()), 0x0003);
    EXPECT_EQ(dlg_->m_ctrlProgress[0].GetPos(), 99) << "the last block's position";
    EXPECT_EQ(dlg_->m_iDeviceState[0], DEVICE_STATE_DONE);
    EXPECT_EQ(BarColour(0), kGreen);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Reading device Main uC successful."});
    ExpectClosed();

    // The file, read back with the program's own reader, is the flash.
    const Bytes flash = Flash(0, 0xE0000, 0x18000);
    // The reader fills a buffer that starts at 0xFF; the window from 0xE0000 to 0xF8000 must equal
    // the flash.
    std::vector<BYTE> image(IMAGE_BUFFER_SIZE, 0xFF);
    ASSERT_EQ(ReadImageFile(path.c_str(), image.data(), IMAGE_BUFFER_SIZE), static_cast<DWORD>(IMAGE_FILE_OK));
    EXPECT_TRUE(Bytes(image.begin() + 0xE0000, image.begin() + 0xF8000) == flash);
    const std::string text = ReadFileBytes(path);
    // The file opens with an Intel HEX extended segment address record for segment 0xE000, a base
    // of 0xE0000, and closes with the end-of-file record.
    EXPECT_EQ(text.substr(0, 17), ":02000002e0001c\r\n");
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");

    // Peers accept it: the same bytes come out of srec_cat and objcopy.
    struct Peer {
        const char* tool;
        std::string command;
    } peers[] = {
        {"srec_cat", "srec_cat '" + path + "' -intel -fill 0xFF 0xE0000 0xF8000 -offset -0xE0000 -o '" +
                         dir_.File("srec.bin") + "' -binary"},
        {"objcopy", "objcopy -I ihex -O binary --gap-fill 0xFF '" + path + "' '" + dir_.File("objcopy.bin") + "'"},
    };
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.tool);
        // `command -v` looks for each tool; a tool that is not installed skips its check with a
        // printed note rather than failing the test.
        if (std::system((std::string("command -v ") + peer.tool + " >/dev/null 2>&1").c_str()) != 0) {
            std::printf("%s not installed: peer check skipped\n", peer.tool);
            continue;
        }
        ASSERT_EQ(std::system(peer.command.c_str()), 0) << peer.command;
        std::string out = ReadFileBytes(dir_.File(std::string(peer.tool) == "srec_cat" ? "srec.bin" : "objcopy.bin"));
        // objcopy ends at the last byte a record holds; the rest is erased.
        Bytes bytes(out.begin(), out.end());
        // objcopy's output ends at the last byte any record holds, so it may be shorter; the rest
        // is padded with 0xFF before comparing.
        ASSERT_LE(bytes.size(), flash.size());
        bytes.resize(flash.size(), 0xFF);
        EXPECT_TRUE(bytes == flash);
    }
}

TEST_F(ServiceProcedures, ReadBackOfFpgaAndUsbConfAsTheirPackageRecordsGiveThem)
{
    FullUpdate();
    // Device 1: 149445 bytes is 584 blocks, the last at 583 × 256 = 0x24700 with 197 bytes. Device
    // 2: 3914 bytes is 16 blocks, the last at 0xF00 with 74 bytes.
    const struct Row {
        int device;
        DWORD length;  // of the package record
        DWORD lastStart, lastCount;
    } rows[] = {
        {1, 149445, 0x24700, 197},
        {2, 3914, 0xF00, 74},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        ASSERT_EQ(dlg_->m_PackageHeaders[row.device].dataLength, row.length);
        dlg_->ClearMessageList();
        const std::string path = dir_.File("device" + std::to_string(row.device) + ".hex");
        modal_.paths.push_back(path);
        const uint32_t first = CallCount();
        dlg_->ReadDeviceToFile(row.device);

        const std::vector<Kx4SimCall> telegrams = TelegramsFrom(first);
        EXPECT_EQ(CodeOf(telegrams.front()), kOpenCodes[row.device]);
        const std::vector<Kx4SimCall> reads = Only(telegrams, 0x1403);
        ASSERT_EQ(reads.size(), (row.length + 255) / 256);
        EXPECT_EQ(DwordAt(reads.front(), 4), 0u);
        EXPECT_EQ(DwordAt(reads.back(), 4), row.lastStart);
        EXPECT_EQ(DwordAt(reads.back(), 8), row.lastStart + row.lastCount - 1) << "the last block, its true length";
        EXPECT_EQ(Lines(), std::vector<std::string>{std::string("Reading device ") + kNames[row.device] +
                                                    " successful."});
        EXPECT_EQ(dlg_->m_iDeviceState[row.device], DEVICE_STATE_DONE);

        std::vector<BYTE> image(IMAGE_BUFFER_SIZE, 0xFF);
        ASSERT_EQ(ReadImageFile(path.c_str(), image.data(), IMAGE_BUFFER_SIZE), static_cast<DWORD>(IMAGE_FILE_OK));
        EXPECT_TRUE(Bytes(image.begin(), image.begin() + row.length) == Flash(row.device, 0, row.length));
        // The last line is completed with erased bytes, not with older data.
        EXPECT_EQ(GetImageHighAddress(), static_cast<LONG>((row.length + 15) / 16 * 16 - 1));
        EXPECT_TRUE(std::all_of(image.begin() + row.length, image.end(), [](BYTE b) { return b == 0xFF; }));
    }
}

TEST_F(ServiceProcedures, ReadBackOfADeviceWithoutPackageRecordReadsNothing)
{
    // Every step but the reading runs: the dialog, the device opened and
    // closed, the bar done and the success line.
    dlg_->m_iDeviceFromPackage[1] = 0;
    dlg_->ClearMessageList();
    modal_.paths.push_back(dir_.File("fpga.hex"));
    const uint32_t first = CallCount();
    dlg_->ReadDeviceToFile(1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "No range to read on device FPGA: no package record for it.",
                                                  "Reading device FPGA successful."}));
    EXPECT_EQ(modal_.fileDialogs.size(), 1u);
    EXPECT_EQ(Codes(TelegramsFrom(first)), (std::vector<WORD>{0x0C03, 0x0003}));
    EXPECT_TRUE(FileNames(dir_.path()).empty());
    EXPECT_EQ(dlg_->m_iDeviceState[1], DEVICE_STATE_DONE);
    ExpectClosed();
}

TEST_F(ServiceProcedures, ReadBackFailingAtABlockLeavesNoFile)
{
    // The rows fail the first read, a middle one, the 384th and last, and the open; none of them
    // may leave a file behind.
    const struct Row {
        const char* fault;
        std::string text;
    } rows[] = {
        {"READFLASH:1=0x10000002", "Timeout waiting for response!"},
        {"READFLASH:200=0x10000003", "Checksum error in response!"},
        {"READFLASH:384=0x80031057", ErrorText(0x80031057)},
        {"OPENCORVEX=0x10000004", "Wrong size of response!"},
    };
    const std::string path = dir_.File("main.hex");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        Set(std::string("KX4SIM_FAULTS=") + row.fault);
        // The bar is set back to idle, so the failed state seen must come from this row.
        dlg_->SetDeviceState(0, DEVICE_STATE_IDLE);
        dlg_->ClearMessageList();
        modal_.paths.push_back(path);
        dlg_->ReadDeviceToFile(0);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"", ErrorLine(0, row.text)}));
        EXPECT_EQ(dlg_->m_iDeviceState[0], DEVICE_STATE_FAILED);
        EXPECT_EQ(BarColour(0), kRed);
        EXPECT_TRUE(FileNames(dir_.path()).empty());
        ExpectClosed();
    }
}

TEST_F(ServiceProcedures, ReadBackWhoseFileCannotBeWrittenFails)
{
    // The folder "missing" does not exist, so the file cannot be opened; the device is still
    // opened first, and the close telegram comes last.
    const std::string path = dir_.File("missing/main.hex");
    modal_.paths.push_back(path);
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    dlg_->ReadDeviceToFile(0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "File error: File '" + path + "' could not be opened!"}));
    EXPECT_EQ(dlg_->m_iDeviceState[0], DEVICE_STATE_FAILED);
    EXPECT_EQ(BarColour(0), kRed);
    EXPECT_EQ(CodeOf(TelegramsFrom(first).back()), 0x0003) << "the device is closed all the same";
    ExpectClosed();
}

TEST_F(ServiceProcedures, ReadBackCancelledDoesNothing)
{
    // No path is queued, so the dialog comes back cancelled: no telegram, no line, and the bar
    // stays idle.
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    dlg_->ReadDeviceToFile(0);
    EXPECT_EQ(modal_.fileDialogs.size(), 1u);
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(TelegramsFrom(first).empty());
    EXPECT_EQ(dlg_->m_iDeviceState[0], DEVICE_STATE_IDLE);
}

// ---------------------------------------------------------------- file names

TEST_F(ServiceProcedures, NamesWithoutAnyDotGetTheProcedureExtension)
{
    // The extension rule looks for a '.' anywhere in the chosen path, folders included, so a dot
    // in the temporary path would change every row.
    if (dir_.path().find('.') != std::string::npos)
        GTEST_SKIP() << "the temporary folder's path holds a '.'";
    ASSERT_EQ(mkdir(dir_.File("a.d").c_str(), 0755), 0);
    // "backup" gets .hex for the read-back and .kx4 for the configuration; under folder "a.d" it
    // gets neither, because the path already holds a dot; "backup.bin" stays as it is.
    const struct Row {
        std::string chosen, hex, kx4;
    } rows[] = {
        {dir_.File("backup"), dir_.File("backup.hex"), dir_.File("backup.kx4")},
        {dir_.File("a.d/backup"), dir_.File("a.d/backup"), dir_.File("a.d/backup")},
        {dir_.File("backup.bin"), dir_.File("backup.bin"), dir_.File("backup.bin")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chosen);
        modal_.paths.push_back(row.chosen);
        dlg_->ReadDeviceToFile(0);
        EXPECT_TRUE(Exists(row.hex));
        // Removed so that the Exists check after SaveConfiguration, in rows where both names are
        // the same, shows that this second file was written.
        unlink(row.hex.c_str());

        modal_.paths.push_back(row.chosen);
        dlg_->SaveConfiguration();
        EXPECT_EQ(dlg_->m_strPackageName.str(), row.kx4);
        EXPECT_EQ(EditText(1007), row.kx4) << "the package name field shows it";
        EXPECT_TRUE(Exists(row.kx4));
        unlink(row.kx4.c_str());
    }
}

// ---------------------------------------------------------------- verify

TEST_F(ServiceProcedures, VerifyOfEachDeviceAfterAFullUpdate)
{
    // The camera keeps its flash in a state folder and starts again from it
    // after the update, as when the verify runs another day.
    TempDir state;
    // The camera keeps its flash in this folder; switching the folder away and back after the
    // update makes it start again from what was stored there.
    Set("KX4SIM_STATE_DIR=" + state.path());
    FullUpdate();
    Set("KX4SIM_STATE_DIR=" + dir_.path());
    Set("KX4SIM_STATE_DIR=" + state.path());
    for (int device = 0; device < 3; device++) {
        SCOPED_TRACE(device);
        dlg_->ClearMessageList();
        const uint32_t first = CallCount();
        dlg_->VerifyDevice(device);
        EXPECT_EQ(Lines(),
                  (std::vector<std::string>{"", std::string("Verify on device ") + kNames[device] + " successful."}));
        EXPECT_EQ(dlg_->m_iDeviceState[device], DEVICE_STATE_DONE);
        EXPECT_EQ(BarColour(device), kGreen);
        ExpectClosed();

        // Every block that is not all 0xFF in the prepared image is read, the
        // last one with its true length; the others are passed over.
        LONG lFirst, lLast, lCount;
        // The expected reads come from the prepared image: 256-byte blocks from lFirst to lLast,
        // leaving out those that are all 0xFF, and the last one cut to lLast - a + 1 bytes.
        ASSERT_TRUE(dlg_->PrepareDeviceData(device, lFirst, lLast, lCount));
        size_t expected = 0;
        LONG lastStart = lFirst;
        for (LONG a = lFirst; a <= lLast; a += 256) {
            const LONG n = std::min<LONG>(256, lLast - a + 1);
            const BYTE* p = ImageBuffer.image + a;
            if (!std::all_of(p, p + n, [](BYTE b) { return b == 0xFF; }))
                expected++, lastStart = a;
        }
        const std::vector<Kx4SimCall> telegrams = TelegramsFrom(first);
        // The first telegram for device 2 is 0x0110, not its open code 0x5403.
        EXPECT_EQ(CodeOf(telegrams.front()), device == 2 ? 0x0110 : kOpenCodes[device]);
        const std::vector<Kx4SimCall> reads = Only(telegrams, 0x1403);
        EXPECT_EQ(reads.size(), expected);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(DwordAt(reads.back(), 4), static_cast<DWORD>(lastStart));
        EXPECT_EQ(DwordAt(reads.back(), 8), static_cast<DWORD>(lLast));
    }
}

TEST_F(ServiceProcedures, VerifyFailsAfterOneByteOfFlashChanged)
{
    FullUpdate();
    const struct Row {
        const char* title;
        int device;
        // Starting at a block start puts the changed word into the first pair of the dump.
        uint32_t address;  // a block start, so the dump's first pair shows it
        const char* serial;
    } rows[] = {
        {"Main uC", 0, 0xE0000, nullptr},
        {"FPGA", 1, 0x100, nullptr},
        {"USB Conf", 2, 0xF00, nullptr},
        {"USB Conf of another camera", 2, 0, "KX4SIM_SERIAL=12399999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const Bytes before = Flash(row.device, row.address, 2);
        // The last row changes only the camera's serial, which makes its USB Conf flash differ
        // from the image expected for the old serial.
        if (row.serial)
            Set(row.serial);
        else
            PutFlash(row.device, row.address, {static_cast<uint8_t>(before[0] ^ 0x01)});
        dlg_->ClearMessageList();
        dlg_->VerifyDevice(row.device);

        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.back(), ErrorLine(row.device, "Verify failed!"));
        EXPECT_EQ(lines[lines.size() - 2], "");
        if (!row.serial) {
            char pair[16];
            // The first pair reads "%04x:%04x ", the word as it was next to the word as changed,
            // e.g. bytes 0x12, 0x34 give "3412:3413 ".
            std::snprintf(pair, sizeof(pair), "%04x:%04x ", before[0] | (before[1] << 8),
                          (before[0] ^ 0x01) | (before[1] << 8));
            EXPECT_EQ(lines[0].substr(0, 10), pair) << "the dump starts at the differing block";
        } else {
            // The block with the serial digits differs.
            EXPECT_NE(lines[0].find(':'), std::string::npos);
        }
        // No line may report success for the device.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kNames[row.device]) + " successful."), 0);
        EXPECT_EQ(dlg_->m_iDeviceState[row.device], DEVICE_STATE_FAILED);
        EXPECT_EQ(BarColour(row.device), kRed);
        ExpectClosed();
        // The serial or the byte is put back, so the next row starts from intact flash.
        if (row.serial)
            Set("KX4SIM_SERIAL=12345678");
        else
            PutFlash(row.device, row.address, {before[0]});
    }
}

TEST_F(ServiceProcedures, VerifyOfAnAllErasedImageReadsNothing)
{
    // Device 2 from an image file whose bytes are all 0xFF.
    std::string hex = ":020000020000fc\r\n";
    for (int line = 0; line < 20; line++) {
        char record[64];
        std::snprintf(record, sizeof(record), ":10%04x00ffffffffffffffffffffffffffffffff", 0x1000 + 16 * line);
        unsigned sum = 0x10 + ((0x1000 + 16 * line) >> 8) + ((0x1000 + 16 * line) & 0xFF) + 16 * 0xFF;
        char checksum[8];
        std::snprintf(checksum, sizeof(checksum), "%02x\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += std::string(record) + checksum;
    }
    hex += ":00000001FF\r\n";
    // Device 2 is taken from this file rather than from the package.
    dlg_->m_iDeviceFromPackage[2] = 0;
    dlg_->m_strDeviceFile[2] = dir_.Write("erased.hex", hex).c_str();
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    dlg_->VerifyDevice(2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "Verify on device USB Conf successful."}));
    // Every block is all 0xFF, so the verify sends no read and still succeeds.
    EXPECT_TRUE(Only(TelegramsFrom(first), 0x1403).empty());
    EXPECT_EQ(dlg_->m_iDeviceState[2], DEVICE_STATE_DONE);
}

// ---------------------------------------------------------------- configuration file

TEST_F(ServiceProcedures, ConfigurationFileHoldsFourLines)
{
    // As the window stands after the embedded package: no package file read,
    // the captions of devices 0 and 1 emptied by the loader.
    const std::string path = dir_.File("setup.kx4");
    modal_.paths.push_back(path);
    dlg_->SaveConfiguration();
    // Four CRLF lines: the package line and the three device captions; right after the embedded
    // package the first three are empty and the fourth still holds the USB Conf prompt.
    EXPECT_EQ(ReadFileBytes(path), "\r\n\r\n\r\nSelect file for: USB Conf\r\n");

    dlg_->m_strPackageLine = "ZVN package 1.34";
    const char* const captions[3] = {"a.hex", "b.bit", "c.iic"};
    for (int d = 0; d < 3; d++)
        dlg_->m_strDeviceFile[d] = captions[d];
    modal_.paths.push_back(path);
    dlg_->SaveConfiguration();
    EXPECT_EQ(ReadFileBytes(path), "ZVN package 1.34\r\na.hex\r\nb.bit\r\nc.iic\r\n");
    // Only the target remains in the folder after the second save, which wrote over the first.
    EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"setup.kx4"});

    const platform::FileDialogRequest& request = modal_.fileDialogs.back();
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT));
    EXPECT_EQ(request.filter, "KX4 Configuration Files (*.kx4)|*.kx4|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension, "");
    EXPECT_EQ(request.fileName, "");
    // The chosen path becomes the package name, and edit 1007 shows it.
    EXPECT_EQ(dlg_->m_strPackageName.str(), path);
    EXPECT_EQ(EditText(1007), path);
}

TEST_F(ServiceProcedures, ConfigurationSaveCancelledWritesNothing)
{
    // Cancelling keeps both the name typed into edit 1007 and the stored package name, and writes
    // no file.
    dlg_->GetDlgItem(1007)->SetWindowText("typed.kx4");
    dlg_->SaveConfiguration();
    EXPECT_EQ(dlg_->m_strPackageName.str(), "typed.kx4");
    EXPECT_EQ(EditText(1007), "typed.kx4");
    EXPECT_TRUE(FileNames(dir_.path()).empty());
}

TEST_F(ServiceProcedures, ConfigurationFileThatCannotBeWrittenIsReported)
{
    // A target that cannot be created: reported, and the package name is the
    // chosen path all the same.
    const std::string missing = dir_.File("missing/setup.kx4");
    modal_.paths.push_back(missing);
    dlg_->ClearMessageList();
    dlg_->SaveConfiguration();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "File error: File '" + missing + "' could not be opened!"}));
    EXPECT_EQ(dlg_->m_strPackageName.str(), missing);

    // A write that fails half-way (the file-size limit stands in for a full
    // disk) is reported and leaves the old file as it was.
    const std::string path = dir_.Write("setup.kx4", "old\r\nfile\r\n");
    // A 200-character package line is longer than the 64-byte file-size limit, so the write stops
    // partway.
    dlg_->m_strPackageLine = std::string(200, 'p').c_str();
    dlg_->ClearMessageList();
    {
        // The limit applies only inside this block, to the single write.
        testsupport::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        dlg_->WriteConfigurationFile(path.c_str());
    }
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "File error: Write to file '" + path + "' failed!"}));
    EXPECT_EQ(ReadFileBytes(path), "old\r\nfile\r\n");
    EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"setup.kx4"});
}

}  // namespace
