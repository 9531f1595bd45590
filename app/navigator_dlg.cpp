/*
 * Runs the program's main window: it loads the driver library, probes the camera through the
 * shared CameraConnection and, when the camera answers, creates the programmer dialog, restores
 * both windows' positions from the registry and hides its own connect controls. A watcher thread,
 * started at the end of OnInitDialog, polls the programmer's m_iDone and switches the navigator to
 * its success view. The Connect button toggles between connected and disconnected and creates the
 * programmer dialog at most once. Each way out first stops the watcher through StopWatcher,
 * because the watcher works on both windows.
 */
#include "app/navigator_dlg.h"

#include "camera/camera_connection.h"
#include "camera/usb_driver.h"

namespace {

// Title of the programmer window when the camera answers at start-up; one first created from
// OnConnect is titled "Programmer" instead.
const char kTitle[] = "zvn.sorvane firmware programmer FW 1.34";

// Bit of the one-byte "Visible" value: set when the programmer window was visible at the last
// save, and a stored byte with it clear hides that window on load.
const BYTE kVisibleBit = 0x10;

// A stored rectangle is used only where the user can reach the window by its
// caption: a band of it at its top-left part lies on a screen's work area.
// Anything else (a screen gone, a few pixels left on one, values at the ends
// of the range) leaves the window where it is.
const int kCaptionBandWidth = 48;
const int kCaptionBandHeight = 24;

// Example: a stored rectangle at (100, 20) gives the band (100, 20)-(148, 44); it counts only if
// some monitor holds it and the band lies wholly inside that monitor's work area, so a caption
// under a taskbar or half off the screen is refused.
bool CaptionWithinReach(const RECT& rect)
{
    // The stored values may lie at either end of the range; a band cut short
    // there lies on no screen.
    RECT band;
    SetRect(&band, rect.left, rect.top, platform::Saturate(static_cast<long long>(rect.left) + kCaptionBandWidth),
            platform::Saturate(static_cast<long long>(rect.top) + kCaptionBandHeight));
    HMONITOR monitor = MonitorFromRect(&band, MONITOR_DEFAULTTONULL);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfo(monitor, &info))
        return false;
    const RECT& work = info.rcWork;
    return band.left >= work.left && band.top >= work.top && band.right <= work.right && band.bottom <= work.bottom;
}

}  // namespace

BEGIN_MESSAGE_MAP(CNavigatorDlg, CDialog)
    ON_COMMAND(CNavigatorDlg::IDC_QUIT, &CNavigatorDlg::OnQuit)
    ON_MESSAGE(WM_USER + 1, &CNavigatorDlg::OnUserMessage)
    ON_COMMAND(CNavigatorDlg::IDC_CONNECT, &CNavigatorDlg::OnConnect)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CNavigatorDlg::CNavigatorDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_dlgProgrammer(nullptr), m_iRunning(0), m_iConnected(0), m_iProgrammerCreated(0)
{
}

// Waits for the watcher before deleting its object, which is not auto-deleted; when the thread was
// never made the pointer is null and both steps do nothing.
CNavigatorDlg::~CNavigatorDlg()
{
    StopWatcher(0);
    delete m_pWatcherThread;
}

void CNavigatorDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

void CNavigatorDlg::ShowItem(int nID)
{
    CWnd* item = GetDlgItem(nID);
    item->EnableWindow(TRUE);
    item->ShowWindow(SW_SHOWNORMAL);
}

void CNavigatorDlg::HideItem(int nID)
{
    CWnd* item = GetDlgItem(nID);
    item->EnableWindow(FALSE);
    item->ShowWindow(SW_HIDE);
}

