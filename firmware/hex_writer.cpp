/*
 * Writes a byte range as Intel HEX text. WriteRecords emits an extended segment address record at
 * the start and at each 0x10000 boundary, a data record for every 16 bytes that are not all 0xFF,
 * and the end record. AppendHexLineChecksum completes each line. WriteHexFile writes through
 * CReplacingFile and calls Commit only after WriteRecords returns, so an exception during writing
 * skips the commit.
 */
#include "firmware/hex_writer.h"

#include <cstdio>
#include <cstring>

#include "firmware/hex_digits.h"
#include "platform/replacing_file.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

// The value's low digits, lower case, most significant first ("%0<digits>x"
// without the formatting machinery, which cost most of a write).
char* PutHexDigits(char* p, unsigned value, int digits)
{
    // For digits 4 and value 0x1A this writes "001a"; digits above the requested count are
    // dropped.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *p++ = kHexDigits[(value >> shift) & 0x0F];
    return p;
}

void WriteRecords(CStdioFile& file, const BYTE* data, LONG start, LONG count)
{
    char line[48];
    for (long long offset = 0; offset < count; offset += 16) {
        const long long address = start + offset;
        // The segment value is the address divided by 16: address 0x10000 gives ":020000021000"
        // before its checksum.
        if (offset == 0 || address % 0x10000 == 0) {
            std::snprintf(line, sizeof(line), ":02000002%04x", static_cast<unsigned>(address / 16));
            AppendHexLineChecksum(line);
            file.WriteString(line);
        }
        const BYTE* bytes = data + offset;
        bool allErased = true;
        for (int i = 0; i < 16; ++i)
            allErased = allErased && bytes[i] == 0xFF;
        // A skipped line still advances offset, so the next record carries its own address.
        if (allErased)
            continue;
        // ":10", the address, "00", 32 digits: 41 characters, room for the checksum.
        char* p = line;
        *p++ = ':';
        *p++ = '1';
        *p++ = '0';
        p = PutHexDigits(p, static_cast<unsigned>(address & 0xFFFF), 4);
        *p++ = '0';
        *p++ = '0';
        for (int i = 0; i < 16; ++i)
            p = PutHexDigits(p, bytes[i], 2);
        *p = '\0';
        AppendHexLineChecksum(line);
        file.WriteString(line);
    }
    // End-of-file record, written with its checksum already in place.
    file.WriteString(":00000001FF\n");
}

}  // namespace

ImageFileResult WriteHexFile(LPCSTR path, const BYTE* data, LONG start, LONG count)
{
    CReplacingFile file;
    if (!file.OpenReplacing(path, CFile::typeText))
        return IMAGE_FILE_CANNOT_OPEN;
    WriteRecords(file, data, start, count);
    file.Commit();
    return IMAGE_FILE_OK;
}

void AppendHexLineChecksum(char* line)
{
    using hexdigits::kDigitValue;
    unsigned sum = 0;
    // Sums the digit pairs after the colon up to the first non-digit, a lone trailing digit
    // counting by itself; the checksum is the two's complement of the low byte, so ":00000001"
    // sums to 1 and gets FF.
    for (const char* p = line + 1; hexdigits::IsDigit(p[0]);) {
        unsigned value = static_cast<unsigned>(kDigitValue[static_cast<unsigned char>(*p++)]);
        if (hexdigits::IsDigit(p[0]))
            value = value * 16 + static_cast<unsigned>(kDigitValue[static_cast<unsigned char>(*p++)]);
        sum += value;
    }
    char* end = PutHexDigits(line + std::strlen(line), (0x100 - (sum & 0xFF)) & 0xFF, 2);
    end[0] = '\n';
    end[1] = '\0';
}
