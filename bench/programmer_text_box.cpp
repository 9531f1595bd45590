// Cost per message of CTextBox::AddText over 100 000 messages: the list never
// exceeds 219 lines, so the cost must stay flat from the first to the last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "bench/text_box_dialog.h"
#include "programmer/text_box.h"
#include "res/resources.h"

namespace {

using benchtextbox::ListDialog;

// Ten slices of 10 000 messages each.
constexpr int kMessages = 100000;
constexpr int kSlice = 10000;

void BM_AddText100k(benchmark::State& state)
{
    // Dialog 102 of ListDialog is created while this resource table is set, and it is cleared
    // again after the loop.
    platform::SetResourceTable(res::ProgramResources());
    for (auto _ : state) {
        ListDialog dlg;
        dlg.CreateShown();
        // Baseline taken after CreateShown, so only repaints caused by AddText are counted.
        const int paintsBefore = platform::PaintCount(dlg.list.m_hWnd);
        double firstSlice = 0, lastSlice = 0;
        for (int slice = 0; slice < kMessages / kSlice; ++slice) {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kSlice; ++i)
                dlg.list.AddText("Programming block %d of device %s\n", slice * kSlice + i, "USB Conf");
            double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            // Only slice 0 sets firstSlice, while lastSlice is overwritten every slice and ends as
            // slice 9; e.g. 50 000 us for a slice gives 5 us per message.
            if (slice == 0)
                firstSlice = us / kSlice;
            lastSlice = us / kSlice;
        }
        benchmark::DoNotOptimize(dlg.list.GetCount());
        state.counters["first_10k_us_per_msg"] = firstSlice;
        state.counters["last_10k_us_per_msg"] = lastSlice;
        state.counters["lines_at_end"] = dlg.list.GetCount();
        // The difference from the baseline shows how often the list repainted during the 100 000
        // additions.
        state.counters["list_repaints"] = platform::PaintCount(dlg.list.m_hWnd) - paintsBefore;
        dlg.DestroyWindow();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    platform::SetResourceTable(nullptr);
}
// One iteration, because each one already adds 100 000 messages.
BENCHMARK(BM_AddText100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps any QT_QPA_PLATFORM the caller already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application object is made before the benchmarks run, since each iteration creates a
    // dialog.
    platform::GuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
