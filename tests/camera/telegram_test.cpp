/*
 * Checks that each camera command builds the byte frame its layout describes and hands it to the
 * driver as one Set_Timeouts call followed by one Control_Command call, with the expected response
 * length and time-out. The helpers build little-endian frames (code, size, addresses, data) whose
 * checksum byte stays 0, and Operations lists every command with its expected frame, in an order
 * the simulated camera accepts. Further tests cover data frame sizes, refusal while not open or
 * not marked connected, output presets on failure, block-count limits, the checksum helpers and
 * the telegram name table.
 */
#include "camera/telegram.h"
#include "tests/camera/sim_fixture.h"

#include <cstring>
#include <functional>
#include <set>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes value lowest byte first into width bytes from offset at; for example, Put(b, 2, 269, 2)
// stores 0x0D then 0x01.
void Put(Bytes& b, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; i++)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Frames as the layouts describe them, checksum byte 0.
Bytes ShortFrame(uint16_t code)
{
    // Five bytes: the code, the size 5, and a last byte left 0 at the checksum position.
    Bytes b(5, 0);
    Put(b, 0, code, 2);
    Put(b, 2, 5, 2);
    return b;
}

Bytes AddressFrame(uint16_t code, uint32_t first, uint32_t second)
{
    // Thirteen bytes: the code, the size 13, two 32-bit addresses at offsets 4 and 8, and the
    // checksum position 12 left 0.
    Bytes b(13, 0);
    Put(b, 0, code, 2);
    Put(b, 2, 13, 2);
    Put(b, 4, first, 4);
    Put(b, 8, second, 4);
    return b;
}

Bytes DataFrame(uint16_t code, uint32_t start, const Bytes& data)
{
    // Always 269 bytes long, while the size field counts only data plus 13; 18 data bytes give
    // size 31, and every byte behind the data stays zero.
    Bytes b(269, 0);
    Put(b, 0, code, 2);
    Put(b, 2, static_cast<uint32_t>(data.size() + 13), 2);
    Put(b, 4, start, 4);
    // The end address is inclusive: 256 bytes from 0xE0000 end at 0xE00FF, and 18 bytes from
    // 0xF8000 end at 0xF8011.
    Put(b, 8, start + static_cast<uint32_t>(data.size()) - 1, 4);
    std::copy(data.begin(), data.end(), b.begin() + 12);
    return b;
}

Bytes TextFrame(const std::string& text)
{
    // A 104-byte frame of code 0x0019; the text is copied from offset 4 without its terminator, so
    // the zeros that follow end it.
    Bytes b(104, 0);
    Put(b, 0, 0x0019, 2);
    Put(b, 2, 104, 2);
    std::copy(text.begin(), text.end(), b.begin() + 4);
    return b;
}

// Byte i is seed + 7*i modulo 256; because 7 is odd, 256 bytes hold each value exactly once.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + 7 * i);
    return b;
}

// Block256 fills a data frame completely; Block18 is the size of the hardware-version block
// written with ProgramFixed.
const Bytes Block256 = Pattern(256, 1);
const Bytes Block18 = Pattern(18, 0x40);
const Bytes Byte1 = {0x5A};

// One command, the frame it must hand over, and the time-out that both driver calls must carry.
struct Operation {
    const char* name;
    std::function<DWORD(CCameraConnection&)> call;
    Bytes frame;  // every byte handed over
    uint32_t responseLength;
    uint32_t timeout;
};

