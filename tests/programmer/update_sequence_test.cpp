// "Program": the whole update against the simulated camera, its failures and
// the pieces it is built from.
#include "tests/programmer/programmer_fixture.h"

#include <unistd.h>

#include <algorithm>

#include "camera/error_text.h"
#include "camera/usb_driver.h"
#include "platform/dlgtemplate.h"
#include "res/resources.h"
#include "firmware/image_buffer.h"
#include "platform/windiag.h"

namespace {

using progtest::Bytes;
using progtest::ProgrammerTest;

// COLORREF keeps red in the low byte and blue in the third, so 0x0000FF is red and 0x00FF00 green.
// BarColour is compared with these three: grey while a device is untouched, green once it
// succeeded, red when it failed.
const COLORREF kGreen = 0x00FF00;
const COLORREF kRed = 0x0000FF;
const COLORREF kGrey = 0xA0A0A0;

// The whole message list of one successful press, compared line for line by ExpectSucceeded. The
// Main uC erase comes before any device is programmed, then FPGA, Main uC and USB Conf in that
// order.
const std::vector<std::string> kSuccessLines = {
    "Start programming ...",
    "",
    "Erasing Main uC successful.",
    "Programming device FPGA successful.",
    "Programming device Main uC successful.",
    "Programming device USB Conf successful.",
    "",
    "Programming Firmware successful.",
};

// Where each device's image lies in its flash.
const uint32_t kImageStart[3] = {0xE0000, 0, 0};



// The blocks of a device's image that must be written: those not all 0xFF.
std::vector<uint32_t> WrittenBlocks(int device)
{
    // Walks the expected image in 256-byte steps, and the last step may be shorter. A 600-byte
    // image gives blocks at 0, 256 and 512, the last of 88 bytes. Each start kept is moved by
    // kImageStart, so device 0's block at 0 is reported as 0xE0000.
    const Bytes image = ProgrammerTest::ExpectedImage(device);
    std::vector<uint32_t> blocks;
    for (size_t at = 0; at < image.size(); at += 256) {
        const size_t n = std::min<size_t>(256, image.size() - at);
        if (!std::all_of(image.begin() + at, image.begin() + at + n, [](uint8_t b) { return b == 0xFF; }))
            blocks.push_back(kImageStart[device] + static_cast<uint32_t>(at));
    }
    return blocks;
}

// Every test here starts with a connected camera and a window that has already loaded the embedded
// package. The base set-up runs first, and the camera is marked connected before the window is
// created.
class UpdateSequence : public ProgrammerTest {
protected:
    void SetUp() override
    {
        ProgrammerTest::SetUp();
        MarkConnected();
        CreateWindow();
    }

    // The full state after a successful press: the exact lines, all three bars green, the done
    // flag 1, Program (1150) enabled again, a last result of 0 and the camera connection closed.
    void ExpectSucceeded()
    {
        EXPECT_EQ(Lines(), kSuccessLines);
        for (int d = 0; d < 3; d++)
            EXPECT_EQ(BarColour(d), kGreen) << "device " << d;
        EXPECT_EQ(dlg_->m_iDone.load(), 1);
        EXPECT_TRUE(Enabled(1150));
        EXPECT_EQ(dlg_->m_dwLastResult, 0u);
        EXPECT_EQ(CameraConnection.m_iOpen, 0);
    }

    // Each device's flash, read from its image start, must equal its prepared image. Two 256-byte
    // windows of device 0 must still be 0xFF: one just below 0xE0000 and one at 0xF8000.
    void ExpectFlashHoldsTheImages()
    {
        for (int d = 0; d < 3; d++) {
            const Bytes image = ExpectedImage(d);
            EXPECT_TRUE(Flash(d, kImageStart[d], static_cast<uint32_t>(image.size())) == image) << "device " << d;
        }
        // Device 0 is never programmed below its image or in its fixed area.
        EXPECT_EQ(Flash(0, 0xDFF00, 0x100), Bytes(0x100, 0xFF));
        EXPECT_EQ(Flash(0, 0xF8000, 0x100), Bytes(0x100, 0xFF));
    }
};

// The idle screen after loading: the two version lines, a blank line and the invitation. The
// device controls are visible, the Load controls (1342, 1343, 1007, 1156) are hidden, all bars are
// grey and no box was shown.
TEST_F(UpdateSequence, StartShowsThePackageAndInvitesToProgram)
{
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Orrin (M16C µP) - Version: 3.30 (Var.: 1) selected.",
                                                 "Telva (Spartan-3) - Version: 3.33 (Var.: 1) selected.", "",
                                                 "Press Program button to update camera."}));
    for (int id : {1100, 1101, 1102, 1120, 1121, 1122, 1150})
        EXPECT_TRUE(Visible(id)) << id;
    for (int id : {1342, 1343, 1007, 1156})
        EXPECT_FALSE(Visible(id)) << id;
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(BarColour(d), kGrey) << d;
    EXPECT_TRUE(modal_.messageBoxes.empty());
    testsupport::SaveWindowPicture(dlg_->m_hWnd, "programmer_start");
}

