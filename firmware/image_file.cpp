#include "firmware/image_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware/file_reader.h"
#include "firmware/hex_digits.h"
#include "firmware/image_buffer.h"
#include "platform/file.h"

namespace hexdigits {

#define HEX_ROW_16(v) v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v
const signed char kDigitValue[256] = {
    HEX_ROW_16(-1), HEX_ROW_16(-1), HEX_ROW_16(-1),
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    HEX_ROW_16(-1),
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    HEX_ROW_16(-1), HEX_ROW_16(-1), HEX_ROW_16(-1), HEX_ROW_16(-1), HEX_ROW_16(-1),
    HEX_ROW_16(-1), HEX_ROW_16(-1), HEX_ROW_16(-1), HEX_ROW_16(-1),
};
#undef HEX_ROW_16

}  // namespace hexdigits

namespace {

// In the order in which they are tried. No reader: accepted without reading.
const struct {
    const char* extension;
    ImageFileReader reader;
} kImageFileTypes[] = {
    {".hex", ReadHexFile},
    {".eep", ReadHexFile},
    {".rom", ReadRomFile},
    {".bin", NULL},
    {".bit", ReadBitstreamFile},
    {".jed", ReadJedecFile},
    {".iic", NULL},
};

// One read takes at most 136 characters: a record of up to 62 data bytes and
// its line feed.
const UINT kHexLineBuffer = 137;
const UINT kRomLineBuffer = 399;

struct HexRecord {
    unsigned count;
    unsigned address;
    unsigned type;
    unsigned sum;
    BYTE data[62];
};

// False for a line that holds fewer characters than its fields and byte count
// call for, or no digit where a field begins. The length is that of the line
// without its line feed.
bool ParseHexRecord(const char* line, size_t length, HexRecord& record)
{
    using hexdigits::ScanByte;
    unsigned count;
    if (!ScanByte(line + 1, count))
        return false;
    if (length < 11 + 2 * static_cast<size_t>(count))
        return false;
    unsigned address, type, high, low, value;
    if (!hexdigits::ScanField(line + 3, 4, address) || !ScanByte(line + 7, type) || !ScanByte(line + 3, high) ||
        !ScanByte(line + 5, low))
        return false;
    unsigned sum = count + high + low + type;
    for (unsigned i = 0; i < count; ++i) {
        if (!ScanByte(line + 9 + 2 * i, value))
            return false;
        record.data[i] = static_cast<BYTE>(value);
        sum += value;
    }
    if (!ScanByte(line + 9 + 2 * count, value))
        return false;
    record.count = count;
    record.address = address;
    record.type = type;
    record.sum = sum + value;
    return true;
}

}  // namespace

