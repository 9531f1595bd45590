// Camera steps that the device procedures of the programmer window share.
// Inside a procedure a failing step raises its code, which the procedure
// catches at its end.
#pragma once

#include "platform/win32.h"
#include "programmer/programmer_dlg.h"

// The open code of each device for CCameraConnection::OpenDevice.
extern const WORD DeviceOpenCodes[PROGRAMMER_DEVICES];

const DWORD CAMERA_OPEN_TIMEOUT_MS = 20000;
// The largest data field of one flash telegram.
const LONG DEVICE_BLOCK_SIZE = 256;

// Raises dwResult unless it is 0.
void CheckStep(DWORD dwResult);
// The bytes of the block at lAddress in a range that ends at lLast.
DWORD BlockBytes(LONG lAddress, LONG lLast);
// After a device's open command the camera link is closed and opened again,
// dwWaitMs after the command.
void OpenDeviceAndReconnect(WORD wOpenCode, DWORD dwWaitMs);
// Device 2's image, at offset 0, takes the camera's serial number as digits,
// as programming writes them and the camera's copy carries them.
void PutSerialNumberIntoImage();
// Little-endian 32-bit numbers in images and blocks.
void PutDword(BYTE* p, DWORD dw);
DWORD GetDword(const BYTE* p);
