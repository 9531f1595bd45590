/*
 * Checks how the navigator saves and restores window placement through the stored values "Pos
 * Navi", "Pos Prog" and "Visible". Each test writes values with Store, then either calls
 * LoadWindowPositions directly or sends IDC_CONNECT, which with KX4SIM_BOARDS=0 creates the
 * programmer window and places both windows. The window rectangles, read through Rect, are then
 * compared. Sending IDC_QUIT writes the values back, where Stored reads them. Stored rectangles
 * only move windows; each window keeps its own size.
 */
#include "tests/app/app_fixture.h"

#include <filesystem>
#include <limits>

namespace apptest {
namespace {

using WindowPositionsTest = NavigatorTest;

// Only LoadWindowPositions runs here and no Quit, so the check on the config path shows that
// loading alone creates nothing there.
TEST_F(WindowPositionsTest, FirstRunPlacesTheProgrammerAt100x20AndCreatesNoKey)
{
    Create();
    HWND prog = nav_->m_dlgProgrammer.m_hWnd;
    ASSERT_NE(prog, nullptr);
    const CRect before = Rect(prog);
    const CRect navBefore = Rect(nav_->m_hWnd);
    nav_->LoadWindowPositions();
    CRect after = Rect(prog);
    EXPECT_EQ(after.left, 100);
    EXPECT_EQ(after.top, 20);
    EXPECT_EQ(after.Width(), before.Width()) << "only moved";
    EXPECT_EQ(after.Height(), before.Height());
    EXPECT_EQ(Rect(nav_->m_hWnd).left, navBefore.left) << "the navigator not moved";
    EXPECT_FALSE(std::filesystem::exists(config_.path() + "/zvn-sorvane-programmer"));
}

// Each value alone of a wrong type or size; the others still apply. The
// stored sizes differ from the windows' own: they only move.
TEST_F(WindowPositionsTest, ValueOfWrongTypeOrSizeIsIgnored)
{
    // A valid rectangle is REG_BINARY of 16 bytes, and for Visible one REG_BINARY byte is accepted
    // while two are not. Each case breaks one of these rules by type or by length.
    const std::vector<BYTE> navi = RectBytes(CRect(30, 40, 31, 41));
    const std::vector<BYTE> prog = RectBytes(CRect(200, 150, 210, 160));
    struct Case {
        const char* value;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"Pos Navi", REG_BINARY, std::vector<BYTE>(20, 0x05)},
        {"Pos Navi", REG_DWORD, {5, 0, 0, 0}},
        {"Pos Navi", REG_BINARY, std::vector<BYTE>(15, 0x05)},
        {"Pos Prog", REG_BINARY, std::vector<BYTE>(20, 0x05)},
        {"Pos Prog", REG_SZ, {'1', '6', 0}},
        {"Visible", REG_BINARY, {0x00, 0x00}},
        {"Visible", REG_DWORD, {0, 0, 0, 0}},
    };
    Create();
    HWND progWnd = nav_->m_dlgProgrammer.m_hWnd;
    ASSERT_NE(progWnd, nullptr);
    const CRect navSize = Rect(nav_->m_hWnd), progSize = Rect(progWnd);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " of type " + std::to_string(c.type) + ", " +
                     std::to_string(c.bytes.size()) + " bytes");
        ::SetWindowPos(nav_->m_hWnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(progWnd, SW_SHOWNORMAL);
        ::SetWindowPos(progWnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // Good values go in first, then the case's bad value overwrites the one of its name, so
        // only that value is wrong in each round.
        Store("Pos Navi", REG_BINARY, navi);
        Store("Pos Prog", REG_BINARY, prog);
        Store("Visible", REG_BINARY, {0x00});
        Store(c.value, c.type, c.bytes);
        nav_->LoadWindowPositions();
        // Worked case: "Pos Navi" of 20 bytes leaves the navigator at 5,5, where it was put. The
        // programmer moves to 200,150, and the good Visible byte 0x00 hides it.
        const bool naviBad = std::string(c.value) == "Pos Navi";
        const bool progBad = std::string(c.value) == "Pos Prog";
        const bool visibleBad = std::string(c.value) == "Visible";
        CRect n = Rect(nav_->m_hWnd), p = Rect(progWnd);
        EXPECT_EQ(n.TopLeft().x, naviBad ? 5 : 30);
        EXPECT_EQ(n.TopLeft().y, naviBad ? 5 : 40);
        EXPECT_EQ(p.TopLeft().x, progBad ? 5 : 200);
        EXPECT_EQ(p.TopLeft().y, progBad ? 5 : 150);
        EXPECT_EQ(n.Width(), navSize.Width());
        EXPECT_EQ(p.Height(), progSize.Height());
        // "Visible" with bit 0x10 clear hides the programmer window.
        EXPECT_EQ(::IsWindowVisible(progWnd) != FALSE, visibleBad);
    }
}

TEST_F(WindowPositionsTest, VisibleWithOtherBitsCountsOnlyBit0x10)
{
    Create();
    HWND prog = nav_->m_dlgProgrammer.m_hWnd;
    // 0xEF sets every bit except 0x10 and hides the window; 0x10 alone shows it again.
    Store("Visible", REG_BINARY, {0xEF});
    nav_->LoadWindowPositions();
    EXPECT_FALSE(::IsWindowVisible(prog));
    ::ShowWindow(prog, SW_SHOWNORMAL);
    Store("Visible", REG_BINARY, {0x10});
    nav_->LoadWindowPositions();
    EXPECT_TRUE(::IsWindowVisible(prog));
}

// With KX4SIM_BOARDS=none and no Connect, the programmer window never exists. Quit still writes
// Visible as 0x00 and the navigator's current rectangle as binary "Pos Navi", but leaves the
// stored "Pos Prog" as it was.
TEST_F(WindowPositionsTest, QuitBeforeTheProgrammerWindowExistsKeepsPosProg)
{
    const std::vector<BYTE> oldProg = RectBytes(CRect(1, 2, 3, 4));
    Store("Pos Prog", REG_BINARY, oldProg);
    Store("Visible", REG_BINARY, {0x10});
    Set("KX4SIM_BOARDS=none");
    Create();
    const CRect nav = Rect(nav_->m_hWnd);
    nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_QUIT);
    EXPECT_EQ(Stored("Visible").bytes, std::vector<BYTE>{0x00});
    EXPECT_EQ(Stored("Pos Navi").type, DWORD(REG_BINARY));
    EXPECT_EQ(Stored("Pos Navi").bytes, RectBytes(nav));
    EXPECT_EQ(Stored("Pos Prog").bytes, oldProg);
}

