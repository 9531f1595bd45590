/*
 * Holds the program's single ImageBufferState with its accessors, derives an image's version
 * record from its file's creation time and name, and sums image bytes. ParseImageFileName and
 * ParseSecondImageFileName differ only in the record they fill. The record is cleared first, so
 * fields parsed before a failure keep their values.
 */
#include "firmware/image_buffer.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"

ImageBufferState ImageBuffer;

LONG GetImageSize()
{
    // The difference is taken in DWORD to avoid signed overflow: lowAddress 0 and highAddress
    // 0x1FF give 0x200.
    return static_cast<LONG>(static_cast<DWORD>(ImageBuffer.highAddress) -
                             static_cast<DWORD>(ImageBuffer.lowAddress) + 1u);
}

LONG GetImageHighAddress() { return ImageBuffer.highAddress; }

LONG GetImageLowAddress() { return ImageBuffer.lowAddress; }

FirmwareVersionInfo* GetImageFileInfo() { return &ImageBuffer.fileInfo; }

FirmwareVersionInfo* GetSecondImageFileInfo() { return &ImageBuffer.secondFileInfo; }

namespace {

// UTF-8 is the multibyte character set here: no byte of a multibyte character
// is below 0x80, so plain byte searches never match inside one.
bool ParseImageFileNameInto(LPCSTR path, FirmwareVersionInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    CFile file;
    if (!path || !file.Open(path, CFile::modeRead | CFile::shareDenyNone))
        return false;
    FILETIME created;
    SYSTEMTIME time;
    // FileTimeToSystemTime gives UTC; when either call fails the time fields stay 0.
    if (GetFileTime(file.m_hFile, &created, NULL, NULL) && FileTimeToSystemTime(&created, &time)) {
        info->hour = static_cast<BYTE>(time.wHour);
        info->minute = static_cast<BYTE>(time.wMinute);
        info->day = static_cast<BYTE>(time.wDay);
        info->month = static_cast<BYTE>(time.wMonth);
        info->year = time.wYear;
    }
    // Only the time stamp was wanted; a failing close would tell nothing about the name.
    file.Abort();

    // Folders end at "\\" and, on this platform, at "/".
    const char* name = path;
    // The last separator wins, and anything up to a following colon is dropped as well:
    // "D:\img\cam_12_V3_4.hex" leaves "cam_12_V3_4.hex", which yields variant 12, major 3 and
    // minor 4.
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    if (const char* colon = std::strrchr(name, ':'))
        name = colon + 1;
    if (!*name)
        return false;

    const char* p = std::strchr(name, '_');
    if (!p)
        return false;
    ++p;
    int number;
    // %d skips leading whitespace and takes a sign; the cast keeps only the low bits of the
    // number.
    if (std::sscanf(p, "%d", &number) != 1)
        return false;
    info->variant = static_cast<WORD>(number);

    // Searching from just after the first underscore finds the underscore that follows the
    // variant.
    p = std::strchr(p, '_');
    if (!p)
        return false;
    ++p;
    if (*p != 'V' && *p != 'v')
        return false;
    ++p;
    if (std::sscanf(p, "%d", &number) != 1)
        return false;
    info->majorVersion = static_cast<BYTE>(number);

    p = std::strchr(p, '_');
    if (!p)
        return false;
    ++p;
    if (std::sscanf(p, "%d", &number) != 1)
        return false;
    info->minorVersion = static_cast<BYTE>(number);
    return true;
}

}  // namespace

bool ParseImageFileName(LPCSTR path) { return ParseImageFileNameInto(path, &ImageBuffer.fileInfo); }

bool ParseSecondImageFileName(LPCSTR path) { return ParseImageFileNameInto(path, &ImageBuffer.secondFileInfo); }

DWORD SumImageBytes(const BYTE* buffer, LONG first, LONG last)
{
    DWORD sum = 0;
    // The index is 64-bit so that a last of LONG's maximum still ends the loop; first greater than
    // last gives 0.
    for (long long i = first; i <= last; ++i)
        sum += buffer[i];
    return sum;
}
