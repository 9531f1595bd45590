#include "tests/app/app_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/tarvel_app.h"
#include "camera/camera_connection.h"
#include "platform/dlgtemplate.h"

namespace apptest {
namespace {

using ApplicationTest = NavigatorTest;

// Clicks "Quit" of the main window once it is shown. It looks on the thread
// of the windows, the only one that may read the main-window pointer and the
// window's handle, at every tick of a timer of its own: the layer has no
// SetTimer, so a thread of the test posts the ticks, every 10 ms for 10 s.
class QuitClicker : public CDialog {
public:
    QuitClicker() : CDialog(CNavigatorDlg::IDD) {}
    ~QuitClicker() override { Stop(); }
    std::atomic<bool> clicked{false};

    void Start()
    {
        const HWND self = m_hWnd;
        ticker_ = std::thread([this, self] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Real time: Sleep runs on the test's virtual clock.
            while (!clicked && !stop_ && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ::PostMessage(self, WM_APP, 0, 0);
            }
        });
    }
    // Before the window goes.
    void Stop()
    {
        stop_ = true;
        if (ticker_.joinable())
            ticker_.join();
    }

protected:
    afx_msg LRESULT OnTick(WPARAM, LPARAM)
    {
        CWnd* main = AfxGetMainWnd();
        HWND h = main ? main->m_hWnd : nullptr;
        if (!clicked && h && ::IsWindowVisible(h)) {
            platform::SimulateClick(::GetDlgItem(h, CNavigatorDlg::IDC_QUIT));
            clicked = true;
        }
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    std::thread ticker_;
    std::atomic<bool> stop_{false};
};

BEGIN_MESSAGE_MAP(QuitClicker, CDialog)
    ON_MESSAGE(WM_APP, &QuitClicker::OnTick)
END_MESSAGE_MAP()

// The whole program's run inside the entry: the navigator as main window,
// ended by "Quit"; nothing of it remains when the entry returns.
TEST_F(ApplicationTest, EntryRunsTheNavigatorAndReturnsWhenItEnds)
{
    Set("KX4SIM_BOARDS=none");
    QuitClicker clicker;
    ASSERT_TRUE(clicker.Create(CNavigatorDlg::IDD));
    clicker.ShowWindow(SW_HIDE);
    clicker.Start();
    char commandLine[] = "--platform xcb -help ignored";
    int code = AfxWinMain(nullptr, nullptr, commandLine, SW_SHOWNORMAL);
    clicker.Stop();
    EXPECT_TRUE(clicker.clicked);
    clicker.DestroyWindow();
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
