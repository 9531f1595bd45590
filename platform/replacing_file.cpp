#include "platform/replacing_file.h"

#include <cerrno>
#include <cstdio>

CReplacingFile::~CReplacingFile() { Discard(); }

BOOL CReplacingFile::OpenReplacing(LPCTSTR lpszTarget, UINT nOpenFlags)
{
    Discard();
    if (!lpszTarget || !*lpszTarget)
        return FALSE;
    // A target that may not be written is not replaced either.
    const DWORD attributes = GetFileAttributesA(lpszTarget);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        CFile target;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !target.Open(lpszTarget, CFile::modeWrite | CFile::modeNoTruncate))
            return FALSE;
        target.Abort();
    }
    for (unsigned n = 0; n < 1000; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".~%u.tmp", n);
        const std::string name = std::string(lpszTarget) + suffix;
        if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (!Open(name.c_str(), nOpenFlags | CFile::modeCreate | CFile::modeWrite))
            return FALSE;
        m_strTarget = lpszTarget;
        m_strTemporary = name;
        return TRUE;
    }
    return FALSE;
}

void CReplacingFile::Commit()
{
    try {
        Close();
    } catch (...) {
        Discard();
        throw;
    }
    if (!MoveFileExA(m_strTemporary.c_str(), m_strTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const int error = errno;
        const std::string target = m_strTarget;
        Discard();
        AfxThrowFileException(CFileException::genericException, error, target.c_str());
    }
    m_strTemporary.clear();
}

void CReplacingFile::Discard()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        Abort();
    if (!m_strTemporary.empty())
        DeleteFileA(m_strTemporary.c_str());
    m_strTemporary.clear();
}
