// The telegram operations of the camera connection against a driver whose
// camera answers with fuzzed bytes and codes, and called with fuzzed
// arguments. Each call must hand the driver the frame its telegram has (code,
// size, words, data, zeros behind), with its own response length and
// time-out, return the driver's code unchanged, take from the answer only the
// values at their offsets, and write no more than it was asked to. Without an
// open, connected camera nothing may be sent. The checksum routines must
// agree with each other on any frame and touch no byte beyond its size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/camera_connection.h"
#include "camera/telegram.h"
#include "camera/usb_driver.h"
#include "tests/fuzz/fuzz_driver.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Created once in LLVMFuzzerInitialize and shared by every input. Each input sets m_iOpen and
// m_iConnected again before its call, so an earlier input's state never decides whether this one
// may send.
CCameraConnection* g_cam;
// The fuzz driver's state inside the loaded library. The test writes into it the script the camera
// answers from. It reads back the call counters, the last frame, the response length, the frame
// length and the time-out the connection handed over.
FuzzDriverState* g_driver;

// The frame layout an operation is checked against. ADDRESS frames carry zero start and end words,
// DATA frames carry a block behind the words, READ frames return a block into the caller's buffer,
// SHORT frames have a five-byte size, and TEXT frames carry a string.
enum Kind { ADDRESS, DATA, READ, SHORT, TEXT };

struct Operation {
    WORD code;  // 0: the open code is fuzzed
    Kind kind;
    // Besides being compared with the driver's frameLength, this bounds the zero check behind a
    // DATA block: 269 is the 12 header bytes plus the largest block of 256 and one byte more.
    DWORD frameLength;
    // The answer length the connection must request from the driver for this telegram.
    DWORD responseLength;
    // Compared with the driver's lastTimeout after the call.
    DWORD timeout;
};

// In the order of the switch below.
const Operation kOperations[] = {
    {0, ADDRESS, 13, 17, 3000},                           // OpenDevice
    {TELEGRAM_CLOSEDEVICE, ADDRESS, 13, 17, 3000},        // CloseDevice
    {TELEGRAM_ERASEFLASH, ADDRESS, 13, 17, 15000},        // EraseFlash
    {TELEGRAM_CLEARFIXED, ADDRESS, 13, 17, 5000},         // ClearFixed
    {TELEGRAM_PROGFLASH, DATA, 269, 15, 3000},            // ProgramFlash
    {TELEGRAM_PROGEE, DATA, 269, 15, 3000},               // ProgramEeprom
    {TELEGRAM_PROGFIXED, DATA, 269, 15, 3000},            // ProgramFixed
    {TELEGRAM_READFLASH, READ, 13, 269, 3000},            // ReadFlash
    {TELEGRAM_READEE, READ, 13, 269, 3000},               // ReadEeprom
    {TELEGRAM_GET_CAMERA_TYPE, SHORT, 5, 23, 500},        // GetCameraType
    {TELEGRAM_REBOOT, SHORT, 5, 272, 50},                 // Reboot
    {TELEGRAM_DEBUG_GROUP_CODE, TEXT, 104, 104, 3000},    // EraseEeprom
    {TELEGRAM_DEBUG_GROUP_CODE, TEXT, 104, 104, 3000},    // SendDebugCommand
};
// Also the index that selects the checksum test, because ConsumeIntegralInRange includes its upper
// bound.
const int kOperationCount = sizeof(kOperations) / sizeof(kOperations[0]);

// Assembles up to four bytes least significant first, e.g. bytes 0x34 0x12 with bytes=2 give
// 0x1234; with bytes=0 it gives 0, which the result check relies on for an empty script.
DWORD Word(const BYTE* p, int bytes)
{
    DWORD v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<DWORD>(p[i]) << (8 * i);
    return v;
}

// True for n == 0, so a block that fills the frame exactly needs no zero tail.
bool AllZero(const BYTE* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Copies the input into a frame filled with 0xEE and reads the size field at bytes 2..3 to find
// the checksum byte at size-1. It then sets the checksum, and the frame must pass its own test. No
// byte but that one may have changed, and a flipped byte in front of it must make the test fail.
void CheckChecksumRoutines(const uint8_t* data, size_t size)
{
    // Static and large enough for any 16-bit size field plus slack; the memset below refills it
    // for every input.
    static BYTE frame[0x10000 + 16];
    std::memset(frame, 0xEE, sizeof(frame));
    if (size > 0)
        std::memcpy(frame, data, size < sizeof(frame) ? size : sizeof(frame));
    // E.g. bytes 2,3 = 0x05,0x00 give frameSize 5 and position 4; a size field of 0 gives position
    // 0.
    const DWORD frameSize = Word(frame + 2, 2);
    const DWORD position = frameSize > 0 ? frameSize - 1 : 0;
    // The size field itself may change with the checksum when it is the
    // checksum's own byte; such a frame is no telegram.
    if (position == 2 || position == 3)
        return;
    // The largest position, 0xFFFE, still lies inside the frame, so the routines are held to the
    // buffer.
    SetTelegramChecksum(frame);
    FUZZ_CHECK(TestTelegramChecksum(frame) == 1);
    // Every byte except the checksum byte must still hold the input byte, or the filler where the
    // input ended; a write anywhere else fails here.
    for (size_t i = 0; i < sizeof(frame); ++i)
        FUZZ_CHECK(i == position || frame[i] == (i < size ? data[i] : 0xEE));
    // From position 5 on, the flipped byte at position-1 lies behind the size field, so the
    // checksum position stays the same and only the content changes.
    if (position >= 5) {
        frame[position - 1] ^= 0x01;
        FUZZ_CHECK(TestTelegramChecksum(frame) == 0);
    }
}

}  // namespace

