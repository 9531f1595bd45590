// The camera's 32-bit error codes and their texts.
#pragma once

#include "platform/win32.h"

// Bits 0-11 text index (0: no error), 12-15 reporting layer (1 firmware,
// 2 driver, 3 SDK library, 4 application), 16-23 device within the layer,
// bit 29 common code, bit 30 warning. 0 is success.
typedef DWORD DeviceResultCode;

// Writes one line naming the layer, the code, the device and the message.
// Callers pass a buffer of 200 bytes with the size 199. A size below 40 writes
// nothing; a line that does not fit is replaced by a short notice with the code.
void GetErrorText(DWORD code, char* buffer, DWORD size);
