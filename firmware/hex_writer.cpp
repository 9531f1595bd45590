#include "firmware/hex_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "firmware/hex_digits.h"
#include "platform/file.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Creates a file of a name that is not taken yet, beside the target.
bool CreateFileBeside(LPCSTR target, CStdioFile& file, std::string& name)
{
    for (unsigned n = 0; n < 1000; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".~%u.tmp", n);
        name = std::string(target) + suffix;
        if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        return file.Open(name.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText) != FALSE;
    }
    return false;
}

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
    if (!path || !*path)
        return IMAGE_FILE_CANNOT_OPEN;
    // A target that may not be written is not replaced either.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        CFile target;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !target.Open(path, CFile::modeWrite | CFile::modeNoTruncate))
            return IMAGE_FILE_CANNOT_OPEN;
        target.Abort();
    }

    CStdioFile file;
    std::string temporary;
    if (!CreateFileBeside(path, file, temporary))
        return IMAGE_FILE_CANNOT_OPEN;
    try {
        WriteRecords(file, data, start, count);
        file.Close();
    } catch (...) {
        file.Abort();
        DeleteFileA(temporary.c_str());
        throw;
    }
    if (!MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        const int error = errno;
        DeleteFileA(temporary.c_str());
        throw CFileException(CFileException::genericException, error, path);
    }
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
