// The programmer window itself: its rows, bars, hiding and placing.
#include "tests/programmer/programmer_fixture.h"

#include "platform/dlgtemplate.h"
#include "platform/windiag.h"

namespace {

using progtest::ProgrammerTest;

// COLORREF keeps red in the low byte and blue in the high byte, so red is 0x0000FF and green
// 0x00FF00; the tests expect grey for an idle bar, green for a done one and red for a failed one.
const COLORREF kGrey = 0xA0A0A0;
const COLORREF kGreen = 0x00FF00;
const COLORREF kRed = 0x0000FF;

class ProgrammerWindow : public ProgrammerTest {};

TEST_F(ProgrammerWindow, BarsShowTheDeviceStatesOverTheirWholeFace)
{
    CreateWindow();
    // Controls 1120 to 1122 are shown, one per device, before any colour is sampled, so the pixels
    // read come from painted windows.
    for (int d = 0; d < 3; d++)
        dlg_->GetDlgItem(1120 + d)->ShowWindow(SW_SHOW);
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(BarColour(d), kGrey) << d;

    dlg_->SetDeviceState(0, DEVICE_STATE_DONE);
    dlg_->SetDeviceState(1, DEVICE_STATE_FAILED);
    EXPECT_EQ(BarColour(0), kGreen);
    EXPECT_EQ(BarColour(1), kRed);
    EXPECT_EQ(BarColour(2), kGrey);

    // A busy bar paints its own position: filled on the left, empty on the right.
    dlg_->SetDeviceState(2, DEVICE_STATE_BUSY);
    // At position 50 the left edge lies in the filled part and the right edge in the empty part,
    // so the two samples must differ and the left one must not be the idle grey.
    dlg_->m_ctrlProgress[2].SetPos(50);
    CRect rect;
    dlg_->m_ctrlProgress[2].GetClientRect(&rect);
    HWND bar = dlg_->m_ctrlProgress[2].m_hWnd;
    // The samples sit two pixels in from the left and three in from the right on the middle row,
    // away from the edges.
    COLORREF left = platform::WindowPixel(bar, 2, rect.Height() / 2);
    COLORREF right = platform::WindowPixel(bar, rect.Width() - 3, rect.Height() / 2);
    EXPECT_NE(left, kGrey);
    EXPECT_NE(left, right);

    for (int d = 0; d < 3; d++)
        dlg_->SetDeviceState(d, DEVICE_STATE_IDLE);
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(BarColour(d), kGrey) << d;
}

TEST_F(ProgrammerWindow, SettingTheSameStateStillRepaints)
{
    CreateWindow();
    dlg_->SetDeviceState(2, DEVICE_STATE_DONE);
    // The paint count is taken between two identical settings: the second one must still repaint,
    // so SetDeviceState does not pass over a state equal to the current one.
    int before = platform::PaintCount(dlg_->m_ctrlProgress[2].m_hWnd);
    dlg_->SetDeviceState(2, DEVICE_STATE_DONE);
    EXPECT_GT(platform::PaintCount(dlg_->m_ctrlProgress[2].m_hWnd), before);
    EXPECT_EQ(BarColour(2), kGreen);
}

TEST_F(ProgrammerWindow, MoveToRectPlacesTheCornerAndKeepsTheSize)
{
    CreateWindow();
    CRect before;
    dlg_->GetWindowRect(&before);
    // Only the target's top-left corner (100, 20) is used; its 400 by 580 size is ignored and the
    // window keeps the size it was created with.
    dlg_->MoveToRect(CRect(100, 20, 500, 600));
    CRect after;
    dlg_->GetWindowRect(&after);
    EXPECT_EQ(after.left, 100);
    EXPECT_EQ(after.top, 20);
    EXPECT_EQ(after.Width(), before.Width());
    EXPECT_EQ(after.Height(), before.Height());
}

TEST_F(ProgrammerWindow, TheCaptionIsTheTitleGivenToCreate)
{
    CreateWindow("Programmer");
    CString title;
    dlg_->GetWindowText(title);
    EXPECT_EQ(title, "Programmer");
}

TEST_F(ProgrammerWindow, CreateAtWhoseCreateFailsMovesNothing)
{
    // Without a resource table creation fails; CreateAt must then return false and leave no window
    // handle behind.
    platform::SetResourceTable(nullptr);
    EXPECT_FALSE(dlg_->CreateAt("Programmer", CRect(100, 20, 500, 600), nullptr));
    EXPECT_EQ(dlg_->m_hWnd, nullptr);
}

TEST_F(ProgrammerWindow, ClosingOnlyHidesAndKeepsTheContents)
{
    CreateWindow();
    dlg_->m_ctrlMessages.AddText("kept\n");
    dlg_->SetDeviceState(2, DEVICE_STATE_DONE);
    // The list before any close, compared after each way of closing to show that closing clears
    // nothing.
    const std::vector<std::string> lines = Lines();

    // Rows: the ways a user or the program closes the window.
    const struct {
        const char* how;
        void (*close)(CProgrammerDlg&);
    } rows[] = {
        {"close box", [](CProgrammerDlg& d) { platform::SimulateCloseBox(d.m_hWnd); }},
        {"WM_CLOSE", [](CProgrammerDlg& d) { d.SendMessage(WM_CLOSE); }},
        {"command 1166", [](CProgrammerDlg& d) { d.SendMessage(WM_COMMAND, 1166); }},
        {"Escape", [](CProgrammerDlg& d) { platform::SimulateKey(d.m_hWnd, VK_ESCAPE); }},
    };
    // Each row shows the window again first, because the row before left it hidden; the handle
    // must stay valid, since closing only hides.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        dlg_->ShowWindow(SW_SHOW);
        ASSERT_TRUE(dlg_->IsWindowVisible());
        row.close(*dlg_);
        // Pending messages are handled here, so a close sent through the close box or the Escape
        // key has taken effect before visibility is checked.
        testsupport::PumpMessages();
        EXPECT_FALSE(dlg_->IsWindowVisible());
        ASSERT_NE(dlg_->m_hWnd, nullptr);
        EXPECT_EQ(Lines(), lines);
        EXPECT_EQ(dlg_->m_iDeviceState[2], DEVICE_STATE_DONE);
    }
}

