// The telegram analyzer: one row per debug-trace telegram, with the units
// that exchanged the traced telegram, its name, size, response and error
// flags and the error's text, under four filters.
#pragma once

#include "platform/afxwin.h"

class CTeleAnalyzerDlg : public CDialog {
public:
    explicit CTeleAnalyzerDlg(CWnd* pParent = nullptr);
    ~CTeleAnalyzerDlg() override;

    using CDialog::Create;
    // pRect, in screen coordinates, may be null; only its top-left corner is used.
    virtual BOOL Create(CWnd* pOwner, WORD nID, LPCTSTR lpszTitle, LPCRECT pRect);
    // Moves the window to the rectangle's top-left corner, on top, keeping its size.
    void MoveToRect(LPCRECT pRect);
    // Adds the row for one trace telegram (code 0x0819 or 0x0919) that passes
    // the filters; other telegrams, and those whose size field does not cover
    // the fields read, are ignored. The telegram holds at least its code and
    // size field and as many bytes as its size field says. Only while the
    // window exists, on its thread.
    void AddTraceTelegram(const BYTE* pTelegram);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnClear();
    afx_msg void OnHideWindow();
    afx_msg void OnClose();
    afx_msg void OnFilterChanged();

    DECLARE_MESSAGE_MAP()

private:
    CListCtrl m_list;
    int m_nShowCommands = 1;
    int m_nShowResponses = 1;
    int m_nOnlyCorvex = 0;
    int m_nOnlyErrors = 0;
    CWnd* m_pOwner = nullptr;
    WORD m_nID = 0;
};
