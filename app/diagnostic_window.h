// What the two diagnostic windows share: creation as a modeless window with
// a position and a title of the caller's.
#pragma once

#include "platform/afxwin.h"

// Creates the dialog from its template with the owner as parent, then, with
// the window made, places it by its own MoveToRect and sets the title.
template <class Dialog>
BOOL CreateDiagnosticWindow(Dialog& dlg, UINT nIDTemplate, CWnd* pOwner, LPCTSTR lpszTitle, LPCRECT pRect)
{
    if (!dlg.CDialog::Create(nIDTemplate, pOwner))
        return FALSE;
    if (pRect)
        dlg.MoveToRect(pRect);
    dlg.SetWindowText(lpszTitle);
    return TRUE;
}
