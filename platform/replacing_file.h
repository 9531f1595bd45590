// A file written in place of another: the bytes go to a new file beside the
// target, which takes the target's place only when it is complete, so a
// write that fails half-way leaves the old file as it was (or none). What
// the path is stays as it was: a symbolic link is followed to its target,
// which is the file replaced, and the new file has the old one's mode. Where
// no file can be made beside the target (a folder that may not be written, a
// name too long for the temporary suffix), or the target is the null device,
// it is written in place. A target that no file can be opened as (a folder,
// a FIFO, a socket, another device: see CFile::Open) cannot be opened. Errors
// name the caller's path.
#pragma once

#include "platform/file.h"

#include <string>

class CReplacingFile : public CStdioFile {
public:
    CReplacingFile() = default;
    // A new file that was not committed is closed and removed.
    ~CReplacingFile() override;

    // Creates the new file beside lpszTarget with nOpenFlags (modeCreate and
    // modeWrite are implied). FALSE when the target cannot be opened as a
    // file (a folder, a FIFO, ...) or may not be written, or it can be
    // written neither beside nor in place. Waits only as opening a regular
    // file does (see CFile::Open).
    BOOL OpenReplacing(LPCTSTR lpszTarget, UINT nOpenFlags);
    // Closes the new file and moves it over the target (closes the target
    // written in place). Raises CFileException when either fails; a new file
    // is removed then.
    void Commit();

private:
    void Discard();

    std::string m_strTarget;
    std::string m_strTemporary;
};
