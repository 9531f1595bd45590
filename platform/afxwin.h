// The class library the system's windows are written for: command targets,
// windows and dialogs with message maps, data exchange, controls, GDI objects,
// worker threads, message boxes and file dialogs. Built on platform/winuser.h.
#pragma once

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/afxstr.h"
#include "platform/win32.h"
#include "platform/winstyles.h"
#include "platform/winuser.h"

#define afx_msg

class CCmdTarget;
class CWnd;
class CDC;
class CFont;
class CBrush;
class CDataExchange;

// Message maps ------------------------------------------------------------------

typedef void (CCmdTarget::*AFX_PMSG)();

enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_vv,    // void ()                      WM_COMMAND, WM_PAINT, WM_CLOSE
    AfxSig_vwii,  // void (UINT, int, int)        WM_SIZE
    AfxSig_hv,    // HCURSOR ()                   WM_QUERYDRAGICON
    AfxSig_lwl,   // LRESULT (WPARAM, LPARAM)     ON_MESSAGE
    AfxSig_is,    // int (LPCREATESTRUCT)         WM_CREATE
};

// Handlers of other signatures are stored bit for bit in the entry's pointer
// and restored to their own type, by nSig, when the message is dispatched.
template <class F>
AFX_PMSG AfxStorePmsg(F f)
{
    static_assert(sizeof(F) == sizeof(AFX_PMSG), "member function pointers of one size");
    AFX_PMSG p;
    std::memcpy(&p, &f, sizeof p);
    return p;
}

template <class F>
F AfxRestorePmsg(AFX_PMSG p)
{
    static_assert(sizeof(F) == sizeof(AFX_PMSG), "member function pointers of one size");
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                      \
protected:                                         \
    static const AFX_MSGMAP* GetThisMessageMap();  \
    virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                             \
    {                                                                           \
        typedef theClass ThisClass;                                             \
        typedef baseClass TheBaseClass;                                         \
        static_assert(sizeof(ThisClass) > 0, "complete class");                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                        \
        {0, 0, 0, 0, AfxSig_end, nullptr}};                                     \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                     \
    }

#define ON_COMMAND(id, memberFxn)                                                        \
    {WM_COMMAND, 0, (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_vv,                      \
     static_cast<AFX_PMSG>(static_cast<void (ThisClass::*)()>(memberFxn))},

#define ON_CONTROL(wNotifyCode, id, memberFxn)                                            \
    {WM_COMMAND, (UINT)(WORD)(wNotifyCode), (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_vv, \
     static_cast<AFX_PMSG>(static_cast<void (ThisClass::*)()>(memberFxn))},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

#define ON_WM_PAINT() \
    {WM_PAINT, 0, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(static_cast<void (ThisClass::*)()>(&ThisClass::OnPaint))},

#define ON_WM_CLOSE() \
    {WM_CLOSE, 0, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(static_cast<void (ThisClass::*)()>(&ThisClass::OnClose))},

#define ON_WM_CREATE()                                                                      \
    {WM_CREATE, 0, 0, 0, AfxSig_is,                                                         \
     AfxStorePmsg(static_cast<int (CCmdTarget::*)(LPCREATESTRUCT)>(                         \
         static_cast<int (ThisClass::*)(LPCREATESTRUCT)>(&ThisClass::OnCreate)))},

#define ON_WM_SIZE()                                                                        \
    {WM_SIZE, 0, 0, 0, AfxSig_vwii,                                                         \
     AfxStorePmsg(static_cast<void (CCmdTarget::*)(UINT, int, int)>(                        \
         static_cast<void (ThisClass::*)(UINT, int, int)>(&ThisClass::OnSize)))},

#define ON_WM_QUERYDRAGICON()                                                               \
    {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv,                                                  \
     AfxStorePmsg(static_cast<HCURSOR (CCmdTarget::*)()>(                                   \
         static_cast<HCURSOR (ThisClass::*)()>(&ThisClass::OnQueryDragIcon)))},

#define ON_MESSAGE(message, memberFxn)                                                      \
    {(UINT)(message), 0, 0, 0, AfxSig_lwl,                                                  \
     AfxStorePmsg(static_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(                     \
         static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(memberFxn)))},

// Geometry helpers ----------------------------------------------------------------

class CPoint : public POINT {
public:
    CPoint() { x = y = 0; }
    CPoint(int ix, int iy) { x = ix; y = iy; }
};

class CSize : public SIZE {
public:
    CSize() { cx = cy = 0; }
    CSize(int icx, int icy) { cx = icx; cy = icy; }
};

class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    CRect(const RECT& r) { *static_cast<RECT*>(this) = r; }
    // Saturated: a rectangle read from outside may span more than an int.
    int Width() const { return platform::Saturate(static_cast<long long>(right) - left); }
    int Height() const { return platform::Saturate(static_cast<long long>(bottom) - top); }
    CPoint TopLeft() const { return CPoint(left, top); }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// Objects ---------------------------------------------------------------------------

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

class CCmdTarget : public CObject {
protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    friend class CWnd;
};

// GDI ---------------------------------------------------------------------------------

class CGdiObject : public CObject {
public:
    HGDIOBJ m_hObject = nullptr;
    ~CGdiObject() override;
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
};

class CFont : public CGdiObject {
public:
    // nPointSize in tenths of a point, for the screen at 96 dpi.
    BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = nullptr);
    operator HFONT() const { return m_hObject; }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    operator HBRUSH() const { return m_hObject; }
};

class CDC : public CObject {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    void FillRect(LPCRECT lpRect, CBrush* pBrush);
    BOOL DrawIcon(int x, int y, HICON hIcon);
};

// A paint context on one window: validates its update region, and what is
// drawn on it stands until the window paints itself again.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

protected:
    HWND m_hWnd;
};