// In an order that the simulated camera accepts, so that each one succeeds.
std::vector<Operation> Operations()
{
    // Static, so that the capture-free lambdas have output targets that outlive the returned list;
    // all read operations share out, which is sized for the largest read of 256 bytes.
    static BYTE out[256];
    static WORD w1, w2;
    static DWORD serial;
    return {
        {"OpenDevice 0x0303", [](CCameraConnection& c) { return c.OpenDevice(0x0303); },
         AddressFrame(0x0303, 0, 0), 17, 3000},
        {"EraseFlash", [](CCameraConnection& c) { return c.EraseFlash(); }, AddressFrame(0x1003, 0, 0), 17, 15000},
        {"ClearFixed", [](CCameraConnection& c) { return c.ClearFixed(); }, AddressFrame(0x1803, 0, 0), 17, 5000},
        {"ProgramFlash 256", [](CCameraConnection& c) { return c.ProgramFlash(0xE0000, 256, Block256.data()); },
         DataFrame(0x1103, 0xE0000, Block256), 15, 3000},
        {"ProgramFixed 18", [](CCameraConnection& c) { return c.ProgramFixed(0xF8000, 18, Block18.data()); },
         DataFrame(0x1903, 0xF8000, Block18), 15, 3000},
        {"ReadFlash 18", [](CCameraConnection& c) { return c.ReadFlash(0xF8000, 18, out); },
         AddressFrame(0x1403, 0xF8000, 0xF8011), 269, 3000},
        {"ProgramEeprom 1", [](CCameraConnection& c) { return c.ProgramEeprom(0x1FFF, 1, Byte1.data()); },
         DataFrame(0x1703, 0x1FFF, Byte1), 15, 3000},
        {"ReadEeprom 256", [](CCameraConnection& c) { return c.ReadEeprom(0, 256, out); },
         AddressFrame(0x1603, 0, 0xFF), 269, 3000},
        {"EraseEeprom", [](CCameraConnection& c) { return c.EraseEeprom(); }, TextFrame("eraseEE"), 104, 3000},
        {"SendDebugCommand", [](CCameraConnection& c) { return c.SendDebugCommand("fill 100% %s %n"); },
         TextFrame("fill 100% %s %n"), 104, 3000},
        {"CloseDevice", [](CCameraConnection& c) { return c.CloseDevice(); }, AddressFrame(0x0003, 0, 0), 17, 3000},
        {"OpenDevice 0x5403", [](CCameraConnection& c) { return c.OpenDevice(0x5403); },
         AddressFrame(0x5403, 0, 0), 17, 3000},
        {"GetCameraType", [](CCameraConnection& c) { return c.GetCameraType(&w1, &w2, &serial); },
         ShortFrame(0x0110), 23, 500},
        {"Reboot", [](CCameraConnection& c) { return c.Reboot(); }, ShortFrame(0x1704), 272, 50},
    };
}

// Fixture that gives the tests the connection cam and the simulator's record of driver calls.
class TelegramTest : public camtest::SimulatedCameraTest {};

TEST_F(TelegramTest, EveryOperationHandsOverItsFrameWithItsSizesAndTimeOut)
{
    Connect();
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        // Only the calls recorded after this count belong to the operation under test.
        uint32_t first = CallCount();
        EXPECT_EQ(op.call(cam), 0u);
        std::vector<Kx4SimCall> calls = CallsFrom(first);
        // The assertion stops the case before calls[1] is read unless exactly these two entries
        // were recorded.
        ASSERT_EQ(camtest::Entries(calls), "Set_Timeouts Control_Command");
        EXPECT_EQ(calls[0].timeout, op.timeout);
        EXPECT_EQ(calls[0].length, 4u);
        const Kx4SimCall& sent = calls[1];
        EXPECT_EQ(sent.length, op.frame.size());
        EXPECT_EQ(sent.responseLength, op.responseLength);
        EXPECT_EQ(sent.timeout, op.timeout);
        // The whole frame is compared, so the checksum position must also hold the expected 0.
        EXPECT_EQ(camtest::FrameOf(sent), op.frame);
    }
}

TEST_F(TelegramTest, DataFrameEdges)
{
    Connect();
    ASSERT_EQ(cam.OpenDevice(0x0303), 0u);
    // Clearing and erasing first puts the simulated camera in a state where the programming calls
    // below succeed.
    ASSERT_EQ(cam.ClearFixed(), 0u);
    ASSERT_EQ(cam.EraseFlash(), 0u);

    // 256 bytes: size 269, data at 12 to 267, the checksum position is the
    // last byte handed over.
    ASSERT_EQ(cam.ProgramFlash(0xE0100, 256, Block256.data()), 0u);
    // kept is the number of frame bytes the simulator recorded; all 269 must arrive whatever the
    // data length.
    Kx4SimCall call = Call(KX4SIM_LAST_CALL);
    ASSERT_EQ(call.kept, 269u);
    EXPECT_EQ(call.frame[2] | (call.frame[3] << 8), 269);
    EXPECT_EQ(Bytes(call.frame + 12, call.frame + 268), Block256);
    EXPECT_EQ(call.frame[268], 0);

    // The hardware-version block: size 31, end 0xF8011, bytes 30 to 268 zero.
    ASSERT_EQ(cam.ProgramFixed(0xF8000, 18, Block18.data()), 0u);
    call = Call(KX4SIM_LAST_CALL);
    ASSERT_EQ(call.kept, 269u);
    EXPECT_EQ(call.frame[2] | (call.frame[3] << 8), 31);
    // 0xF8000 + 18 - 1 = 0xF8011, stored lowest byte first.
    EXPECT_EQ(Bytes(call.frame + 8, call.frame + 12), (Bytes{0x11, 0x80, 0x0F, 0x00}));
    EXPECT_EQ(Bytes(call.frame + 30, call.frame + 269), Bytes(239, 0));
}