TEST_F(UpdateSequence, FullUpdateLeavesThePreparedImagesInTheFlash)
{
    // The call count is taken before the press, so FlashTelegramsFrom(first) sees only this
    // update's telegrams.
    const uint32_t first = CallCount();
    PressProgram();
    ExpectSucceeded();
    ExpectFlashHoldsTheImages();
    testsupport::SaveWindowPicture(dlg_->m_hWnd, "programmer_success");

    // Blocks of 256 bytes; only those that are not all 0xFF are written.
    const auto telegrams = FlashTelegramsFrom(first);
    // The 0x1103 starts per device must be exactly WrittenBlocks. Telegrams of code 0x1003 are
    // counted per device: two for device 0, one each for devices 1 and 2.
    int erases[3] = {0, 0, 0};
    for (int d = 0; d < 3; d++) {
        const Bytes image = ExpectedImage(d);
        const std::vector<uint32_t> expected = WrittenBlocks(d);
        std::vector<uint32_t> written;
        for (const auto& t : telegrams) {
            if (t.device == d && t.code == 0x1103) {
                written.push_back(t.start);
                // A block ends 255 bytes after its start, so 0xE0000 ends at 0xE00FF. The image's
                // final block is cut at its last byte, kImageStart plus size minus 1.
                EXPECT_EQ(t.end, std::min<uint32_t>(t.start + 255, kImageStart[d] + image.size() - 1));
            }
            if (t.device == d && t.code == 0x1003)
                erases[d]++;
        }
        EXPECT_EQ(written, expected) << "device " << d;
    }
    // Device 0 has erased blocks inside its code, which are skipped.
    EXPECT_LT(WrittenBlocks(0).size(), 384u);
    EXPECT_EQ(erases[0], 2);
    EXPECT_EQ(erases[1], 1);
    EXPECT_EQ(erases[2], 1);
}

TEST_F(UpdateSequence, WithTheVerifyFlagEveryWrittenBlockIsReadBackAtOnce)
{
    // With m_iVerify set, each 0x1103 must be followed at once by a 0x1403 over the same range.
    // The ASSERT stops the check from reading past the list when a write is the last telegram.
    dlg_->m_iVerify = 1;
    const uint32_t first = CallCount();
    PressProgram();
    ExpectSucceeded();
    ExpectFlashHoldsTheImages();
    const auto telegrams = FlashTelegramsFrom(first);
    size_t writes = 0;
    for (size_t i = 0; i < telegrams.size(); i++) {
        if (telegrams[i].code != 0x1103)
            continue;
        writes++;
        ASSERT_LT(i + 1, telegrams.size());
        EXPECT_EQ(telegrams[i + 1].code, 0x1403);
        EXPECT_EQ(telegrams[i + 1].start, telegrams[i].start);
        EXPECT_EQ(telegrams[i + 1].end, telegrams[i].end);
    }
    // The writes must equal the sum of all three devices' written blocks, so verifying adds no
    // extra writes.
    EXPECT_EQ(writes, WrittenBlocks(0).size() + WrittenBlocks(1).size() + WrittenBlocks(2).size());
}

// Asks GetErrorText for the text of a code, passing a limit of 199 for the 200-byte buffer. Rows
// use it where the reported text is the code's own text.
std::string CodeText(DWORD code)
{
    char text[200];
    GetErrorText(code, text, 199);
    return text;
}

// Joins the last n lines, each with a trailing newline, or all lines when there are fewer than n.
// For {a, b, c, d} with n = 3 it returns "b\nc\nd\n".
std::string Tail(const std::vector<std::string>& lines, size_t n)
{
    std::string text;
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); i++)
        text += lines[i] + "\n";
    return text;
}

