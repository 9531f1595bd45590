#include "tests/app/app_fixture.h"

#include <chrono>
#include <thread>

#include "camera/camera_connection.h"
#include "platform/windiag.h"
#include "tests/support/child_process.h"

namespace apptest {
namespace {

const char kTitle[] = "zvn.sorvane firmware programmer FW 1.34";
const char kOpenFailed[] = "Open USB Port failed!\n\nPlease check your USB connection\nbetween Camera and PC!";

std::string Title(HWND h)
{
    char buf[128] = {};
    ::GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

int CentreX(const CRect& r) { return (r.left + r.right) / 2; }
int CentreY(const CRect& r) { return (r.top + r.bottom) / 2; }

TEST_F(NavigatorTest, CameraAtStartOpensTheProgrammerWindowAndClosesTheCamera)
{
    Create();
    HWND prog = nav_->m_dlgProgrammer.m_hWnd;
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(Title(prog), kTitle);
    EXPECT_TRUE(::IsWindowVisible(prog));
    EXPECT_EQ(VisibleControls(), (std::vector<int>{CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_ONE_CAMERA_HINT, CNavigatorDlg::IDC_CONNECTED}));
    EXPECT_EQ(Text(CNavigatorDlg::IDC_CONNECT), "Disconn.");
    EXPECT_EQ(CameraConnection.m_iConnected, 1);
    EXPECT_EQ(CameraConnection.m_iOpen, 0);
    EXPECT_EQ(CameraConnection.m_hCamera, nullptr);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Open_Cam", "Close_Cam"}));
    EXPECT_FALSE(platform::HasTaskbarEntry(nav_->m_hWnd));
    EXPECT_EQ(::GetWindowLongA(nav_->m_hWnd, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), WS_EX_TOOLWINDOW);
    // Both centred on the screen: the navigator was not shown yet when the
    // programmer window was centred over it.
    EXPECT_NEAR(CentreX(Rect(prog)), CentreX(Rect(nav_->m_hWnd)), 1);
    EXPECT_NEAR(CentreY(Rect(prog)), CentreY(Rect(nav_->m_hWnd)), 1);
    EXPECT_TRUE(NavigatorBoxes().empty());
    EXPECT_EQ(nav_->m_iRunning, 1);
    ASSERT_NE(nav_->m_pWatcherThread, nullptr);
    EXPECT_EQ(::WaitForSingleObject(nav_->m_pWatcherThread->m_hThread, 0), DWORD(WAIT_TIMEOUT));
    testsupport::SaveWindowPicture(nav_->m_hWnd, "navigator_connected");
}

TEST_F(NavigatorTest, NoCameraThenConnectOpensProgrammerAndKeepsTheCameraOpen)
{
    Set("KX4SIM_BOARDS=none");
    Create();
    EXPECT_EQ(VisibleControls(),
              (std::vector<int>{CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_CONNECT, CNavigatorDlg::IDC_CONNECT_HINT, CNavigatorDlg::IDC_ONE_CAMERA_HINT, CNavigatorDlg::IDC_PRESS_CONNECT_HINT}));
    EXPECT_EQ(Text(CNavigatorDlg::IDC_CONNECT), "Connect");
    EXPECT_EQ(nav_->m_dlgProgrammer.m_hWnd, nullptr);
    EXPECT_EQ(CameraConnection.m_iConnected, 0);
    EXPECT_TRUE(platform::HasTaskbarEntry(nav_->m_hWnd));
    EXPECT_TRUE(NavigatorBoxes().empty()) << "no message when the camera does not answer at start";
    testsupport::SaveWindowPicture(nav_->m_hWnd, "navigator_waiting");

    // The stored navigator position lasts after "Connect".
    Store("Pos Navi", REG_BINARY, RectBytes(CRect(50, 60, 51, 61)));
    Set("KX4SIM_BOARDS=0");
    platform::SimulateClick(::GetDlgItem(nav_->m_hWnd, CNavigatorDlg::IDC_CONNECT));
    testsupport::PumpMessages();
    HWND prog = nav_->m_dlgProgrammer.m_hWnd;
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(Title(prog), "Programmer");
    EXPECT_TRUE(::IsWindowVisible(prog));
    EXPECT_EQ(VisibleControls(), (std::vector<int>{CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_ONE_CAMERA_HINT, CNavigatorDlg::IDC_CONNECTED}));
    EXPECT_EQ(Text(CNavigatorDlg::IDC_CONNECT), "Disconn.");
    EXPECT_EQ(CameraConnection.m_iOpen, 1);
    EXPECT_NE(CameraConnection.m_hCamera, nullptr);
    EXPECT_EQ(CameraConnection.m_iConnected, 1);
    CRect navRect = Rect(nav_->m_hWnd);
    EXPECT_EQ(navRect.TopLeft().x, 50);
    EXPECT_EQ(navRect.TopLeft().y, 60);
    EXPECT_NEAR(CentreX(Rect(prog)), CentreX(navRect), 1) << "centred over its visible owner";
    EXPECT_TRUE(NavigatorBoxes().empty());

    // "Disconn." has no button any more; the command still works.
    nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_CONNECT);
    EXPECT_EQ(CameraConnection.m_iOpen, 0);
    EXPECT_EQ(CameraConnection.m_iConnected, 0);
    EXPECT_EQ(Text(CNavigatorDlg::IDC_CONNECT), "Connect");
    EXPECT_FALSE(::IsWindowVisible(prog));
    EXPECT_EQ(VisibleControls(), (std::vector<int>{CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_CONNECT_HINT, CNavigatorDlg::IDC_ONE_CAMERA_HINT,
                                                   CNavigatorDlg::IDC_PRESS_CONNECT_HINT}));
    EXPECT_EQ(Stored("Visible").bytes, std::vector<BYTE>{0x10}) << "stored before the window was hidden";
    EXPECT_EQ(Stored("Pos Prog").bytes, RectBytes(Rect(prog)));

    // Connecting again reuses the window and leaves the positions alone.
    CRect before = Rect(prog);
    nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_CONNECT);
    EXPECT_EQ(nav_->m_dlgProgrammer.m_hWnd, prog);
    EXPECT_EQ(Title(prog), "Programmer");
    EXPECT_TRUE(::IsWindowVisible(prog));
    EXPECT_EQ(Rect(prog).TopLeft().x, before.TopLeft().x);
    EXPECT_EQ(CameraConnection.m_iConnected, 1);
}

TEST_F(NavigatorTest, ConnectFailingShowsTheBoxEachTimeAndKeepsWaiting)
{
    Set("KX4SIM_BOARDS=none");
    Create();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        platform::SimulateClick(::GetDlgItem(nav_->m_hWnd, CNavigatorDlg::IDC_CONNECT));
        testsupport::PumpMessages();
        ASSERT_EQ(NavigatorBoxes().size(), size_t(attempt));
        EXPECT_EQ(NavigatorBoxes().back().text, kOpenFailed);
        EXPECT_EQ(NavigatorBoxes().back().type, UINT(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(VisibleControls(), (std::vector<int>{CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_CONNECT, CNavigatorDlg::IDC_CONNECT_HINT, CNavigatorDlg::IDC_ONE_CAMERA_HINT,
                                                       CNavigatorDlg::IDC_PRESS_CONNECT_HINT}));
        EXPECT_EQ(Text(CNavigatorDlg::IDC_CONNECT), "Connect");
        EXPECT_EQ(CameraConnection.m_iConnected, 0);
        EXPECT_EQ(nav_->m_dlgProgrammer.m_hWnd, nullptr);
    }
    EXPECT_EQ(AfxGetAppName(), "app_tests") << "the executable's name";
}

// The update's end as the programmer reports it: the done flag. The watcher
// must see it within one pause: it clears the flag before any window call,
// and its window calls wait for this thread, which does not serve them yet.
TEST_F(NavigatorTest, SuccessfulUpdateIsSeenWithinOnePauseAndFinishes)
{
    Create();
    HWND prog = nav_->m_dlgProgrammer.m_hWnd;
    ASSERT_NE(prog, nullptr);
    // Counted from the store on: the pauses taken before it, while this
    // thread waited to run, are no part of the bound.
    nav_->m_dlgProgrammer.m_iDone = 1;
    const uint64_t slept = clock_.TotalSleptMs();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nav_->m_dlgProgrammer.m_iDone != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(nav_->m_dlgProgrammer.m_iDone, 0);
    EXPECT_LE(clock_.TotalSleptMs() - slept, 300u);

    ASSERT_TRUE(PumpUntil([&] { return Visible(CNavigatorDlg::IDC_SUCCEEDED) && !::IsWindowVisible(prog); }));
    // The last steps of the pass follow the hiding; one more pause passes the pass.
    const uint64_t seen = clock_.TotalSleptMs();
    ASSERT_TRUE(PumpUntil([&] { return clock_.TotalSleptMs() > seen; }));
    EXPECT_EQ(VisibleControls(), (std::vector<int>{CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_SUCCEEDED}));
    EXPECT_EQ(Text(CNavigatorDlg::IDC_SUCCEEDED), "Camera Update succeeded. Please press 'Quit'.");
    EXPECT_TRUE(::IsWindowVisible(nav_->m_hWnd));
    EXPECT_EQ(::GetWindowLongA(nav_->m_hWnd, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
    EXPECT_FALSE(platform::HasTaskbarEntry(nav_->m_hWnd));
    EXPECT_EQ(Stored("Visible").bytes, std::vector<BYTE>{0x10}) << "stored while the programmer was visible";
    EXPECT_EQ(Stored("Pos Navi").bytes.size(), 16u);
    EXPECT_EQ(Stored("Pos Prog").bytes, RectBytes(Rect(prog)));
    EXPECT_EQ(nav_->m_dlgProgrammer.m_iDone, 0);
    testsupport::SaveWindowPicture(nav_->m_hWnd, "navigator_finished");

    // The finished state is left by the end only: "Quit" stores again, the
    // hidden programmer window restored for its rectangle.
    nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_QUIT);
    EXPECT_TRUE(::IsWindowVisible(prog)) << "restored to take its rectangle, and left shown";
    EXPECT_EQ(Stored("Visible").bytes, std::vector<BYTE>{0x00}) << "stored before the restore";
    EXPECT_EQ(Stored("Pos Prog").bytes, RectBytes(Rect(prog)));
}

TEST_F(NavigatorTest, UserMessageIsIgnored)
{
    Create();
    std::vector<int> before = VisibleControls();
    const char line[] = "typed line";
    EXPECT_EQ(nav_->SendMessage(WM_USER + 1, 1234, reinterpret_cast<LPARAM>(line)), 0);
    EXPECT_EQ(VisibleControls(), before);
    EXPECT_TRUE(NavigatorBoxes().empty());
}

TEST_F(NavigatorTest, QuitRightAfterStartEndsTheWatcherClosesThenFrees)
{
    Set("KX4SIM_BOARDS=none");
    INT_PTR result = RunModal([&](HWND h) {
        Set("KX4SIM_BOARDS=0");
        platform::SimulateClick(::GetDlgItem(h, CNavigatorDlg::IDC_CONNECT));
        platform::SimulateClick(::GetDlgItem(h, CNavigatorDlg::IDC_QUIT));
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(nav_->m_hWnd, nullptr);
    EXPECT_EQ(nav_->m_dlgProgrammer.m_hWnd, nullptr) << "destroyed with its owner";
    EXPECT_EQ(nav_->m_iRunning, 0);
    ASSERT_NE(nav_->m_pWatcherThread, nullptr);
    EXPECT_EQ(::WaitForSingleObject(nav_->m_pWatcherThread->m_hThread, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(Entries().back(), "Close_Cam") << "the camera closed before the library was freed";
    EXPECT_EQ(CameraConnection.m_hDriverLibrary, nullptr);
    EXPECT_EQ(CameraConnection.m_hCamera, nullptr);
    EXPECT_EQ(Stored("Pos Navi").bytes.size(), 16u);
    EXPECT_EQ(Stored("Visible").bytes, std::vector<BYTE>{0x10});
}

// A WM_QUIT taken by the wait for the watcher ends neither the serving of the
// watcher's window calls nor the program: the wait posts it again once the
// watcher has ended. Run in a process of its own, killed when it does not end.
TEST_F(NavigatorTest, QuitWithAQuitMessagePendingServesTheWatcherToItsEnd)
{
    testsupport::ChildResult child = testsupport::RunSelf("DISABLED_NavigatorChild.QuitDuringTheWatchersPass", 20);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
}

using DISABLED_NavigatorChild = NavigatorTest;

TEST_F(DISABLED_NavigatorChild, QuitDuringTheWatchersPass)
{
    Create();
    nav_->m_dlgProgrammer.m_iDone = 1;
    // Once the watcher has cleared the flag, its window calls wait for this thread.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nav_->m_dlgProgrammer.m_iDone != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(nav_->m_dlgProgrammer.m_iDone, 0);
    ::PostQuitMessage(7);
    nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_QUIT);
    EXPECT_EQ(::WaitForSingleObject(nav_->m_pWatcherThread->m_hThread, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(nav_->m_hWnd, CNavigatorDlg::IDC_SUCCEEDED)))
        << "the watcher's pass was carried out";
    MSG msg = {};
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) {
    }
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(7));
}

// Escape, the OK command and the close box end the navigator; only the close
// box closes the camera and stores the positions, none frees the library.
TEST_F(NavigatorTest, EscapeEnterAndCloseBoxAfterConnect)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> end;
        INT_PTR result;
        bool closesAndStores;
    } cases[] = {
        {"Escape", [](HWND h) { platform::SimulateKey(h, VK_ESCAPE); }, IDCANCEL, false},
        {"OK command", [](HWND h) { PostMessageA(h, WM_COMMAND, IDOK, 0); }, IDOK, false},
        {"close box", [](HWND h) { platform::SimulateCloseBox(h); }, IDCANCEL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Set("KX4SIM_BOARDS=none");
        INT_PTR result = RunModal([&](HWND h) {
            Set("KX4SIM_BOARDS=0");
            platform::SimulateClick(::GetDlgItem(h, CNavigatorDlg::IDC_CONNECT));
            c.end(h);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(nav_->m_hWnd, nullptr);
        ASSERT_NE(nav_->m_pWatcherThread, nullptr);
        EXPECT_EQ(::WaitForSingleObject(nav_->m_pWatcherThread->m_hThread, 0), DWORD(WAIT_OBJECT_0))
            << "the watcher ended before the window went";
        EXPECT_NE(CameraConnection.m_hDriverLibrary, nullptr);
        if (c.closesAndStores) {
            EXPECT_EQ(CameraConnection.m_hCamera, nullptr);
            EXPECT_EQ(Stored("Pos Navi").bytes.size(), 16u);
        } else {
            // Closed at exit by the connection's destructor.
            EXPECT_NE(CameraConnection.m_hCamera, nullptr);
            EXPECT_FALSE(Stored("Pos Navi").found);
        }
    }
}

}  // namespace
}  // namespace apptest
