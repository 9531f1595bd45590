// The simulated camera as the camera link meets it: what the program relies
// on when it programs, reads back and verifies devices against it.
#include "camera/telegram.h"
#include "tests/camera/sim_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

// Codes the simulated camera returns when no device is opened, when a write covers bytes that are
// not erased, and when an address lies outside the device's area.
const DWORD NO_DEVICE_OPEN = 0x80031052;
const DWORD NOT_BLANK = 0x80031056;
const DWORD ADDRESS_RANGE = 0x80031057;

// Each byte is seed + 13 * i, wrapping at 256; for example, Pattern(3, 3) gives 3, 16 and 29.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + 13 * i);
    return b;
}

class SimulatedCamera : public camtest::SimulatedCameraTest {
protected:
    // Connects board 0 and opens the device with the given code, asserting that both succeed.
    void OpenDevice(WORD code)
    {
        Connect();
        ASSERT_EQ(cam.OpenDevice(code), 0u);
    }
    Bytes Read(DWORD address, DWORD n)
    {
        Bytes out(n);
        EXPECT_EQ(cam.ReadFlash(address, n, out.data()), 0u);
        return out;
    }
};

TEST_F(SimulatedCamera, AnswersCarryTheResponseBitAndACorrectChecksum)
{
    Connect();
    BYTE frame[5] = {0x10, 0x01, 0x05, 0x00, 0x00};  // checksum left 0, as the program sends it
    BYTE response[23] = {};
    ASSERT_EQ(UsbDriverEntryPoints.Control_Command(cam.m_hCamera, frame, 5, response, sizeof(response)), 0u);
    // The reply's first word is the command word 0x0110 with 0x0080 added, and its second word is
    // the reply length; both are little-endian.
    EXPECT_EQ(response[0] | (response[1] << 8), 0x0190);
    EXPECT_EQ(response[2] | (response[3] << 8), 23);
    EXPECT_EQ(TestTelegramChecksum(response), 1);

    // A refused command answers with the error bits and the code.
    BYTE erase[13] = {0x03, 0x10, 13, 0};
    BYTE error[17] = {};
    // Without an open device the erase fails with NO_DEVICE_OPEN. The reply word is 0x1003 with
    // 0x00C0 added, and bytes 4 to 7 hold that code in little-endian order.
    ASSERT_EQ(UsbDriverEntryPoints.Control_Command(cam.m_hCamera, erase, 13, error, sizeof(error)), NO_DEVICE_OPEN);
    EXPECT_EQ(error[0] | (error[1] << 8), 0x10C3);
    EXPECT_EQ(error[4] | (error[5] << 8) | (error[6] << 16) | (static_cast<DWORD>(error[7]) << 24), NO_DEVICE_OPEN);
    EXPECT_EQ(TestTelegramChecksum(error), 1);
}

TEST_F(SimulatedCamera, FlashCommandsNeedAnOpenDevice)
{
    Connect();
    BYTE block[4] = {1, 2, 3, 4};
    BYTE out[4];
    // Every flash command is refused on a connected camera with no device opened, and the main
    // device's flash at 0xE0000 must stay erased.
    struct Case {
        const char* name;
        std::function<DWORD()> call;
    } cases[] = {
        {"CloseDevice", [&] { return cam.CloseDevice(); }},
        {"EraseFlash", [&] { return cam.EraseFlash(); }},
        {"ClearFixed", [&] { return cam.ClearFixed(); }},
        {"ProgramFlash", [&] { return cam.ProgramFlash(0xE0000, 4, block); }},
        {"ProgramFixed", [&] { return cam.ProgramFixed(0xF8000, 4, block); }},
        {"ReadFlash", [&] { return cam.ReadFlash(0xE0000, 4, out); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), NO_DEVICE_OPEN);
    }
    EXPECT_EQ(Flash(0, 0xE0000, 4), Bytes(4, 0xFF));
}

TEST_F(SimulatedCamera, ProgramsOnlyErasedBytes)
{
    OpenDevice(0x0303);
    const Bytes block = Pattern(256, 3);
    ASSERT_EQ(cam.ProgramFlash(0xE0000, 256, block.data()), 0u);
    EXPECT_EQ(Read(0xE0000, 256), block);

    // Over programmed bytes, even partly: refused, flash unchanged.
    const Bytes other = Pattern(16, 99);
    // The block covers 0xE00F8 to 0xE0107, which is eight programmed bytes and eight erased ones.
    // The whole write is refused, so 0xE0100 onward stays 0xFF.
    EXPECT_EQ(cam.ProgramFlash(0xE00F8, 16, other.data()), NOT_BLANK);
    EXPECT_EQ(Flash(0, 0xE0000, 256), block);
    EXPECT_EQ(Flash(0, 0xE0100, 8), Bytes(8, 0xFF));

    // After an erase, the same overlapping write succeeds.
    ASSERT_EQ(cam.EraseFlash(), 0u);
    EXPECT_EQ(Read(0xE0000, 256), Bytes(256, 0xFF));
    EXPECT_EQ(cam.ProgramFlash(0xE00F8, 16, other.data()), 0u);
}