// Each row sets one fault rule, presses Program and checks the report, the red bar and the
// restored idle state. It then clears the rule and presses again, which must complete the whole
// update.
TEST_F(UpdateSequence, EachFailingCameraStepIsReportedAndTheNextPressCompletes)
{
    // The telegrams of a full update, in order: the erase (OPENCORVEX,
    // ERASEFLASH, CLOSEDEVICE), device 1 (OPENZABEL, ERASEFLASH, PROGFLASH...,
    // CLOSEDEVICE), device 0 (OPENCORVEX, ...), device 2 (GET_CAMERA_TYPE,
    // 0x5403, ...). A rule names the n-th telegram of its kind.
    const std::string lastFpgaBlock = std::to_string(WrittenBlocks(1).size());
    // lastFpgaBlock numbers device 1's final PROGFLASH. Device 0 is programmed after device 1, so
    // a count 100 beyond device 1's blocks falls among device 0's writes.
    const std::string inMain = std::to_string(WrittenBlocks(1).size() + 100);
    const struct {
        std::string faults;
        int device;  // whose bar turns red
        const char* sequenceText;
        std::string errorText;
    } rows[] = {
        {"OPENCORVEX:1=0x10000002", 0, "Erasing Orrin failed!", "Timeout waiting for response!"},
        {"ERASEFLASH:1=0x10000003", 0, "Erasing Orrin failed!", "Checksum error in response!"},
        {"CLOSEDEVICE:1=0x10000004", 0, "Erasing Orrin failed!", "Wrong size of response!"},
        {"Open_Cam=0x80312001", 0, "Erasing Orrin failed!", CodeText(0x80312001)},
        {"OPENZABEL:1=0x10000005", 1, "Programming Telva failed!", "\nUnexpected response message!"},
        {"ERASEFLASH:2=0x10000002", 1, "Programming Telva failed!", "Timeout waiting for response!"},
        {"PROGFLASH:7=0x80031056", 1, "Programming Telva failed!", CodeText(0x80031056)},
        {"PROGFLASH:" + lastFpgaBlock + "=0x10000004", 1, "Programming Telva failed!", "Wrong size of response!"},
        {"CLOSEDEVICE:2=done:0x8000100D", 1, "Programming Telva failed!", CodeText(0x8000100D)},
        {"OPENCORVEX:2=0x10000003", 0, "Programming Orrin failed!", "Checksum error in response!"},
        {"PROGFLASH:" + inMain + "=0x10000002", 0, "Programming Orrin failed!", "Timeout waiting for response!"},
        {"GET_CAMERA_TYPE:1=0x10000002", 2, "Programming Mura failed!", "Timeout waiting for response!"},
        {"0x5403:1=0x10000005", 2, "Programming Mura failed!", "\nUnexpected response message!"},
        {"CLOSEDEVICE:4=0x80031052", 2, "Programming Mura failed!", CodeText(0x80031052)},
    };
    // Only the first device-1 failure is saved as a picture.
    bool pictureSaved = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        Set("KX4SIM_FAULTS=" + row.faults);
        PressProgram();
        // The report must end with the error line and then the failed-sequence line. The tail is
        // matched as a suffix because other lines come before it; some error texts begin with a
        // line feed of their own.
        const std::string expected =
            "Error programming device " + std::string(DeviceNames[row.device]) + ": " + row.errorText + "\n" +
            row.sequenceText + "\n";
        const std::string tail = Tail(Lines(), 3);
        EXPECT_TRUE(tail.size() >= expected.size() && tail.compare(tail.size() - expected.size(), expected.size(), expected) == 0)
            << tail;
        EXPECT_EQ(BarColour(row.device), kRed);
        EXPECT_TRUE(Enabled(1150));
        EXPECT_EQ(dlg_->m_dwLastResult, 0u);
        EXPECT_EQ(dlg_->m_iDone.load(), 0);
        EXPECT_EQ(CameraConnection.m_iOpen, 0);
        EXPECT_EQ(CameraConnection.m_hCamera, nullptr);
        // Only the first device-1 failure is saved as a picture.
        if (!pictureSaved && row.device == 1) {
            testsupport::SaveWindowPicture(dlg_->m_hWnd, "programmer_failure");
            pictureSaved = true;
        }

        Set("KX4SIM_FAULTS=");
        PressProgram();
        ExpectSucceeded();
        ExpectFlashHoldsTheImages();
        // The retry's success set the done flag to 1, and the next row's failure expects it to be
        // 0, so it is cleared here.
        dlg_->m_iDone = 0;
    }
}

