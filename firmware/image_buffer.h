// The one image buffer of the program, its read-back twin, the filled range
// and the version records taken from image file names.
#pragma once

#include <cstddef>

#include "platform/win32.h"

#define IMAGE_BUFFER_SIZE 0x100000

// Version and time stamp of an image. Stored as it stands in package records
// and in the images of devices 0 and 1: ten bytes, no gaps, little-endian.
struct FirmwareVersionInfo {
    BYTE minorVersion;
    BYTE majorVersion;
    WORD variant;
    BYTE hour;
    BYTE minute;
    BYTE day;
    BYTE month;
    WORD year;
};
static_assert(sizeof(FirmwareVersionInfo) == 10, "FirmwareVersionInfo is a 10-byte file and flash format");
static_assert(offsetof(FirmwareVersionInfo, variant) == 2 && offsetof(FirmwareVersionInfo, hour) == 4 &&
                  offsetof(FirmwareVersionInfo, year) == 8,
              "FirmwareVersionInfo fields are at fixed offsets");

// Module-wide state, zero at start. Addresses are offsets into image[]; the
// filled range runs from lowAddress to highAddress inclusive, compared signed.
struct ImageBufferState {
    LONG highAddress;
    LONG lowAddress;
    FirmwareVersionInfo fileInfo;        // of the last image file whose name was examined
    FirmwareVersionInfo secondFileInfo;  // written only by ParseSecondImageFileName
    BYTE image[IMAGE_BUFFER_SIZE];
    BYTE readBack[IMAGE_BUFFER_SIZE];    // bytes read back from flash, at the image's offsets
};

extern ImageBufferState ImageBuffer;

LONG GetImageSize();  // highAddress - lowAddress + 1, unchecked
LONG GetImageHighAddress();
LONG GetImageLowAddress();
FirmwareVersionInfo* GetImageFileInfo();
FirmwareVersionInfo* GetSecondImageFileInfo();

// Fills the version record from the file's creation time (UTC) and from a name
// of the form <anything>_<variant>_V<major>_<minor>...; true when all three
// numbers were read. A file that cannot be opened leaves the record all zero.
bool ParseImageFileName(LPCSTR path);
bool ParseSecondImageFileName(LPCSTR path);

// 32-bit sum of buffer[first..last]; 0 when last < first.
DWORD SumImageBytes(const BYTE* buffer, LONG first, LONG last);
