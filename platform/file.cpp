/*
 * Implements CFile and CStdioFile on POSIX file descriptors, with each OS error turned into a
 * CFileException whose cause comes from CauseOf. CFile::Open checks the path with stat, refuses
 * anything but a regular file or the null device, and keeps the descriptor cast into m_hFile;
 * Read, Write, Seek and the rest throw on failure. CStdioFile shares one buffer between reading
 * and writing: a fill first flushes pending writes, and a write first seeks back over unread
 * bytes. In text mode CR LF reads as LF, a Ctrl-Z ends input, and each LF written becomes CR LF.
 * Destructors abort without raising, while Close reports errors.
 */
#include "platform/file.h"
#include "platform/file_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Only backslashes change, so "data\\fw.bin" becomes "data/fw.bin"; everything else in the name is
// kept as given.
std::string platform::NativePath(LPCTSTR name)
{
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

using platform::NativePath;

namespace {

// Maps an errno value to a CFileException cause; 0 gives none, and any errno not listed gives
// genericException.
int CauseOf(int osError)
{
    switch (osError) {
    case 0:
        return CFileException::none;
    case ENOENT:
        return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return CFileException::badPath;
    case EMFILE:
    case ENFILE:
        return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO:  // a FIFO, a socket or a device that does not open
        return CFileException::accessDenied;
    case EBADF:
        return CFileException::invalidFile;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return CFileException::diskFull;
    case ESPIPE:
        return CFileException::badSeek;
    case EIO:
        return CFileException::hardIO;
    case ETXTBSY:
    case EBUSY:
        return CFileException::sharingViolation;
    default:
        return CFileException::genericException;
    }
}

// Indexed by cause value in the CFileException constructor, so the order must follow the cause
// numbering; a cause outside the table reads as "file error".
const char* const kCauseNames[] = {
    "no error",          "generic error",       "file not found",        "bad path",
    "too many open files", "access denied",     "invalid file",          "cannot remove current folder",
    "folder full",       "bad seek",            "hardware I/O error",    "sharing violation",
    "lock violation",    "disk full",           "end of file",
};

// The null device, Windows' "NUL": whatever device /dev/null is here.
bool IsNullDevice(const struct stat& st)
{
    // Computed once, on first use; if /dev/null cannot be stat'ed its mode is cleared, so S_ISCHR
    // fails and no device counts as null.
    static const struct stat null = [] {
        struct stat s = {};
        if (::stat("/dev/null", &s) != 0)
            s.st_mode = 0;
        return s;
    }();
    return S_ISCHR(st.st_mode) && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

// Windows does not open a folder as a file; neither do we. Nor anything else
// that is no regular file (a FIFO, a socket, a device), except the null
// device: their opens or reads may wait for ever or never end.
bool OpensAsFile(const struct stat& st) { return S_ISREG(st.st_mode) || IsNullDevice(st); }

// The low two bits pick the access mode; any value other than modeWrite or modeReadWrite opens
// read-only. For example, modeCreate | modeWrite gives O_WRONLY | O_CREAT | O_TRUNC, and adding
// modeNoTruncate drops O_TRUNC so the contents are kept.
int OpenFlagsOf(UINT nOpenFlags)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (nOpenFlags & 3) {
    case CFile::modeWrite:
        flags |= O_WRONLY;
        break;
    case CFile::modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (nOpenFlags & CFile::modeCreate) {
        flags |= O_CREAT;
        if (!(nOpenFlags & CFile::modeNoTruncate))
            flags |= O_TRUNC;
    }
    return flags;
}

// Returns false if either fcntl call fails, leaving errno from that call.
bool ClearNonBlocking(int fd)
{
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

// Opens what may block in its open without waiting (a FIFO would wait for its
// other end, a terminal line for its carrier). A regular file opens as ever:
// its open may wait, for another's lease on it to be broken, say. The open
// file's reads and writes wait as ever. The descriptor and what it is, or -1
// and errno.
int OpenPath(const std::string& path, int flags, bool regularFile, struct stat& st)
{
    // Retries an open cut short by a signal; the 0666 mode applies only when O_CREAT creates the
    // file and is narrowed by the umask.
    int fd;
    do
        fd = ::open(path.c_str(), regularFile ? flags : flags | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // When clearing O_NONBLOCK or fstat fails, errno is saved across close so the caller's CauseOf
    // sees the real failure.
    if ((regularFile || ClearNonBlocking(fd)) && ::fstat(fd, &st) == 0)
        return fd;
    const int osError = errno;
    ::close(fd);
    errno = osError;
    return -1;
}

// Copies the error out only when the caller asked for it, and always returns FALSE so callers can
// return its result directly.
BOOL Failed(CFileException* pError, const CFileException& error)
{
    if (pError)
        *pError = error;
    return FALSE;
}

// Retries on EINTR; returns 0 at end of file and -1 with errno on failure.
ssize_t ReadSome(int fd, void* buf, size_t n)
{
    ssize_t got;
    do
        got = ::read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    return got;
}

// Writes everything or returns the errno of the failing call.
int WriteAll(int fd, const char* p, size_t n)
{
    // A short write advances past the bytes taken and tries again with the rest.
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return 0;
}

}  // namespace

// Builds the message from the cause name, the strerror text when lOsError is positive, and the
// file name, giving for example "file not found (<strerror text>): a.txt".
CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName ? lpszFileName : "")
{
    const int count = static_cast<int>(sizeof(kCauseNames) / sizeof(kCauseNames[0]));
    m_what = (cause >= 0 && cause < count) ? kCauseNames[cause] : "file error";
    if (lOsError > 0)
        m_what += std::string(" (") + std::strerror(static_cast<int>(lOsError)) + ")";
    if (!m_strFileName.IsEmpty())
        m_what += std::string(": ") + m_strFileName.GetString();
}

// A folder reports EISDIR; any other non-regular file has no OS error (-1), so it gets its own
// "(not a regular file)" text.
CFileException CFileException::NotAFile(bool folder, LPCTSTR lpszFileName)
{
    if (folder)
        return CFileException(accessDenied, EISDIR, lpszFileName);
    CFileException error(accessDenied, -1, lpszFileName);
    error.m_what = std::string(kCauseNames[accessDenied]) + " (not a regular file)";
    if (!error.m_strFileName.IsEmpty())
        error.m_what += std::string(": ") + error.m_strFileName.GetString();
    return error;
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
{
    throw CFileException(cause, lOsError, lpszFileName);
}

// ---------------------------------------------------------------- CFile

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

// Turns a failed Open into a thrown exception, so a constructed object always holds an open file.
CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(INVALID_HANDLE_VALUE)
{
    CFileException error;
    if (!CFile::Open(lpszFileName, nOpenFlags, &error))
        throw error;
}

// Uses Abort, which ignores the result of close, so the destructor cannot throw.
CFile::~CFile()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CFile::Abort();
}

// Undoes the cast of Open, which keeps the descriptor inside the HANDLE-typed member.
int CFile::Fd() const { return static_cast<int>(reinterpret_cast<intptr_t>(m_hFile)); }

void CFile::ThrowOsError(int osError) const
{
    throw CFileException(CauseOf(osError), osError, m_strFileName.c_str());
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    // A file already open is dropped without reporting close errors before the new open.
    if (m_hFile != INVALID_HANDLE_VALUE)
        Abort();
    if (!lpszFileName || !*lpszFileName)
        return Failed(pError, CFileException(CFileException::badPath, ENOENT, lpszFileName));
    const std::string path = NativePath(lpszFileName);
    // What is already there is looked at first, so that no device is opened
    // for nothing; what is there when it is opened decides.
    struct stat st;
    // When nothing exists yet, regularFile is false below, so the open is non-blocking; fstat then
    // replaces st with what was actually opened or created.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    int fd = -1;
    if (!exists || OpensAsFile(st)) {
        fd = OpenPath(path, OpenFlagsOf(nOpenFlags), exists && S_ISREG(st.st_mode), st);
        if (fd < 0) {
            const int osError = errno;
            return Failed(pError, CFileException(CauseOf(osError), osError, lpszFileName));
        }
    }
    // Checks the fresh st, so a path that stat saw as a regular file but that is something else
    // when opened is still refused. A folder never reaches the open and fails here with folder
    // set.
    if (!OpensAsFile(st)) {
        if (fd >= 0)
            ::close(fd);
        return Failed(pError, CFileException::NotAFile(S_ISDIR(st.st_mode), lpszFileName));
    }
    m_hFile = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
    m_strFileName = lpszFileName;
    return TRUE;
}

// Loops until nCount bytes arrive or end of file, so a short count means end of file; a read error
// throws instead.
UINT CFile::Read(void* lpBuf, UINT nCount)
{
    char* p = static_cast<char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        ssize_t got = ReadSome(Fd(), p + done, nCount - done);
        if (got < 0)
            ThrowOsError(errno);
        if (got == 0)
            break;
        done += static_cast<UINT>(got);
    }
    return done;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (int osError = WriteAll(Fd(), static_cast<const char*>(lpBuf), nCount))
        ThrowOsError(osError);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    // An unknown nFrom throws EINVAL, whose cause is genericException; a failed lseek throws
    // badSeek.
    int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : -1;
    if (whence < 0)
        ThrowOsError(EINVAL);
    off_t pos = ::lseek(Fd(), static_cast<off_t>(lOff), whence);
    if (pos < 0)
        throw CFileException(CFileException::badSeek, errno, m_strFileName.c_str());
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const
{
    off_t pos = ::lseek(Fd(), 0, SEEK_CUR);
    if (pos < 0)
        ThrowOsError(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    struct stat st;
    if (::fstat(Fd(), &st) != 0)
        ThrowOsError(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::Flush()
{
    // EINVAL and EROFS mean the descriptor does not support syncing, so they are not treated as
    // failures.
    if (m_hFile != INVALID_HANDLE_VALUE && ::fsync(Fd()) != 0 && errno != EINVAL && errno != EROFS)
        ThrowOsError(errno);
}

void CFile::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    int fd = Fd();
    // The handle is cleared before close, so after a throw the object counts as closed and its
    // destructor does not close the descriptor again.
    m_hFile = INVALID_HANDLE_VALUE;
    // The descriptor is gone after close, whatever it returns; EINTR is no failure.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowOsError(errno);
}

void CFile::Abort()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    ::close(Fd());
    m_hFile = INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------- CStdioFile

CStdioFile::CStdioFile() = default;

// Throws when Open fails, just as the CFile constructor does.
CStdioFile::CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags)
{
    CFileException error;
    if (!CStdioFile::Open(lpszFileName, nOpenFlags, &error))
        throw error;
}

CStdioFile::~CStdioFile()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    // Pending buffered writes are still written out; their error is swallowed here.
    try {
        FlushWriteBuffer();
    } catch (const CFileException&) {
        // A destructor must not raise; Close reports this error to those who call it.
    }
    CFile::Abort();
}

BOOL CStdioFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        Abort();
    // The typeText and typeBinary bits are removed before CFile::Open. Text mode is the default
    // unless typeBinary is set, and the buffer is allocated once and kept across reopens.
    if (!CFile::Open(lpszFileName, nOpenFlags & ~(typeText | typeBinary), pError))
        return FALSE;
    m_text = !(nOpenFlags & typeBinary);
    if (!m_buffer)
        m_buffer.reset(new char[kBufferSize]);
    ResetBuffers();
    return TRUE;
}

void CStdioFile::ResetBuffers()
{
    m_readPos = m_readEnd = m_writeEnd = m_ctrlZPos = 0;
    m_atCtrlZ = false;
}

namespace {
const char kCtrlZ = 0x1A;
}

bool CStdioFile::FillReadBuffer()
{
    // Pending writes go out first because reading refills the same buffer.
    FlushWriteBuffer();
    m_readPos = m_readEnd = 0;
    ssize_t got = ReadSome(Fd(), m_buffer.get(), kBufferSize);
    if (got < 0)
        ThrowOsError(errno);
    m_readEnd = static_cast<size_t>(got);
    // Looked for once per fill rather than once per line.
    const char* z = m_text ? static_cast<const char*>(std::memchr(m_buffer.get(), kCtrlZ, m_readEnd)) : nullptr;
    // Holds the index of the first Ctrl-Z in text mode, or m_readEnd when there is none. For
    // "ab\x1Acd" it is 2.
    m_ctrlZPos = z ? static_cast<size_t>(z - m_buffer.get()) : m_readEnd;
    return got > 0;
}

void CStdioFile::DropReadBuffer()
{
    // Moves the descriptor back by the unread bytes, so the next write lands where the reader
    // stopped: if 100 bytes were filled and 30 taken, it seeks back 70.
    if (m_readEnd > m_readPos)
        ::lseek(Fd(), -static_cast<off_t>(m_readEnd - m_readPos), SEEK_CUR);
    m_readPos = m_readEnd = 0;
}

void CStdioFile::FlushWriteBuffer()
{
    if (m_writeEnd == 0)
        return;
    size_t n = m_writeEnd;
    // Zeroed before the write, so after a failed flush the buffered bytes are dropped, not written
    // again.
    m_writeEnd = 0;
    if (int osError = WriteAll(Fd(), m_buffer.get(), n))
        ThrowOsError(osError);
}

void CStdioFile::Put(const char* p, size_t n)
{
    // Dropping the read buffer first puts writes at the reader's position and frees the shared
    // buffer.
    if (m_readEnd > 0)
        DropReadBuffer();
    while (n > 0) {
        if (m_writeEnd == kBufferSize)
            FlushWriteBuffer();
        size_t chunk = std::min(n, static_cast<size_t>(kBufferSize) - m_writeEnd);
        std::memcpy(m_buffer.get() + m_writeEnd, p, chunk);
        m_writeEnd += chunk;
        p += chunk;
        n -= chunk;
    }
}

// Takes up to limit characters of the line, its line feed included; CR LF
// counts as the one line feed it reads as.
size_t CStdioFile::ReadLine(char* out, size_t limit, bool& atEnd)
{
    size_t count = 0;
    atEnd = false;
    while (count < limit) {
        // Input ends once a Ctrl-Z has been reached or a fill reads nothing.
        if (m_atCtrlZ || (m_readPos == m_readEnd && !FillReadBuffer())) {
            atEnd = true;
            break;
        }
        const char* from = m_buffer.get() + m_readPos;
        size_t want = std::min(m_readEnd - m_readPos, limit - count);
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', want));
        size_t take = lf ? static_cast<size_t>(lf - from) + 1 : want;
        // m_readPos never passes m_ctrlZPos, so this unsigned difference does not wrap. It is
        // smaller than take only when a Ctrl-Z lies inside it: with "ab\x1Acd\n", take 6 is cut to
        // 2 and input ends.
        if (m_ctrlZPos - m_readPos < take) {
            take = m_ctrlZPos - m_readPos;
            lf = nullptr;
            m_atCtrlZ = true;
        }
        std::memcpy(out + count, from, take);
        count += take;
        m_readPos += take;
        if (m_atCtrlZ) {
            atEnd = true;
            break;
        }
        if (lf) {
            // Looks at out, not the buffer, so a CR taken in the previous pass or fill still pairs
            // with this LF: "ab\r\n" with count 4 becomes "ab\n" with count 3.
            if (m_text && count >= 2 && out[count - 2] == '\r') {
                out[count - 2] = '\n';
                --count;
            }
            break;
        }
        // A CR filling the last place of the limit looks ahead, refilling if needed; a following
        // LF is consumed and the CR becomes LF, so the pair is not split across calls.
        if (m_text && count == limit && out[count - 1] == '\r') {
            if (m_readPos == m_readEnd && !FillReadBuffer())
                break;
            if (m_buffer[m_readPos] == '\n') {
                ++m_readPos;
                out[count - 1] = '\n';
            }
        }
    }
    return count;
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax)
{
    if (nMax == 0)
        return NULL;
    bool atEnd;
    // One place is kept for the terminator, and the line keeps its LF. A nMax of 1 returns an
    // empty string, not NULL; NULL means nothing was left to read.
    size_t count = ReadLine(lpsz, nMax - 1, atEnd);
    if (count == 0 && atEnd)
        return NULL;
    lpsz[count] = '\0';
    return lpsz;
}

BOOL CStdioFile::ReadString(CString& rString)
{
    std::string line;
    char chunk[256];
    bool atEnd = false;
    bool any = false;
    while (!atEnd) {
        // ReadLine stops right after an LF, so a line feed is always the chunk's last character.
        // An empty line returns TRUE with an empty string, and FALSE means nothing was read at
        // all.
        size_t count = ReadLine(chunk, sizeof(chunk), atEnd);
        any = any || count > 0;
        line.append(chunk, count);
        if (count > 0 && chunk[count - 1] == '\n') {
            line.pop_back();
            break;
        }
    }
    rString = line.c_str();
    return any ? TRUE : FALSE;
}

// Goes through Write, so in text mode each LF is written as CR LF.
void CStdioFile::WriteString(LPCTSTR lpsz) { Write(lpsz, static_cast<UINT>(std::strlen(lpsz))); }

UINT CStdioFile::Read(void* lpBuf, UINT nCount)
{
    char* out = static_cast<char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (m_atCtrlZ || (m_readPos == m_readEnd && !FillReadBuffer()))
            break;
        if (!m_text) {
            size_t chunk = std::min(static_cast<size_t>(nCount - done), m_readEnd - m_readPos);
            std::memcpy(out + done, m_buffer.get() + m_readPos, chunk);
            m_readPos += chunk;
            done += static_cast<UINT>(chunk);
            continue;
        }
        // The Ctrl-Z itself stays unread, and later reads stop here until Seek clears m_atCtrlZ.
        if (m_buffer[m_readPos] == kCtrlZ) {
            m_atCtrlZ = true;
            break;
        }
        char c = m_buffer[m_readPos++];
        if (c == '\r') {
            // A CR at the very end of the file is kept as it is.
            if (m_readPos == m_readEnd && !FillReadBuffer()) {
                out[done++] = c;
                break;
            }
            // A CR before an LF is dropped, and the LF is copied on the next pass.
            if (m_buffer[m_readPos] == '\n')
                continue;
        }
        out[done++] = c;
    }
    return done;
}

void CStdioFile::Write(const void* lpBuf, UINT nCount)
{
    const char* p = static_cast<const char*>(lpBuf);
    size_t n = nCount;
    if (!m_text) {
        Put(p, n);
        return;
    }
    while (n > 0) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        if (!lf) {
            Put(p, n);
            return;
        }
        size_t before = static_cast<size_t>(lf - p);
        Put(p, before);
        // "a\nb" is written as "a\r\nb".
        Put("\r\n", 2);
        p += before + 1;
        n -= before + 1;
    }
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom)
{
    FlushWriteBuffer();
    if (nFrom == current)
        lOff -= static_cast<LONGLONG>(m_readEnd - m_readPos);
    m_readPos = m_readEnd = 0;
    m_atCtrlZ = false;
    return CFile::Seek(lOff, nFrom);
}

