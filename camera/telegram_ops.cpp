// The telegram operations of the camera connection. Frame and response
// buffers are the operation's own, cleared before use; the checksum byte of a
// frame sent is left 0 and no part of a response is checked.
#include "camera/camera_connection.h"
#include "camera/telegram.h"

#include <cstring>

namespace {

// Sizes of the response buffers that each kind of operation clears and passes to SendTelegram:
// address commands, program blocks, reads, camera type, reboot and text.
const DWORD ADDRESS_COMMAND_RESPONSE_SIZE = 17;
const DWORD PROGRAM_RESPONSE_SIZE = 15;
const DWORD READ_RESPONSE_SIZE = 269;
const DWORD CAMERA_TYPE_RESPONSE_SIZE = 23;
const DWORD REBOOT_RESPONSE_SIZE = 272;
const DWORD TEXT_RESPONSE_SIZE = 104;

// Timeouts passed to SendTelegram as dwTimeoutMs; flash erase waits the longest and reboot the
// shortest.
const DWORD TIMEOUT_COMMAND = 3000;
const DWORD TIMEOUT_ERASEFLASH = 15000;
const DWORD TIMEOUT_CLEARFIXED = 5000;
const DWORD TIMEOUT_CAMERA_TYPE = 500;
const DWORD TIMEOUT_REBOOT = 50;

// Offset of the first data byte in a read response, the same offset at which ProgramBlock places
// data in its frame.
const DWORD READ_DATA_OFFSET = 12;

// Little-endian, low byte first: 0x1234 is stored as 34 12.
void PutWord(BYTE* p, WORD w)
{
    p[0] = static_cast<BYTE>(w & 0xFF);
    p[1] = static_cast<BYTE>(w >> 8);
}

// Little-endian over four bytes: 0x12345678 is stored as 78 56 34 12.
void PutDword(BYTE* p, DWORD dw)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<BYTE>(dw >> (8 * i));
}

// Inverse of PutWord: the bytes 34 12 give 0x1234.
WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD GetDword(const BYTE* p)
{
    return p[0] | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Layout of address frames: code at offset 0, the fixed frame size at 2, then two little-endian
// values at 4 and 8; the callers clear the frame with memset first.
void BuildAddressFrame(BYTE* pFrame, WORD wCode, DWORD dwFirst, DWORD dwSecond)
{
    PutWord(pFrame, wCode);
    PutWord(pFrame + 2, static_cast<WORD>(TELEGRAM_ADDRESS_FRAME_SIZE));
    PutDword(pFrame + 4, dwFirst);
    PutDword(pFrame + 8, dwSecond);
}

// A larger count would run past the frame or the response buffer.
BOOL IsBlockCount(DWORD dwCount) { return dwCount >= 1 && dwCount <= TELEGRAM_MAX_DATA_BYTES; }

}  // namespace

// Both flags must equal exactly 1; any other value counts as not ready.
BOOL CCameraConnection::IsReadyForTelegrams() const { return m_iOpen == 1 && m_iConnected == 1; }

// Shared by open, close and the erase commands, with both address fields 0. The frame is built
// before the readiness check, so a closed link returns CAMERA_LINK_NOT_OPEN without sending
// anything; otherwise SendTelegram's result is returned as it is.
DWORD CCameraConnection::SendAddressCommand(WORD wCode, DWORD dwTimeoutMs)
{
    BYTE abyFrame[TELEGRAM_ADDRESS_FRAME_SIZE];
    BYTE abyResponse[ADDRESS_COMMAND_RESPONSE_SIZE];
    memset(abyFrame, 0, sizeof(abyFrame));
    memset(abyResponse, 0, sizeof(abyResponse));
    BuildAddressFrame(abyFrame, wCode, 0, 0);
    if (!IsReadyForTelegrams())
        return CAMERA_LINK_NOT_OPEN;
    return SendTelegram(abyFrame, sizeof(abyFrame), abyResponse, sizeof(abyResponse), dwTimeoutMs);
}

// Only the open command takes its code from the caller; close, erase and clear use fixed codes.
DWORD CCameraConnection::OpenDevice(WORD wOpenCode) { return SendAddressCommand(wOpenCode, TIMEOUT_COMMAND); }

DWORD CCameraConnection::CloseDevice() { return SendAddressCommand(TELEGRAM_CLOSEDEVICE, TIMEOUT_COMMAND); }

