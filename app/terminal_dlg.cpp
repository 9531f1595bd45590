#include "app/terminal_dlg.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/diagnostic_window.h"
#include "res/resources.h"

namespace {

const int kListId = 1163;
const int kClearId = 1169;
const int kCloseId = 1166;
// The row of the two buttons above the list, in pixels.
const int kButtonRow = 23;

// The UTF-8 bytes of one typed character; 0 for a value that is no character.
int EncodeCharacter(UINT ch, char out[4])
{
    if (ch < 0x80) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = static_cast<char>(0xC0 | (ch >> 6));
        out[1] = static_cast<char>(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch >= 0xD800 && ch <= 0xDFFF)
        return 0;
    if (ch < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (ch >> 12));
        out[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (ch & 0x3F));
        return 3;
    }
    if (ch <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | (ch >> 18));
        out[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (ch & 0x3F));
        return 4;
    }
    return 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTerminalDlg, CDialog)
    ON_WM_SIZE()
    ON_BN_CLICKED(kClearId, &CTerminalDlg::OnClear)
    ON_BN_CLICKED(kCloseId, &CTerminalDlg::OnHideWindow)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CTerminalDlg::CTerminalDlg(CWnd* pParent) : CDialog(IDD_TERMINAL, pParent)
{
    m_inputLine[0] = '\0';
    m_lastSentLine[0] = '\0';
}

CTerminalDlg::~CTerminalDlg() = default;

BOOL CTerminalDlg::Create(CWnd* pOwner, WORD nID, LPCTSTR lpszTitle, LPCRECT pRect)
{
    m_pOwner = pOwner;
    m_nID = nID;
    return CreateDiagnosticWindow(*this, IDD_TERMINAL, pOwner, lpszTitle, pRect);
}

void CTerminalDlg::MoveToRect(LPCRECT pRect)
{
    SetWindowPos(&wndTop, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top,
                 SWP_SHOWWINDOW);
}

void CTerminalDlg::Printf(const char* format, ...)
{
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_messageList.AddText("%s", text);
    m_messageList.UpdateWindow();
}

void CTerminalDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kListId, m_messageList);
}

BOOL CTerminalDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_font.CreatePointFont(100, "Courier New");
    m_messageList.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.m_hObject), TRUE);
    m_messageList.InitStorage(300, 130);
    return TRUE;
}

void CTerminalDlg::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // The first WM_SIZE comes while the dialog is made, before the list is bound.
    if (m_messageList.GetSafeHwnd())
        m_messageList.MoveWindow(0, kButtonRow, cx, cy - kButtonRow, TRUE);
}

void CTerminalDlg::OnClear()
{
    m_messageList.Clear();
    m_messageList.SetFocus();
}

void CTerminalDlg::OnHideWindow() { ShowWindow(SW_HIDE); }

void CTerminalDlg::OnClose() { ShowWindow(SW_HIDE); }

BOOL CTerminalDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        switch (pMsg->wParam) {
        case VK_BACK:
            OnBackspace();
            return TRUE;
        case VK_RETURN:
            // A line is taken at its kMaxLine-th character, so the carriage
            // return and the zero after it always fit.
            assert(m_nInputLength >= 0 && m_nInputLength < kMaxLine);
            m_inputLine[m_nInputLength++] = '\r';
            TakeLine();
            m_messageList.AddText("\n");
            Notify(m_lastSentLine);
            return TRUE;
        case VK_F2:
            m_messageList.AddText("%s\n", m_lastSentLine);
            Notify(m_lastSentLine);
            return TRUE;
        default:
            break;
        }
    } else if (pMsg->message == WM_CHAR) {
        OnCharacter(static_cast<UINT>(pMsg->wParam));
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CTerminalDlg::OnCharacter(UINT nChar)
{
    char bytes[4];
    const int n = EncodeCharacter(nChar, bytes);
    if (n == 0)
        return;
    // A character that no longer fits goes into the next line, whole: the
    // line sent is never cut inside one.
    const bool sendBefore = m_nInputLength + n > kMaxLine;
    if (sendBefore)
        TakeLine();
    std::memcpy(m_inputLine + m_nInputLength, bytes, static_cast<size_t>(n));
    m_nInputLength += n;
    const bool sendWith = nChar == '\r' || m_nInputLength == kMaxLine;
    if (sendWith)
        TakeLine();
    m_messageList.AddText("%.*s", n, bytes);
    if (sendBefore || sendWith)
        Notify(m_lastSentLine);
}

void CTerminalDlg::OnBackspace()
{
    if (m_nInputLength == 0)
        return;
    // The whole last character goes, all of its bytes.
    do
        --m_nInputLength;
    while (m_nInputLength > 0 && (static_cast<unsigned char>(m_inputLine[m_nInputLength]) & 0xC0) == 0x80);
    m_inputLine[m_nInputLength] = '\0';
    m_messageList.AddText("\b");
}

// Before the owner sees the line: it may serve messages while it handles it,
// and the keys typed meanwhile belong to the next line.
void CTerminalDlg::TakeLine()
{
    m_inputLine[m_nInputLength] = '\0';
    std::memcpy(m_lastSentLine, m_inputLine, static_cast<size_t>(m_nInputLength) + 1);
    m_nInputLength = 0;
    m_inputLine[0] = '\0';
}

void CTerminalDlg::Notify(const char* line)
{
    // Without an owner the line has nowhere to go.
    if (!m_pOwner || !m_pOwner->GetSafeHwnd())
        return;
    // A line sent while the owner handles this one replaces the last sent
    // line; the owner's text stays as it was for the whole call.
    char text[kLineBuffer];
    std::snprintf(text, sizeof(text), "%s", line);
    // The text lives for this call only: an owner of another thread would
    // get the message after the call has returned.
    assert(::GetWindowThreadProcessId(m_pOwner->m_hWnd, nullptr) == ::GetCurrentThreadId());
    ::SendNotifyMessageA(m_pOwner->m_hWnd, WM_TERMINAL_LINE, static_cast<WPARAM>(m_nID),
                         reinterpret_cast<LPARAM>(text));
}