ULONGLONG CStdioFile::GetPosition() const
{
    // Only one of the two terms is nonzero at a time, because Put drops the read buffer and a fill
    // flushes the writes.
    return CFile::GetPosition() - (m_readEnd - m_readPos) + m_writeEnd;
}

ULONGLONG CStdioFile::GetLength() const
{
    ULONGLONG onDisk = CFile::GetLength();
    if (m_writeEnd == 0)
        return onDisk;
    // Buffered writes may reach past the end of the data on disk, so the larger of the two is
    // returned.
    return std::max(onDisk, CFile::GetPosition() + m_writeEnd);
}

void CStdioFile::Flush()
{
    // Only hands the buffer to the descriptor; unlike CFile::Flush, it does not call fsync.
    if (m_hFile != INVALID_HANDLE_VALUE)
        FlushWriteBuffer();
}

void CStdioFile::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    try {
        FlushWriteBuffer();
    } catch (const CFileException&) {
        // After a failed flush the file is still closed and the buffers cleared before rethrowing,
        // so the object is left closed.
        CFile::Abort();
        ResetBuffers();
        throw;
    }
    ResetBuffers();
    CFile::Close();
}

void CStdioFile::Abort()
{
    // Unwritten buffered data is discarded.
    ResetBuffers();
    CFile::Abort();
}