DWORD CCameraConnection::EraseFlash() { return SendAddressCommand(TELEGRAM_ERASEFLASH, TIMEOUT_ERASEFLASH); }

DWORD CCameraConnection::ClearFixed() { return SendAddressCommand(TELEGRAM_CLEARFIXED, TIMEOUT_CLEARFIXED); }

DWORD CCameraConnection::ProgramBlock(WORD wCode, DWORD dwStart, DWORD dwCount, const BYTE* pData)
{
    // The count is checked before readiness, so a bad count reports CAMERA_LINK_WRONG_PARAMETER
    // even on a closed link.
    if (!IsBlockCount(dwCount))
        return CAMERA_LINK_WRONG_PARAMETER;

    // The whole buffer goes out whatever the count; bytes behind the
    // checksum position stay 0.
    BYTE abyFrame[TELEGRAM_DATA_FRAME_BUFFER];
    BYTE abyResponse[PROGRAM_RESPONSE_SIZE];
    memset(abyFrame, 0, sizeof(abyFrame));
    memset(abyResponse, 0, sizeof(abyResponse));
    PutWord(abyFrame, wCode);
    // Length field: 12 header bytes, the data and one checksum byte, so 16 data bytes give 29.
    PutWord(abyFrame + 2, static_cast<WORD>(dwCount + 13));
    PutDword(abyFrame + 4, dwStart);
    // The end address is inclusive: start 0x1000 with 16 bytes gives 0x100F.
    PutDword(abyFrame + 8, dwStart + dwCount - 1);
    // pData must hold at least dwCount bytes; they follow the 12-byte header.
    memcpy(abyFrame + 12, pData, dwCount);
    if (!IsReadyForTelegrams())
        return CAMERA_LINK_NOT_OPEN;
    return SendTelegram(abyFrame, sizeof(abyFrame), abyResponse, sizeof(abyResponse), TIMEOUT_COMMAND);
}

// The three program calls differ only in the telegram code handed to ProgramBlock.
DWORD CCameraConnection::ProgramFlash(DWORD dwStart, DWORD dwCount, const BYTE* pData)
{
    return ProgramBlock(TELEGRAM_PROGFLASH, dwStart, dwCount, pData);
}

DWORD CCameraConnection::ProgramEeprom(DWORD dwStart, DWORD dwCount, const BYTE* pData)
{
    return ProgramBlock(TELEGRAM_PROGEE, dwStart, dwCount, pData);
}

DWORD CCameraConnection::ProgramFixed(DWORD dwStart, DWORD dwCount, const BYTE* pData)
{
    return ProgramBlock(TELEGRAM_PROGFIXED, dwStart, dwCount, pData);
}

DWORD CCameraConnection::ReadBlock(WORD wCode, DWORD dwStart, DWORD dwCount, BYTE* pOutput)
{
    if (!IsBlockCount(dwCount))
        return CAMERA_LINK_WRONG_PARAMETER;

    BYTE abyFrame[TELEGRAM_ADDRESS_FRAME_SIZE];
    BYTE abyResponse[READ_RESPONSE_SIZE];
    memset(abyFrame, 0, sizeof(abyFrame));
    memset(abyResponse, 0, sizeof(abyResponse));
    // Unlike a program frame, the read request is a fixed-size address frame with the start and
    // the inclusive end, for example 0 and 255 for 256 bytes from address 0; pOutput must hold
    // dwCount bytes.
    BuildAddressFrame(abyFrame, wCode, dwStart, dwStart + dwCount - 1);
    if (!IsReadyForTelegrams())
        return CAMERA_LINK_NOT_OPEN;
    DWORD dwResult = SendTelegram(abyFrame, sizeof(abyFrame), abyResponse, sizeof(abyResponse), TIMEOUT_COMMAND);
    // Also after a failure: the caller gets what the buffer holds.
    memcpy(pOutput, abyResponse + READ_DATA_OFFSET, dwCount);
    return dwResult;
}

DWORD CCameraConnection::ReadFlash(DWORD dwStart, DWORD dwCount, BYTE* pOutput)
{
    return ReadBlock(TELEGRAM_READFLASH, dwStart, dwCount, pOutput);
}

