// A file written in place of another: the bytes go to a new file beside the
// target, which takes the target's place only when it is complete, so a
// write that fails half-way leaves the old file as it was (or none). What
// the path is stays as it was: a symbolic link is followed to its target,
// which is the file replaced, and the new file has the old one's mode. The
// new file's name is the target's with a suffix, the target's name cut short
// where it would not fit otherwise. Where no file can be made beside the
// target (a folder that may not be written), the target cannot be opened and
// stays as it was; the null device is written as it is. A target that no
// file can be opened as (a folder, a FIFO, a socket, another device: see
// CFile::Open) cannot be opened. Errors name the caller's path.
#pragma once

#include "platform/file.h"

#include <sys/stat.h>

#include <string>

class CReplacingFile : public CStdioFile {
public:
    CReplacingFile() = default;
    // A new file that was not committed is closed and removed.
    ~CReplacingFile() override;

    // Creates the new file beside lpszTarget with nOpenFlags (modeCreate and
    // modeWrite are implied). FALSE when the target cannot be opened as a
    // file (a folder, a FIFO, ...) or may not be written, or no new file can
    // be made beside it. Waits only as opening a regular file does (see
    // CFile::Open).
    BOOL OpenReplacing(LPCTSTR lpszTarget, UINT nOpenFlags);
    // Closes the new file and moves it over the target (closes the null
    // device written in place). Raises CFileException when either fails; a
    // new file is removed then.
    void Commit();

private:
    // The new file beside the target; `replaced`: what the target is, if it exists.
    bool OpenTemporary(const std::string& where, UINT nOpenFlags, const struct stat* replaced);
    void Discard();

    std::string m_strTarget;
    std::string m_strTemporary;
};