TEST_F(SimulatedCamera, EachOpenCodeReachesItsOwnDevice)
{
    // Open codes 0x0303, 0x0C03 and 0x5403 select devices 0, 1 and 2. A two-byte write ending at
    // lastAddress fits, while one starting there spills past the end and gets ADDRESS_RANGE.
    struct Case {
        WORD code;
        uint32_t device;
        DWORD lastAddress;  // the last byte a flash write may reach
    } cases[] = {{0x0303, 0, 0xF7FFF}, {0x0C03, 1, 0x3FFFF}, {0x5403, 2, 0xFFFF}};
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_EQ(cam.OpenDevice(c.code), 0u);
        ASSERT_EQ(cam.EraseFlash(), 0u);
        const Bytes block = Pattern(2, static_cast<uint8_t>(c.device + 1));
        EXPECT_EQ(cam.ProgramFlash(c.lastAddress - 1, 2, block.data()), 0u);
        EXPECT_EQ(cam.ProgramFlash(c.lastAddress, 2, block.data()), ADDRESS_RANGE);
        ASSERT_EQ(cam.CloseDevice(), 0u);
        // The block is read straight from the simulator's flash after the device is closed.
        EXPECT_EQ(Flash(c.device, c.lastAddress - 1, 2), block);
    }
    EXPECT_EQ(cam.OpenDevice(0x0103), 0x80031050u);  // a device this camera does not have
    // Device 2's last bytes, written above, did not land in device 0.
    EXPECT_EQ(Flash(0, 0xFFFE, 2), Bytes(2, 0xFF));
}

TEST_F(SimulatedCamera, RebootEndsTheHandleClosesTheDeviceAndKeepsFlash)
{
    OpenDevice(0x0C03);
    const Bytes block = Pattern(100, 7);
    ASSERT_EQ(cam.ProgramFlash(0x100, 100, block.data()), 0u);
    EXPECT_EQ(cam.Reboot(), 0u);
    EXPECT_EQ(cam.EraseFlash(), 0xA0312002u);  // the handle is gone with the reboot
    EXPECT_EQ(cam.Close(), 0xA0312002u);

    // The restarting camera refuses a few opens; a time-out covers them.
    EXPECT_EQ(cam.Open(0, 0), 0x80312001u);
    ASSERT_EQ(cam.Open(0, 20000), 0u);
    // Open leaves m_iConnected unset, so it is set by hand here, as Connect does.
    cam.m_iConnected = 1;
    // The reboot also closed the device, yet the flash written before it reads back intact.
    EXPECT_EQ(cam.EraseFlash(), NO_DEVICE_OPEN);
    ASSERT_EQ(cam.OpenDevice(0x0C03), 0u);
    EXPECT_EQ(Read(0x100, 100), block);
}

TEST_F(SimulatedCamera, FixedAreaOfTheMainDevice)
{
    OpenDevice(0x0303);
    const Bytes block = Pattern(18, 0x56);
    ASSERT_EQ(cam.ClearFixed(), 0u);
    // Device 0's fixed area begins at 0xF8000, just past its last flash address 0xF7FFF, and it is
    // written with ProgramFixed after ClearFixed.
    ASSERT_EQ(cam.ProgramFixed(0xF8000, 18, block.data()), 0u);
    EXPECT_EQ(Read(0xF8000, 18), block);

    // Erasing the firmware keeps it; writing it again needs a clear first.
    ASSERT_EQ(cam.EraseFlash(), 0u);
    EXPECT_EQ(Read(0xF8000, 18), block);
    EXPECT_EQ(cam.ProgramFixed(0xF8000, 18, block.data()), NOT_BLANK);
    // ProgramFlash cannot reach the fixed area. ProgramFixed also refuses a block that starts
    // below 0xF8000, even though the block reaches into the fixed area.
    EXPECT_EQ(cam.ProgramFlash(0xF8000, 18, block.data()), ADDRESS_RANGE);
    EXPECT_EQ(cam.ProgramFixed(0xF7FF0, 18, block.data()), ADDRESS_RANGE);
    ASSERT_EQ(cam.ClearFixed(), 0u);
    EXPECT_EQ(Read(0xF8000, 18), Bytes(18, 0xFF));
}

