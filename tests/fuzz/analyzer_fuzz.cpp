// Trace telegrams of any content for the telegram analyzer, under filters the
// input switches as a user clicks them. The telegram is handed over in a
// buffer exactly as long as its size field says, so a read beyond it is
// caught. A trace that passes the filters adds one row at the end whose
// columns say what the traced code's bits say; anything else leaves the list
// alone; the list never holds more than 221 rows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/tele_analyzer_dlg.h"
#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "res/resources.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

platform::GuiApplication* g_app;
CTeleAnalyzerDlg* g_dlg;

// The check boxes in the order of their bits in the input, and their state.
const int kFilterIds[4] = {1219, 1220, 1218, 1221};  // commands, responses, only Corvex, only errors
int g_filter[4] = {1, 1, 0, 0};

CListCtrl* List() { return static_cast<CListCtrl*>(g_dlg->GetDlgItem(1217)); }

void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

bool Passes(WORD code, BYTE source, BYTE destination, WORD traced)
{
    if (g_filter[2] && (code == 0x0819 ? destination : source) != 1)
        return false;
    const bool answer = (traced & 0x00C0) != 0;
    if (!g_filter[0] && !answer)
        return false;
    if (!g_filter[1] && answer)
        return false;
    if (g_filter[3] && !(traced & 0x0040))
        return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    g_app = new platform::GuiApplication(*argc, *argv);
    platform::SetResourceTable(res::ProgramResources());
    g_dlg = new CTeleAnalyzerDlg;
    if (!g_dlg->Create(nullptr, 9, "Telegram Analyzer", nullptr))
        fuzzsupport::Fail(__FILE__, __LINE__, "the analyzer was not created");
    // Hidden, it goes on taking rows but paints none: the painting is the
    // toolkit's, not what is fuzzed here.
    g_dlg->ShowWindow(SW_HIDE);
    Pump();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Now and then a click on a filter, or on "Clear".
    const BYTE clicks = in.ConsumeIntegral<BYTE>();
    if (clicks < 0x20) {
        for (int f = 0; f < 4; f++) {
            if (clicks & (1 << f)) {
                platform::SimulateClick(g_dlg->GetDlgItem(kFilterIds[f])->m_hWnd);
                g_filter[f] = !g_filter[f];
            }
        }
        if (clicks & 0x10)
            platform::SimulateClick(g_dlg->GetDlgItem(1169)->m_hWnd);
        Pump();
    }
    std::vector<BYTE> head = in.ConsumeBytes<BYTE>(4);
    head.resize(4, 0);
    const WORD code = static_cast<WORD>(head[0] | head[1] << 8);
    const WORD sizeField = static_cast<WORD>(head[2] | head[3] << 8);
    // Exactly the bytes the size field gives: a read past them is a fault.
    std::vector<BYTE> telegram(head);
    if (sizeField > 4) {
        std::vector<BYTE> rest = in.ConsumeBytes<BYTE>(sizeField - 4);
        rest.resize(sizeField - 4, 0);
        telegram.insert(telegram.end(), rest.begin(), rest.end());
    }
    telegram = std::vector<BYTE>(telegram.begin(), telegram.end());

    const int before = List()->GetItemCount();
    g_dlg->AddTraceTelegram(telegram.data());
    const int after = List()->GetItemCount();
    FUZZ_CHECK(after >= 0 && after <= 221);

    const bool trace = code == 0x0819 || code == 0x0919;
    if (!trace || sizeField < 10) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    const BYTE source = telegram[4], destination = telegram[5];
    const WORD traced = static_cast<WORD>(telegram[6] | telegram[7] << 8);
    const WORD tracedSize = static_cast<WORD>(telegram[8] | telegram[9] << 8);
    if (!Passes(code, source, destination, traced)) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    if (after == before)  // a trace too short for its error code
        return 0;
    FUZZ_CHECK(after == (before > 220 ? before - 20 : before) + 1);
    const int row = after - 1;
    const std::string direction = List()->GetItemText(row, 0).GetString();
    FUZZ_CHECK(direction.find(code == 0x0919 ? " sent to " : " rcvd. from ") != std::string::npos);
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%04x", traced);
    const std::string id = List()->GetItemText(row, 1).GetString();
    FUZZ_CHECK(id.compare(0, 5, std::string(hex) + " ") == 0 || id == std::string("Unknown telegram code: ") + hex);
    FUZZ_CHECK(List()->GetItemText(row, 2).GetString() == std::to_string(tracedSize));
    FUZZ_CHECK(List()->GetItemText(row, 3).GetString() == std::string(traced & 0x80 ? "yes" : "no"));
    FUZZ_CHECK(List()->GetItemText(row, 4).GetString() == std::string(traced & 0x40 ? "yes" : "no"));
    FUZZ_CHECK(List()->GetItemText(row, 5).IsEmpty() == !(traced & 0x40));
    return 0;
}
