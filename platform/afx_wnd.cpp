// Command targets, windows, dialogs, data exchange, controls and GDI objects.
#include "platform/afxwin.h"

#include <cstdlib>
#include <vector>

#include "platform/wnd_private.h"

// ---- Message maps ------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// The root map has only the terminator and no base, so every base-map walk in FindEntry ends here.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CListBox, CWnd)
END_MESSAGE_MAP()

namespace {

// Walks the object's map, then each base map in turn, and returns the first match, so a derived
// class's entry hides a base entry for the same message. For WM_COMMAND the notification code must
// match and the ID must lie within nID..nLastID. Other messages match on the message alone.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id)
{
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != message)
                continue;
            if (message == WM_COMMAND) {
                if (e->nCode == code && id >= e->nID && id <= e->nLastID)
                    return e;
            } else {
                return e;
            }
        }
    }
    return nullptr;
}

}  // namespace

// ---- CWnd ---------------------------------------------------------------------------------

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

// Only the object registered as the handle's permanent owner destroys the window. Objects that
// merely hold the same handle leave it alone.
CWnd::~CWnd()
{
    if (m_hWnd && platform::PermanentOf(m_hWnd) == this)
        ::DestroyWindow(m_hWnd);
    // A main window whose window was never created is gone with its object.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

// Unlinks the object from the handle and clears its m_hWnd and any main-window pointer to it.
// PostNcDestroy comes last, since a derived class may delete itself there.
void AfxDetachWindow(HWND hWnd)
{
    CWnd* p = platform::PermanentOf(hWnd);
    if (!p)
        return;
    platform::SetPermanent(hWnd, nullptr);
    p->m_hWnd = nullptr;
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == p)
        app->m_pMainWnd = nullptr;
    p->PostNcDestroy();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    return platform::ObjectOf(hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) { return platform::PermanentOf(hWnd); }

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    // Fails for a dead handle, for an object already attached, and for a handle another object
    // already owns.
    if (!::IsWindow(hWnd) || m_hWnd || platform::PermanentOf(hWnd))
        return FALSE;
    platform::SetPermanent(hWnd, this);
    m_hWnd = hWnd;
    return TRUE;
}

// Leaves the registration alone when another object owns the handle, yet still detaches this
// object and returns the old handle.
HWND CWnd::UnsubclassWindow()
{
    HWND h = m_hWnd;
    if (h && platform::PermanentOf(h) == this)
        platform::SetPermanent(h, nullptr);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
void CWnd::SetWindowTextA(LPCTSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }

int CWnd::GetWindowTextA(LPTSTR lpszStringBuf, int nMaxCount) const
{
    return ::GetWindowTextA(m_hWnd, lpszStringBuf, nMaxCount);
}

void CWnd::GetWindowTextA(CString& rString) const
{
    int n = ::GetWindowTextLengthA(m_hWnd);
    // The buffer has room for the terminator, and a negative length is treated as 0.
    std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    ::GetWindowTextA(m_hWnd, buf.data(), static_cast<int>(buf.size()));
    rString = buf.data();
}

int CWnd::GetWindowTextLengthA() const { return ::GetWindowTextLengthA(m_hWnd); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    platform::CenterWindow(m_hWnd, pAlternateOwner ? pAlternateOwner->m_hWnd : nullptr);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint)
{
    if (lpRect)
        ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, CRect(*lpRect).Width(), CRect(*lpRect).Height(), bRepaint);
}

void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::SetRedraw(BOOL bRedraw) { ::SendMessageA(m_hWnd, WM_SETREDRAW, static_cast<WPARAM>(bRedraw), 0); }

