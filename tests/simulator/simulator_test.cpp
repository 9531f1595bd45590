// The simulated camera as strict as a real one: flash that lasts, faults in
// every form, reboots and unplugging, refused frames, and its log.
#include "tests/simulator/driver_fixture.h"
#include "tests/support/temp_dir.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace simtest;
using testsupport::ReadFileBytes;

// These codes fill bytes 0-1 of a frame. The tests pair OPENCORVEX with device 0, OPENZABEL with
// device 1 and OPENUSB with device 2.
const uint16_t OPENCORVEX = 0x0303, OPENZABEL = 0x0C03, OPENUSB = 0x5403;
const uint16_t CLOSEDEVICE = 0x0003, ERASEFLASH = 0x1003, CLEARFIXED = 0x1803, PROGFLASH = 0x1103;
const uint16_t READFLASH = 0x1403, GET_CAMERA_TYPE = 0x0110, REBOOT = 0x1704;

// Returns a copy with one byte replaced. at() throws if the offset lies beyond the frame.
Bytes With(Bytes frame, size_t offset, uint8_t value)
{
    frame.at(offset) = value;
    return frame;
}

// Pads with zeros or cuts the frame but leaves its size field as it was, so the bytes handed over
// stop matching it. For example, a ShortFrame resized to 13 still says 5.
Bytes Resized(Bytes frame, size_t length)
{
    frame.resize(length, 0);
    return frame;
}

