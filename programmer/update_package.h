// The update package: a magic text and three records, each a header followed by
// one device's image data. All numbers little-endian.
#pragma once

#include <cstddef>

#include "firmware/image_buffer.h"
#include "platform/win32.h"

#define UPDATE_PACKAGE_MAGIC "ZVN Binary Update File"
#define UPDATE_PACKAGE_MAGIC_SIZE 23  // the text and its zero byte
#define UPDATE_PACKAGE_RECORDS 3

// The embedded package.
#define UPDATE_PACKAGE_RESOURCE_TYPE "FW_Update"
#define UPDATE_PACKAGE_RESOURCE_ID 111
#define UPDATE_PACKAGE_MIN_RESOURCE_SIZE 100000

// Record types, one per device.
#define PACKAGE_RECORD_MAIN 0
#define PACKAGE_RECORD_FPGA 1
#define PACKAGE_RECORD_USB 4
// The end record behind the three; its data length holds the sum of all data bytes.
#define PACKAGE_RECORD_END 0xFFFFFFFF

struct PackageRecordHeader {
    DWORD dataLength;         // bytes of data behind the header
    DWORD destinationOffset;  // in the image buffer
    DWORD type;
    FirmwareVersionInfo version;
    BYTE padding[2];  // not read
};
static_assert(sizeof(PackageRecordHeader) == 24, "PackageRecordHeader is a 24-byte file format");
static_assert(offsetof(PackageRecordHeader, version) == 12, "the version record follows the three words");
