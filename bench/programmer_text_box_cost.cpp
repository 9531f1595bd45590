// Cost of one message in the message list, with 10 messages and with 100 000
// messages shown so far, for bench/run:
//   bench_text_box_cost    prints "at_10 <us>" and "at_100000 <us>", in processor time
// The list keeps at most 219 lines, so both should cost the same.
#include <ctime>
#include <cstdio>
#include <cstdlib>

#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "bench/text_box_dialog.h"
#include "programmer/text_box.h"
#include "res/resources.h"

namespace {

using benchtextbox::ListDialog;

// Processor time of the process: a busy machine does not add to it.
double CpuUs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void Add(ListDialog& dlg, int i) { dlg.list.AddText("Programming block %d of device %s\n", i, "USB Conf"); }

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::GuiApplication app(argc, argv);
    platform::SetResourceTable(res::ProgramResources());
    ListDialog dlg;
    dlg.CreateShown();

    // The first ten messages of a fresh list, many times over.
    const int rounds = 300;
    double at10 = 0;
    for (int r = 0; r < rounds; ++r) {
        dlg.list.Clear();
        const double start = CpuUs();
        for (int i = 0; i < 10; ++i)
            Add(dlg, i);
        at10 += CpuUs() - start;
    }
    at10 /= rounds * 10.0;

    // The last thousand of 100 000.
    dlg.list.Clear();
    for (int i = 0; i < 99000; ++i)
        Add(dlg, i);
    const double start = CpuUs();
    for (int i = 99000; i < 100000; ++i)
        Add(dlg, i);
    const double at100k = (CpuUs() - start) / 1000.0;

    std::printf("at_10 %.2f\nat_100000 %.2f\n", at10, at100k);
    dlg.DestroyWindow();
    platform::SetResourceTable(nullptr);
    return 0;
}