TEST_F(SimulatedCamera, InjectedFaults)
{
    // Every call of the table's sequence: ProgramFlash, ProgramFlash,
    // ProgramFlash, CloseDevice. A failing telegram is not carried out.
    struct Case {
        // A fault setting names a command by name or code, or names a driver entry. With ":n" it
        // hits only the nth matching call, counted from when the setting is made; without it,
        // every matching call fails. Several settings are separated by commas, so
        // Control_Command:4 lands on CloseDevice, the fourth telegram after the Set.
        const char* faults;
        DWORD results[4];
    } cases[] = {
        {"PROGFLASH:2=0x10000002", {0, 0x10000002, 0, 0}},
        {"0x1103:3=0x10000003", {0, 0, 0x10000003, 0}},
        {"PROGFLASH=0x10000004", {0x10000004, 0x10000004, 0x10000004, 0}},
        {"Control_Command:4=0x10000005", {0, 0, 0, 0x10000005}},
        {"CLOSEDEVICE=0x8000100D,PROGFLASH:1=0x10000002", {0x10000002, 0, 0, 0x8000100D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // Each case starts from a fresh simulator, so call counts and flash from the previous case
        // do not carry over.
        cam.Close();
        control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
        OpenDevice(0x0303);
        Set(std::string("KX4SIM_FAULTS=") + c.faults);
        DWORD got[4];
        for (int i = 0; i < 3; i++) {
            const Bytes block = Pattern(16, static_cast<uint8_t>(i));
            got[i] = cam.ProgramFlash(0xE0000 + 16 * i, 16, block.data());
            // A refused write must leave its 16 bytes erased, and an accepted one must store the
            // block.
            EXPECT_EQ(Flash(0, 0xE0000 + 16 * i, 16), got[i] == 0 ? block : Bytes(16, 0xFF)) << i;
        }
        got[3] = cam.CloseDevice();
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], c.results[i]) << i;
    }
}

TEST_F(SimulatedCamera, InjectedDriverCallFaults)
{
    // Open_Cam:2 fails only the second Open_Cam. The first Open succeeds with call 0, and the
    // second Open issues Close_Cam (call 1), the failing Open_Cam (call 2) and then a successful
    // retry.
    Set("KX4SIM_FAULTS=Open_Cam:2=0x80312015,Check_Device_Availability=0x10000002");
    EXPECT_EQ(cam.Open(0, 0), 0u);
    EXPECT_EQ(cam.Open(0, 0), 0u);  // second attempt fails, third succeeds
    EXPECT_EQ(Call(2).result, 0x80312015u);
    Set("KX4SIM_BOARDS=0,3");
    // With every Check_Device_Availability failing, no board above 0 is found, so the count is 0.
    EXPECT_EQ(cam.CountCameras(), 0);  // board 3 seems absent
}

TEST_F(SimulatedCamera, SettingsComeFromTheEnvironment)
{
    setenv("KX4SIM_BOARDS", "0,3", 1);
    setenv("KX4SIM_SERIAL", "0x10", 1);
    setenv("KX4SIM_FAULTS", "REBOOT=0x10000002", 1);
    // The reset reads the KX4SIM_ variables, so unsetting them afterwards leaves the settings in
    // place.
    control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
    unsetenv("KX4SIM_BOARDS");
    unsetenv("KX4SIM_SERIAL");
    unsetenv("KX4SIM_FAULTS");

    // Boards 0 and 3 give a count of 4 and leave board 0 open, so GetCameraType can run once
    // m_iConnected is set; the serial 0x10 reads back as 16.
    EXPECT_EQ(cam.CountCameras(), 4);
    cam.m_iConnected = 1;
    WORD type, subtype;
    DWORD serial = 0;
    EXPECT_EQ(cam.GetCameraType(&type, &subtype, &serial), 0u);
    EXPECT_EQ(serial, 16u);
    EXPECT_EQ(cam.Reboot(), 0x10000002u);

    // Settings that cannot be read change nothing.
    for (const char* bad : {"KX4SIM_FAULTS=REBOOT:0=1", "KX4SIM_FAULTS=NOSUCH=1", "KX4SIM_BOARDS=x", "KX4SIM_X=1"})
        EXPECT_EQ(control(KX4SIM_SET, bad, 0, 0, nullptr, 0), KX4SIM_REQUEST_FAILED) << bad;
    EXPECT_EQ(cam.Reboot(), 0x10000002u);
}

