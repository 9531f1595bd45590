// The scrolling message list: a list box that shows text output line by line,
// the way a console does.
#pragma once

#include "platform/afxwin.h"

class CTextBox : public CListBox {
public:
    CTextBox();
    ~CTextBox() override;

    // Removes all lines; the next text starts a fresh line.
    void Clear();
    // Formats at most 199 characters and appends them line by line; a text
    // without a final "\n" leaves its last line open for the next one, and a
    // text beginning with "\b" takes the last character off an open line.
    // Keeps at most 219 lines, scrolls to the last one and repaints the list
    // before it returns.
    void AddText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Adds one line of at most 199 characters as it stands; returns its index.
    int AddLine(int unused, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // 1 when the last line is complete and the next text starts a new one.
    int LineComplete() const { return m_lineComplete; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    void RemoveLastCharacter(const char* openLine, int count);

    int m_lineComplete;
};
