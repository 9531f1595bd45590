#include "tests/app/app_fixture.h"

#include <chrono>
#include <thread>

#include "app/tarvel_app.h"
#include "camera/camera_connection.h"
#include "platform/dlgtemplate.h"

namespace apptest {
namespace {

using ApplicationTest = NavigatorTest;

// The whole program's run inside the entry: the navigator as main window,
// ended by "Quit"; nothing of it remains when the entry returns.
TEST_F(ApplicationTest, EntryRunsTheNavigatorAndReturnsWhenItEnds)
{
    Set("KX4SIM_BOARDS=none");
    std::atomic<bool> done{false};
    std::thread script([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        HWND h = nullptr;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            CWnd* main = AfxGetMainWnd();
            h = main ? main->m_hWnd : nullptr;
            if (h && ::IsWindowVisible(h))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!done)
            platform::SimulateClick(::GetDlgItem(h, CNavigatorDlg::IDC_QUIT));
    });
    char commandLine[] = "--platform xcb -help ignored";
    int code = AfxWinMain(nullptr, nullptr, commandLine, SW_SHOWNORMAL);
    done = true;
    script.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(AfxGetApp(), &theApp);
    EXPECT_EQ(AfxGetMainWnd(), nullptr) << "cleared when the navigator's window went";
    EXPECT_STREQ(theApp.m_pszAppName, "app_tests");
    EXPECT_EQ(CameraConnection.m_hDriverLibrary, nullptr) << "freed by Quit";
    EXPECT_TRUE(Stored("Pos Navi").found);
}

// A navigator whose window cannot be created leaves no main window behind:
// the entry would otherwise destroy a navigator object that is gone.
TEST_F(ApplicationTest, NavigatorWindowNotCreatedLeavesNoMainWindow)
{
    Set("KX4SIM_BOARDS=none");
    platform::SetResourceTable(nullptr);
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

}  // namespace
}  // namespace apptest