// Windows -------------------------------------------------------------------------------

class CWnd : public CCmdTarget {
public:
    HWND m_hWnd = nullptr;

    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The object attached to a window, or one that the platform keeps for it
    // as long as the window lives.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }
    BOOL SubclassWindow(HWND hWnd);
    BOOL Attach(HWND hWnd) { return SubclassWindow(hWnd); }
    HWND UnsubclassWindow();
    HWND Detach() { return UnsubclassWindow(); }

    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void SetWindowText(LPCTSTR lpszString);
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;

    // Over the owner when it is visible, else on the screen's work area.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void BringWindowToTop();
    CWnd* SetActiveWindow();
    BOOL SetForegroundWindow();
    CWnd* SetFocus();
    static CWnd* GetFocus();

    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void UpdateWindow();
    void SetRedraw(BOOL bRedraw = TRUE);
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL SendNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) const;

    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);

    virtual BOOL DestroyWindow();
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled.
    LRESULT Default();

    // Modal state, shared by CDialog and the modal loop.
    enum { WF_MODALLOOP = 0x1, WF_CONTINUEMODAL = 0x2 };
    UINT m_nFlags = 0;
    int m_nModalResult = -1;
    int RunModalLoop();
    void EndModalLoop(int nResult);
    BOOL ContinueModal() const { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void PostNcDestroy();

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnPaint();
    afx_msg void OnClose();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()

private:
    explicit CWnd(HWND special) : m_hWnd(special) {}
    friend void AfxDetachWindow(HWND hWnd);
};

// Data exchange ---------------------------------------------------------------------------

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control's handle; a missing control marks the exchange failed.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC) { return PrepareCtrl(nIDC); }
    void Fail() { m_bFailed = true; }
    bool Failed() const { return m_bFailed; }

private:
    bool m_bFailed = false;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);

// Dialogs --------------------------------------------------------------------------------------

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modeless: the parent is the owner of the popup window.
    virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Runs the dialog's own loop until EndDialog; returns its result, or -1
    // when the window cannot be created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    UINT m_nIDHelp = 0;
    LPCTSTR m_lpszTemplateName = nullptr;
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// Controls -----------------------------------------------------------------------------------------

class CStatic : public CWnd {};
class CEdit : public CWnd {};

class CButton : public CWnd {
public:
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
};