ImageFileResult ReadImageFile(LPCSTR path, BYTE* buffer, LONG size)
{
    const size_t length = path ? std::strlen(path) : 0;
    if (length < 5)
        return IMAGE_FILE_BAD_NAME;
    char extension[5];
    for (int i = 0; i < 4; ++i) {
        char c = path[length - 4 + i];
        extension[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    extension[4] = '\0';
    ParseImageFileName(path);
    for (const auto& type : kImageFileTypes) {
        if (std::strcmp(extension, type.extension) == 0)
            return type.reader ? type.reader(path, buffer, size) : IMAGE_FILE_OK;
    }
    return IMAGE_FILE_BAD_NAME;
}

namespace {

ImageFileResult HexFileRecords(LPCSTR path, BYTE* buffer, LONG size)
{
    ImageBuffer.lowAddress = size;
    ImageBuffer.highAddress = 0;
    // An unsigned 32-bit base in the file format; 64 bits here, so that base,
    // address and count add up without wrapping.
    long long base = 0;

    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return IMAGE_FILE_CANNOT_OPEN;
    char line[kHexLineBuffer];
    HexRecord record;
    for (;;) {
        // A read that fills the buffer ends it with the zero at its last
        // place; measured so, a zero byte inside the line cannot hide it.
        line[kHexLineBuffer - 1] = 'X';
        if (!file.ReadString(line, kHexLineBuffer)) {
            file.Close();
            return IMAGE_FILE_READ_FAILED;
        }
        // A full read without its line feed is a piece of a line too long
        // for any record; neither piece may pass for a record.
        const bool overLong = line[kHexLineBuffer - 1] == '\0' && line[kHexLineBuffer - 2] != '\n';
        size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n')
            --length;
        if (overLong || !ParseHexRecord(line, length, record)) {
            file.Close();
            return IMAGE_FILE_BAD_STRUCTURE;
        }
        if ((record.sum & 0xFF) != 0) {
            file.Close();
            return IMAGE_FILE_CHECKSUM_ERROR;
        }
        unsigned value = 0;
        switch (record.type) {
        case 0x00: {
            const long long first = base + record.address;
            const long long end = first + record.count;
            if (end > size) {
                file.Close();
                return IMAGE_FILE_TOO_MUCH_DATA;
            }
            if (first < ImageBuffer.lowAddress)
                ImageBuffer.lowAddress = static_cast<LONG>(first);
            if (end - 1 > ImageBuffer.highAddress)
                ImageBuffer.highAddress = static_cast<LONG>(end - 1);
            if (record.count > 0)
                std::memcpy(buffer + first, record.data, record.count);
            break;
        }
        case 0x01:
            file.Close();
            return record.count == 0 && record.address == 0 ? IMAGE_FILE_OK : IMAGE_FILE_BAD_STRUCTURE;
        case 0x02:
            hexdigits::ScanField(line + 9, 4, value);
            base = static_cast<long long>(value) * 16;
            break;
        case 0x04:
            hexdigits::ScanField(line + 9, 4, value);
            base = static_cast<long long>(value) * 65536;
            break;
        default:
            file.Close();
            return IMAGE_FILE_BAD_STRUCTURE;
        }
    }
}

ImageFileResult RomFileWords(LPCSTR path, BYTE* buffer, LONG size)
{
    ImageBuffer.lowAddress = size;
    ImageBuffer.highAddress = 0;

    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return IMAGE_FILE_CANNOT_OPEN;
    char line[kRomLineBuffer];
    while (file.ReadString(line, kRomLineBuffer)) {
        unsigned int address, word;
        const char* colon = std::strchr(line, ':');
        if (std::sscanf(line, "%x", &address) != 1 || !colon || std::sscanf(colon + 1, "%x", &word) != 1) {
            file.Close();
            return IMAGE_FILE_BAD_STRUCTURE;
        }
        // Words count 16-bit cells; a word must lie wholly in the buffer.
        const long long offset = 2LL * address;
        if (offset + 1 >= size) {
            file.Close();
            return IMAGE_FILE_TOO_MUCH_DATA;
        }
        buffer[offset] = static_cast<BYTE>(word & 0xFF);
        buffer[offset + 1] = static_cast<BYTE>((word >> 8) & 0xFF);
        if (offset < ImageBuffer.lowAddress)
            ImageBuffer.lowAddress = static_cast<LONG>(offset);
        if (offset + 1 > ImageBuffer.highAddress)
            ImageBuffer.highAddress = static_cast<LONG>(offset + 1);
    }
    file.Close();
    return IMAGE_FILE_OK;
}

}  // namespace

ImageFileResult ReadReportingFileErrors(ImageFileReader reader, LPCSTR path, BYTE* buffer, LONG size)
{
    try {
        return reader(path, buffer, size);
    } catch (const CFileException&) {
        return IMAGE_FILE_READ_FAILED;
    }
}

ImageFileResult ReadHexFile(LPCSTR path, BYTE* buffer, LONG size)
{
    return ReadReportingFileErrors(HexFileRecords, path, buffer, size);
}

ImageFileResult ReadRomFile(LPCSTR path, BYTE* buffer, LONG size)
{
    return ReadReportingFileErrors(RomFileWords, path, buffer, size);
}