TEST_F(TelegramTest, NothingIsSentUnlessOpenAndMarkedConnected)
{
    struct State {
        bool open;
        int connected;
    } states[] = {{false, 0}, {false, 1}, {true, 0}};
    for (const State& s : states) {
        SCOPED_TRACE(testing::Message() << "open " << s.open << " connected " << s.connected);
        // Closing first makes every state start from a closed connection.
        cam.Close();
        if (s.open) {
            ASSERT_EQ(cam.Open(0, 0), 0u);
        }
        cam.m_iConnected = s.connected;
        uint32_t before = CallCount();
        for (const Operation& op : Operations()) {
            SCOPED_TRACE(op.name);
            // Every operation returns the same refusal code in every state.
            EXPECT_EQ(op.call(cam), 0xA0114007u);
        }
        // An unchanged call count shows that no driver entry was called in any refused state.
        EXPECT_EQ(CallCount(), before);
    }
}

TEST_F(TelegramTest, GetCameraTypeKeepsItsPresetsUnlessTheCommandSucceeds)
{
    WORD type = 1, subtype = 2;
    DWORD serial = 3;
    // Before any connection, the call fails and still sets every output to all ones, overwriting
    // the presets 1, 2 and 3.
    EXPECT_EQ(cam.GetCameraType(&type, &subtype, &serial), 0xA0114007u);
    EXPECT_EQ(type, 0xFFFF);
    EXPECT_EQ(subtype, 0xFFFF);
    EXPECT_EQ(serial, 0xFFFFFFFFu);

    Connect();
    // Makes the simulator fail the first camera-type request with 0x10000002; the outputs must
    // still be set to all ones.
    Set("KX4SIM_FAULTS=GET_CAMERA_TYPE:1=0x10000002");
    serial = 3;
    EXPECT_EQ(cam.GetCameraType(&type, &subtype, &serial), 0x10000002u);
    EXPECT_EQ(serial, 0xFFFFFFFFu);

    Set("KX4SIM_SERIAL=4711");
    // Only a successful command replaces the all-ones outputs with the values the simulator
    // reports.
    EXPECT_EQ(cam.GetCameraType(&type, &subtype, &serial), 0u);
    EXPECT_EQ(serial, 4711u);
    EXPECT_EQ(type, 0x1340);
    EXPECT_EQ(subtype, 0x0002);
}

TEST_F(TelegramTest, ReadFlashFillsTheOutputAlsoWhenTheCommandFails)
{
    Connect();
    ASSERT_EQ(cam.OpenDevice(0x0303), 0u);
    // Places Block18 at 0xF8000 in the simulated flash, so that a successful read returns it.
    PutFlash(0, 0xF8000, Block18);

    Bytes out(20, 0xAA);
    // A successful read copies exactly 18 bytes; the 0xAA at index 18 shows that nothing beyond n
    // is written.
    EXPECT_EQ(cam.ReadFlash(0xF8000, 18, out.data()), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 18), Block18);
    EXPECT_EQ(out[18], 0xAA);

    // No response at all, and an error response that ends before offset 12:
    // the output gets the zeros the response buffer holds, n bytes and no more.
    Set("KX4SIM_FAULTS=READFLASH:1=0x10000002");
    out.assign(20, 0xAA);
    EXPECT_EQ(cam.ReadFlash(0xF8000, 18, out.data()), 0x10000002u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 18), Bytes(18, 0));
    EXPECT_EQ(out[18], 0xAA);

    ASSERT_EQ(cam.CloseDevice(), 0u);
    out.assign(20, 0xAA);
    // With the device closed, the simulator reports an error, yet the output still gets 18 zeros
    // and no more.
    EXPECT_EQ(cam.ReadFlash(0xF8000, 18, out.data()), 0x80031052u);  // no device open
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 18), Bytes(18, 0));
    EXPECT_EQ(out[18], 0xAA);
}