// "" when the file holds the bytes at the offset, else where it differs.
std::string Differs(const std::string& file, size_t offset, const Bytes& expected)
{
    // A file that is too short is reported rather than read past its end.
    if (file.size() < offset + expected.size())
        return "file of " + std::to_string(file.size()) + " bytes";
    for (size_t i = 0; i < expected.size(); i++)
        if (static_cast<uint8_t>(file[offset + i]) != expected[i])
            return "differs at 0x" + [](size_t a) {
                char t[16];
                snprintf(t, sizeof t, "%zx", a);
                return std::string(t);
            }(offset + i);
    // An empty result means a match, so EXPECT_EQ against "" prints the reason whenever a check
    // fails.
    return "";
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Gives this file's tests their own fixture name, with every helper of SimulatorTest.
class Simulator : public SimulatorTest {};

// --- Flash that lasts ---------------------------------------------------

// Waits at most 10 s for one byte: a test may fail, never hang.
bool ReadByte(int fd, char& c)
{
    pollfd p = {fd, POLLIN, 0};
    // Returns false on time-out, on error and at end of file, and end of file is how a dead peer
    // shows once its pipe end is closed.
    return poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1;
}

// Seed i + 1 makes each block differ from its neighbours at every byte.
Bytes Block(int i) { return Pattern(256, static_cast<uint8_t>(i + 1)); }

// The forked program: erases device 0 and programs block after block,
// reporting each answer and then waiting for leave to go on.
[[noreturn]] void UpdateUntilKilled(const DriverEntries& d, const std::string& stateDir, int answered, int goOn)
{
    // The answer is written before the failure exit, so the parent reads 'x' instead of waiting
    // out its time-out. _exit keeps the child from running exit handlers copied from the parent.
    auto report = [&](bool ok) {
        char c = ok ? 'k' : 'x';
        if (write(answered, &c, 1) != 1 || !ok)
            _exit(1);
        // The child exits if the parent closes the pipe or sends nothing for 10 s, so it never
        // outlives a failed test.
        if (!ReadByte(goOn, c))
            _exit(2);
    };
    const std::string setting = "KX4SIM_STATE_DIR=" + stateDir;
    // After fork, this setting reaches only the child's copy of the simulator, pointing it at the
    // test's folder.
    d.Control(KX4SIM_SET, setting.c_str(), 0, 0, nullptr, 0);
    void* h = nullptr;
    uint8_t response[17];
    Bytes open = AddressFrame(OPENCORVEX, 0, 0), erase = AddressFrame(ERASEFLASH, 0, 0);
    // Device 0 is opened and erased before any block, and each failing step skips the ones after
    // it.
    bool ok = d.Open_Cam(0, &h) == 0 && d.Control_Command(h, open.data(), 13, response, 17) == 0 &&
              d.Control_Command(h, erase.data(), 13, response, 17) == 0;
    report(ok);
    // The loop has no end: it stops only when the parent kills the process while it waits in
    // report.
    for (int i = 0;; i++) {
        Bytes frame = DataFrame(PROGFLASH, 0xE0000 + 256 * i, Block(i));
        // Block i goes to 0xE0000 + 256·i, so block 4 lands at 0xE0400, and each command takes a
        // 15-byte response.
        report(d.Control_Command(h, frame.data(), 269, response, 15) == 0);
    }
}

TEST_F(Simulator, AProgramKilledInTheMiddleLeavesFlashAsLastAnswered)
{
    // Zero blocks kills the child right after the erase, and five kills it after five programmed
    // blocks.
    for (int blocks : {0, 5}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks answered");
        testsupport::TempDir dir;
        // A full 1 MiB image of device 0, so the fixed area from 0xF8000 on holds content the
        // erase must keep.
        const Bytes before = Pattern(0x100000, 0x5A);  // left by an earlier update
        dir.Write("device0.bin", before);

        int answered[2], goOn[2];
        ASSERT_EQ(pipe(answered), 0);
        ASSERT_EQ(pipe(goOn), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child never returns from UpdateUntilKilled, so it never runs the parent's checks.
        if (pid == 0) {
            close(answered[0]);
            close(goOn[1]);
            UpdateUntilKilled(d, dir.path(), answered[1], goOn[0]);
        }
        // Each side closes the ends it does not use, so a dead peer shows up as end of file.
        close(answered[1]);
        close(goOn[0]);
        char c = 0;
        bool ok = ReadByte(answered[0], c) && c == 'k';  // the erase
        // Each 'g' lets the child program one more block, and after the loop the child waits in
        // report for the next one.
        for (int i = 0; ok && i < blocks; i++)
            ok = write(goOn[1], "g", 1) == 1 && ReadByte(answered[0], c) && c == 'k';
        // kill and waitpid run before the ASSERT, so a failed iteration leaves no process behind.
        kill(pid, SIGKILL);  // while it waits, no telegram half done
        int status = 0;
        waitpid(pid, &status, 0);
        close(answered[0]);
        close(goOn[1]);
        ASSERT_TRUE(ok) << "the forked program stopped early";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::string file = ReadFileBytes(dir.File("device0.bin"));
        ASSERT_EQ(file.size(), 0x100000u);
        // The erase clears everything from 0 to 0xE0000, not only the programmed range.
        EXPECT_EQ(Differs(file, 0, Bytes(0xE0000, 0xFF)), "");
        for (int i = 0; i < blocks; i++)
            EXPECT_EQ(Differs(file, 0xE0000 + 256 * i, Block(i)), "") << "block " << i;
        const size_t end = 0xE0000 + 256 * blocks;
        // The span runs from the first unanswered block up to the fixed area, for example 0xE0500
        // to 0xF8000 after five blocks.
        EXPECT_EQ(Differs(file, end, Bytes(0xF8000 - end, 0xFF)), "") << "behind the last answered block";
        EXPECT_EQ(Differs(file, 0xF8000, Bytes(before.begin() + 0xF8000, before.end())), "") << "fixed area";
        // No temporary file is left behind, even after the kill.
        EXPECT_FALSE(Exists(dir.File("device0.bin.tmp")));

        // The next run finds the camera so.
        Set("KX4SIM_STATE_DIR=" + dir.path());
        // These are the two bytes around the end of the last answered block. After five blocks,
        // 0xE04FF holds Block(4)'s last byte and 0xE0500 is erased. After none, 0xDFFFF and
        // 0xE0000 are both erased.
        const Bytes around = blocks > 0 ? Bytes{Block(blocks - 1)[255], 0xFF} : Bytes{0xFF, 0xFF};
        EXPECT_EQ(Flash(0, 0xE0000 + 256 * blocks - 1, 2), around);
        // Drops the state folder setting before this iteration's TempDir goes away.
        Reset();
    }
}

TEST_F(Simulator, EveryChangeIsInTheStateFolderAtOnceInWholeFiles)
{
    testsupport::TempDir dir;
    Set("KX4SIM_STATE_DIR=" + dir.path());
    void* h = Open();
    OpenDevice(h, OPENZABEL);
    const Bytes block = Pattern(200, 3);
    // Writes 200 bytes to device 1 at 0x100.
    ASSERT_EQ(Send(h, DataFrame(PROGFLASH, 0x100, block), 15), 0u);

    // A file appears only for a device that changed, and complete.
    std::string device1 = ReadFileBytes(dir.File("device1.bin"));
    // The file holds all 256 KiB of device 1, not only the written part.
    ASSERT_EQ(device1.size(), 0x40000u);
    EXPECT_EQ(Differs(device1, 0x100, block), "");
    EXPECT_EQ(Differs(device1, 0, Bytes(0x100, 0xFF)), "");
    // Devices 0 and 2 have not changed yet, so neither has a file.
    EXPECT_FALSE(Exists(dir.File("device0.bin")));
    EXPECT_FALSE(Exists(dir.File("device2.bin")));

    OpenDevice(h, OPENUSB);
    // 0xFFFF is the last byte of device 2's 64 KiB.
    ASSERT_EQ(Send(h, DataFrame(PROGFLASH, 0xFFFF, {0x42}), 15), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("device2.bin")).size(), 0x10000u);
    EXPECT_EQ(static_cast<uint8_t>(ReadFileBytes(dir.File("device2.bin"))[0xFFFF]), 0x42);

    // Device 0: the put, the erase and the clear of the fixed area each in
    // the file before the call returns, and no device closed yet.
    const Bytes fixed = Pattern(18, 9);
    Bytes copy = fixed;
    // KX4SIM_PUT_FLASH writes device 0 without a frame, and its file is written before the call
    // returns.
    ASSERT_EQ(d.Control(KX4SIM_PUT_FLASH, nullptr, 0, 0xF8000, copy.data(), 18), 0u);
    std::string device0 = ReadFileBytes(dir.File("device0.bin"));
    ASSERT_EQ(device0.size(), 0x100000u);
    EXPECT_EQ(Differs(device0, 0xF8000, fixed), "");
    copy = Pattern(16, 1);
    // Puts 16 bytes below the fixed area for the erase to wipe.
    ASSERT_EQ(d.Control(KX4SIM_PUT_FLASH, nullptr, 0, 0xE0000, copy.data(), 16), 0u);
    OpenDevice(h, OPENCORVEX);
    ASSERT_EQ(Send(h, AddressFrame(ERASEFLASH, 0, 0)), 0u);
    device0 = ReadFileBytes(dir.File("device0.bin"));
    EXPECT_EQ(Differs(device0, 0xE0000, Bytes(16, 0xFF)), "");
    EXPECT_EQ(Differs(device0, 0xF8000, fixed), "") << "the erase keeps the fixed area";
    // CLEARFIXED erases the 18 fixed-area bytes that the erase kept.
    ASSERT_EQ(Send(h, AddressFrame(CLEARFIXED, 0, 0)), 0u);
    EXPECT_EQ(Differs(ReadFileBytes(dir.File("device0.bin")), 0xF8000, Bytes(18, 0xFF)), "");
    // No write leaves a temporary file behind.
    for (const char* name : {"device0.bin.tmp", "device1.bin.tmp", "device2.bin.tmp"})
        EXPECT_FALSE(Exists(dir.File(name))) << name;
}

TEST_F(Simulator, ADeviceFileOfTheWrongSizeStartsErasedAndIsReplacedWhole)
{
    testsupport::TempDir dir;
    // Only 100 bytes of zeros, where device 1 holds 256 KiB.
    dir.Write("device1.bin", Bytes(100, 0x00));
    Set("KX4SIM_STATE_DIR=" + dir.path());
    // The short file reads as erased flash, not as its zeros.
    EXPECT_EQ(Flash(1, 0, 100), Bytes(100, 0xFF));
    EXPECT_EQ(ReadFileBytes(dir.File("device1.bin")).size(), 100u) << "left alone until the device changes";

    void* h = Open();
    OpenDevice(h, OPENZABEL);
    // Programming the last byte, 0x3FFFF, makes the simulator write the whole file afresh.
    ASSERT_EQ(Send(h, DataFrame(PROGFLASH, 0x3FFFF, {0x24}), 15), 0u);
    const std::string file = ReadFileBytes(dir.File("device1.bin"));
    ASSERT_EQ(file.size(), 0x40000u);
    // Every byte before it is erased, and none of the old zeros survives.
    EXPECT_EQ(Differs(file, 0, Bytes(0x3FFFF, 0xFF)), "");
    EXPECT_EQ(static_cast<uint8_t>(file[0x3FFFF]), 0x24);
}

// A change of the flash that cannot be saved (here beyond the size files may
// have, as on a full disk) fails its telegram with the write-error answer of
// its kind and is never answered as done; a change that fits is saved as
// ever, and no device file is left shorter than its device.
TEST_F(Simulator, AChangeThatCannotBeSavedFailsItsTelegram)
{
    // PROGFIXED programs the fixed area starting at 0xF8000.
    const uint16_t PROGFIXED = 0x1903;
    const uint32_t ERASE_FAILED = 0x80031055, PROGRAM_FAILED = 0x80031058;
    testsupport::TempDir dir;
    dir.Write("device0.bin", Bytes(0x100000, 0xFF));
    Set("KX4SIM_STATE_DIR=" + dir.path());
    void* h = Open();
    // Device 2's 64 KiB fit below it; device 1's 256 KiB and device 0 above
    // 128 KiB do not.
    testsupport::FileSizeLimit limit(0x20000);
    // The expected failures depend on the 128 KiB limit being in force, so the test stops if it is
    // not.
    ASSERT_TRUE(limit.active());
    struct Case {
        const char* title;
        uint16_t device;
        Bytes frame;
        uint32_t responseLength;
        uint32_t expected;
    } cases[] = {
        {"device 2 in a new file that fits", OPENUSB, DataFrame(PROGFLASH, 0xFFFF, {0x42}), 15, 0},
        {"device 1 in a new file that does not fit", OPENZABEL, DataFrame(PROGFLASH, 0x100, Pattern(16, 1)), 15,
         PROGRAM_FAILED},
        {"device 0 in place below the limit", OPENCORVEX, DataFrame(PROGFLASH, 0x100, Pattern(16, 2)), 15, 0},
        {"device 0's fixed area in place above it", OPENCORVEX, DataFrame(PROGFIXED, 0xF8000, Pattern(18, 3)), 15,
         PROGRAM_FAILED},
        {"device 0's fixed area cleared", OPENCORVEX, AddressFrame(CLEARFIXED, 0, 0), 17, ERASE_FAILED},
        {"device 0 erased", OPENCORVEX, AddressFrame(ERASEFLASH, 0, 0), 17, ERASE_FAILED},
    };
    // Order matters: the block from the third case must survive the failed clear and erase that
    // follow, and it is checked after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        OpenDevice(h, c.device);
        Bytes response;
        EXPECT_EQ(Send(h, c.frame, c.responseLength, &response), c.expected);
        if (c.expected != 0) {
            // A refused answer repeats the code with 0x00C0 set, so 0x1103 becomes 0x11C3, carries
            // size 9, and holds the result at offset 4.
            EXPECT_EQ(response[0] | (response[1] << 8), (c.frame[0] | (c.frame[1] << 8)) | 0x00C0);
            EXPECT_EQ(response[2] | (response[3] << 8), 9);
            EXPECT_EQ(Word32(&response[4]), c.expected);
        }
    }
    Bytes block = Pattern(16, 4);
    // Device 1 also fails through the control function, since its whole file does not fit.
    EXPECT_EQ(d.Control(KX4SIM_PUT_FLASH, nullptr, 1, 0x200, block.data(), 16), KX4SIM_REQUEST_FAILED);

    // The device 2 file from the first case still holds its byte.
    EXPECT_EQ(static_cast<uint8_t>(ReadFileBytes(dir.File("device2.bin")).at(0xFFFF)), 0x42);
    const std::string device0 = ReadFileBytes(dir.File("device0.bin"));
    EXPECT_EQ(device0.size(), 0x100000u);
    // Device 0's file kept its full size and the block from the case that succeeded.
    EXPECT_EQ(Differs(device0, 0x100, Pattern(16, 2)), "");
    // device1.bin never appears, not even cut short.
    for (const char* name : {"device1.bin", "device0.bin.tmp", "device1.bin.tmp", "device2.bin.tmp"})
        EXPECT_FALSE(Exists(dir.File(name))) << name;
}