void CWnd::SetFont(CFont* pFont, BOOL bRedraw)
{
    ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(
        ::SendMessageA(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

LRESULT CWnd::SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessageA(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::SendNotifyMessageA(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendNotifyMessageA(m_hWnd, message, wParam, lParam);
}

int CWnd::MessageBoxA(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    // A null caption falls back to the application name.
    CString caption = lpszCaption ? CString(lpszCaption) : AfxGetAppName();
    return ::MessageBoxA(m_hWnd, lpszText, caption, nType);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// TRUE copies controls into members and FALSE copies members into controls. The result is FALSE
// when any exchange step called Fail; no exception is raised.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Unhandled messages go to the default window procedure.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProcA(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    LRESULT r = 0;
    // Commands are answered only through OnCommand; an unmatched command returns FALSE and reaches
    // DefWindowProc.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    // Code and ID are passed as 0, which FindEntry ignores for messages other than WM_COMMAND.
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), message, 0, 0);
    if (!e)
        return FALSE;
    switch (e->nSig) {
    case AfxSig_vv:
        (this->*(e->pfn))();
        break;
    case AfxSig_vwii: {
        auto fn = AfxRestorePmsg<void (CCmdTarget::*)(UINT, int, int)>(e->pfn);
        (this->*fn)(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        break;
    }
    case AfxSig_hv: {
        auto fn = AfxRestorePmsg<HCURSOR (CCmdTarget::*)()>(e->pfn);
        r = reinterpret_cast<LRESULT>((this->*fn)());
        break;
    }
    case AfxSig_is: {
        auto fn = AfxRestorePmsg<int (CCmdTarget::*)(LPCREATESTRUCT)>(e->pfn);
        r = (this->*fn)(reinterpret_cast<LPCREATESTRUCT>(lParam));
        break;
    }
    case AfxSig_lwl: {
        auto fn = AfxRestorePmsg<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(e->pfn);
        r = (this->*fn)(wParam, lParam);
        break;
    }
    // An entry whose signature is not listed counts as unhandled.
    default:
        return FALSE;
    }
    if (pResult)
        *pResult = r;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The notification code is in the high word and the control ID in the low word. Only void()
    // handlers are called.
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND, HIWORD(wParam), LOWORD(wParam));
    if (!e || e->nSig != AfxSig_vv)
        return FALSE;
    (this->*(e->pfn))();
    return TRUE;
}

LRESULT CWnd::DefWindowProcA(UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::DefaultWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Replays the message now being dispatched, so the base On... handlers pass it on to the
    // default procedure unchanged.
    const MSG& m = platform::CurrentMessage();
    return DefWindowProcA(m.message, m.wParam, m.lParam);
}

void CWnd::PostNcDestroy() {}
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

// Dispatches messages until ContinueModal ends the loop; EndModalLoop clears WF_CONTINUEMODAL for
// that. When the queue is empty, the thread sleeps in WaitForWork instead of spinning.
int CWnd::RunModalLoop()
{
    m_nFlags |= WF_MODALLOOP;
    MSG msg;
    while (ContinueModal()) {
        if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // WM_QUIT is posted again so the outer loop sees it too. m_nModalResult then keeps
                // its earlier value.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (!AfxPreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }
        platform::WaitForWork();
    }
    m_nFlags &= ~static_cast<UINT>(WF_MODALLOOP);
    return m_nModalResult;
}

void CWnd::EndModalLoop(int nResult)
{
    m_nModalResult = nResult;
    m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
}

// Offers the message to the target window's permanent object, then to each parent's, for as long
// as the window is a child. The first top-level window is the last to be asked. A key for an edit
// control thus reaches its dialog's PreTranslateMessage.
BOOL AfxPreTranslateMessage(MSG* pMsg)
{
    if (!pMsg)
        return FALSE;
    HWND h = pMsg->hwnd;
    while (::IsWindow(h)) {
        if (CWnd* p = CWnd::FromHandlePermanent(h))
            if (p->PreTranslateMessage(pMsg))
                return TRUE;
        // Checked again because a PreTranslateMessage call may have destroyed the window.
        if (!::IsWindow(h) || !(static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE)) & WS_CHILD))
            break;
        h = ::GetParent(h);
    }
    return FALSE;
}

BOOL AfxPumpMessage()
{
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT, which makes Run stop.
    if (!::GetMessageA(&msg, nullptr, 0, 0))
        return FALSE;
    if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return TRUE;
}

// ---- Data exchange ---------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    // A missing dialog or control marks the exchange failed and returns null, and the DDX helpers
    // then skip that control.
    HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
    if (!h)
        Fail();
    return h;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate) {
        int n = ::GetWindowTextLengthA(h);
        std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
        ::GetWindowTextA(h, buf.data(), static_cast<int>(buf.size()));
        value = buf.data();
    } else {
        ::SetWindowTextA(h, value);
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A control is subclassed only on the first exchange; later UpdateData calls leave it as it
    // is.
    if (rControl.m_hWnd)
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (h && !rControl.SubclassWindow(h))
        pDX->Fail();
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h)
        return;
    // The check state is read and written as the button's numeric state, so 2 (indeterminate)
    // passes through as well.
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// ---- CDialog ------------------------------------------------------------------------------------

