// Run by their own test entry, with the incomplete driver library (no
// Set_Timeouts) first on the search path.
#include "tests/app/app_fixture.h"

#include "camera/camera_connection.h"

namespace apptest {
namespace {

using DISABLED_UnboundNavigator = NavigatorTest;

// With the incomplete library, the navigator shows one exclamation box naming the missing driver
// and leaves Quit working. It starts no watcher thread and creates no programmer window, and the
// library is freed once Quit has run. RunModal returns the dialog's result, 0 here.
TEST_F(DISABLED_UnboundNavigator, ShowsTheBoxOffersOnlyQuitAndStartsNoWatcher)
{
    INT_PTR result = RunModal([&](HWND h) {
        HWND quit = ::GetDlgItem(h, CNavigatorDlg::IDC_QUIT);
        EXPECT_TRUE(::IsWindowVisible(quit) && ::IsWindowEnabled(quit));
        platform::SimulateClick(quit);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(modal_.messageBoxes.size(), 1u);
    EXPECT_EQ(modal_.messageBoxes[0].text,
              "Kx4_USB.dll not found!\n\nMake sure the ZVN USB Driver is installed\non your system!");
    EXPECT_EQ(modal_.messageBoxes[0].caption, "app_tests");
    EXPECT_EQ(modal_.messageBoxes[0].type, UINT(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(nav_->m_pWatcherThread, nullptr);
    EXPECT_EQ(nav_->m_iRunning, 0);
    EXPECT_EQ(nav_->m_dlgProgrammer.m_hWnd, nullptr);
    EXPECT_EQ(CameraConnection.m_hDriverLibrary, nullptr) << "the incomplete library freed by Quit";
}

// Created without running modally, the navigator keeps the library loaded until Quit and calls
// none of its entries. Only Quit and the three hint lines are visible.
TEST_F(DISABLED_UnboundNavigator, HidesConnectAndTheStateLines)
{
    Create();
    EXPECT_EQ(VisibleControls(),
              (std::vector<int>{CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_CONNECT_HINT, CNavigatorDlg::IDC_ONE_CAMERA_HINT, CNavigatorDlg::IDC_PRESS_CONNECT_HINT}));
    EXPECT_NE(CameraConnection.m_hDriverLibrary, nullptr) << "kept loaded so that Quit frees it";
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "no entry called";
    testsupport::SaveWindowPicture(nav_->m_hWnd, "navigator_unbound");
}

}  // namespace
}  // namespace apptest
