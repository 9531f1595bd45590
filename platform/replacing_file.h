// A file written in place of another: the bytes go to a new file beside the
// target, which takes the target's place only when it is complete, so a
// write that fails half-way leaves the old file as it was (or none).
#pragma once

#include "platform/file.h"

#include <string>

class CReplacingFile : public CStdioFile {
public:
    CReplacingFile() = default;
    // A new file that was not committed is closed and removed.
    ~CReplacingFile() override;

    // Creates the new file beside lpszTarget with nOpenFlags (modeCreate and
    // modeWrite are implied). FALSE when the target is a folder or may not be
    // written, or no file can be created beside it.
    BOOL OpenReplacing(LPCTSTR lpszTarget, UINT nOpenFlags);
    // Closes the new file and moves it over the target. Raises
    // CFileException when either fails; the new file is removed then.
    void Commit();

private:
    void Discard();

    std::string m_strTarget;
    std::string m_strTemporary;
};