namespace {

// Accepts integer resource IDs and "#123" strings. Any other name gives null, so Create and
// DoModal fail.
const platform::DialogTemplate* TemplateFor(LPCTSTR name)
{
    if (!name)
        return nullptr;
    if (IS_INTRESOURCE(name))
        return platform::FindDialogTemplate(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    if (name[0] == '#')
        return platform::FindDialogTemplate(std::atoi(name + 1));
    return nullptr;
}

}  // namespace

// The help ID is the template ID.
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog() = default;

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
{
    if (m_hWnd)
        return FALSE;
    const platform::DialogTemplate* t = TemplateFor(lpszTemplateName);
    if (!t)
        return FALSE;
    m_lpszTemplateName = lpszTemplateName;
    m_pParentWnd = pParentWnd;
    return platform::CreateDialogWindow(t, pParentWnd ? pParentWnd->m_hWnd : nullptr, this) ? TRUE : FALSE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDHelp = nIDTemplate;
    return CDialog::Create(MAKEINTRESOURCE(nIDTemplate), pParentWnd);
}

INT_PTR CDialog::DoModal()
{
    // Returns -1 when a window already exists or the template is unknown.
    if (m_hWnd)
        return -1;
    const platform::DialogTemplate* t = TemplateFor(m_lpszTemplateName);
    if (!t)
        return -1;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    bool ownerDisabled = false;
    // The owner is disabled only if it was enabled, and is re-enabled afterwards only in that
    // case.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        ownerDisabled = true;
    }
    m_nModalResult = -1;
    // Set before creation, so an EndDialog called while the window is being created, from
    // OnInitDialog for example, sees the flag and ends the loop through EndModalLoop.
    m_nFlags |= WF_CONTINUEMODAL;
    if (platform::CreateDialogWindow(t, owner, this))
        RunModalLoop();
    else
        m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
    if (ownerDisabled)
        ::EnableWindow(owner, TRUE);
    // The window is hidden before it is destroyed.
    if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        DestroyWindow();
    }
    // Both flags are cleared, so a later DoModal on the same object starts clean. The result stays
    // -1 if creation failed.
    m_nFlags &= ~static_cast<UINT>(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    // Ends the modal loop when one is running or pending, then closes the dialog window itself.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndModalLoop(nResult);
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // Failed validation keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (!pMsg || !m_hWnd)
        return FALSE;
    // Key messages go to IsDialogMessage, which handles Tab, Enter and Escape the way dialogs do.
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST)
        return ::IsDialogMessageA(m_hWnd, pMsg);
    return FALSE;
}

// ---- Controls --------------------------------------------------------------------------------------

void CListBox::GetText(int nIndex, CString& rString) const
{
    int n = GetTextLen(nIndex);
    // A negative length, as for a bad index, gives an empty string.
    if (n < 0) {
        rString.Empty();
        return;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
    GetText(nIndex, buf.data());
    rString = buf.data();
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const
{
    // A TRUE wParam asks for the lower limit and FALSE for the upper one.
    nLower = static_cast<int>(SendMessageA(PBM_GETRANGE, TRUE, 0));
    nUpper = static_cast<int>(SendMessageA(PBM_GETRANGE, FALSE, 0));
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem)
{
    LVCOLUMNA col{};
    col.mask = LVCF_FMT | LVCF_TEXT;
    col.fmt = nFormat;
    col.pszText = const_cast<LPSTR>(lpszColumnHeading);
    // A negative width or subitem leaves that field unset.
    if (nWidth >= 0) {
        col.mask |= LVCF_WIDTH;
        col.cx = nWidth;
    }
    if (nSubItem >= 0) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = nSubItem;
    }
    return static_cast<int>(SendMessageA(LVM_INSERTCOLUMNA, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&col)));
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    return static_cast<int>(SendMessageA(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText)
{
    LVITEMA item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return static_cast<BOOL>(
        SendMessageA(LVM_SETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // Grows the buffer until the text fits, so long cells come back whole.
    for (int size = 256;; size *= 4) {
        std::vector<char> buf(static_cast<size_t>(size), '\0');
        LVITEMA item{};
        item.iSubItem = nSubItem;
        item.pszText = buf.data();
        item.cchTextMax = size;
        int n = static_cast<int>(
            SendMessageA(LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
        // A count below size-1 means the text fit. Sizes go 256, 1024, ..., 16777216. That last
        // one is not above 1<<24, so one more try is made at 67108864, whose text is returned
        // whether or not it fit.
        if (n < size - 1 || size > (1 << 24))
            return CString(buf.data());
    }
}

// ---- GDI ----------------------------------------------------------------------------------------------

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::DeleteObject()
{
    // Safe to call again: with no handle it only returns FALSE.
    if (!m_hObject)
        return FALSE;
    BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    // Any earlier brush is deleted first.
    DeleteObject();
    m_hObject = ::CreateSolidBrush(color);
    return m_hObject != nullptr;
}

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush)
{
    // A null brush draws nothing.
    if (pBrush)
        ::FillRect(m_hDC, lpRect, *pBrush);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

// BeginPaint here and EndPaint in the destructor, so painting lasts exactly as long as the object.
// A null window passes a null handle.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