// The first navigator is moved and quit so that its position is stored. A new navigator object
// then takes that position when Connect creates the programmer window.
TEST_F(WindowPositionsTest, StoredAcrossRunsOfTheNavigator)
{
    Set("KX4SIM_BOARDS=none");
    Create();
    ::SetWindowPos(nav_->m_hWnd, nullptr, 70, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_QUIT);
    nav_->DestroyWindow();
    nav_ = std::make_unique<TestNavigator>();
    Create();
    Set("KX4SIM_BOARDS=0");
    nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_CONNECT);
    ASSERT_NE(nav_->m_dlgProgrammer.m_hWnd, nullptr);
    EXPECT_EQ(Rect(nav_->m_hWnd).TopLeft().x, 70);
    EXPECT_EQ(Rect(nav_->m_hWnd).TopLeft().y, 80);
}

// Stored rectangles are any 16 readable bytes. At either end of the range,
// or off every screen, they neither overflow anything (the sanitizers end
// the test if they do) nor take a window out of sight: the navigator stays
// where it was, and the programmer window is centred over it on the screen.
TEST_F(WindowPositionsTest, StoredRectangleOnNoScreenLeavesBothWindowsInSight)
{
    // Both windows get the same extreme rectangle. The navigator must keep the position it had
    // before Connect, and the programmer window must lie between 0,0 and the primary screen's
    // width and height.
    const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    const struct {
        const char* name;
        CRect stored;
    } kCases[] = {
        {"at the largest coordinates", CRect(kMax - 3, kMax - 100, kMax, kMax)},
        {"at the smallest coordinates", CRect(kMin, kMin, kMin + 10, kMin + 10)},
        {"spanning the whole range", CRect(kMin, kMin, kMax, kMax)},
        {"largest across, smallest down", CRect(kMax, kMin, kMin, kMax)},
        {"off the screen to the top left", CRect(-5000, -5000, -4376, -4874)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Set("KX4SIM_BOARDS=none");
        Create();
        const CRect before = Rect(nav_->m_hWnd);
        Store("Pos Navi", REG_BINARY, RectBytes(c.stored));
        Store("Pos Prog", REG_BINARY, RectBytes(c.stored));
        Set("KX4SIM_BOARDS=0");
        nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_CONNECT);
        HWND prog = nav_->m_dlgProgrammer.m_hWnd;
        ASSERT_NE(prog, nullptr);
        const CRect nav = Rect(nav_->m_hWnd);
        EXPECT_EQ(nav.left, before.left);
        EXPECT_EQ(nav.top, before.top);
        const CRect p = Rect(prog);
        const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        EXPECT_TRUE(p.left >= 0 && p.top >= 0 && p.right <= sw && p.bottom <= sh)
            << p.left << "," << p.top << " " << p.right << "," << p.bottom;
        // Quit, destroy and a new navigator give each case a fresh start. Quit also stores
        // rectangles, which Store overwrites in the next round.
        nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_QUIT);
        nav_->DestroyWindow();
        nav_ = std::make_unique<TestNavigator>();
    }
}