TEST_F(TelegramTest, BlockCountOutsideOneTo256SendsNothing)
{
    Connect();
    ASSERT_EQ(cam.OpenDevice(0x0303), 0u);
    Bytes data(300, 0x11);
    Bytes out(300, 0xAA);
    struct Case {
        const char* name;
        std::function<DWORD(DWORD)> call;
    } cases[] = {
        {"ProgramFlash", [&](DWORD n) { return cam.ProgramFlash(0xE0000, n, data.data()); }},
        {"ProgramEeprom", [&](DWORD n) { return cam.ProgramEeprom(0, n, data.data()); }},
        {"ProgramFixed", [&](DWORD n) { return cam.ProgramFixed(0xF8000, n, data.data()); }},
        {"ReadFlash", [&](DWORD n) { return cam.ReadFlash(0xE0000, n, out.data()); }},
        {"ReadEeprom", [&](DWORD n) { return cam.ReadEeprom(0, n, out.data()); }},
    };
    const uint32_t before = CallCount();
    for (const Case& c : cases) {
        // Zero, one past the largest block and the largest DWORD must all be refused.
        for (DWORD n : {0u, 257u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << n);
            EXPECT_EQ(c.call(n), 0xA0114001u);
        }
    }
    // No driver call is made and the read output keeps its 0xAA fill, so the count is checked
    // before anything is sent.
    EXPECT_EQ(CallCount(), before);
    EXPECT_EQ(out, Bytes(300, 0xAA));
    // Also before the connection check: the count is wrong whatever the state.
    cam.m_iConnected = 0;
    EXPECT_EQ(cam.ProgramFlash(0, 0, data.data()), 0xA0114001u);
}

// The checksum is the sum of all bytes before the last byte of the frame, modulo 256, stored in
// that last byte. For the first case, 0x10 + 0x01 + 0x05 + 0x00 = 0x16; for the second, four 0xFF
// bytes plus 0x07 give 0x403, which wraps to 0x03.
TEST(TelegramChecksum, SetThenTest)
{
    // Sizes 0 and 1 use the byte at offset 0 against the sum 0.
    struct Case {
        Bytes frame;
        size_t position;
        uint8_t sum;
    } cases[] = {
        {{0x10, 0x01, 0x05, 0x00, 0x77}, 4, 0x16},
        {{0xFF, 0xFF, 0x07, 0x00, 0xFF, 0xFF, 0x00}, 6, 0x03},  // wraps
        {{0x99, 0x00, 0x00, 0x00}, 0, 0x00},
        {{0x99, 0x00, 0x01, 0x00}, 0, 0x00},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.position);
        Bytes frame = c.frame;
        SetTelegramChecksum(frame.data());
        EXPECT_EQ(frame[c.position], c.sum);
        EXPECT_EQ(TestTelegramChecksum(frame.data()), 1);
        // Flipping one bit of the stored sum must make the test fail.
        frame[c.position] ^= 1;
        EXPECT_EQ(TestTelegramChecksum(frame.data()), 0);
    }

    Bytes frame = DataFrame(0x1103, 0xE0000, Block256);
    SetTelegramChecksum(frame.data());
    EXPECT_EQ(TestTelegramChecksum(frame.data()), 1);
    // The size field 269 puts the checksum at 268, so byte 267 is the last byte that enters the
    // sum.
    frame[267]++;  // the last byte before the checksum position
    EXPECT_EQ(TestTelegramChecksum(frame.data()), 0);
}

TEST(TelegramNameTable, HoldsTheCodesInOrderAndFindsTheFirstMatch)
{
    EXPECT_EQ(TelegramNames[0].dwCode, 0x0080u);
    EXPECT_STREQ(TelegramNames[0].pszName, "RESPONSE_OK_CODE");
    EXPECT_EQ(TelegramNames[83].dwCode, 0x0410u);
    EXPECT_STREQ(TelegramNames[83].pszName, "STORE_SETTINGS");
    EXPECT_EQ(TelegramNames[144].dwCode, 0x0005u);
    EXPECT_STREQ(TelegramNames[144].pszName, "GETSUPPDAT");

    // Names are unique, codes too but for 0x0019; bits 6 and 7 of the low
    // byte are clear in every code but the two response codes.
    std::set<std::string> names;
    std::set<DWORD> codes;
    for (const TELEGRAM_NAME& t : TelegramNames) {
        SCOPED_TRACE(t.pszName);
        EXPECT_TRUE(names.insert(t.pszName).second);
        // Only 0x0019 may repeat; FindTelegramName must then return its first entry,
        // DEBUG_GROUP_CODE.
        EXPECT_TRUE(codes.insert(t.dwCode).second || t.dwCode == 0x0019);
        EXPECT_TRUE((t.dwCode & 0xC0) == 0 || t.dwCode == 0x0080 || t.dwCode == 0x00C0);
    }
    EXPECT_EQ(codes.size(), 144u);

    struct Case {
        DWORD code;
        const char* name;
    } cases[] = {
        {0x0019, "DEBUG_GROUP_CODE"}, {0x0119, "DEBUG_CMD_PELLAM"}, {0x1103, "PROGFLASH"},
        {0x0303, "OPENCORVEX"},       {0x0C03, "OPENZABEL"},        {0x1704, "REBOOT"},
        {0x5403, nullptr},            {0x0000, nullptr},            {0x10110, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LPCSTR name = FindTelegramName(c.code);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(name, c.name);
    }
}

}  // namespace
