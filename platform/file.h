// Files as the class library has them: CFile (binary, unbuffered), CStdioFile
// (buffered, text mode by default) and CFileException, plus the file-time and
// file-management functions of the OS that the system uses. Implemented over
// POSIX.
//
// Text mode behaves as on Windows: a carriage return directly before a line
// feed is dropped on reading, a Ctrl-Z (0x1A) reads as the end of the file
// until the next seek, every "\n" is written as CR LF. Positions and lengths
// are those of the bytes in the file.
//
// Errors: Open reports failure through its result (and the optional
// CFileException it fills). A read, write, seek or close error raises
// CFileException. It is thrown BY VALUE, so it is caught as
//     catch (CFileException& e) { ... e.m_cause ... }
// and nothing has to be deleted. Destroying a file object closes the file
// without raising, also while an exception passes.
//
// Sharing flags are accepted and have no effect: POSIX has no share modes.
// Both "/" and "\\" separate folders in the paths given to these functions.
#pragma once

#include "platform/afxexception.h"
#include "platform/afxstr.h"
#include "platform/win32.h"

#include <exception>
#include <memory>
#include <string>

typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszFileName = NULL);

    const char* what() const noexcept override { return m_what.c_str(); }

    int m_cause;
    LONG m_lOsError;  // errno of the failed call, -1 when there is none
    CString m_strFileName;

private:
    friend class CFile;
    // A path that names no file that opens: a folder as its OS error says,
    // anything else (a FIFO, a socket, a device) with a text that says so.
    static CFileException NotAFile(bool folder, LPCTSTR lpszFileName);

    std::string m_what;
};

// Raises CFileException with the cause that the OS error stands for.
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = NULL);

class CFile {
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

    CFile();
    // Opens at once; raises CFileException when the file cannot be opened.
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate creates the file or empties it (keeps it with modeNoTruncate).
    // Only a regular file or the null device opens: a folder, a FIFO, a
    // socket or any other device cannot be opened as a file (accessDenied;
    // the error's text says it is not a regular file, or a folder), and
    // their open never waits (for a FIFO's other end, say). A regular file
    // opens as ever: its open waits, for instance, until another process's
    // lease on it is broken. Reads and writes of the open file wait as ever.
    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);

    // Returns the number of bytes read: fewer than asked only at the end of the file.
    virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void Flush();
    virtual void Close();
    // Closes without raising; errors are dropped.
    virtual void Abort();

    operator HANDLE() const { return m_hFile; }

    // The OS handle of the open file, INVALID_HANDLE_VALUE when none is open.
    HANDLE m_hFile;

protected:
    int Fd() const;
    [[noreturn]] void ThrowOsError(int osError) const;
    std::string m_strFileName;
};

class CStdioFile : public CFile {
public:
    CStdioFile();
    CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    ~CStdioFile() override;

    // Text mode unless typeBinary is given.
    BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL) override;

    // Reads one line: at most nMax - 1 characters, ending after a line feed,
    // which is kept, and zero-terminated. The rest of a longer line comes with
    // the next call. Returns lpsz, or NULL at the end of the file when nothing
    // was read.
    LPTSTR ReadString(LPTSTR lpsz, UINT nMax);
    // Reads one line without its line feed; the line ends at its first zero
    // byte. FALSE at the end of the file when nothing was read.
    BOOL ReadString(CString& rString);
    void WriteString(LPCTSTR lpsz);

    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

private:
    enum { kBufferSize = 0x2000 };
    size_t ReadLine(char* out, size_t limit, bool& atEnd);
    bool FillReadBuffer();
    void DropReadBuffer();
    void FlushWriteBuffer();
    void Put(const char* p, size_t n);
    void ResetBuffers();

    bool m_text = true;
    std::unique_ptr<char[]> m_buffer;
    size_t m_readPos = 0;   // next unread byte of the read buffer
    size_t m_readEnd = 0;   // end of the bytes read ahead
    size_t m_writeEnd = 0;  // bytes waiting to be written
    bool m_atCtrlZ = false; // text mode: reading stopped at a Ctrl-Z
    size_t m_ctrlZPos = 0;  // text mode: the first Ctrl-Z of the bytes read ahead, else m_readEnd
};

// File times: 100-ns intervals since 1 January 1601, UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

// The creation time is the file's birth time where the file system keeps one,
// otherwise its last modification time. Any of the three pointers may be NULL.
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime);
// Splits a file time into calendar fields, without any time-zone conversion.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080

#define MOVEFILE_REPLACE_EXISTING 0x00000001

// READONLY when the caller may not write the file.
DWORD GetFileAttributesA(LPCSTR lpFileName);
// Without MOVEFILE_REPLACE_EXISTING an existing target is left alone and the
// move fails. Within one folder the target is replaced in one step.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
BOOL DeleteFileA(LPCSTR lpFileName);
