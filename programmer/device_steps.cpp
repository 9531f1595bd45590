/*
 * Helpers the device procedures run against the shared camera connection and image buffer.
 * CheckStep throws any nonzero result as a DWORD, so a procedure can run its steps in a row and
 * catch the first failure once at its end. OpenDeviceAndReconnect sends a device's open code, then
 * closes the link and opens it again. PutSerialNumberIntoImage reads the camera's serial number
 * and writes it into the image buffer as digits. PutDword and GetDword write and read
 * little-endian words.
 */
#include "programmer/device_steps.h"

#include "camera/camera_connection.h"
#include "firmware/image_buffer.h"

namespace {

// Where device 2's image takes the serial number's digits.
const DWORD kSerialDigitsAt = 0xE6;

}  // namespace

const WORD DeviceOpenCodes[PROGRAMMER_DEVICES] = {0x0303, 0x0C03, 0x5403};

void CheckStep(DWORD dwResult)
{
    if (dwResult != 0)
        throw dwResult;
}

DWORD BlockBytes(LONG lAddress, LONG lLast)
{
    const long long left = static_cast<long long>(lLast) - lAddress + 1;
    // Example: lAddress 0x100 with lLast 0x1A0 leaves 0xA1 = 161 bytes; a longer remainder gives
    // one full 256-byte block.
    return static_cast<DWORD>(left < DEVICE_BLOCK_SIZE ? left : DEVICE_BLOCK_SIZE);
}

void OpenDeviceAndReconnect(WORD wOpenCode, DWORD dwWaitMs)
{
    // If the open fails, the throw comes before the wait and the link is left open.
    CheckStep(CameraConnection.OpenDevice(wOpenCode));
    if (dwWaitMs != 0)
        Sleep(dwWaitMs);
    CameraConnection.Close();
    CheckStep(CameraConnection.Open(0, CAMERA_OPEN_TIMEOUT_MS));
}

void PutSerialNumberIntoImage()
{
    WORD wType = 0, wSubtype = 0;
    DWORD dwSerial = 0;
    CheckStep(CameraConnection.GetCameraType(&wType, &wSubtype, &dwSerial));
    // The serial number's last five digits are added to 19700000. Example: 123456 gives 23456 +
    // 19700000 = 19723456.
    WriteSerialNumberDigits(dwSerial % 100000 + 19700000, ImageBuffer.image + kSerialDigitsAt);
}

void PutDword(BYTE* p, DWORD dw)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<BYTE>(dw >> (8 * i));
}

DWORD GetDword(const BYTE* p)
{
    return p[0] | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