// On two screens side by side, 1280x1024 at 0,0 and 1024x768 at 1280,0
// (app_tests_two_screens): a stored navigator rectangle is used only where a
// band of its caption, 48 by 24 pixels at its top-left part, lies on a
// screen's work area; else the navigator stays where it was.
using DISABLED_WindowPositionsOnTwoScreens = NavigatorTest;

TEST_F(DISABLED_WindowPositionsOnTwoScreens, StoredRectangleIsUsedOnlyWithItsCaptionOnAScreen)
{
    // Stops at once on any other screen setup, since every case's expectation depends on the first
    // screen being 1280 by 1024.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280) << "not on the two screens of two_screens.json";
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    const struct {
        const char* name;
        int x, y;
        bool used;
    } kCases[] = {
        {"a few pixels on the first screen, at its bottom-right corner", 1275, 1020, false},
        {"the band just inside that corner", 1232, 1000, true},
        {"the band a pixel beyond it", 1233, 1000, false},
        {"at the top-left corner of the first screen", 0, 0, true},
        {"a pixel above it", 0, -1, false},
        {"on the second screen", 1500, 300, true},
        {"below the second screen, beside the first", 1500, 800, false},
        {"the band ending at the largest coordinates", kMax - 48, kMax - 24, false},
        {"at the largest coordinates", kMax, kMax, false},
        {"at the smallest coordinates", kMin, kMin, false},
    };
    // Worked edges: at 1232,1000 the band reaches 1280,1024, exactly the first screen's corner, so
    // the rectangle is used. At 1233 the band ends one pixel past it and is refused. At 1500,800
    // the band lies right of the first screen and below the 768 rows of the second.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Set("KX4SIM_BOARDS=none");
        Create();
        const CRect before = Rect(nav_->m_hWnd);
        // Right and bottom are half of x and y plus a little, which stays within int for every
        // case. Only the top-left is compared, and the width stays the navigator's own.
        Store("Pos Navi", REG_BINARY, RectBytes(CRect(c.x, c.y, c.x / 2 + 100, c.y / 2 + 50)));
        Set("KX4SIM_BOARDS=0");
        nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_CONNECT);
        ASSERT_NE(nav_->m_dlgProgrammer.m_hWnd, nullptr);
        const CRect nav = Rect(nav_->m_hWnd);
        EXPECT_EQ(nav.left, c.used ? c.x : before.left);
        EXPECT_EQ(nav.top, c.used ? c.y : before.top);
        EXPECT_EQ(nav.Width(), before.Width());
        nav_->SendMessage(WM_COMMAND, CNavigatorDlg::IDC_QUIT);
        nav_->DestroyWindow();
        nav_ = std::make_unique<TestNavigator>();
    }
}

}  // namespace
}  // namespace apptest
