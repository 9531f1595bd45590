// Telegrams: byte frames of a 16-bit command code, a 16-bit total size, the
// parameters and a final checksum byte; every multi-byte field little-endian.
#pragma once

#include "platform/win32.h"

// Command codes the camera connection sends.
const WORD TELEGRAM_GET_CAMERA_TYPE = 0x0110;
const WORD TELEGRAM_CLOSEDEVICE = 0x0003;
const WORD TELEGRAM_OPENCORVEX = 0x0303;
const WORD TELEGRAM_OPENZABEL = 0x0C03;
const WORD TELEGRAM_ERASEFLASH = 0x1003;
const WORD TELEGRAM_PROGFLASH = 0x1103;
const WORD TELEGRAM_READFLASH = 0x1403;
const WORD TELEGRAM_READEE = 0x1603;
const WORD TELEGRAM_PROGEE = 0x1703;
const WORD TELEGRAM_CLEARFIXED = 0x1803;
const WORD TELEGRAM_PROGFIXED = 0x1903;
const WORD TELEGRAM_REBOOT = 0x1704;
const WORD TELEGRAM_DEBUG_GROUP_CODE = 0x0019;

// Frame layouts.
const DWORD TELEGRAM_SHORT_FRAME_SIZE = 5;      // code, size, checksum
const DWORD TELEGRAM_ADDRESS_FRAME_SIZE = 13;   // code, size, two 32-bit words, checksum
const DWORD TELEGRAM_MAX_DATA_BYTES = 256;      // largest data field of one flash telegram
const DWORD TELEGRAM_DATA_FRAME_BUFFER = 12 + TELEGRAM_MAX_DATA_BYTES + 1;  // 269
const DWORD TELEGRAM_TEXT_FRAME_SIZE = 104;     // code, size, 100-byte text field
const DWORD TELEGRAM_TEXT_FIELD_SIZE = 100;     // its last byte is the checksum position

// 1 when the byte at offset size - 1 holds the sum, modulo 256, of the bytes
// before it, else 0. A size of 0 or 1 compares the sum 0 with the byte at offset 0.
int TestTelegramChecksum(const BYTE* pTelegram);
// Writes that sum into the byte at offset size - 1 (offset 0 for a size of 0 or 1).
void SetTelegramChecksum(BYTE* pTelegram);

struct TELEGRAM_NAME {
    DWORD dwCode;  // only the low 16 bits are used
    LPCSTR pszName;
};

const int TELEGRAM_NAME_COUNT = 145;
extern const TELEGRAM_NAME TelegramNames[TELEGRAM_NAME_COUNT];

// The name of the first entry whose code, in its low 16 bits, equals dwCode;
// nullptr when no entry holds it.
LPCSTR FindTelegramName(DWORD dwCode);