TEST_F(ProgrammerWindow, TestConnectionWithoutAnOpenCameraSendsAndShowsNothing)
{
    CreateWindow();
    const size_t lines = Lines().size();
    // Snapshots of the message list, the recorded message boxes and the simulator call count;
    // command 1155 without an open camera must change none of them.
    const size_t boxes = modal_.messageBoxes.size();
    const uint32_t calls = CallCount();
    dlg_->SendMessage(WM_COMMAND, 1155);
    EXPECT_EQ(CallCount(), calls);
    EXPECT_EQ(Lines().size(), lines);
    EXPECT_EQ(modal_.messageBoxes.size(), boxes);
}

TEST_F(ProgrammerWindow, TestConnectionOpensAndClosesTheMainDeviceQuietly)
{
    CreateWindow();
    // The connection is opened directly and marked connected, so that command 1155 finds an open
    // camera.
    ASSERT_EQ(CameraConnection.Open(0, 0), 0u);
    CameraConnection.m_iConnected = 1;
    const size_t lines = Lines().size();
    const uint32_t first = CallCount();
    dlg_->SendMessage(WM_COMMAND, 1155);
    std::vector<uint16_t> codes;
    // The telegram code is the first two frame bytes, little-endian, so the frame bytes 0x03, 0x03
    // give 0x0303.
    for (const Kx4SimCall& call : CallsFrom(first))
        if (std::string(call.entry) == "Control_Command")
            codes.push_back(static_cast<uint16_t>(call.frame[0] | (call.frame[1] << 8)));
    // Exactly one open of the main device and one close, with no line written and no message box
    // shown.
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x0303, 0x0003}));
    EXPECT_EQ(Lines().size(), lines);
    EXPECT_TRUE(modal_.messageBoxes.empty());
}

}  // namespace
