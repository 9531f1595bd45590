// Times and attributes of files, and moving and deleting them by name.
#include "platform/file.h"
#include "platform/file_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using platform::NativePath;

// ---------------------------------------------------------------- file times

namespace {

// A file time counts 100-ns ticks, so a second is ten million of them and a tick is a hundred
// nanoseconds.
const long long kTicksPerSecond = 10000000;
// Seconds from 1 January 1601 to 1 January 1970.
const long long kEpochDifference = 11644473600LL;

// Turns a Unix time into ticks since 1601; a null `out` counts as success, so a caller asks only
// for the times it wants. Example: second 0 of 1970 gives (0 + 11644473600) × 10,000,000 =
// 116444736000000000 ticks.
bool ToFileTime(long long seconds, unsigned nanoseconds, LPFILETIME out)
{
    if (!out)
        return true;
    // Times before 1601 would give negative ticks; the upper bound keeps (seconds +
    // kEpochDifference) × 10^7 plus up to 9,999,999 nanosecond ticks within a signed 64-bit count.
    if (seconds < -kEpochDifference || seconds > (0x7FFFFFFFFFFFFFFFLL / kTicksPerSecond) - kEpochDifference - 1)
        return false;
    unsigned long long ticks =
        static_cast<unsigned long long>(seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100;
    out->dwLowDateTime = static_cast<DWORD>(ticks);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

}  // namespace

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime)
{
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    // The handle carries the file descriptor as a pointer-sized integer.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(hFile));
    struct statx stx;
    // An empty path with AT_EMPTY_PATH stats the open descriptor itself; the birth time is only
    // asked for, and stx_mask tells whether the file system gave it.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME | STATX_ATIME, &stx) != 0)
        return FALSE;
    const struct statx_timestamp& created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
    // The && chain stops at the first time out of range, so outputs after it are left unwritten
    // and the result is FALSE.
    return ToFileTime(created.tv_sec, created.tv_nsec, lpCreationTime) &&
                   ToFileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec, lpLastAccessTime) &&
                   ToFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec, lpLastWriteTime)
               ? TRUE
               : FALSE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime)
{
    if (!lpFileTime || !lpSystemTime)
        return FALSE;
    unsigned long long ticks =
        (static_cast<unsigned long long>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    // Keeping ticks within the signed range keeps `days` non-negative after its cast.
    if (ticks > 0x7FFFFFFFFFFFFFFFULL)
        return FALSE;
    const unsigned long long ticksPerDay = 86400ULL * kTicksPerSecond;
    long long days = static_cast<long long>(ticks / ticksPerDay);  // since 1 January 1601
    unsigned long long inDay = ticks % ticksPerDay;

    // Civil date from a day count (proleptic Gregorian), counted from 1 March 0000.
    long long z = days + 584694;  // days from 0000-03-01 to 1601-01-01
    // Converts days since 1601 into a March-based year, 400-year eras of 146097 days. Example:
    // days 0 gives z 584694, era 4, doe 306, yoe 0, doy 306, mp 10, day 1, month 1, year 1601, so
    // 1 January 1601.
    long long era = z / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Years above 30827 are refused, as they cannot be set by the reverse conversion.
    if (year > 30827)
        return FALSE;

    lpSystemTime->wYear = static_cast<WORD>(year);
    lpSystemTime->wMonth = static_cast<WORD>(month);
    lpSystemTime->wDay = static_cast<WORD>(day);
    lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    lpSystemTime->wHour = static_cast<WORD>(inDay / (3600ULL * kTicksPerSecond));
    lpSystemTime->wMinute = static_cast<WORD>(inDay / (60ULL * kTicksPerSecond) % 60);
    lpSystemTime->wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
    lpSystemTime->wMilliseconds = static_cast<WORD>(inDay / 10000 % 1000);
    return TRUE;
}

// ---------------------------------------------------------------- file management

DWORD GetFileAttributesA(LPCSTR lpFileName)
{
    // A null or empty name has no attributes.
    if (!lpFileName || !*lpFileName)
        return INVALID_FILE_ATTRIBUTES;
    const std::string path = NativePath(lpFileName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (::access(path.c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    // With no flag set the result is NORMAL, so a found file never returns zero.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags)
{
    if (!lpExistingFileName || !lpNewFileName)
        return FALSE;
    const std::string from = NativePath(lpExistingFileName);
    const std::string to = NativePath(lpNewFileName);
    struct stat st;
    // lstat makes a link at the target, even a dangling one, count as existing; errno tells the
    // caller why the move failed.
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) && ::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return FALSE;
    }
    // rename replaces an existing target in one step within one file system and fails across file
    // systems.
    return std::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR lpFileName)
{
    if (!lpFileName)
        return FALSE;
    const std::string path = NativePath(lpFileName);
    struct stat st;
    // lstat keeps a link to a folder deletable as a link; a real folder fails with EISDIR set
    // here.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return FALSE;
    }
    return ::unlink(path.c_str()) == 0 ? TRUE : FALSE;
}