BOOL CNavigatorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    CameraConnection.m_hDriverLibrary = nullptr;
    // Without the driver library the connect controls are hidden and the method returns before the
    // watcher starts, so m_pWatcherThread stays null.
    if (LoadUsbDriverLibrary(&CameraConnection.m_hDriverLibrary) != 0) {
        AfxMessageBox("Kx4_USB.dll not found!\n\nMake sure the ZVN USB Driver is installed\non your system!");
        HideItem(IDC_CONNECT);
        HideItem(IDC_CONNECTED);
        HideItem(IDC_SUCCEEDED);
        return FALSE;
    }

    if (CameraConnection.Open(0, 0) == 0) {
        GetDlgItem(IDC_CONNECT)->SetWindowText("Disconn.");
        m_iConnected = 1;
        CameraConnection.m_iConnected = 1;
        // The programmer opens the camera itself when it needs it.
        CameraConnection.Close();
        // The programmer window must exist before LoadWindowPositions, which moves it;
        // m_iProgrammerCreated then keeps OnConnect from creating it a second time.
        m_dlgProgrammer.Create(kTitle, this);
        LoadWindowPositions();
        m_iProgrammerCreated = 1;
        m_dlgProgrammer.ShowWindow(SW_RESTORE);
        m_dlgProgrammer.BringWindowToTop();
        m_dlgProgrammer.CenterWindow();
        HideItem(IDC_CONNECT_HINT);
        HideItem(IDC_PRESS_CONNECT_HINT);
        HideItem(IDC_CONNECT);
        // Off the taskbar.
        LONG exStyle = ::GetWindowLongA(m_hWnd, GWL_EXSTYLE);
        ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, (exStyle & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
    } else {
        GetDlgItem(IDC_CONNECT)->SetWindowText("Connect");
        m_iConnected = 0;
        HideItem(IDC_CONNECTED);
    }

    HideItem(IDC_SUCCEEDED);
    m_iRunning = 1;
    // Kept, not deleted when it ends, so that the shut-down can wait for it.
    m_pWatcherThread = AfxBeginThread(WatcherThreadProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
    if (m_pWatcherThread) {
        m_pWatcherThread->m_bAutoDelete = FALSE;
        m_pWatcherThread->ResumeThread();
    }
    CenterWindow();
    return TRUE;
}

void CNavigatorDlg::OnConnect()
{
    if (m_iConnected == 0) {
        if (CameraConnection.Open(0, 0) != 0) {
            AfxMessageBox("Open USB Port failed!\n\nPlease check your USB connection\nbetween Camera and PC!");
            CameraConnection.m_iConnected = 0;
            HideItem(IDC_CONNECTED);
            ShowItem(IDC_CONNECT_HINT);
            ShowItem(IDC_PRESS_CONNECT_HINT);
            return;
        }
        m_iConnected = 1;
        CameraConnection.m_iConnected = 1;
        GetDlgItem(IDC_CONNECT)->SetWindowText("Disconn.");
        // The programmer window is created only on the first successful connect; later ones show
        // the same window again.
        if (m_iProgrammerCreated == 0) {
            m_dlgProgrammer.Create("Programmer", this);
            LoadWindowPositions();
            m_iProgrammerCreated = 1;
        }
        m_dlgProgrammer.ShowWindow(SW_RESTORE);
        m_dlgProgrammer.BringWindowToTop();
        m_dlgProgrammer.CenterWindow();
        ShowItem(IDC_CONNECTED);
        HideItem(IDC_CONNECT_HINT);
        HideItem(IDC_PRESS_CONNECT_HINT);
        HideItem(IDC_CONNECT);
    } else {
        CameraConnection.Close();
        m_iConnected = 0;
        CameraConnection.m_iConnected = 0;
        GetDlgItem(IDC_CONNECT)->SetWindowText("Connect");
        // Saved before the programmer window is hidden, so the stored "Visible" byte has the bit
        // set.
        SaveWindowPositions();
        m_dlgProgrammer.ShowWindow(SW_HIDE);
        HideItem(IDC_CONNECTED);
        ShowItem(IDC_CONNECT_HINT);
        ShowItem(IDC_PRESS_CONNECT_HINT);
    }
}

// Example: with dwAtLeastMs 200 and a watcher ending after 50 ms, the loop waits on the thread,
// then up to 150 ms more for messages; the unsigned subtraction keeps elapsed right across a
// GetTickCount wrap.
void CNavigatorDlg::StopWatcher(DWORD dwAtLeastMs)
{
    m_iRunning = 0;
    HANDLE thread = m_pWatcherThread ? m_pWatcherThread->m_hThread : nullptr;
    const DWORD start = GetTickCount();
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        // The watcher's window calls are carried out here while it runs, also
        // after a WM_QUIT: the watcher cannot end until they are. The WM_QUIT
        // is for the loop around this wait.
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
            } else if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
        const bool ended = !thread || ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        const DWORD elapsed = GetTickCount() - start;
        if (ended && elapsed >= dwAtLeastMs)
            break;
        // Ended too early: wait for a message or the rest of the minimum time, whichever comes
        // first; otherwise wait for the thread or a message.
        if (ended)
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, dwAtLeastMs - elapsed, QS_ALLINPUT);
        else
            ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    }
    if (quit)
        ::PostQuitMessage(quitCode);
}

// The watcher stops first since it works on both windows; only then is the camera closed, the
// driver library freed and the positions saved before the dialog ends.
void CNavigatorDlg::OnQuit()
{
    StopWatcher(200);
    CameraConnection.Close();
    FreeUsbDriverLibrary(&CameraConnection.m_hDriverLibrary);
    SaveWindowPositions();
    EndDialog(0);
}

// Like OnQuit, but the driver library stays loaded, and Default lets the dialog's own close
// handling run.
void CNavigatorDlg::OnClose()
{
    StopWatcher(200);
    CameraConnection.Close();
    SaveWindowPositions();
    Default();
}

LRESULT CNavigatorDlg::OnUserMessage(WPARAM, LPARAM) { return 0; }

BOOL CNavigatorDlg::DestroyWindow()
{
    StopWatcher(0);
    return CDialog::DestroyWindow();
}

