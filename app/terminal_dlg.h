// The terminal window: a message list that echoes what is typed into it and
// sends each finished line to its owner window.
#pragma once

#include "platform/afxwin.h"
#include "programmer/text_box.h"

// Sent to the owner for every line: wParam the terminal's id, lParam the
// zero-terminated line, valid only while the owner handles the message.
#define WM_TERMINAL_LINE (WM_USER + 1)

class CTerminalDlg : public CDialog {
public:
    explicit CTerminalDlg(CWnd* pParent = nullptr);
    ~CTerminalDlg() override;

    using CDialog::Create;
    // The owner must be a window of this thread; it gets the typed lines.
    // pRect, in screen coordinates, may be null.
    virtual BOOL Create(CWnd* pOwner, WORD nID, LPCTSTR lpszTitle, LPCRECT pRect);
    // Moves and sizes the window to the rectangle, on top, and shows it.
    void MoveToRect(LPCRECT pRect);
    // Formats at most 199 characters into the list as plain text.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnClear();
    afx_msg void OnHideWindow();
    afx_msg void OnClose();

    DECLARE_MESSAGE_MAP()

private:
    enum { kLineBuffer = 100, kMaxLine = kLineBuffer - 1 };

    void OnCharacter(UINT nChar);
    void OnBackspace();
    // Makes the input line the last sent line and starts a new one.
    void TakeLine();
    void Notify(const char* line);

    CTextBox m_messageList;
    CWnd* m_pOwner = nullptr;
    CFont m_font;
    WORD m_nID = 0;
    int m_nInputLength = 0;
    char m_inputLine[kLineBuffer];
    char m_lastSentLine[kLineBuffer];
};