TEST_F(SimulatedCamera, FlashPersistsInTheStateFolder)
{
    testsupport::TempDir dir;
    Set("KX4SIM_STATE_DIR=" + dir.path());
    OpenDevice(0x0303);
    const Bytes main = Pattern(256, 1);
    ASSERT_EQ(cam.ProgramFlash(0xE0000, 256, main.data()), 0u);
    ASSERT_EQ(cam.ClearFixed(), 0u);
    ASSERT_EQ(cam.ProgramFixed(0xF8000, 18, main.data()), 0u);
    ASSERT_EQ(cam.OpenDevice(0x5403), 0u);
    const Bytes usb = Pattern(74, 9);
    ASSERT_EQ(cam.ProgramFlash(0xF00, 74, usb.data()), 0u);
    ASSERT_EQ(cam.CloseDevice(), 0u);

    // Each device's flash is stored as deviceN.bin in the state folder, 0x100000 bytes for device
    // 0 and 0x10000 for device 2, and no .tmp file remains.
    std::string device0 = testsupport::ReadFileBytes(dir.File("device0.bin"));
    ASSERT_EQ(device0.size(), 0x100000u) << testsupport::MsgCannotOpen(dir.File("device0.bin"));
    EXPECT_EQ(Bytes(device0.begin() + 0xE0000, device0.begin() + 0xE0100), main);
    EXPECT_EQ(Bytes(device0.begin() + 0xF8000, device0.begin() + 0xF8012), Bytes(main.begin(), main.begin() + 18));
    std::string device2 = testsupport::ReadFileBytes(dir.File("device2.bin"));
    ASSERT_EQ(device2.size(), 0x10000u);
    EXPECT_EQ(Bytes(device2.begin() + 0xF00, device2.begin() + 0xF4A), usb);
    EXPECT_FALSE(std::ifstream(dir.File("device0.bin.tmp")).good());

    // A later run with the same folder finds the devices as they were left;
    // one without it starts erased.
    cam.Close();
    // The reset drops the state folder setting, so the next open finds erased flash; setting the
    // folder again brings back the contents of both devices.
    control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
    OpenDevice(0x0303);
    EXPECT_EQ(Read(0xE0000, 256), Bytes(256, 0xFF));
    cam.Close();
    Set("KX4SIM_STATE_DIR=" + dir.path());
    ASSERT_EQ(cam.Open(0, 0), 0u);
    ASSERT_EQ(cam.OpenDevice(0x0303), 0u);
    EXPECT_EQ(Read(0xE0000, 256), main);
    EXPECT_EQ(Flash(2, 0xF00, 74), usb);
}

TEST_F(SimulatedCamera, TelegramLogHasOneLinePerCall)
{
    testsupport::TempDir dir;
    Set("KX4SIM_LOG=" + dir.File("telegrams.log"));
    OpenDevice(0x0303);
    BYTE data[2] = {0x12, 0x34};
    cam.ProgramFlash(0xE0000, 2, data);
    cam.SendDebugCommand("say \"hi\"");
    cam.Close();

    std::string log = testsupport::ReadFileBytes(dir.File("telegrams.log"));
    // Each Control_Command line follows a Set_Timeouts line with timeout=3000. It records the
    // command code, the command's name, the sizes and the flash range, and the debug text keeps
    // its quotes escaped with backslashes.
    EXPECT_EQ(log,
              "Open_Cam board=0 result=0x00000000\n"
              "Set_Timeouts board=0 timeout=3000 length=4 result=0x00000000\n"
              "Control_Command board=0 code=0x0303 OPENCORVEX length=13 size=13 response=17 timeout=3000 "
              "start=0x00000000 end=0x00000000 result=0x00000000\n"
              "Set_Timeouts board=0 timeout=3000 length=4 result=0x00000000\n"
              "Control_Command board=0 code=0x1103 PROGFLASH length=269 size=15 response=15 timeout=3000 "
              "start=0x000e0000 end=0x000e0001 result=0x00000000\n"
              "Set_Timeouts board=0 timeout=3000 length=4 result=0x00000000\n"
              "Control_Command board=0 code=0x0019 DEBUG_GROUP_CODE length=104 size=104 response=104 timeout=3000 "
              "text=\"say \\\"hi\\\"\" result=0x00000000\n"
              "Close_Cam board=0 result=0x00000000\n");
}

}  // namespace
