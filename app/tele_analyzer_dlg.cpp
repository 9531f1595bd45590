/*
 * Fills a six-column list with one row per debug-trace telegram passed to AddTraceTelegram. Each
 * telegram is decoded from little-endian fields at fixed offsets (code, size, source and
 * destination unit bytes, traced code, traced size, then an error code), checked against its size
 * field, and run through four check-box filters whose states DoDataExchange copies into the m_n
 * fields on every click. Closing only hides the window, so its rows stay until Clear.
 */
#include "app/tele_analyzer_dlg.h"

#include <cstdio>
#include <cstring>

#include "app/diagnostic_window.h"
#include "camera/error_text.h"
#include "camera/telegram.h"
#include "res/resources.h"

namespace {

const int kListId = 1217;
const int kCloseId = 1166;
const int kClearId = 1169;
const int kOnlyCorvexId = 1218;
const int kCommandsId = 1219;
const int kResponsesId = 1220;
const int kOnlyErrorsId = 1221;

// Compared with Word of bytes 0 and 1: the bytes 0x19, 0x08 read as 0x0819.
const WORD DEBUG_TRACE_RCVD_TELE = 0x0819;
const WORD DEBUG_TRACE_SENT_TELE = 0x0919;
// Bits of the traced code; masking with 0xFF3F clears both before the name lookup.
const WORD TRACED_RESPONSE_BIT = 0x0080;
const WORD TRACED_ERROR_BIT = 0x0040;

// Bytes read of a trace telegram: up to the traced size, and the error code
// after it when the traced telegram reports an error.
const DWORD kTraceFields = 10;
const DWORD kTraceFieldsWithError = 14;

// At more than this many rows the oldest kTrimmedRows go before the next is added.
const int kMaxRows = 220;
// Example: with 221 rows the next accepted telegram first deletes the 20 oldest, leaving 201, and
// then adds its row as the 202nd.
const int kTrimmedRows = 20;

const int kCorvexUnit = 1;

// Unit names; unit 1 is named apart as the destination of a sent trace.
const char* const kUnitNames[] = {"??", "Orrin", "Pellam", "Astrel", "Wenna", "Firewire", "Debug Port", "??",
                                  "Maint. Port"};
const int kUnitCount = sizeof(kUnitNames) / sizeof(kUnitNames[0]);

const char* UnitName(int unit) { return unit < kUnitCount ? kUnitNames[unit] : "??"; }

const char* SentDestinationName(int unit) { return unit == kCorvexUnit ? "Corvex" : UnitName(unit); }

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD Dword(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Column order must match the indices 0 to 5 used in AddTraceTelegram's SetItemText calls.
struct Column {
    const char* heading;
    int width;
};
const Column kColumns[] = {{"Direction", 130}, {"Telegram ID", 250}, {"Size", 35},
                           {"Resp.", 35},      {"Error", 35},        {"Error Desc.", 250}};

}  // namespace

BEGIN_MESSAGE_MAP(CTeleAnalyzerDlg, CDialog)
    ON_BN_CLICKED(kClearId, &CTeleAnalyzerDlg::OnClear)
    ON_BN_CLICKED(kCloseId, &CTeleAnalyzerDlg::OnHideWindow)
    ON_WM_CLOSE()
    ON_BN_CLICKED(kOnlyCorvexId, &CTeleAnalyzerDlg::OnFilterChanged)
    ON_BN_CLICKED(kOnlyErrorsId, &CTeleAnalyzerDlg::OnFilterChanged)
    ON_BN_CLICKED(kResponsesId, &CTeleAnalyzerDlg::OnFilterChanged)
    ON_BN_CLICKED(kCommandsId, &CTeleAnalyzerDlg::OnFilterChanged)
END_MESSAGE_MAP()

CTeleAnalyzerDlg::CTeleAnalyzerDlg(CWnd* pParent) : CDialog(IDD_TELE_ANALYZER, pParent) {}

CTeleAnalyzerDlg::~CTeleAnalyzerDlg() = default;

BOOL CTeleAnalyzerDlg::Create(CWnd* pOwner, WORD nID, LPCTSTR lpszTitle, LPCRECT pRect)
{
    m_pOwner = pOwner;
    m_nID = nID;
    return CreateDiagnosticWindow(*this, IDD_TELE_ANALYZER, pOwner, lpszTitle, pRect);
}

void CTeleAnalyzerDlg::MoveToRect(LPCRECT pRect)
{
    SetWindowPos(&wndTop, pRect->left, pRect->top, 0, 0, SWP_NOSIZE);
}

void CTeleAnalyzerDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kListId, m_list);
    DDX_Check(pDX, kResponsesId, m_nShowResponses);
    DDX_Check(pDX, kOnlyCorvexId, m_nOnlyCorvex);
    DDX_Check(pDX, kOnlyErrorsId, m_nOnlyErrors);
    DDX_Check(pDX, kCommandsId, m_nShowCommands);
}

