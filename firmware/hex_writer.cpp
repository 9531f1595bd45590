#include "firmware/hex_writer.h"

#include <cstdio>
#include <cstring>

#include "firmware/hex_digits.h"
#include "platform/replacing_file.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

void WriteRecords(CStdioFile& file, const BYTE* data, LONG start, LONG count)
{
    char line[48];
    for (long long offset = 0; offset < count; offset += 16) {
        const long long address = start + offset;
        if (offset == 0 || address % 0x10000 == 0) {
            std::snprintf(line, sizeof(line), ":02000002%04x", static_cast<unsigned>(address / 16));
            AppendHexLineChecksum(line);
            file.WriteString(line);
        }
        const BYTE* bytes = data + offset;
        bool allErased = true;
        for (int i = 0; i < 16; ++i)
            allErased = allErased && bytes[i] == 0xFF;
        if (allErased)
            continue;
        int n = std::snprintf(line, sizeof(line), ":10%04x00", static_cast<unsigned>(address & 0xFFFF));
        for (int i = 0; i < 16 && n + 5 < static_cast<int>(sizeof(line)); ++i) {
            line[n++] = kHexDigits[bytes[i] >> 4];
            line[n++] = kHexDigits[bytes[i] & 0x0F];
        }
        line[n] = '\0';
        AppendHexLineChecksum(line);
        file.WriteString(line);
    }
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
    for (const char* p = line + 1; hexdigits::IsDigit(p[0]);) {
        unsigned value = static_cast<unsigned>(kDigitValue[static_cast<unsigned char>(*p++)]);
        if (hexdigits::IsDigit(p[0]))
            value = value * 16 + static_cast<unsigned>(kDigitValue[static_cast<unsigned char>(*p++)]);
        sum += value;
    }
    char* end = line + std::strlen(line);
    std::snprintf(end, 4, "%02x\n", (0x100 - (sum & 0xFF)) & 0xFF);
}
