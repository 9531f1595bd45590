/*
 * Builds Intel HEX records with checksums for the firmware tests, and resets the shared image
 * state to sentinel values before each test.
 */
#include "tests/firmware/firmware_fixture.h"

#include <cstdio>
#include <cstring>

namespace firmwaretest {

const FirmwareVersionInfo kUntouchedInfo = {0x11, 0x22, 0x3344, 0x55, 0x66, 0x77, 0x88, 0x99AA};

std::string HexRecord(unsigned address, unsigned type, const Bytes& data)
{
    char field[32];
    // The sum covers the byte count, both address bytes, the type and the data; the line ends in
    // its two's complement, so the end record's sum of 1 gives FF.
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(field, sizeof(field), ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = field;
    for (BYTE b : data) {
        std::snprintf(field, sizeof(field), "%02X", b);
        line += field;
        sum += b;
    }
    std::snprintf(field, sizeof(field), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field;
}

std::string HexEndRecord() { return ":00000001FF\n"; }

void FirmwareTest::ResetImageState()
{
    // Sentinels that no reader writes, so a test can tell whether a call changed the range or the
    // version records.
    ImageBuffer.lowAddress = kUntouchedLow;
    ImageBuffer.highAddress = kUntouchedHigh;
    ImageBuffer.fileInfo = kUntouchedInfo;
    ImageBuffer.secondFileInfo = kUntouchedInfo;
}

bool SameInfo(const FirmwareVersionInfo& a, const FirmwareVersionInfo& b)
{
    // Compares the two records byte for byte.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

}  // namespace firmwaretest
