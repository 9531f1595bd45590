/*
 * Test helpers for the programmer dialog. They read little-endian words, walk the records of the
 * embedded update package, and rebuild the image each device should get. They also drive the
 * simulated camera driver library through its control entry point and read back the dialog's
 * message list, its controls and its progress bars. SetUp must run first: it loads the library and
 * sets control_ and dlg_, which every other helper uses. TearDown undoes this in reverse order.
 */
#include "tests/programmer/programmer_fixture.h"

#include <cstring>

#include "camera/usb_driver.h"
#include "firmware/image_buffer.h"
#include "platform/windiag.h"
#include "res/resources.h"

namespace progtest {

uint32_t Word(const Bytes& b, size_t at)
{
    // The top byte is widened to uint32_t before its 24-bit shift, so a value of 0x80 or more does
    // not shift into the sign bit of int; bytes 01 02 03 04 give 0x04030201.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void PutWord(Bytes& b, size_t at, uint32_t value)
{
    // Low byte first, the inverse of Word.
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// A record of the package: its header and data, by position.
struct Record {
    uint32_t destination;
    Bytes version;
    Bytes data;
};

Record RecordOf(const Bytes& package, int index)
{
    // The first record starts at offset 23. Each record has a 24-byte header: the data length at
    // +0, the destination at +4 and ten version bytes at +12. Its data follows the header.
    size_t at = 23;
    for (int i = 0;; i++) {
        const uint32_t length = Word(package, at);
        Record r{Word(package, at + 4), Bytes(package.begin() + at + 12, package.begin() + at + 22),
                 Bytes(package.begin() + at + 24, package.begin() + at + 24 + length)};
        if (i == index)
            return r;
        // The next record starts after this one's header and data, so record 1 starts at 23 + 24 +
        // the length of record 0.
        at += 24 + length;
    }
}

}  // namespace

Bytes ProgrammerTest::EmbeddedPackage()
{
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCE(111), "FW_Update");
    // An empty result means the resource is not linked in.
    if (!r)
        return Bytes();
    const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, r)));
    return Bytes(p, p + SizeofResource(nullptr, r));
}

Bytes ProgrammerTest::ExpectedImage(int device, uint32_t serial)
{
    const Bytes package = EmbeddedPackage();
    const Record main = RecordOf(package, 0), fpga = RecordOf(package, 1), usb = RecordOf(package, 2);
    // The expected image is trimmed to 0x18000 bytes. Record 2's data is copied over record 0's
    // data at the offset between their destinations.
    if (device == 0) {
        // Record 2 lands inside record 0's range; the version record and the
        // sum over 0xE0000 to 0xF7FEF go at its end.
        Bytes image = main.data;
        std::copy(usb.data.begin(), usb.data.end(), image.begin() + (usb.destination - main.destination));
        std::copy(main.version.begin(), main.version.end(), image.begin() + (0xF7FE0 - 0xE0000));
        uint32_t sum = 0;
        // The sum is taken after both copies, so it includes the USB data and the version bytes.
        for (uint32_t a = 0xE0000; a <= 0xF7FEF; a++)
            sum += image[a - 0xE0000];
        PutWord(image, 0xF7FF4 - 0xE0000, sum);
        image.resize(0xF8000 - 0xE0000);
        return image;
    }
    if (device == 1) {
        // The FPGA image starts with its version bytes, and the word at 0x1C holds the image size
        // minus 32.
        Bytes image = fpga.data;
        std::copy(fpga.version.begin(), fpga.version.end(), image.begin());
        PutWord(image, 0x1C, static_cast<uint32_t>(image.size() - 32));
        return image;
    }
    Bytes image = usb.data;
    // Only the low five digits of the serial are kept. For example, 12345678 gives 45678 +
    // 19700000 = 19745678.
    const uint32_t digits = serial % 100000 + 19700000;
    for (int k = 0; k < 8; k++) {
        uint32_t place = 1;
        // place is 10^(7-k), so k = 0 picks the leading '1' and k = 7 picks the units digit; each
        // character is followed by a zero byte.
        for (int j = 0; j < 7 - k; j++)
            place *= 10;
        image[0xE6 + 2 * k] = static_cast<uint8_t>('0' + digits / place % 10);
        image[0xE6 + 2 * k + 1] = 0;
    }
    return image;
}

std::vector<ProgrammerTest::FlashTelegram> ProgrammerTest::FlashTelegramsFrom(uint32_t firstCall)
{
    std::vector<FlashTelegram> out;
    int open = -1;
    for (const Kx4SimCall& call : CallsFrom(firstCall)) {
        // Only successful Control_Command calls that kept at least five bytes are read; the first
        // two bytes, low byte first, give the telegram code.
        if (std::string(call.entry) != "Control_Command" || call.kept < 5 || call.result != 0)
            continue;
        const uint16_t code = static_cast<uint16_t>(call.frame[0] | (call.frame[1] << 8));
        const Bytes frame(call.frame, call.frame + call.kept);
        // open is updated before the push, so a telegram that opens a device is tagged with that
        // device. Codes 0x0003 and 0x1704 reset open to -1.
        if (code == 0x0303)
            open = 0;
        else if (code == 0x0C03)
            open = 1;
        else if (code == 0x5403)
            open = 2;
        else if (code == 0x0003 || code == 0x1704)
            open = -1;
        // Telegrams shorter than 13 bytes change open but are not listed.
        if (call.kept >= 13)
            out.push_back({open, code, Word(frame, 4), Word(frame, 8)});
    }
    return out;
}