DWORD CCameraConnection::ReadEeprom(DWORD dwStart, DWORD dwCount, BYTE* pOutput)
{
    return ReadBlock(TELEGRAM_READEE, dwStart, dwCount, pOutput);
}

// The outputs are preset to all ones, so any failure, a closed link included, leaves 0xFFFF,
// 0xFFFF and 0xFFFFFFFF behind. The request is a short frame holding only the code and its size.
DWORD CCameraConnection::GetCameraType(WORD* pwCameraType, WORD* pwCameraSubtype, DWORD* pdwSerialNumber)
{
    *pwCameraType = 0xFFFF;
    *pwCameraSubtype = 0xFFFF;
    *pdwSerialNumber = 0xFFFFFFFF;

    BYTE abyFrame[TELEGRAM_SHORT_FRAME_SIZE];
    BYTE abyResponse[CAMERA_TYPE_RESPONSE_SIZE];
    memset(abyFrame, 0, sizeof(abyFrame));
    memset(abyResponse, 0, sizeof(abyResponse));
    PutWord(abyFrame, TELEGRAM_GET_CAMERA_TYPE);
    PutWord(abyFrame + 2, static_cast<WORD>(TELEGRAM_SHORT_FRAME_SIZE));
    if (!IsReadyForTelegrams())
        return CAMERA_LINK_NOT_OPEN;
    DWORD dwResult = SendTelegram(abyFrame, sizeof(abyFrame), abyResponse, sizeof(abyResponse), TIMEOUT_CAMERA_TYPE);
    // Only a zero result counts as success; type, subtype and serial number are then read
    // little-endian from response offsets 4, 6 and 8.
    if (dwResult == 0) {
        *pwCameraType = GetWord(abyResponse + 4);
        *pwCameraSubtype = GetWord(abyResponse + 6);
        *pdwSerialNumber = GetDword(abyResponse + 8);
    }
    return dwResult;
}

// A short frame with only the reboot code and its size, sent with the shortest timeout of these
// operations.
DWORD CCameraConnection::Reboot()
{
    BYTE abyFrame[TELEGRAM_SHORT_FRAME_SIZE];
    BYTE abyResponse[REBOOT_RESPONSE_SIZE];
    memset(abyFrame, 0, sizeof(abyFrame));
    memset(abyResponse, 0, sizeof(abyResponse));
    PutWord(abyFrame, TELEGRAM_REBOOT);
    PutWord(abyFrame + 2, static_cast<WORD>(TELEGRAM_SHORT_FRAME_SIZE));
    if (!IsReadyForTelegrams())
        return CAMERA_LINK_NOT_OPEN;
    return SendTelegram(abyFrame, sizeof(abyFrame), abyResponse, sizeof(abyResponse), TIMEOUT_REBOOT);
}

DWORD CCameraConnection::SendText(LPCSTR pszText)
{
    BYTE abyFrame[TELEGRAM_TEXT_FRAME_SIZE];
    BYTE abyResponse[TEXT_RESPONSE_SIZE];
    memset(abyFrame, 0, sizeof(abyFrame));
    memset(abyResponse, 0, sizeof(abyResponse));
    // Text frame: group code, frame size, then the text from offset 4, zero-padded; a longer
    // string is cut off rather than rejected, and pszText must be zero-terminated.
    PutWord(abyFrame, TELEGRAM_DEBUG_GROUP_CODE);
    PutWord(abyFrame + 2, static_cast<WORD>(TELEGRAM_TEXT_FRAME_SIZE));
    // At most 99 characters: the field's last byte is the checksum position.
    for (DWORD i = 0; i + 1 < TELEGRAM_TEXT_FIELD_SIZE && pszText[i] != '\0'; i++)
        abyFrame[4 + i] = static_cast<BYTE>(pszText[i]);
    if (!IsReadyForTelegrams())
        return CAMERA_LINK_NOT_OPEN;
    return SendTelegram(abyFrame, sizeof(abyFrame), abyResponse, sizeof(abyResponse), TIMEOUT_COMMAND);
}

// Erasing the EEPROM is a text command through SendText, not a telegram code of its own.
DWORD CCameraConnection::EraseEeprom() { return SendText("eraseEE"); }

// Passes the text unchanged, so the length limit of SendText applies.
DWORD CCameraConnection::SendDebugCommand(LPCSTR pszText) { return SendText(pszText); }
