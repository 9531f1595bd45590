// The full update's own work, for bench/run: the embedded package programmed
// into the simulated camera under a virtual clock, so that the fixed waits
// (about 22 s) cost nothing and what remains is the program's own work.
//   bench_update [runs]    prints "update_ms <best of the runs>", in processor time
#include <ctime>
#include <cstdio>
#include <cstdlib>

#include "camera/camera_connection.h"
#include "camera/usb_driver.h"
#include "platform/afxwin.h"
#include "platform/clock.h"
#include "platform/windiag.h"
#include "programmer/programmer_dlg.h"
#include "res/resources.h"

extern CCameraConnection CameraConnection;

namespace {

// Processor time of the process: a busy machine does not add to it.
double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    platform::GuiApplication app(argc, argv);
    platform::SetResourceTable(res::ProgramResources());
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    if (LoadUsbDriverLibrary(&CameraConnection.m_hDriverLibrary) != 0) {
        std::fprintf(stderr, "libKx4_Usb.so not found beside the program\n");
        return 1;
    }
    CameraConnection.Open(0, 0);
    CameraConnection.m_iConnected = 1;
    CameraConnection.Close();

    double best = 0;
    for (int r = 0; r < runs; ++r) {
        CProgrammerDlg dlg;
        dlg.Create("Programmer", nullptr);
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessage(&msg);
        const double start = CpuMs();
        dlg.SendMessage(WM_COMMAND, 1150, 0);
        const double ms = CpuMs() - start;
        if (dlg.m_iDone.load() != 1) {
            std::fprintf(stderr, "the update did not succeed\n");
            return 1;
        }
        if (r == 0 || ms < best)
            best = ms;
        dlg.DestroyWindow();
    }
    std::printf("update_ms %.1f\n", best);
    CameraConnection.m_iConnected = 0;
    FreeUsbDriverLibrary(&CameraConnection.m_hDriverLibrary);
    platform::SetClock(nullptr);
    platform::SetResourceTable(nullptr);
    return 0;
}