BOOL CTeleAnalyzerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < static_cast<int>(sizeof(kColumns) / sizeof(kColumns[0])); ++i)
        m_list.InsertColumn(i, kColumns[i].heading, LVCFMT_LEFT, kColumns[i].width, i);
    return TRUE;
}

// Rereads all four check boxes; rows already in the list are not filtered again.
void CTeleAnalyzerDlg::OnFilterChanged() { UpdateData(TRUE); }

void CTeleAnalyzerDlg::OnClear() { m_list.DeleteAllItems(); }

void CTeleAnalyzerDlg::OnHideWindow() { ShowWindow(SW_HIDE); }

// Closing hides the window instead of destroying it, so AddTraceTelegram can keep adding rows.
void CTeleAnalyzerDlg::OnClose() { ShowWindow(SW_HIDE); }

void CTeleAnalyzerDlg::AddTraceTelegram(const BYTE* pTelegram)
{
    const int count = m_list.GetItemCount();

    const WORD code = Word(pTelegram);
    if (code != DEBUG_TRACE_RCVD_TELE && code != DEBUG_TRACE_SENT_TELE)
        return;
    // Nothing past the telegram's declared end is read.
    const DWORD size = Word(pTelegram + 2);
    // Ten bytes cover the fields up to the traced size at offsets 8 and 9; an error telegram also
    // needs its code at offsets 10 to 13, hence 14.
    if (size < kTraceFields)
        return;
    const bool sent = code == DEBUG_TRACE_SENT_TELE;
    const int source = pTelegram[4];
    const int destination = pTelegram[5];
    const WORD traced = Word(pTelegram + 6);
    const int tracedSize = Word(pTelegram + 8);
    const bool response = (traced & TRACED_RESPONSE_BIT) != 0;
    const bool error = (traced & TRACED_ERROR_BIT) != 0;
    if (error && size < kTraceFieldsWithError)
        return;

    // Corvex is unit 1: a sent trace must come from it, a received one must be addressed to it.
    if (m_nOnlyCorvex && (sent ? source : destination) != kCorvexUnit)
        return;
    // A telegram with neither flag is a command; the response filter also hides errors, and
    // only-errors keeps just error telegrams.
    if (!m_nShowCommands && !response && !error)
        return;
    if (!m_nShowResponses && (response || error))
        return;
    if (m_nOnlyErrors && !error)
        return;

    m_list.SetRedraw(FALSE);
    if (count > kMaxRows)
        for (int i = 0; i < kTrimmedRows; ++i)
            m_list.DeleteItem(0);
    const int row = m_list.InsertItem(m_list.GetItemCount(), "");

    char text[200];
    // Sent traces name the source first, e.g. source 2 and destination 1 give "Pellam sent to
    // Corvex"; received traces name the destination first.
    if (sent)
        std::snprintf(text, sizeof(text), "%s sent to %s", UnitName(source), SentDestinationName(destination));
    else
        std::snprintf(text, sizeof(text), "%s rcvd. from %s", UnitName(destination), UnitName(source));
    m_list.SetItemText(row, 0, text);

    // 0xFF3F clears the response and error bits (0x0080, 0x0040), so e.g. 0x10C5 is looked up as
    // 0x1005, while the full code is still shown.
    if (LPCSTR name = FindTelegramName(traced & 0xFF3F))
        std::snprintf(text, sizeof(text), "%04x %s", traced, name);
    else
        std::snprintf(text, sizeof(text), "Unknown telegram code: %04x", traced);
    m_list.SetItemText(row, 1, text);

    std::snprintf(text, sizeof(text), "%d", tracedSize);
    m_list.SetItemText(row, 2, text);
    m_list.SetItemText(row, 3, response ? "yes" : "no");
    m_list.SetItemText(row, 4, error ? "yes" : "no");

    if (error) {
        const DeviceResultCode errorCode = Dword(pTelegram + 10);
        GetErrorText(errorCode, text, sizeof(text) - 1);
        // The text after the layer, code and device: it begins with the blank.
        if (const char* colon = std::strstr(text, ": ")) {
            m_list.SetItemText(row, 5, colon + 1);
        } else {
            std::snprintf(text, sizeof(text), "Error code: %x", errorCode);
            m_list.SetItemText(row, 5, text);
        }
    }

    // Scrolls 200 pixels down toward the new last row; drawing, switched off before the trim, is
    // switched back on and the whole list repainted.
    m_list.Scroll(CSize(0, 200));
    m_list.SetRedraw(TRUE);
    m_list.InvalidateRect(nullptr, FALSE);
}