// Checks m_iDone every 300 ms while m_iRunning is set; a 1 is reset to 0 at once, so each 1
// switches the navigator to its success view once. Its window calls are carried out on the
// navigator's thread, which is why StopWatcher serves messages while it waits.
UINT CNavigatorDlg::WatcherThreadProc(LPVOID pParam)
{
    CNavigatorDlg* nav = static_cast<CNavigatorDlg*>(pParam);
    while (nav->m_iRunning != 0) {
        if (nav->m_dlgProgrammer.m_iDone == 1) {
            nav->m_dlgProgrammer.m_iDone = 0;
            nav->ShowItem(IDC_SUCCEEDED);
            nav->HideItem(IDC_CONNECT_HINT);
            nav->HideItem(IDC_ONE_CAMERA_HINT);
            nav->HideItem(IDC_PRESS_CONNECT_HINT);
            nav->HideItem(IDC_CONNECTED);
            nav->ShowWindow(SW_SHOWNORMAL);
            nav->SetActiveWindow();
            nav->BringWindowToTop();
            // While the programmer window is still visible.
            nav->SaveWindowPositions();
            nav->m_dlgProgrammer.ShowWindow(SW_HIDE);
            LONG exStyle = ::GetWindowLongA(nav->m_hWnd, GWL_EXSTYLE);
            ::SetWindowLongA(nav->m_hWnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW | (exStyle & WS_EX_APPWINDOW));
            nav->CenterWindow();
        }
        Sleep(300);
    }
    return 0;
}

// ---- Window positions -------------------------------------------------------------------------------

void CNavigatorDlg::LoadWindowPositions()
{
    // With no key yet, only the programmer window is placed, at the default; otherwise each stored
    // rectangle and the "Visible" byte are applied, and a missing or malformed value leaves its
    // window as it is.
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, NAVIGATOR_REGISTRY_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        // Only the top-left corner counts.
        const CRect defaultPosition(100, 20, 500, 600);
        m_dlgProgrammer.MoveToRect(defaultPosition);
        return;
    }
    LoadWindowPosition(hKey, this, "Pos Navi");
    LoadWindowPosition(hKey, &m_dlgProgrammer, "Pos Prog");
    BYTE visible = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof visible;
    if (RegQueryValueExA(hKey, "Visible", nullptr, &type, &visible, &size) == ERROR_SUCCESS && type == REG_BINARY &&
        size == sizeof visible && !(visible & kVisibleBit))
        m_dlgProgrammer.ShowWindow(SW_HIDE);
    RegCloseKey(hKey);
}

// The value must be REG_BINARY of exactly a RECT's size. A resizable window takes the whole
// rectangle, e.g. (100, 20, 500, 600) as 400 by 580 pixels at (100, 20); any other keeps its size
// and only moves.
void CNavigatorDlg::LoadWindowPosition(HKEY hKey, CWnd* pWnd, LPCSTR lpszValueName)
{
    RECT rect = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof rect;
    if (RegQueryValueExA(hKey, lpszValueName, nullptr, &type, reinterpret_cast<BYTE*>(&rect), &size) !=
            ERROR_SUCCESS ||
        type != REG_BINARY || size != sizeof rect)
        return;
    if (!CaptionWithinReach(rect))
        return;
    if (pWnd->GetStyle() & WS_THICKFRAME)
        pWnd->SetWindowPos(&CWnd::wndTop, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                           SWP_SHOWWINDOW);
    else
        pWnd->SetWindowPos(&CWnd::wndTop, rect.left, rect.top, 0, 0, SWP_NOSIZE);
}

// Creates the key when missing. The "Visible" byte is 0 while the programmer window was never
// created, and its position is written only once it has been.
void CNavigatorDlg::SaveWindowPositions()
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, NAVIGATOR_REGISTRY_KEY, 0, const_cast<LPSTR>(""), REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return;
    const BYTE visible = m_dlgProgrammer.m_hWnd && m_dlgProgrammer.IsWindowVisible() ? kVisibleBit : 0;
    RegSetValueExA(hKey, "Visible", 0, REG_BINARY, &visible, sizeof visible);
    SaveWindowPosition(hKey, this, "Pos Navi");
    if (m_iProgrammerCreated != 0)
        SaveWindowPosition(hKey, &m_dlgProgrammer, "Pos Prog");
    RegCloseKey(hKey);
}

void CNavigatorDlg::SaveWindowPosition(HKEY hKey, CWnd* pWnd, LPCSTR lpszValueName)
{
    // A hidden window is shown first, so the rectangle written is that of the shown window.
    if (!pWnd->IsWindowVisible())
        pWnd->ShowWindow(SW_RESTORE);
    RECT rect = {};
    pWnd->GetWindowRect(&rect);
    RegSetValueExA(hKey, lpszValueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&rect), sizeof rect);
}

void CNavigatorDlg::MoveToRect(const RECT& rect) { SetWindowPos(&CWnd::wndTop, rect.left, rect.top, 0, 0, SWP_NOSIZE); }
