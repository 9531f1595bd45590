/*
 * The programmer window: a dialog with a message list, a progress bar and label for each device,
 * and buttons dispatched through the message map. The constructor starts every device idle with a
 * prompt for its file. OnInitDialog sets up the bars and font, hides rows 0 and 1, and hides the
 * package controls when LoadUpdatePackage returns 0. SetDeviceState stores a device's state and
 * repaints at once, and OnPaint fills each bar that is not busy with its state's colour. Closing
 * the window or the hide command only hides it.
 */
#include "programmer/programmer_dlg.h"

#include <cstring>

#include "camera/camera_connection.h"

namespace {

// Bar colours of the idle, done and failed states.
const COLORREF kIdleColour = 0xA0A0A0;
// COLORREF is 0x00BBGGRR, so this is green and kFailedColour below is red.
const COLORREF kDoneColour = 0x00FF00;
const COLORREF kFailedColour = 0x0000FF;

COLORREF StateColour(int iState)
{
    switch (iState) {
    case DEVICE_STATE_DONE: return kDoneColour;
    case DEVICE_STATE_FAILED: return kFailedColour;
    // Idle and any state not named above paint grey.
    default: return kIdleColour;
    }
}

// The open code that OnTestConnection sends (OPENCORVEX).
const WORD kTestOpenCode = 0x0303;

}  // namespace

BEGIN_MESSAGE_MAP(CProgrammerDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_COMMAND(1150, &CProgrammerDlg::OnProgram)
    ON_COMMAND(1166, &CProgrammerDlg::OnHideWindow)
    ON_WM_CLOSE()
    ON_COMMAND(1155, &CProgrammerDlg::OnTestConnection)
    ON_COMMAND(1156, &CProgrammerDlg::OnLoad)
    ON_COMMAND(1157, &CProgrammerDlg::OnProgramHardwareVersions)
    ON_COMMAND(1158, &CProgrammerDlg::OnReadHardwareVersions)
END_MESSAGE_MAP()

CProgrammerDlg::CProgrammerDlg(CWnd* pParent)
    : CDialog(IDD, pParent),
      m_iDone(0),
      m_iVerify(0),
      m_iHardwareVersion(0),
      m_iHardwareRecord(0),
      m_dwLastResult(0),
      m_hIcon(nullptr)
{
    for (int i = 0; i < PROGRAMMER_DEVICES; i++) {
        m_iDeviceSelected[i] = 0;
        m_strDeviceFile[i] = CString("Select file for: ") + DeviceNames[i];
        m_strDeviceLabel[i] = DeviceNames[i];
        m_iDeviceState[i] = DEVICE_STATE_IDLE;
        m_iDeviceFromPackage[i] = 0;
    }
    // Package headers start zeroed, and no device is marked as served by a package.
    std::memset(m_PackageHeaders, 0, sizeof(m_PackageHeaders));
}

CProgrammerDlg::~CProgrammerDlg() = default;

void CProgrammerDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, 1007, m_strPackageName);
    DDX_Control(pDX, 1161, m_ctrlMessages);
    for (int i = 0; i < PROGRAMMER_DEVICES; i++) {
        // Bars have ids 1120 + i and labels 1100 + i; for example, device 2's bar is 1122.
        DDX_Control(pDX, 1120 + i, m_ctrlProgress[i]);
        DDX_Text(pDX, 1100 + i, m_strDeviceLabel[i]);
    }
}

BOOL CProgrammerDlg::Create(LPCTSTR lpszTitle, CWnd* pParentWnd)
{
    if (!CDialog::Create(static_cast<UINT>(IDD), pParentWnd))
        return FALSE;
    SetWindowText(lpszTitle);
    return TRUE;
}

BOOL CProgrammerDlg::CreateAt(LPCTSTR lpszTitle, const RECT& rect, CWnd* pParentWnd)
{
    // If creation fails, there is no window to move.
    if (!Create(lpszTitle, pParentWnd))
        return FALSE;
    MoveToRect(rect);
    return TRUE;
}

BOOL CProgrammerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    for (int i = 0; i < PROGRAMMER_DEVICES; i++) {
        m_ctrlProgress[i].SetRange(0, 100);
        m_ctrlProgress[i].SetStep(5);
        m_ctrlProgress[i].SetPos(0);
    }

    m_fontMessages.CreatePointFont(100, "Courier New");
    m_ctrlMessages.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontMessages.GetSafeHandle()), TRUE);
    m_ctrlMessages.InitStorage(300, 130);

    // Pushes the labels and package name into their controls.
    UpdateData(FALSE);

    // Rows 0 and 1 show only once the package serves their devices.
    static const int kHiddenRows[] = {1100, 1101, 1120, 1121};
    for (int id : kHiddenRows) {
        GetDlgItem(id)->EnableWindow(FALSE);
        GetDlgItem(id)->ShowWindow(SW_HIDE);
    }

    // When LoadUpdatePackage returns 0, the package name field and its related controls are hidden
    // and disabled.
    if (LoadUpdatePackage(nullptr) == 0) {
        m_ctrlMessages.AddText("\nPress Program button to update camera.");
        static const int kPackageControls[] = {1343, 1007, 1156};
        for (int id : kPackageControls) {
            GetDlgItem(id)->EnableWindow(FALSE);
            GetDlgItem(id)->ShowWindow(SW_HIDE);
        }
    }
    return TRUE;
}

void CProgrammerDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        CRect rect;
        GetClientRect(&rect);
        // Centres the icon in the client area; the + 1 rounds an odd leftover up.
        int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
        return;
    }
    // The fill goes through the bar's own paint context, so the bar does not
    // paint over it; a busy bar is left to paint its position itself.
    for (int i = 0; i < PROGRAMMER_DEVICES; i++) {
        // A busy bar is not filled, so its progress position shows.
        if (m_iDeviceState[i] == DEVICE_STATE_BUSY)
            continue;
        CPaintDC dc(&m_ctrlProgress[i]);
        CRect rect;
        m_ctrlProgress[i].GetClientRect(&rect);
        CBrush brush;
        brush.CreateSolidBrush(StateColour(m_iDeviceState[i]));
        dc.FillRect(&rect, &brush);
        brush.DeleteObject();
    }
    CDialog::OnPaint();
}

HCURSOR CProgrammerDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CProgrammerDlg::SetDeviceState(int iDevice, int iState)
{
    if (iDevice < 0 || iDevice >= PROGRAMMER_DEVICES)
        return;
    m_iDeviceState[iDevice] = iState;
    // Invalidates the whole dialog without erasing it, and UpdateWindow paints at once rather than
    // waiting for the message loop.
    InvalidateRect(nullptr, FALSE);
    UpdateWindow();
}

void CProgrammerDlg::MoveToRect(const RECT& rect)
{
    // SWP_NOSIZE: only rect's left and top are used, and the window is brought to the top.
    SetWindowPos(&wndTop, rect.left, rect.top, 0, 0, SWP_NOSIZE);
}

void CProgrammerDlg::ClearMessageList() { m_ctrlMessages.Clear(); }

void CProgrammerDlg::OnTestConnection()
{
    // Both results are ignored; nothing is reported to the message list.
    CameraConnection.OpenDevice(kTestOpenCode);
    CameraConnection.CloseDevice();
}

void CProgrammerDlg::OnHideWindow() { ShowWindow(SW_HIDE); }

// Closing only hides the dialog, so it and its state stay alive.
void CProgrammerDlg::OnClose() { ShowWindow(SW_HIDE); }
