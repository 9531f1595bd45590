// Cost of one message in the message list, with 10 messages and with 100 000
// messages shown so far, for bench/run:
//   bench_text_box_cost    prints "at_10 <us>" and "at_100000 <us>"
// The list keeps at most 219 lines, so both should cost the same.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "programmer/text_box.h"
#include "res/resources.h"

namespace {

class ListDialog : public CDialog {
public:
    ListDialog() : CDialog(102) {}
    CTextBox list;
    CFont font;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1161, list); }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        font.CreatePointFont(100, "Courier New");
        list.SetFont(&font);
        return TRUE;
    }
};

double Microseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void Add(ListDialog& dlg, int i) { dlg.list.AddText("Programming block %d of device %s\n", i, "USB Conf"); }

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::GuiApplication app(argc, argv);
    platform::SetResourceTable(res::ProgramResources());
    ListDialog dlg;
    dlg.Create(102);
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }

    // The first ten messages of a fresh list, many times over.
    const int rounds = 300;
    double at10 = 0;
    for (int r = 0; r < rounds; ++r) {
        dlg.list.Clear();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i)
            Add(dlg, i);
        at10 += Microseconds(start);
    }
    at10 /= rounds * 10.0;

    // The last thousand of 100 000.
    dlg.list.Clear();
    for (int i = 0; i < 99000; ++i)
        Add(dlg, i);
    auto start = std::chrono::steady_clock::now();
    for (int i = 99000; i < 100000; ++i)
        Add(dlg, i);
    const double at100k = Microseconds(start) / 1000.0;

    std::printf("at_10 %.2f\nat_100000 %.2f\n", at10, at100k);
    dlg.DestroyWindow();
    platform::SetResourceTable(nullptr);
    return 0;
}