void ProgrammerTest::SetUp()
{
    ModalHookTest::SetUp();
    platform::SetClock(&clock_);
    platform::SetResourceTable(res::ProgramResources());
    // The image buffer and the connected flag are cleared so that no state carries over between
    // tests.
    std::memset(&ImageBuffer, 0, sizeof(ImageBuffer));
    CameraConnection.m_iConnected = 0;
    ASSERT_EQ(LoadUsbDriverLibrary(&CameraConnection.m_hDriverLibrary), 0) << "libKx4_Usb.so beside the test";
    control_ = reinterpret_cast<Kx4Sim_Control_Fn*>(
        reinterpret_cast<void (*)()>(GetProcAddress(CameraConnection.m_hDriverLibrary, KX4SIM_CONTROL_NAME)));
    ASSERT_NE(control_, nullptr);
    // The simulator is reset before the dialog is created, so the dialog starts against fresh
    // simulator state.
    ASSERT_EQ(control_(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0), 0u);
    dlg_ = std::make_unique<CProgrammerDlg>();
}

void ProgrammerTest::TearDown()
{
    if (dlg_ && dlg_->m_hWnd)
        dlg_->DestroyWindow();
    dlg_.reset();
    CameraConnection.m_iConnected = 0;
    // The connection is closed and the simulator reset while the library is still loaded; the
    // library is freed last.
    if (CameraConnection.m_hDriverLibrary != nullptr) {
        CameraConnection.Close();
        if (control_)
            control_(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
        FreeUsbDriverLibrary(&CameraConnection.m_hDriverLibrary);
    }
    platform::SetResourceTable(nullptr);
    platform::SetClock(nullptr);
    ModalHookTest::TearDown();
}

void ProgrammerTest::CreateWindow(const char* title)
{
    ASSERT_TRUE(dlg_->Create(title, nullptr));
    testsupport::PumpMessages();
}

void ProgrammerTest::MarkConnected()
{
    ASSERT_EQ(CameraConnection.Open(0, 0), 0u);
    // The flag stays at 1 after Close, so the dialog treats the camera as connected without an
    // open handle.
    CameraConnection.m_iConnected = 1;
    CameraConnection.Close();
}

void ProgrammerTest::Set(const std::string& assignment)
{
    ASSERT_EQ(control_(KX4SIM_SET, assignment.c_str(), 0, 0, nullptr, 0), 0u) << assignment;
}

uint32_t ProgrammerTest::CallCount() { return control_(KX4SIM_CALL_COUNT, nullptr, 0, 0, nullptr, 0); }

std::vector<Kx4SimCall> ProgrammerTest::CallsFrom(uint32_t first)
{
    std::vector<Kx4SimCall> calls;
    // n is read once, so calls made during the loop are not returned.
    for (uint32_t i = first, n = CallCount(); i < n; i++) {
        Kx4SimCall call = {};
        EXPECT_EQ(control_(KX4SIM_GET_CALL, nullptr, i, 0, &call, sizeof(call)), 0u) << "call " << i;
        calls.push_back(call);
    }
    return calls;
}

Bytes ProgrammerTest::Flash(uint32_t device, uint32_t address, uint32_t count)
{
    Bytes bytes(count);
    EXPECT_EQ(control_(KX4SIM_GET_FLASH, nullptr, device, address, bytes.data(), count), 0u);
    return bytes;
}

std::vector<Bytes> ProgrammerTest::AllFlash()
{
    // Flash sizes for devices 0, 1 and 2: 1 MiB, 256 KiB and 64 KiB.
    return {Flash(0, 0, 0x100000), Flash(1, 0, 0x40000), Flash(2, 0, 0x10000)};
}

std::vector<std::string> ProgrammerTest::Lines()
{
    std::vector<std::string> out;
    for (int i = 0; i < dlg_->m_ctrlMessages.GetCount(); ++i) {
        CString s;
        dlg_->m_ctrlMessages.GetText(i, s);
        out.push_back(s.GetString());
    }
    return out;
}

bool ProgrammerTest::Visible(int id) { return dlg_->GetDlgItem(id)->IsWindowVisible() != FALSE; }

bool ProgrammerTest::Enabled(int id) { return dlg_->GetDlgItem(id)->IsWindowEnabled() != FALSE; }

COLORREF ProgrammerTest::BarColour(int device)
{
    CRect rect;
    dlg_->m_ctrlProgress[device].GetClientRect(&rect);
    // The colour is sampled at the bar's centre pixel.
    return platform::WindowPixel(dlg_->m_ctrlProgress[device].m_hWnd, rect.Width() / 2, rect.Height() / 2);
}

void ProgrammerTest::PressProgram()
{
    platform::SimulateClick(dlg_->GetDlgItem(1150)->m_hWnd);
    testsupport::PumpMessages();
}

}  // namespace progtest
