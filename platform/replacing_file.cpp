#include "platform/replacing_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Where a write to the path lands: symbolic links are followed to their
// target, also to one that does not exist yet. Empty for a loop of links.
std::string FollowLinks(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof(link));
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(link))
            return path;
        const std::string target(link, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    return std::string();
}

}  // namespace

CReplacingFile::~CReplacingFile() { Discard(); }

BOOL CReplacingFile::OpenReplacing(LPCTSTR lpszTarget, UINT nOpenFlags)
{
    Discard();
    if (!lpszTarget || !*lpszTarget)
        return FALSE;
    const std::string where = FollowLinks(lpszTarget);
    if (where.empty())
        return FALSE;
    // A target that may not be written, or is no file that opens (a FIFO, a
    // socket, a device other than the null device), is not replaced either.
    struct stat st;
    const bool exists = ::stat(where.c_str(), &st) == 0;
    if (exists) {
        CFile target;
        if (S_ISDIR(st.st_mode) || !target.Open(where.c_str(), CFile::modeWrite | CFile::modeNoTruncate))
            return FALSE;
        target.Abort();
    }
    const UINT flags = nOpenFlags | CFile::modeCreate | CFile::modeWrite;
    // Only a regular file is replaced (the null device, the one other file
    // that opens, is written as it is), and the new file gets the old one's
    // mode before anything is in it.
    for (unsigned n = 0; (!exists || S_ISREG(st.st_mode)) && n < 1000; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".~%u.tmp", n);
        const std::string name = where + suffix;
        struct stat taken;
        if (::lstat(name.c_str(), &taken) == 0)
            continue;
        if (!Open(name.c_str(), flags))
            break;
        if (exists && ::fchmod(Fd(), st.st_mode & 07777) != 0) {
            Abort();
            DeleteFileA(name.c_str());
            break;
        }
        m_strTemporary = name;
        break;
    }
    // Where no file can be made beside it (a folder that may not be written,
    // a name too long for the suffix), the target is written in place.
    if (m_strTemporary.empty() && !Open(where.c_str(), flags))
        return FALSE;
    m_strTarget = where;
    m_strFileName = lpszTarget;  // errors name the caller's path
    return TRUE;
}

void CReplacingFile::Commit()
{
    try {
        Close();
    } catch (...) {
        Discard();
        throw;
    }
    if (m_strTemporary.empty())
        return;
    if (!MoveFileExA(m_strTemporary.c_str(), m_strTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const int error = errno;
        const std::string target = m_strFileName;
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
