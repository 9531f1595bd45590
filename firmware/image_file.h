// Reading firmware image files into a buffer, and the result codes that the
// readers and the Intel HEX writer share.
#pragma once

#include "platform/win32.h"

enum ImageFileResult : DWORD {
    IMAGE_FILE_OK = 0,
    IMAGE_FILE_CANNOT_OPEN = 0x80000000,
    IMAGE_FILE_READ_FAILED = 0x80000001,
    IMAGE_FILE_WRITE_FAILED = 0x80000002,
    IMAGE_FILE_CHECKSUM_ERROR = 0x80000003,
    IMAGE_FILE_BAD_STRUCTURE = 0x80000004,
    IMAGE_FILE_TOO_MUCH_DATA = 0x80000005,
    IMAGE_FILE_BAD_NAME = 0x80000006
};

// Renews the version record from the path (ParseImageFileName) and reads the
// file with the reader of its extension: ".hex" and ".eep" Intel HEX, ".rom"
// word listing, ".bit" FPGA bitstream, ".jed" JEDEC fuses; ".bin" and ".iic"
// are accepted without reading. The readers set the filled range of
// ImageBuffer and leave bytes the file does not fill as they were.
// A read or close error of the file, wherever it comes, is
// IMAGE_FILE_READ_FAILED; no reader raises CFileException.
ImageFileResult ReadImageFile(LPCSTR path, BYTE* buffer, LONG size);

ImageFileResult ReadHexFile(LPCSTR path, BYTE* buffer, LONG size);
ImageFileResult ReadRomFile(LPCSTR path, BYTE* buffer, LONG size);
// The bitstream from its sync word on, run-length coded behind 32 bytes of 0xFF.
ImageFileResult ReadBitstreamFile(LPCSTR path, BYTE* buffer, LONG size);
// A fuse image of 212 rows of 16 bytes (JEDEC_IMAGE_SIZE bytes).
ImageFileResult ReadJedecFile(LPCSTR path, BYTE* buffer, LONG size);