class CListBox : public CWnd {
public:
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int AddString(LPCTSTR lpszItem) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem))); }
    int InsertString(int nIndex, LPCTSTR lpszItem)
    {
        return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszItem)));
    }
    int DeleteString(UINT nIndex) { return static_cast<int>(SendMessage(LB_DELETESTRING, nIndex)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    // The caller's buffer must hold GetTextLen(nIndex) + 1 bytes.
    int GetText(int nIndex, LPTSTR lpszBuffer) const
    {
        return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
    }
    void GetText(int nIndex, CString& rString) const;
    int GetTextLen(int nIndex) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(nIndex))); }
    int SetTopIndex(int nIndex) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(nIndex))); }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
    int InitStorage(int nItems, UINT nBytes)
    {
        return static_cast<int>(SendMessage(LB_INITSTORAGE, static_cast<WPARAM>(nItems), static_cast<LPARAM>(nBytes)));
    }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(nSelect))); }

    DECLARE_MESSAGE_MAP()
};

class CProgressCtrl : public CWnd {
public:
    void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
    void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
    void GetRange(int& nLower, int& nUpper) const;
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int OffsetPos(int nPos) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos))); }
    int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

// A list view in report view.
class CListCtrl : public CWnd {
public:
    DWORD SetExtendedStyle(DWORD dwNewStyle)
    {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1);
    int InsertItem(int nItem, LPCTSTR lpszItem);
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);
    CString GetItemText(int nItem, int nSubItem) const;
    BOOL DeleteItem(int nItem) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(nItem))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    BOOL Scroll(CSize size) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
    BOOL EnsureVisible(int nItem, BOOL bPartialOK)
    {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
    }
};

// Threads ----------------------------------------------------------------------------------------------

typedef UINT (*AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget {
public:
    ~CWinThread() override;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    // When TRUE the object deletes itself, and closes m_hThread, when the
    // thread ends; to wait on the thread, create it suspended and clear this
    // before resuming it.
    BOOL m_bAutoDelete = TRUE;
    DWORD ResumeThread();

    // The thread's main window; cleared when that window is destroyed.
    CWnd* m_pMainWnd = nullptr;

    // A user-interface thread's life: InitInstance, then, when that returns
    // TRUE, Run serves messages until WM_QUIT and ends with ExitInstance.
    virtual BOOL InitInstance();
    virtual int Run();
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG lCount);
    virtual int ExitInstance();

protected:
    CWinThread() = default;

private:
    std::shared_ptr<struct ThreadStart> m_pStart;  // the gate of a suspended thread
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
};

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// The application ------------------------------------------------------------------------------------------

#define ID_HELP 0xE146

// The one application object of the program, constructed before the entry
// function runs. With a null name the application's name is the executable's
// file name without its extension.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    LPCTSTR m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int Run() override;
    int ExitInstance() override;

    afx_msg void OnHelp();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
    friend BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPTSTR, int);
};

CWinApp* AfxGetApp();
// The application's main window, or nullptr.
CWnd* AfxGetMainWnd();

// The platform's entry: AfxWinInit, InitApplication, InitInstance; when that
// returns FALSE the main window (if still there) is destroyed and ExitInstance
// runs, else Run. Then AfxWinTerm. Returns the exit code.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
void AfxWinTerm();

// The message loop's steps: offers a message to the PreTranslateMessage of its
// window and that window's parents; AfxPumpMessage waits for one message and
// handles it (FALSE on WM_QUIT).
BOOL AfxPreTranslateMessage(MSG* pMsg);
BOOL AfxPumpMessage();

// Message boxes and file dialogs ---------------------------------------------------------------------

// An OK box by default; the caption is the application's name, the
// executable's file name without its extension. An exclamation icon is added
// when nType names none.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
CString AfxGetAppName();

class CFileDialog : public CDialog {
public:
    // lpszFilter in the class library's form: "Text|patterns|Text|patterns||".
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    INT_PTR DoModal() override;
    CString GetPathName() const { return m_strPathName; }
    CString GetFileName() const;

    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFileName;
    DWORD m_dwFlags;
    CString m_strFilter;

private:
    CString m_strPathName;
};