TEST_F(UpdateSequence, AFailedDeviceEndsTheSequenceAndLeavesTheLaterDevicesAlone)
{
    // A failed first OPENZABEL stops the update at device 1. Only the erase had run before it, so
    // device 0's bar stays grey and its image area reads 0xFF.
    Set("KX4SIM_FAULTS=OPENZABEL:1=0x10000002");
    PressProgram();
    EXPECT_EQ(BarColour(0), kGrey);
    EXPECT_EQ(BarColour(1), kRed);
    EXPECT_EQ(BarColour(2), kGrey);
    // Device 0 was erased and stays so; device 2 was not touched.
    EXPECT_EQ(Flash(0, 0xE0000, 0x100), Bytes(0x100, 0xFF));
    EXPECT_EQ(Flash(2, 0, 0x100), Bytes(0x100, 0xFF));
}

// The row in the failing-step test with the same code on the second CLOSEDEVICE fails device 1. On
// the erase's close, the same code is accepted.
TEST_F(UpdateSequence, CloseDeviceWarningAfterTheEraseCountsAsSuccess)
{
    // The camera closes the device and answers with the warning.
    Set("KX4SIM_FAULTS=CLOSEDEVICE:1=done:0x8000100D");
    PressProgram();
    ExpectSucceeded();
    ExpectFlashHoldsTheImages();
}

TEST_F(UpdateSequence, TwoCamerasStopTheSequenceBeforeAnyDeviceIsOpened)
{
    // With two boards the press stops after its first line: no flash telegram is sent and no bar
    // changes. One board afterwards lets the next press succeed.
    Set("KX4SIM_BOARDS=0,3");
    const uint32_t first = CallCount();
    PressProgram();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Start programming ...",
                                                 "For programming via Firewire connect only one camera!"}));
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(BarColour(d), kGrey) << d;
    EXPECT_TRUE(Enabled(1150));
    EXPECT_TRUE(FlashTelegramsFrom(first).empty());

    Set("KX4SIM_BOARDS=0");
    PressProgram();
    ExpectSucceeded();
    ExpectFlashHoldsTheImages();
}

TEST_F(UpdateSequence, AnImageFileThatCannotBeReadFailsItsDevice)
{
    testsupport::TempDir dir;
    const std::string missing = dir.File("missing.hex");
    // Device 2 is switched from the package to a file that does not exist. Devices 0 and 1 still
    // come from the package and succeed first.
    dlg_->m_iDeviceFromPackage[2] = 0;
    dlg_->m_strDeviceFile[2] = missing.c_str();
    PressProgram();
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Tail(lines, 3), "\nFile error: File '" + missing + "' could not be opened!\nProgramming Mura failed!\n");
    EXPECT_EQ(BarColour(0), kGreen);
    EXPECT_EQ(BarColour(1), kGreen);
    EXPECT_EQ(BarColour(2), kRed);
    EXPECT_TRUE(Enabled(1150));
    EXPECT_EQ(dlg_->m_dwLastResult, 0u);
    EXPECT_EQ(dlg_->m_iDone.load(), 0);

    // The file way left the image buffer erased; the package is read again.
    dlg_->m_iDeviceFromPackage[2] = 1;
    // A null path reloads the embedded package, which puts device 2's image back in the buffer
    // before the retry.
    ASSERT_EQ(dlg_->LoadUpdatePackage(nullptr), 0u);
    PressProgram();
    ExpectSucceeded();
    ExpectFlashHoldsTheImages();
}

