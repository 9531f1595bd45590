#include "platform/replacing_file.h"
#include "platform/file_internal.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Where a write to the path lands: symbolic links are followed to their
// target, also to one that does not exist yet. Empty for a loop of links.
std::string FollowLinks(LPCTSTR name)
{
    std::string path = platform::NativePath(name);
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

// The name of the n-th new file beside the target: the target's name with a
// suffix, the name cut short (at a character's start) where the suffix would
// make it longer than a name or a path may be. Empty when even no name fits.
std::string TemporaryName(const std::string& where, unsigned n)
{
    char suffix[16];
    const size_t suffixLength = static_cast<size_t>(std::snprintf(suffix, sizeof(suffix), ".~%u.tmp", n));
    const size_t slash = where.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : where.substr(0, slash + 1);
    std::string name = where.substr(folder.size());
    const long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t nameLimit = nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
    const size_t pathLimit = PATH_MAX - 1;
    if (suffixLength > nameLimit || folder.size() + suffixLength > pathLimit)
        return std::string();
    size_t keep = std::min({name.size(), nameLimit - suffixLength, pathLimit - folder.size() - suffixLength});
    if (keep < name.size()) {
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name.resize(keep);
    }
    return folder + name + suffix;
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
    if (exists && !S_ISREG(st.st_mode)) {
        // The null device, the one other file that opens, is written as it is.
        if (!Open(where.c_str(), flags))
            return FALSE;
    } else if (!OpenTemporary(where, flags, exists ? &st : nullptr)) {
        // Where no new file can be made beside it (a folder that may not be
        // written), the target cannot be opened: written in place, it would
        // be lost to a write that fails half-way.
        return FALSE;
    }
    m_strTarget = where;
    m_strFileName = lpszTarget;  // errors name the caller's path
    return TRUE;
}

bool CReplacingFile::OpenTemporary(const std::string& where, UINT nOpenFlags, const struct stat* replaced)
{
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string name = TemporaryName(where, n);
        if (name.empty())
            return false;
        struct stat taken;
        if (::lstat(name.c_str(), &taken) == 0)
            continue;
        if (!Open(name.c_str(), nOpenFlags))
            return false;
        // The old file's mode before anything is in the new one.
        if (replaced && ::fchmod(Fd(), replaced->st_mode & 07777) != 0) {
            Abort();
            DeleteFileA(name.c_str());
            return false;
        }
        m_strTemporary = name;
        return true;
    }
    return false;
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