// Runs once before any input. It binds the driver library into the connection, requires the fuzz
// driver's state export, and opens the connection. Any failure ends the run through Fail.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_cam = new CCameraConnection;
    if (LoadUsbDriverLibrary(&g_cam->m_hDriverLibrary) != 0)
        fuzzsupport::Fail(__FILE__, __LINE__, "the fuzz driver library did not bind");
    // Only the fuzz driver exports this state function; any other library found under the driver's
    // name has none.
    auto state = reinterpret_cast<FuzzDriver_State_Fn*>(GetProcAddress(g_cam->m_hDriverLibrary, FUZZ_DRIVER_STATE_NAME));
    if (!state)
        fuzzsupport::Fail(__FILE__, __LINE__, "libKx4_Usb.so is not the fuzz driver");
    g_driver = state();
    if (g_cam->Open(0, 0) != 0)
        fuzzsupport::Fail(__FILE__, __LINE__, "Open");
    return 0;
}

// Reads the input in a fixed order: operation, readiness, open code, start, count, block bytes,
// text for SendDebugCommand, then the rest as the camera's script. It makes one call and checks
// the result, the driver traffic and every output against the operation's row.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The extra index hands all remaining bytes to the checksum check instead of a telegram.
    const int index = in.ConsumeIntegralInRange<int>(0, kOperationCount);
    if (index == kOperationCount) {
        std::vector<uint8_t> frame = in.ConsumeRemainingBytes<uint8_t>();
        CheckChecksumRoutines(frame.data(), frame.size());
        return 0;
    }
    const Operation& op = kOperations[index];
    // Value 1 clears the open flag and 2 the connected flag; the other six values leave both set,
    // so most inputs reach the driver.
    const int readiness = in.ConsumeIntegralInRange<int>(0, 7);
    g_cam->m_iOpen = readiness == 1 ? 0 : 1;
    g_cam->m_iConnected = readiness == 2 ? 0 : 1;
    const bool ready = readiness != 1 && readiness != 2;
    const WORD openCode = in.ConsumeIntegral<WORD>();
    const DWORD start = in.ConsumeIntegral<DWORD>();
    // Counts above 256 and 0 are drawn too, so the WRONG_PARAMETER path is exercised.
    const DWORD count = in.ConsumeIntegralInRange<DWORD>(0, 300);
    std::vector<BYTE> blockData = in.ConsumeBytes<BYTE>(count);
    // Short input leaves the block padded with 0x5C up to count+16. A connection copying past
    // count would put non-zero bytes where the frame check expects zeros.
    blockData.resize(count + 16, 0x5C);
    // Only SendDebugCommand takes fuzzed text; EraseEeprom is checked against the fixed text here.
    const std::string text = op.kind == TEXT && index == 12 ? in.ConsumeRandomLengthString(160) : std::string("eraseEE");
    const std::vector<uint8_t> script = in.ConsumeRemainingBytes<uint8_t>();
    // The script points into a local vector and stays valid only for this input's call.
    g_driver->script = script.data();
    g_driver->scriptSize = script.size();
    g_driver->scriptPos = 0;
    // Snapshots, so the checks below count only this input's driver calls.
    const uint32_t callsBefore = g_driver->controlCalls;
    const uint32_t timeoutsBefore = g_driver->timeoutCalls;

    // Filled with 0xEE; any byte written beyond the requested count stays visible.
    BYTE output[256 + 16];
    std::memset(output, 0xEE, sizeof(output));
    // Start at 0 so the all-ones checks prove GetCameraType wrote its outputs even when it failed.
    WORD type = 0, subtype = 0;
    DWORD serial = 0;
    DWORD result = 0;
    switch (index) {
    case 0: result = g_cam->OpenDevice(openCode); break;
    case 1: result = g_cam->CloseDevice(); break;
    case 2: result = g_cam->EraseFlash(); break;
    case 3: result = g_cam->ClearFixed(); break;
    case 4: result = g_cam->ProgramFlash(start, count, blockData.data()); break;
    case 5: result = g_cam->ProgramEeprom(start, count, blockData.data()); break;
    case 6: result = g_cam->ProgramFixed(start, count, blockData.data()); break;
    case 7: result = g_cam->ReadFlash(start, count, output); break;
    case 8: result = g_cam->ReadEeprom(start, count, output); break;
    case 9: result = g_cam->GetCameraType(&type, &subtype, &serial); break;
    case 10: result = g_cam->Reboot(); break;
    case 11: result = g_cam->EraseEeprom(); break;
    case 12: result = g_cam->SendDebugCommand(text.c_str()); break;
    }

    const bool blockOperation = op.kind == DATA || op.kind == READ;
    const bool countAllowed = count >= 1 && count <= 256;
    // A bad block count is reported ahead of a closed or disconnected camera. Either way the
    // driver must not be called and no output touched.
    if (!ready || (blockOperation && !countAllowed)) {
        // E.g. count 0 with readiness 1 expects CAMERA_LINK_WRONG_PARAMETER, not
        // CAMERA_LINK_NOT_OPEN.
        FUZZ_CHECK(result == (blockOperation && !countAllowed ? CAMERA_LINK_WRONG_PARAMETER : CAMERA_LINK_NOT_OPEN));
        FUZZ_CHECK(g_driver->controlCalls == callsBefore && g_driver->timeoutCalls == timeoutsBefore);
        for (BYTE b : output)
            FUZZ_CHECK(b == 0xEE);
        if (index == 9)
            FUZZ_CHECK(type == 0xFFFF && subtype == 0xFFFF && serial == 0xFFFFFFFF);
        return 0;
    }

    // An accepted call sets the time-out once and makes exactly one control transfer.
    FUZZ_CHECK(g_driver->controlCalls == callsBefore + 1 && g_driver->timeoutCalls == timeoutsBefore + 1);
    FUZZ_CHECK(g_driver->lastTimeout == op.timeout);
    FUZZ_CHECK(g_driver->frameLength == op.frameLength);
    FUZZ_CHECK(g_driver->responseLength == op.responseLength);
    // The driver's first four answer bytes are its result.
    FUZZ_CHECK(result == (script.size() >= 4 ? Word(script.data(), 4) : Word(script.data(), static_cast<int>(script.size()))));

    const BYTE* frame = g_driver->frame;
    // OpenDevice sends the fuzzed open code; every other operation sends its fixed code.
    FUZZ_CHECK(Word(frame, 2) == (op.code ? op.code : openCode));
    switch (op.kind) {
    case ADDRESS:
        // Size 13, start and end words zero, and the byte after them zero.
        FUZZ_CHECK(Word(frame + 2, 2) == 13 && Word(frame + 4, 4) == 0 && Word(frame + 8, 4) == 0 && frame[12] == 0);
        break;
    case READ:
        // The end word is start+count-1 in 32-bit arithmetic, e.g. start 0xFFFFFFFF with count 2
        // gives 0.
        FUZZ_CHECK(Word(frame + 2, 2) == 13 && Word(frame + 4, 4) == start && Word(frame + 8, 4) == start + count - 1);
        FUZZ_CHECK(frame[12] == 0);
        // The block comes from offset 12 of the answer; from count on the buffer must still hold
        // the filler.
        FUZZ_CHECK(std::memcmp(output, g_driver->response + 12, count) == 0);
        for (size_t i = count; i < sizeof(output); ++i)
            FUZZ_CHECK(output[i] == 0xEE);
        break;
    case DATA:
        // E.g. count 3: size 16, the block at bytes 12..14, and zeros from 15 to 268.
        FUZZ_CHECK(Word(frame + 2, 2) == count + 13 && Word(frame + 4, 4) == start &&
                   Word(frame + 8, 4) == start + count - 1);
        FUZZ_CHECK(std::memcmp(frame + 12, blockData.data(), count) == 0);
        // 269 - 12 - count bytes behind the block must be zero, not the 0x5C padding.
        FUZZ_CHECK(AllZero(frame + 12 + count, op.frameLength - 12 - count));
        break;
    case SHORT:
        // Size 5 and a zero byte at 4.
        FUZZ_CHECK(Word(frame + 2, 2) == 5 && frame[4] == 0);
        break;
    case TEXT: {
        FUZZ_CHECK(Word(frame + 2, 2) == 104);
        // The text area is bytes 4..103. At most 99 characters travel, ending at the first zero,
        // and the rest of the 100 bytes are zero, e.g. a 120-character text sends 99 and ends with
        // one zero.
        const size_t travels = std::min<size_t>(std::strlen(text.c_str()), 99);
        FUZZ_CHECK(std::memcmp(frame + 4, text.c_str(), travels) == 0);
        FUZZ_CHECK(AllZero(frame + 4 + travels, 100 - travels));
        break;
    }
    }
    // On success the type, subtype and serial come from answer offsets 4, 6 and 8; on any other
    // result all three must be all ones.
    if (index == 9) {
        const BYTE* answer = g_driver->response;
        if (result == 0)
            FUZZ_CHECK(type == Word(answer + 4, 2) && subtype == Word(answer + 6, 2) && serial == Word(answer + 8, 4));
        else
            FUZZ_CHECK(type == 0xFFFF && subtype == 0xFFFF && serial == 0xFFFFFFFF);
    }
    return 0;
}