// A read error in a device's image file (this process's memory, which fails
// with an I/O error when read from offset 0) is the file's failed read: the
// device fails, the update stops there and "Program" comes back; no box.
TEST_F(UpdateSequence, AReadErrorInAnImageFileFailsItsDevice)
{
    testsupport::TempDir dir;
    // Each name is a link to /proc/self/mem, which the test treats as a file whose read fails with
    // an I/O error.
    const struct {
        int device;
        const char* name;
        const char* failure;
    } cases[] = {
        {1, "fpga.jed", "Programming Telva failed!\n"},
        {2, "usb.hex", "Programming Mura failed!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
        // The package is reloaded on each pass, because the previous case's file attempt may have
        // left the image buffer erased.
        ASSERT_EQ(dlg_->LoadUpdatePackage(nullptr), 0u);
        dlg_->m_iDeviceFromPackage[c.device] = 0;
        dlg_->m_strDeviceFile[c.device] = path.c_str();
        modal_.messageBoxes.clear();
        PressProgram();
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(Tail(lines, 3), "\nFile error: Read from file '" + path + "' failed!\n" + c.failure);
        EXPECT_EQ(BarColour(c.device), kRed);
        EXPECT_TRUE(Enabled(1150));
        EXPECT_TRUE(modal_.messageBoxes.empty());
        EXPECT_EQ(dlg_->m_iDone.load(), 0);
        // The device is put back on the package so that the next case changes only its own device.
        dlg_->m_iDeviceFromPackage[c.device] = 1;
    }
}

// The bar of a busy device, seen from the driver while device 2 is written.
struct BusyBarWatch {
    // original is the real driver call that every telegram is still passed to. paints holds bar
    // 2's paint count at each block written after device 2 was opened. left, right and picture are
    // taken at the eighth such block.
    Control_Command_Fn* original = nullptr;
    CProgrammerDlg* dlg = nullptr;
    bool device2Open = false;
    int blocks = 0;
    std::vector<int> paints;
    COLORREF left = 0, right = 0;
    std::string picture;
};
// A global, because the replacement is a plain function pointer with no room for a context
// argument.
BusyBarWatch* g_watch = nullptr;

uint32_t WatchingControlCommand(void* handle, const void* frame, uint32_t length, void* response,
                                uint32_t responseLength)
{
    const auto* bytes = static_cast<const uint8_t*>(frame);
    // The code is read little-endian from the frame's first two bytes, so bytes 0x03 0x11 give
    // 0x1103.
    const uint16_t code = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (code == 0x5403)
        g_watch->device2Open = true;
    if (code == 0x1103 && g_watch->device2Open) {
        HWND bar = g_watch->dlg->m_ctrlProgress[2].m_hWnd;
        g_watch->paints.push_back(platform::PaintCount(bar));
        if (++g_watch->blocks == 8) {
            CRect rect;
            ::GetClientRect(bar, &rect);
            // Samples the bar's middle row 2 pixels in from the left edge and 3 in from the right.
            g_watch->left = platform::WindowPixel(bar, 2, rect.bottom / 2);
            g_watch->right = platform::WindowPixel(bar, rect.right - 3, rect.bottom / 2);
            g_watch->picture = testsupport::SaveWindowPicture(g_watch->dlg->m_hWnd, "programmer_busy");
        }
    }
    // Every frame is forwarded unchanged, so the update runs exactly as it would without the
    // watch.
    return g_watch->original(handle, frame, length, response, responseLength);
}

TEST_F(UpdateSequence, TheBusyBarRepaintsAtEveryPositionWhileTheThreadIsBusy)
{
    BusyBarWatch watch;
    watch.original = UsbDriverEntryPoints.Control_Command;
    watch.dlg = dlg_.get();
    g_watch = &watch;
    UsbDriverEntryPoints.Control_Command = &WatchingControlCommand;
    PressProgram();
    // The real driver call is restored before any assertion, so that an ASSERT's early return
    // cannot leave the hook installed for later tests.
    UsbDriverEntryPoints.Control_Command = watch.original;
    g_watch = nullptr;

    ExpectSucceeded();
    // Half way through device 2 its bar is filled on the left and empty on the right.
    ASSERT_GE(watch.blocks, 8);
    EXPECT_NE(watch.left, kGrey);
    EXPECT_NE(watch.left, watch.right);
    EXPECT_NE(watch.right, kGreen);
    EXPECT_FALSE(watch.picture.empty());
    // Paint counts that rise strictly show the bar was repainted between every two consecutive
    // blocks, while the update was still running.
    for (size_t i = 1; i < watch.paints.size(); i++)
        EXPECT_GT(watch.paints[i], watch.paints[i - 1]) << "block " << i;
}

TEST_F(UpdateSequence, WithoutAPackageNothingIsProgrammedAndNothingReported)
{
    // Mended: no longer a success message and the done flag for nothing done.
    dlg_->DestroyWindow();
    dlg_ = std::make_unique<CProgrammerDlg>();
    const platform::ResourceTable* program = res::ProgramResources();
    // A table with the dialogs but no binary resource, so the window starts without any package.
    const platform::ResourceTable dialogsOnly = {program->dialogs, program->dialogCount, nullptr, 0};
    platform::SetResourceTable(&dialogsOnly);
    CreateWindow();
    const uint32_t first = CallCount();
    PressProgram();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Start programming ...", "", "No firmware loaded: nothing to program."}));
    // An unchanged call count shows the press reached the driver not at all.
    EXPECT_EQ(CallCount(), first);
    EXPECT_EQ(dlg_->m_iDone.load(), 0);
    EXPECT_TRUE(Enabled(1150));
}

}  // namespace