// --- Faults -------------------------------------------------------------

TEST_F(Simulator, TelegramFaultsOnceLastingAndCarriedOut)
{
    // Calls after the device open, each rule set afresh: PROGFLASH of blocks
    // 0 to 3, CLOSEDEVICE, PROGFLASH of block 4. Setting the rules restarts
    // their counts, so Control_Command counts these from 1.
    const uint32_t T = 0x10000002, C = 0x8000100D, D = DISCONNECTED, N = NO_DEVICE_OPEN;
    // NAME=code applies to every call of that name, NAME:n only to the nth, and NAME:n+ from the
    // nth on. With done: the call is carried out and then answered with the code; without it, the
    // call is refused and not carried out.
    struct Case {
        const char* faults;
        uint32_t results[6];
        bool programmed[5];
    } cases[] = {
        {"PROGFLASH:2=0x10000002", {0, T, 0, 0, 0, N}, {1, 0, 1, 1, 0}},
        {"PROGFLASH:2+=0x10000002", {0, T, T, T, 0, T}, {1, 0, 0, 0, 0}},
        {"PROGFLASH:2=done:0x8000100D", {0, C, 0, 0, 0, N}, {1, 1, 1, 1, 0}},
        {"PROGFLASH:3+=done:0x10000002", {0, 0, T, T, 0, N}, {1, 1, 1, 1, 0}},
        {"CLOSEDEVICE=0x8000100D", {0, 0, 0, 0, C, 0}, {1, 1, 1, 1, 1}},
        {"CLOSEDEVICE=done:0x8000100D", {0, 0, 0, 0, C, N}, {1, 1, 1, 1, 0}},
        {"Control_Command:3+=0x80312015", {0, 0, D, D, D, D}, {1, 1, 0, 0, 0}},
        {"Control_Command:4=done:0x10000002", {0, 0, 0, T, 0, N}, {1, 1, 1, 1, 0}},
        {"CLOSEDEVICE:2+=0x8000100D,PROGFLASH=done:0x10000002", {T, T, T, T, 0, N}, {1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // Reset clears the previous row's rules and flash, so the rows do not affect each other.
        Reset();
        void* h = Open();
        OpenDevice(h, OPENCORVEX);
        // The rules are set after the device open, so the open is not counted.
        Set(std::string("KX4SIM_FAULTS=") + c.faults);
        uint32_t got[6];
        for (int i = 0; i < 6; i++) {
            // Call 5 programs block 4, after CLOSEDEVICE at call 4.
            int block = i < 4 ? i : 4;
            got[i] = i == 4 ? Send(h, AddressFrame(CLOSEDEVICE, 0, 0))
                            : Send(h, DataFrame(PROGFLASH, 0xE0000 + 16 * block, Pattern(16, 1)), 15);
        }
        // A refusing rule answers before the camera checks, so in the second row the last
        // PROGFLASH gets T even with the device closed. A done rule lets the camera answer first,
        // giving NO_DEVICE_OPEN in the last row.
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(got[i], c.results[i]) << "call " << i;
        // A refused PROGFLASH leaves its block erased, and a carried-out one programs it even when
        // it is answered with a code.
        for (int b = 0; b < 5; b++)
            EXPECT_EQ(Flash(0, 0xE0000 + 16 * b, 16), c.programmed[b] ? Pattern(16, 1) : Bytes(16, 0xFF))
                << "block " << b;
    }
}

TEST_F(Simulator, ACarriedOutTelegramIsAnsweredAsARefusedOne)
{
    void* h = Open();
    OpenDevice(h, OPENCORVEX);
    // CLOSEDEVICE is carried out but answered with 0x8000100D.
    Set("KX4SIM_FAULTS=CLOSEDEVICE=done:0x8000100D");
    Bytes response;
    EXPECT_EQ(Send(h, AddressFrame(CLOSEDEVICE, 0, 0), 17, &response), 0x8000100Du);
    // 0x0003 with 0x00C0 set.
    EXPECT_EQ(response[0] | (response[1] << 8), 0x00C3);
    EXPECT_EQ(response[2] | (response[3] << 8), 9);
    EXPECT_EQ(Word32(&response[4]), 0x8000100Du);
    // Byte 8 is the checksum: the sum of the eight bytes before it, mod 256.
    uint8_t sum = 0;
    for (int i = 0; i < 8; i++)
        sum = static_cast<uint8_t>(sum + response[i]);
    EXPECT_EQ(response[8], sum);
    uint32_t last = 0;
    // Get_Camera_Error hands back the code of the last answer.
    EXPECT_EQ(d.Get_Camera_Error(h, &last), 0u);
    EXPECT_EQ(last, 0x8000100Du);
    // Closed all the same; with no device open the camera's own code stands.
    EXPECT_EQ(Send(h, AddressFrame(CLOSEDEVICE, 0, 0)), NO_DEVICE_OPEN);
}

TEST_F(Simulator, DriverEntryFaultsOnceLastingAndCarriedOut)
{
    // Unplugged from the second open on: the handle already held still works.
    Set("KX4SIM_FAULTS=Open_Cam:2+=0x80312001");
    void* h = Open();
    void* other = nullptr;
    // These are the second and third opens, both caught by the 2+ rule.
    EXPECT_EQ(d.Open_Cam(0, &other), NO_CAMERA);
    EXPECT_EQ(d.Open_Cam(0, &other), NO_CAMERA);
    EXPECT_EQ(other, nullptr);
    // The handle from the first open still works despite the refused opens.
    EXPECT_EQ(Send(h, ShortFrame(GET_CAMERA_TYPE), 23), 0u);

    // An open carried out but answered with a code hands out a valid handle.
    Reset();
    Set("KX4SIM_FAULTS=Open_Cam:1=done:0x80312015");
    EXPECT_EQ(d.Open_Cam(0, &other), DISCONNECTED);
    // With done:, a handle is handed out even though the code is not 0.
    ASSERT_NE(other, nullptr);
    uint32_t count = 0;
    EXPECT_EQ(d.Get_Generation_Count(other, &count), 0u);
    // The camera has started once.
    EXPECT_EQ(count, 1u);

    // Close_Cam: refused keeps the handle, carried out ends it.
    Reset();
    Set("KX4SIM_FAULTS=Close_Cam:1=0x80312015,Close_Cam:2=done:0x80312015");
    h = Open();
    // The first close is refused, so the handle still answers Get_Generation_Count.
    EXPECT_EQ(d.Close_Cam(&h), DISCONNECTED);
    EXPECT_EQ(d.Get_Generation_Count(h, &count), 0u);
    EXPECT_EQ(d.Close_Cam(&h), DISCONNECTED);
    // The second close is carried out, which ends the handle, so a third close finds it invalid.
    EXPECT_EQ(d.Get_Generation_Count(h, &count), INVALID_HANDLE);
    EXPECT_EQ(d.Close_Cam(&h), INVALID_HANDLE);

    // Set_Timeouts carried out: the new time-out is in force.
    Reset();
    Set("KX4SIM_FAULTS=Set_Timeouts=done:0x80312007");
    h = Open();
    const uint32_t timeouts[1] = {15000};
    // Length 4 holds one time-out word.
    EXPECT_EQ(d.Set_Timeouts(h, timeouts, 4), 0x80312007u);
    uint8_t response[23];
    Bytes frame = ShortFrame(GET_CAMERA_TYPE);
    // Called directly rather than through Send, which would set 3000 again before the command.
    EXPECT_EQ(d.Control_Command(h, frame.data(), 5, response, 23), 0u);
    EXPECT_EQ(LastCall().timeout, 15000u);
}

TEST_F(Simulator, FaultRulesThatCannotBeReadChangeNothing)
{
    Set("KX4SIM_FAULTS=REBOOT=0x10000002");
    for (const char* bad : {"KX4SIM_FAULTS=PROGFLASH:0+=1", "KX4SIM_FAULTS=PROGFLASH:+=1", "KX4SIM_FAULTS=PROGFLASH:2-=1",
                            "KX4SIM_FAULTS=PROGFLASH=done:", "KX4SIM_FAULTS=PROGFLASH=done:0", "KX4SIM_FAULTS=PROGFLASH=gone:1",
                            "KX4SIM_REBOOT_OPEN_FAILURES=-1", "KX4SIM_REBOOT_OPEN_FAILURES=some"})
        EXPECT_EQ(d.Control(KX4SIM_SET, bad, 0, 0, nullptr, 0), KX4SIM_REQUEST_FAILED) << bad;
    void* h = Open();
    // The reboot still answers with the first rule's code, showing every refused setting left it
    // in force.
    EXPECT_EQ(Send(h, ShortFrame(REBOOT), 272), 0x10000002u);
}

// --- Reboot and unplugging ----------------------------------------------

TEST_F(Simulator, RebootEndsEveryHandleAndRefusesOpensForAWhile)
{
    // Two cameras, at boards 0 and 3; handles a and b share the one at board 0.
    Set("KX4SIM_BOARDS=0,3");
    void* a = Open(0);
    void* b = Open(0);
    void* other = Open(3);
    OpenDevice(a, OPENCORVEX);
    Bytes response;
    ASSERT_EQ(Send(a, ShortFrame(REBOOT), 272, &response), 0u);
    // REBOOT's code with 0x0080 set, and size 5.
    EXPECT_EQ(response[0] | (response[1] << 8), 0x1784);
    EXPECT_EQ(response[2] | (response[3] << 8), 5);

    // A program that goes on with its old handle fails.
    for (void* h : {a, b}) {
        uint32_t value = 0;
        // 0xE0000 to 0xE00FF is 256 bytes, answered in 13 + 256 = 269.
        EXPECT_EQ(Send(h, AddressFrame(READFLASH, 0xE0000, 0xE00FF), 269), INVALID_HANDLE);
        EXPECT_EQ(d.Get_Camera_Error(h, &value), INVALID_HANDLE);
        // Closing the loop's copy of the handle leaves a and b as they were.
        EXPECT_EQ(d.Close_Cam(&h), INVALID_HANDLE);
    }
    EXPECT_EQ(Send(other, ShortFrame(GET_CAMERA_TYPE), 23), 0u) << "the camera at board 3 did not reboot";

    // Three attempts by default, then the camera answers again: started
    // twice now, with no device open.
    void* h = nullptr;
    // The default three refused opens at board 0.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(d.Open_Cam(0, &h), NO_CAMERA) << i;
    EXPECT_EQ(h, nullptr);
    // Board 3 opens with no refusal of its own.
    EXPECT_EQ(d.Open_Cam_Ext(3, &other, 0), 0u);
    h = Open(0);
    uint32_t starts = 0;
    EXPECT_EQ(d.Get_Generation_Count(h, &starts), 0u);
    // Two starts: the first one and the one after the reboot.
    EXPECT_EQ(starts, 2u);
    // The reboot left no device open.
    EXPECT_EQ(Send(h, AddressFrame(READFLASH, 0xE0000, 0xE00FF), 269), NO_DEVICE_OPEN);
}

TEST_F(Simulator, RefusedOpensAfterARebootAreSettable)
{
    struct Case {
        const char* how;
        uint32_t refused;
    } cases[] = {{"set 0", 0}, {"set 5", 5}, {"environment 1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (strncmp(c.how, "environment", 11) == 0) {
            // Reset reads the variable, which is then removed at once so later tests start without
            // it.
            setenv("KX4SIM_REBOOT_OPEN_FAILURES", "1", 1);
            Reset();
            unsetenv("KX4SIM_REBOOT_OPEN_FAILURES");
        } else {
            Reset();
            Set("KX4SIM_REBOOT_OPEN_FAILURES=" + std::to_string(c.refused));
        }
        void* h = Open();
        ASSERT_EQ(Send(h, ShortFrame(REBOOT), 272), 0u);
        // Exactly this many opens are refused, and the next one must succeed; "set 0" means none.
        for (uint32_t i = 0; i < c.refused; i++)
            EXPECT_EQ(d.Open_Cam(0, &h), NO_CAMERA) << i;
        h = Open();
        EXPECT_EQ(Send(h, ShortFrame(GET_CAMERA_TYPE), 23), 0u);
    }
}

TEST_F(Simulator, AnUnpluggedCameraAnswersNothing)
{
    void* h = Open();
    // The camera is unplugged after the open: the held handle answers DISCONNECTED and a new open
    // answers NO_CAMERA.
    Set("KX4SIM_BOARDS=none");
    EXPECT_EQ(Send(h, ShortFrame(GET_CAMERA_TYPE), 23), DISCONNECTED);
    EXPECT_EQ(d.Check_Device_Availability(0), NO_CAMERA);
    void* again = nullptr;
    EXPECT_EQ(d.Open_Cam(0, &again), NO_CAMERA);
    EXPECT_EQ(again, nullptr);
}

// --- Frames of the wrong shape ------------------------------------------

TEST_F(Simulator, FramesOfTheWrongShapeAreRefusedAndNotCarriedOut)
{
    // Rows that the camera takes are among them, so that a refusal is the
    // shape's and not the command's.
    void* h = Open();
    OpenDevice(h, OPENCORVEX);
    Bytes kept = Pattern(16, 7);
    // Puts known bytes at 0x1000 that a carried-out frame would change or read.
    ASSERT_EQ(d.Control(KX4SIM_PUT_FLASH, nullptr, 0, 0x1000, kept.data(), 16), 0u);
    const Bytes two = Pattern(2, 1);
    // 0x16 is the sum of GET_CAMERA_TYPE's code bytes 0x10 and 0x01 and its size 5. The first row
    // shows that the 0 the program leaves there is accepted too.
    const uint8_t typeSum = 0x10 + 0x01 + 0x05;
    // READFLASH of 0x1000 to 0x100F is 16 bytes, answered in 13 + 16 = 29. 0xE0000 to 0xE0100 is
    // 257 bytes, one over a frame's 256.
    struct Case {
        const char* name;
        Bytes frame;
        uint32_t responseLength;
        uint32_t expected;
    } cases[] = {
        {"GET_CAMERA_TYPE as the program sends it", ShortFrame(GET_CAMERA_TYPE), 23, 0},
        {"GET_CAMERA_TYPE as an address frame", AddressFrame(GET_CAMERA_TYPE, 0, 0), 23, WRONG_SIZE},
        {"GET_CAMERA_TYPE with bytes beyond its size", Resized(ShortFrame(GET_CAMERA_TYPE), 13), 23, WRONG_SIZE},
        {"REBOOT as an address frame", AddressFrame(REBOOT, 0, 0), 272, WRONG_SIZE},
        {"OPENZABEL as a short frame", ShortFrame(OPENZABEL), 17, WRONG_SIZE},
        {"OPENZABEL with a first word", AddressFrame(OPENZABEL, 1, 0), 17, WRONG_SIZE},
        {"ERASEFLASH with a second word", AddressFrame(ERASEFLASH, 0, 0xF7FFF), 17, WRONG_SIZE},
        {"an absent device's open with a word", AddressFrame(0x0103, 0, 1), 17, WRONG_SIZE},
        {"READFLASH as the program sends it", AddressFrame(READFLASH, 0x1000, 0x100F), 29, 0},
        {"READFLASH handed over in 269 bytes", Resized(AddressFrame(READFLASH, 0x1000, 0x100F), 269), 29, WRONG_SIZE},
        {"READFLASH of 257 bytes", AddressFrame(READFLASH, 0xE0000, 0xE0100), 269, WRONG_SIZE},
        {"PROGFLASH handed over in its size only", Resized(DataFrame(PROGFLASH, 0xE0000, two), 15), 15, WRONG_SIZE},
        {"PROGFLASH with a byte behind the checksum", With(DataFrame(PROGFLASH, 0xE0000, two), 200, 1), 15,
         WRONG_SIZE},
        {"PROGFLASH whose size does not match its addresses", With(DataFrame(PROGFLASH, 0xE0000, two), 2, 16), 15,
         WRONG_SIZE},
        {"PROGFLASH whose last address is before its first",
         With(DataFrame(PROGFLASH, 0xE0000, two), 8, 0xFF), 15, WRONG_SIZE},
        {"a text frame of 13 bytes", AddressFrame(0x0019, 0, 0), 104, WRONG_SIZE},
        {"a size field beyond the bytes handed over", With(ShortFrame(GET_CAMERA_TYPE), 2, 6), 23, WRONG_SIZE},
        {"a size field below 5", With(ShortFrame(GET_CAMERA_TYPE), 2, 4), 23, WRONG_SIZE},
        {"a wrong checksum handed over", With(ShortFrame(GET_CAMERA_TYPE), 4, typeSum + 1), 23, WRONG_CHECKSUM},
        {"the right checksum handed over", With(ShortFrame(GET_CAMERA_TYPE), 4, typeSum), 23, 0},
        {"an unknown code, of any shape", Resized(ShortFrame(0x0210), 40), 23, 0x80031006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes response;
        EXPECT_EQ(Send(h, c.frame, c.responseLength, &response), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(response[0] | (response[1] << 8), (c.frame[0] | (c.frame[1] << 8)) | 0x00C0);
            EXPECT_EQ(Word32(&response[4]), c.expected);
        }
    }
    // Nothing of the refused frames was carried out: flash as it was, device 0
    // still open on the same handle, and the camera started once.
    EXPECT_EQ(Flash(0, 0x1000, 16), kept);
    // The PROGFLASH rows programmed nothing at 0xE0000.
    EXPECT_EQ(Flash(0, 0xE0000, 2), Bytes(2, 0xFF));
    Bytes response;
    ASSERT_EQ(Send(h, AddressFrame(READFLASH, 0x1000, 0x100F), 29, &response), 0u);
    // The read data starts at byte 12 of the answer, after the code, size and both addresses.
    EXPECT_EQ(Bytes(response.begin() + 12, response.begin() + 28), kept);
    uint32_t starts = 0;
    EXPECT_EQ(d.Get_Generation_Count(h, &starts), 0u);
    // Still one start, so the REBOOT sent as an address frame was not carried out.
    EXPECT_EQ(starts, 1u);
}

// --- Log ----------------------------------------------------------------

// A log path that names no regular file (a FIFO, a folder, a device), set or
// from the environment, is refused at once with a line on standard error;
// the calls go on unlogged and never wait, and the path stays what it was.
TEST_F(Simulator, ALogThatIsNoRegularFileIsRefused)
{
    testsupport::TempDir dir;
    const std::string fifo = dir.File("calls.fifo");
    // A FIFO and a folder in the temporary folder, with /dev/null as the device.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    for (const std::string& path : {fifo, dir.File("folder"), std::string("/dev/null")}) {
        for (bool fromEnvironment : {false, true}) {
            SCOPED_TRACE(path + (fromEnvironment ? " from the environment" : " set"));
            const std::string setting = "KX4SIM_LOG=" + path;
            testing::internal::CaptureStderr();
            // Both start at 1, so a call never reached leaves them nonzero.
            uint32_t result = 1, answer = 1;
            // Opening a FIFO for writing waits for a reader, so the setting, the open and the
            // command must all end in time.
            EXPECT_TRUE(testsupport::EndsInTime(
                [&] {
                    if (fromEnvironment) {
                        setenv("KX4SIM_LOG", path.c_str(), 1);
                        // The environment is read at reset.
                        result = d.Control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
                        unsetenv("KX4SIM_LOG");
                    } else {
                        result = d.Control(KX4SIM_SET, setting.c_str(), 0, 0, nullptr, 0);
                    }
                    void* h = nullptr;
                    uint8_t response[23];
                    const Bytes frame = ShortFrame(GET_CAMERA_TYPE);
                    // The setting itself succeeds, and only the log is refused.
                    if (d.Open_Cam(0, &h) == 0)
                        answer = d.Control_Command(h, frame.data(), 5, response, 23);
                },
                fifo))
                << "waited for the log";
            const std::string errors = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(answer, 0u);
            EXPECT_NE(errors.find("the log " + path + " is not a regular file"), std::string::npos) << errors;
            // Reset drops the refused setting before the next row.
            Reset();
        }
    }
    struct stat st;
    // lstat confirms the FIFO was not replaced by a regular file.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The folder stays empty, so nothing was written into it.
    EXPECT_EQ(testsupport::FileNames(dir.File("folder")), std::vector<std::string>{});
}

TEST_F(Simulator, TheLogShowsFaultsRebootsAndEndedHandles)
{
    testsupport::TempDir dir;
    Set("KX4SIM_LOG=" + dir.File("calls.log"));
    // One refused open after the reboot, which shows up in the log's last two lines.
    Set("KX4SIM_REBOOT_OPEN_FAILURES=1");
    Set("KX4SIM_FAULTS=CLOSEDEVICE=done:0x8000100D");
    void* h = Open();
    OpenDevice(h, OPENCORVEX);
    // Send sets the time-out each time, so every Control_Command line it causes follows a
    // Set_Timeouts line.
    Send(h, AddressFrame(CLOSEDEVICE, 0, 0));
    Send(h, ShortFrame(REBOOT), 272);
    uint8_t response[17];
    Bytes frame = AddressFrame(OPENCORVEX, 0, 0);
    // Called directly on the handle the reboot ended, so no Set_Timeouts line is logged, and the
    // log shows board -1, time-out 0 and INVALID_HANDLE.
    d.Control_Command(h, frame.data(), 13, response, 17);
    d.Open_Cam(0, &h);
    d.Open_Cam(0, &h);

    // Address frames log their start and end addresses while the short REBOOT frame does not, and
    // results appear in lowercase hex.
    EXPECT_EQ(ReadFileBytes(dir.File("calls.log")),
              "Open_Cam board=0 result=0x00000000\n"
              "Set_Timeouts board=0 timeout=3000 length=4 result=0x00000000\n"
              "Control_Command board=0 code=0x0303 OPENCORVEX length=13 size=13 response=17 timeout=3000 "
              "start=0x00000000 end=0x00000000 result=0x00000000\n"
              "Set_Timeouts board=0 timeout=3000 length=4 result=0x00000000\n"
              "Control_Command board=0 code=0x0003 CLOSEDEVICE length=13 size=13 response=17 timeout=3000 "
              "start=0x00000000 end=0x00000000 result=0x8000100d\n"
              "Set_Timeouts board=0 timeout=3000 length=4 result=0x00000000\n"
              "Control_Command board=0 code=0x1704 REBOOT length=5 size=5 response=272 timeout=3000 "
              "result=0x00000000\n"
              "Control_Command board=-1 code=0x0303 OPENCORVEX length=13 size=13 response=17 timeout=0 "
              "start=0x00000000 end=0x00000000 result=0xa0312002\n"
              "Open_Cam board=0 result=0x80312001\n"
              "Open_Cam board=0 result=0x00000000\n");
}

}  // namespace
