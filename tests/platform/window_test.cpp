// The window layer: message maps and input, data exchange, modal and
// modeless dialogs, painting, window calls from other threads, modal boxes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/afxwin.h"
#include "platform/dlgtemplate.h"
#include "platform/file.h"
#include "platform/windiag.h"
#include "res/resources.h"
#include "tests/support/gui.h"
#include "tests/support/temp_dir.h"

namespace {

class WindowTest : public testsupport::ModalHookTest {
protected:
    void SetUp() override
    {
        testsupport::ModalHookTest::SetUp();
        platform::SetResourceTable(res::ProgramResources());
    }
    void TearDown() override
    {
        platform::SetResourceTable(nullptr);
        testsupport::ModalHookTest::TearDown();
    }
};

// A dialog on template 102 that logs what reaches its handlers.
class LoggingDialog : public CDialog {
public:
    LoggingDialog() : CDialog(102) {}
    std::vector<std::string> log;
    CString name;
    CString label;
    CListBox list;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, 1007, name);
        DDX_Control(pDX, 1161, list);
        DDX_Text(pDX, 1100, label);
    }
    void OnOK() override
    {
        log.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        log.push_back("cancel");
        CDialog::OnCancel();
    }
    afx_msg void OnProgram() { log.push_back("program"); }
    afx_msg void OnCommand1155() { log.push_back("1155"); }
    afx_msg void OnClose() { log.push_back("close"); }
    afx_msg LRESULT OnUser(WPARAM wParam, LPARAM lParam)
    {
        log.push_back("user " + std::to_string(wParam) + " " + reinterpret_cast<const char*>(lParam));
        return 42;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LoggingDialog, CDialog)
    ON_BN_CLICKED(1150, &LoggingDialog::OnProgram)
    ON_COMMAND(1155, &LoggingDialog::OnCommand1155)
    ON_WM_CLOSE()
    ON_MESSAGE(WM_USER + 1, &LoggingDialog::OnUser)
END_MESSAGE_MAP()

TEST_F(WindowTest, InputAndCommandsReachTheirHandlersThroughTheMessageMap)
{
    enum Action { Click, CloseBox, Escape, EnterOnButton, EnterOnEdit, SentCommand };
    const struct {
        const char* name;
        Action action;
        const char* handler;
        bool stillShown;
    } kCases[] = {
        {"click on Program", Click, "program", true},
        {"close box", CloseBox, "close", true},
        {"Escape", Escape, "cancel", false},
        {"Enter while Program has the focus", EnterOnButton, "program", true},
        {"Enter while the edit has the focus", EnterOnEdit, "ok", false},
        {"command 1155 without a control", SentCommand, "1155", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LoggingDialog dlg;
        ASSERT_TRUE(dlg.Create(102));
        testsupport::PumpMessages();
        HWND program = dlg.GetDlgItem(1150)->m_hWnd;
        switch (c.action) {
        case Click:
            platform::SimulateClick(program);
            break;
        case CloseBox:
            platform::SimulateCloseBox(dlg.m_hWnd);
            break;
        case Escape:
            platform::SimulateKey(dlg.m_hWnd, VK_ESCAPE);
            break;
        case EnterOnButton:
            ::SetFocus(program);
            platform::SimulateKey(dlg.m_hWnd, VK_RETURN);
            break;
        case EnterOnEdit:
            dlg.GetDlgItem(1007)->SetFocus();
            platform::SimulateKey(dlg.m_hWnd, VK_RETURN);
            break;
        case SentCommand:
            EXPECT_EQ(dlg.GetDlgItem(1155), nullptr);
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1155, BN_CLICKED), 0);
            break;
        }
        // Input waits in the queue until the thread serves its messages.
        if (c.action != SentCommand) {
            EXPECT_TRUE(dlg.log.empty());
        }
        testsupport::PumpMessages();
        EXPECT_EQ(dlg.log, std::vector<std::string>{c.handler});
        // Ending a modeless dialog hides it; the window and object stay.
        EXPECT_EQ(dlg.IsWindowVisible() != FALSE, c.stillShown);
        EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
    }
}

TEST_F(WindowTest, UserMessageCarriesItsParametersAndResult)
{
    LoggingDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    const char line[] = "typed";
    EXPECT_EQ(dlg.SendMessage(WM_USER + 1, 7, reinterpret_cast<LPARAM>(line)), 42);
    EXPECT_TRUE(::SendNotifyMessageA(dlg.m_hWnd, WM_USER + 1, 8, reinterpret_cast<LPARAM>(line)));
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"user 7 typed", "user 8 typed"}));
}

// The terminal's template is resizable; it logs every WM_SIZE.
class SizeDialog : public CDialog {
public:
    SizeDialog() : CDialog(103) {}
    struct Size {
        UINT type;
        int cx, cy;
        bool listExists;
    };
    std::vector<Size> sizes;

protected:
    afx_msg void OnSize(UINT nType, int cx, int cy)
    {
        CDialog::OnSize(nType, cx, cy);
        sizes.push_back({nType, cx, cy, GetDlgItem(1163) != nullptr});
    }
    afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x1234)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SizeDialog, CDialog)
    ON_WM_SIZE()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

TEST_F(WindowTest, SizeMessagesComeAtCreationAndOnEveryResize)
{
    SizeDialog dlg;
    ASSERT_TRUE(dlg.Create(103));
    ASSERT_FALSE(dlg.sizes.empty());
    // The first comes while the dialog is made, before its controls exist.
    EXPECT_FALSE(dlg.sizes[0].listExists);
    EXPECT_EQ(dlg.sizes[0].cx, platform::DluToPixelsX(442));
    EXPECT_EQ(dlg.sizes[0].cy, platform::DluToPixelsY(278));

    CRect frame;
    dlg.GetWindowRect(&frame);
    dlg.SetWindowPos(nullptr, 0, 0, frame.Width() + 40, frame.Height() - 30, SWP_NOMOVE | SWP_NOZORDER);
    testsupport::PumpMessages();
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(client.Width(), platform::DluToPixelsX(442) + 40);
    EXPECT_EQ(dlg.sizes.back().type, static_cast<UINT>(SIZE_RESTORED));
    EXPECT_EQ(dlg.sizes.back().cx, client.Width());
    EXPECT_EQ(dlg.sizes.back().cy, client.Height());
    EXPECT_TRUE(dlg.sizes.back().listExists);

    // A child moved and sized in client pixels.
    dlg.GetDlgItem(1163)->MoveWindow(0, 23, client.Width(), client.Height() - 23);
    CRect list;
    dlg.GetDlgItem(1163)->GetWindowRect(&list);
    POINT tl{list.left, list.top};
    ::ScreenToClient(dlg.m_hWnd, &tl);
    EXPECT_EQ(tl.y, 23);
    EXPECT_EQ(list.Height(), client.Height() - 23);

    EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), 0x1234);
}

TEST_F(WindowTest, CloseBoxWithoutHandlerCancelsTheDialog)
{
    CDialog dlg(104);
    ASSERT_TRUE(dlg.Create(104));
    platform::SimulateCloseBox(dlg.m_hWnd);
    testsupport::PumpMessages();
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
}

TEST_F(WindowTest, UpdateDataExchangesBothWays)
{
    LoggingDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    dlg.name = "first.kx4";
    dlg.label = "Main uC";
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    CString shown;
    dlg.GetDlgItem(1007)->GetWindowText(shown);
    EXPECT_EQ(shown, "first.kx4");
    dlg.GetDlgItem(1100)->GetWindowText(shown);
    EXPECT_EQ(shown, "Main uC");
    EXPECT_EQ(dlg.list.m_hWnd, dlg.GetDlgItem(1161)->m_hWnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(dlg.list.m_hWnd), &dlg.list);

    // Typed into the edit, then read back.
    CWnd* edit = dlg.GetDlgItem(1007);
    edit->SetFocus();
    platform::SimulateKey(edit->m_hWnd, VK_END);
    for (char ch : std::string("x2"))
        platform::SimulateKey(edit->m_hWnd, ch >= 'a' ? static_cast<UINT>(ch - 'a' + 'A') : static_cast<UINT>(ch));
    testsupport::PumpMessages();
    dlg.name.Empty();
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.name, "first.kx4x2");
    EXPECT_EQ(dlg.label, "Main uC");
}

class FilterDialog : public CDialog {
public:
    FilterDialog() : CDialog(106) {}
    int onlyCorvex = 0;
    int commands = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, 1218, onlyCorvex);
        DDX_Check(pDX, 1219, commands);
    }
};

TEST_F(WindowTest, CheckBoxesExchangeTheirStateAndClicksToggleThem)
{
    FilterDialog dlg;
    ASSERT_TRUE(dlg.Create(106));
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(static_cast<CButton*>(dlg.GetDlgItem(1219))->GetCheck(), BST_CHECKED);
    platform::SimulateClick(dlg.GetDlgItem(1218)->m_hWnd);
    platform::SimulateClick(dlg.GetDlgItem(1219)->m_hWnd);
    testsupport::PumpMessages();
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.onlyCorvex, 1);
    EXPECT_EQ(dlg.commands, 0);
}

TEST_F(WindowTest, MissingControlFailsTheExchange)
{
    class Wrong : public CDialog {
    public:
        Wrong() : CDialog(104) {}
        CString text;
        void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 4711, text); }
    } dlg;
    ASSERT_TRUE(dlg.Create(104));
    EXPECT_FALSE(dlg.UpdateData(TRUE));
}

// Ends its modal loop from the handler of a click queued during initialisation.
class QuitOnClick : public CDialog {
public:
    QuitOnClick() : CDialog(104) {}
    bool initialised = false;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        initialised = true;
        platform::SimulateClick(GetDlgItem(1176)->m_hWnd);
        return TRUE;
    }
    afx_msg void OnQuit() { EndDialog(7); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(QuitOnClick, CDialog)
    ON_BN_CLICKED(1176, &QuitOnClick::OnQuit)
END_MESSAGE_MAP()

TEST_F(WindowTest, DoModalRunsItsOwnLoopAndReturnsTheEndDialogResult)
{
    QuitOnClick dlg;
    EXPECT_EQ(dlg.DoModal(), 7);
    EXPECT_TRUE(dlg.initialised);
    EXPECT_EQ(dlg.m_hWnd, nullptr);

    CDialog missing(999);
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_FALSE(missing.Create(999));
}

// Records the keyboard messages that the dialog offers to PreTranslateMessage.
class KeyDialog : public CDialog {
public:
    KeyDialog() : CDialog(103) {}
    std::vector<std::pair<UINT, WPARAM>> seen;

protected:
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_CHAR) {
            seen.emplace_back(pMsg->message, pMsg->wParam);
            if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_F2 || pMsg->wParam == VK_RETURN))
                return TRUE;
        }
        return CDialog::PreTranslateMessage(pMsg);
    }
};

TEST_F(WindowTest, KeysArriveAsVirtualKeysThenAsTypedCharacters)
{
    const struct {
        const char* name;
        UINT vk;
        const char* text;
        std::vector<std::pair<UINT, WPARAM>> expected;
    } kCases[] = {
        {"letter", 'A', nullptr, {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}}},
        {"backspace", VK_BACK, nullptr, {{WM_KEYDOWN, VK_BACK}, {WM_CHAR, 0x08}}},
        {"consumed F2 types nothing", VK_F2, nullptr, {{WM_KEYDOWN, VK_F2}}},
        {"consumed Enter types nothing", VK_RETURN, nullptr, {{WM_KEYDOWN, VK_RETURN}}},
        {"carriage return as a character (Ctrl+M)", 'M', "\r", {{WM_KEYDOWN, 'M'}, {WM_CHAR, '\r'}}},
        {"Ctrl with a letter types its control code", 'A', "\x01", {{WM_KEYDOWN, 'A'}, {WM_CHAR, 0x01}}},
        {"Delete types nothing, though its X key text is DEL", VK_DELETE, "\x7f", {{WM_KEYDOWN, VK_DELETE}}},
        {"a key text of a C1 control types nothing", 0, "\xC2\x85", {{WM_KEYDOWN, 0}}},
        {"a character of two bytes comes once", 'U', "\xC3\xBC", {{WM_KEYDOWN, 'U'}, {WM_CHAR, 0xFC}}},
        {"a key that types two characters", 0, "\xE2\x82\xAC\xF0\x9F\x99\x82", {{WM_KEYDOWN, 0}, {WM_CHAR, 0x20AC}, {WM_CHAR, 0x1F642}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        KeyDialog dlg;
        ASSERT_TRUE(dlg.Create(103));
        CWnd* list = dlg.GetDlgItem(1163);
        list->SetFocus();
        platform::SimulateKey(list->m_hWnd, c.vk, c.text);
        testsupport::PumpMessages();
        EXPECT_EQ(dlg.seen, c.expected);
    }
}

// Disables its button for the work and enables it again before it returns,
// serving nothing meanwhile.
class ReenablingDialog : public CDialog {
public:
    ReenablingDialog() : CDialog(102) {}
    int runs = 0;

protected:
    afx_msg void OnProgram()
    {
        ++runs;
        CWnd* program = GetDlgItem(1150);
        program->EnableWindow(FALSE);
        program->EnableWindow(TRUE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReenablingDialog, CDialog)
    ON_BN_CLICKED(1150, &ReenablingDialog::OnProgram)
END_MESSAGE_MAP()

// Input queued for a button before its handler disabled it and enabled it
// again never reaches it: of two clicks queued together, the first runs the
// work and the second is dropped. A click that comes later clicks.
TEST_F(WindowTest, InputQueuedBeforeAButtonWasDisabledAndEnabledNeverReachesIt)
{
    ReenablingDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    testsupport::PumpMessages();
    HWND program = dlg.GetDlgItem(1150)->m_hWnd;
    platform::SimulateClick(program);
    platform::SimulateClick(program);
    testsupport::PumpMessages();
    EXPECT_EQ(dlg.runs, 1);
    platform::SimulateClick(program);
    testsupport::PumpMessages();
    EXPECT_EQ(dlg.runs, 2);
    dlg.DestroyWindow();
}

// What a program posts is no input: it reaches a disabled window (the watcher
// posts to the navigator while a message box disables it), and what was posted
// while a window was disabled arrives after it is enabled again.
TEST_F(WindowTest, PostedMessagesArriveWhetherTheWindowWasDisabledOrNot)
{
    const struct {
        const char* name;
        bool toButton;  // else to the dialog
        bool enabledBeforeHandled;
        const char* handler;
    } kCases[] = {
        {"to the disabled dialog", false, false, "user 7 posted"},
        {"to the dialog, enabled again before it is handled", false, true, "user 7 posted"},
        {"a click to the button, enabled again before it is handled", true, true, "program"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LoggingDialog dlg;
        ASSERT_TRUE(dlg.Create(102));
        testsupport::PumpMessages();
        CWnd* target = c.toButton ? dlg.GetDlgItem(1150) : &dlg;
        target->EnableWindow(FALSE);
        if (c.toButton)
            target->PostMessage(BM_CLICK);
        else
            target->PostMessage(WM_USER + 1, 7, reinterpret_cast<LPARAM>("posted"));
        if (c.enabledBeforeHandled)
            target->EnableWindow(TRUE);
        testsupport::PumpMessages();
        EXPECT_EQ(dlg.log, std::vector<std::string>{c.handler});
        dlg.DestroyWindow();
    }
}

// Fills its three bars by state in OnPaint, as the programmer window does.
class BarsDialog : public CDialog {
public:
    BarsDialog() : CDialog(102) {}
    int state[3] = {0, 0, 0};
    CProgressCtrl bar[3];
    void SetState(int device, int s)
    {
        state[device] = s;
        InvalidateRect(nullptr, FALSE);
        UpdateWindow();
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        for (int i = 0; i < 3; ++i)
            DDX_Control(pDX, 1120 + i, bar[i]);
    }
    afx_msg void OnPaint()
    {
        for (int i = 0; i < 3; ++i) {
            if (state[i] == 1)
                continue;
            COLORREF colour = state[i] == 2 ? 0x00FF00 : state[i] == 0x8000 ? 0x0000FF : 0xA0A0A0;
            CPaintDC dc(&bar[i]);
            CRect r;
            bar[i].GetClientRect(&r);
            CBrush brush(colour);
            dc.FillRect(&r, &brush);
        }
        CDialog::OnPaint();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BarsDialog, CDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(WindowTest, PaintHandlerFillsBarsWhileABusyBarShowsItsPosition)
{
    BarsDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    for (CProgressCtrl& b : dlg.bar) {
        b.SetRange(0, 100);
        b.SetStep(5);
        b.SetPos(0);
    }
    int lo = -1, hi = -1;
    dlg.bar[0].GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    testsupport::PumpMessages();

    CRect r;
    dlg.bar[0].GetClientRect(&r);
    const int y = r.Height() / 2;
    auto left = [&](int i) { return platform::WindowPixel(dlg.bar[i].m_hWnd, 2, y); };
    auto right = [&](int i) { return platform::WindowPixel(dlg.bar[i].m_hWnd, r.Width() - 3, y); };
    EXPECT_EQ(left(0), 0xA0A0A0u);
    EXPECT_EQ(right(2), 0xA0A0A0u);

    // Colours change before SetState returns; the busy bar paints itself.
    dlg.SetState(0, 2);
    dlg.SetState(1, 0x8000);
    dlg.SetState(2, 1);
    dlg.bar[2].SetPos(50);
    EXPECT_EQ(left(0), 0x00FF00u);
    EXPECT_EQ(right(0), 0x00FF00u);
    EXPECT_EQ(left(1), 0x0000FFu);
    EXPECT_EQ(right(1), 0x0000FFu);
    COLORREF busyLeft = left(2), busyRight = right(2);
    EXPECT_NE(busyLeft, 0xA0A0A0u);
    EXPECT_NE(busyLeft, busyRight);
    EXPECT_EQ(dlg.bar[2].StepIt(), 50);
    EXPECT_EQ(dlg.bar[2].GetPos(), 55);

    // Idle again: all grey.
    for (int i = 0; i < 3; ++i)
        dlg.SetState(i, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(right(i), 0xA0A0A0u);
}

struct WorkerCall {
    HWND dialog;
    bool visibleSeen = false;
    LRESULT sent = 0;
    DWORD worker = 0;
    DWORD windowThread = 0;
};

// A navigator-like dialog that notes on which thread its handler ran.
class ThreadDialog : public CDialog {
public:
    ThreadDialog() : CDialog(104) {}
    std::thread::id handlerThread;

protected:
    afx_msg LRESULT OnUser(WPARAM, LPARAM)
    {
        handlerThread = std::this_thread::get_id();
        return 7;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThreadDialog, CDialog)
    ON_MESSAGE(WM_USER + 1, &ThreadDialog::OnUser)
END_MESSAGE_MAP()

UINT HideFromWorker(LPVOID p)
{
    auto* call = static_cast<WorkerCall*>(p);
    CWnd* w = CWnd::FromHandle(call->dialog);
    w->GetDlgItem(1155)->EnableWindow(FALSE);
    w->GetDlgItem(1348)->SetWindowText("done");
    call->visibleSeen = w->IsWindowVisible() != FALSE;
    LONG ex = ::GetWindowLongA(call->dialog, GWL_EXSTYLE);
    ::SetWindowLongA(call->dialog, GWL_EXSTYLE, WS_EX_TOOLWINDOW | (ex & WS_EX_APPWINDOW));
    w->CenterWindow();
    w->ShowWindow(SW_HIDE);
    call->sent = ::SendMessage(call->dialog, WM_USER + 1, 0, 0);
    call->worker = ::GetCurrentThreadId();
    call->windowThread = ::GetWindowThreadProcessId(call->dialog, nullptr);
    return 0;
}

TEST_F(WindowTest, WindowCallsFromAWorkerRunOnTheUserInterfaceThreadWhileItWaits)
{
    ThreadDialog dlg;
    ASSERT_TRUE(dlg.Create(104));
    DWORD process = 0;
    EXPECT_EQ(::GetWindowThreadProcessId(dlg.m_hWnd, &process), ::GetCurrentThreadId());
    EXPECT_EQ(process, static_cast<DWORD>(getpid()));
    EXPECT_EQ(::GetWindowThreadProcessId(nullptr, &process), 0u);
    WorkerCall call{dlg.m_hWnd};
    CWinThread* t = AfxBeginThread(HideFromWorker, &call, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    // The user-interface thread waits for the worker while serving its messages.
    DWORD r;
    while ((r = MsgWaitForMultipleObjects(1, &t->m_hThread, FALSE, INFINITE, QS_ALLINPUT)) == WAIT_OBJECT_0 + 1)
        testsupport::PumpMessages();
    EXPECT_EQ(r, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 0), WAIT_OBJECT_0);
    delete t;

    EXPECT_TRUE(call.visibleSeen);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.GetDlgItem(1155)->IsWindowEnabled());
    CString text;
    dlg.GetDlgItem(1348)->GetWindowText(text);
    EXPECT_EQ(text, "done");
    EXPECT_EQ(dlg.GetExStyle(), static_cast<DWORD>(WS_EX_TOOLWINDOW));
    // The worker's message was handled here, and it waited for the result.
    EXPECT_EQ(dlg.handlerThread, std::this_thread::get_id());
    EXPECT_EQ(call.sent, 7);
    EXPECT_EQ(call.windowThread, ::GetCurrentThreadId()) << "asked from the worker";
    EXPECT_NE(call.worker, call.windowThread);
}

// Without a test hook the toolkit's own box is shown; the keys pressed in it
// are its own, not its owner's. (Broken, the box never closes and the test
// runs into its time-out.)
TEST_F(WindowTest, KeysInAnOpenMessageBoxStayInTheBox)
{
    LoggingDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    testsupport::PumpMessages();
    platform::SetModalBoxHook(nullptr);
    std::atomic<bool> answered{false};
    std::thread user([&] {
        for (int i = 0; i < 500 && !answered; ++i) {
            if (platform::SimulateKeyInOpenBox(dlg.m_hWnd, VK_ESCAPE))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    int result = dlg.MessageBox("Really?", "Question", MB_OKCANCEL);
    answered = true;
    user.join();
    platform::SetModalBoxHook(&modal_);
    EXPECT_EQ(result, IDCANCEL);
    testsupport::PumpMessages();
    EXPECT_TRUE(dlg.log.empty()) << dlg.log.front();
    dlg.DestroyWindow();
}

TEST_F(WindowTest, TimedWaitForARunningThreadTimesOut)
{
    static std::atomic<bool> release{false};
    release = false;
    CWinThread* t = AfxBeginThread(
        [](LPVOID) -> UINT {
            while (!release)
                std::this_thread::yield();
            return 0;
        },
        nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &t->m_hThread, FALSE, 20, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    release = true;
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    delete t;
}

// The end of a thread that ends at once must end the wait for it, however its
// wake-up meets the toolkit's events. A missed one leaves the wait asleep until
// some other event comes: the watchdog sends one after a bound far beyond any
// normal wait, so that the test fails instead of hanging.
TEST_F(WindowTest, WaitsForThreadsThatEndAtOnceSeeEveryEnd)
{
    CDialog dlg(104);
    ASSERT_TRUE(dlg.Create(104));
    std::atomic<int> waiting{-1};
    std::atomic<int> rescued{-1};
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (!finished) {
            int now = waiting;
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (now >= 0 && std::chrono::steady_clock::now() - since > std::chrono::seconds(5)) {
                rescued = now;
                ::PostMessage(dlg.m_hWnd, WM_NULL, 0, 0);
                since = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 2000 && rescued < 0; ++i) {
        CWinThread* t = AfxBeginThread([](LPVOID) -> UINT { return 0; }, nullptr, THREAD_PRIORITY_NORMAL, 0,
                                       CREATE_SUSPENDED);
        ASSERT_NE(t, nullptr);
        t->m_bAutoDelete = FALSE;
        t->ResumeThread();
        waiting = i;
        DWORD r;
        while ((r = MsgWaitForMultipleObjects(1, &t->m_hThread, FALSE, INFINITE, QS_ALLINPUT)) == WAIT_OBJECT_0 + 1)
            testsupport::PumpMessages();
        waiting = -1;
        EXPECT_EQ(r, WAIT_OBJECT_0);
        delete t;
    }
    finished = true;
    watchdog.join();
    EXPECT_EQ(rescued, -1) << "the wait for thread " << rescued << " missed its end";
    dlg.DestroyWindow();
}

// A worker may ask for a control's id and object while its window goes: it
// gets them or nothing, never a read of the freed record (which the thread
// sanitizer reports).
TEST_F(WindowTest, IdAndObjectOfAGoingWindowAreReadSafelyFromAWorker)
{
    std::atomic<HWND> current{nullptr};
    std::atomic<bool> finished{false};
    std::atomic<long> reads{0};
    std::thread worker([&] {
        while (!finished) {
            HWND h = current;
            if (::GetDlgCtrlID(h) == 1161 || CWnd::FromHandlePermanent(h))
                ++reads;
        }
    });
    for (int i = 0; i < 100; ++i) {
        LoggingDialog dlg;
        ASSERT_TRUE(dlg.Create(102));
        HWND list = ::GetDlgItem(dlg.m_hWnd, 1161);
        ASSERT_EQ(CWnd::FromHandlePermanent(list), &dlg.list);
        current = list;
        std::this_thread::yield();
        dlg.DestroyWindow();
    }
    finished = true;
    worker.join();
    EXPECT_GT(reads, 0);
}

// A list box that never selects (the terminal window's) takes clicks, keys and
// LB_SETCURSEL without selecting, and its keys move the view; an ordinary list
// box selects the line clicked and the next with the down key.
TEST_F(WindowTest, ListBoxWithoutSelectionNeverSelects)
{
    struct Case {
        int dialog;
        int list;
        bool selects;
    } cases[] = {{102, 1161, true}, {103, 1163, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        CDialog dlg(c.dialog);
        ASSERT_TRUE(dlg.Create(c.dialog));
        HWND list = ::GetDlgItem(dlg.m_hWnd, c.list);
        for (int i = 0; i < 60; ++i)
            ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("line"));
        testsupport::PumpMessages();
        platform::SimulateClick(list);
        testsupport::PumpMessages();
        const LRESULT clicked = ::SendMessage(list, LB_GETCURSEL, 0, 0);
        platform::SimulateKey(list, VK_DOWN);
        testsupport::PumpMessages();
        const LRESULT keyed = ::SendMessage(list, LB_GETCURSEL, 0, 0);
        if (c.selects) {
            EXPECT_GE(clicked, 0);
            EXPECT_EQ(keyed, clicked + 1);
            EXPECT_EQ(::SendMessage(list, LB_SETCURSEL, 3, 0), 3);
        } else {
            EXPECT_EQ(clicked, LB_ERR);
            EXPECT_EQ(keyed, LB_ERR);
            EXPECT_EQ(::SendMessage(list, LB_GETTOPINDEX, 0, 0), 1);
            EXPECT_EQ(::SendMessage(list, LB_SETCURSEL, 3, 0), LB_ERR);
            EXPECT_EQ(::SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
        }
        dlg.DestroyWindow();
    }
}

// A list that grows a line at a time, as the message list does, shows at every
// step the scroll bar that a list freshly filled to the same state shows; so
// it does scrolled back to the top and disabled.
TEST_F(WindowTest, GrowingListShowsTheScrollBarOfAFreshlyFilledOne)
{
    auto picture = [](HWND list) {
        const std::string path = testsupport::SaveWindowPicture(list, "growing_list");
        EXPECT_FALSE(path.empty());
        return testsupport::ReadFileBytes(path);
    };
    auto fill = [](HWND list, int lines, int top, bool enabled) {
        for (int i = 0; i < lines; ++i)
            ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("line " + std::to_string(i)).c_str()));
        ::SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
        ::EnableWindow(list, enabled);
        testsupport::PumpMessages();
    };
    auto fresh = [&](int lines, int top, bool enabled) {
        CDialog dlg(102);
        EXPECT_TRUE(dlg.Create(102));
        HWND list = ::GetDlgItem(dlg.m_hWnd, 1161);
        fill(list, lines, top, enabled);
        std::string shown = picture(list);
        dlg.DestroyWindow();
        return shown;
    };

    CDialog grown(102);
    ASSERT_TRUE(grown.Create(102));
    HWND list = ::GetDlgItem(grown.m_hWnd, 1161);
    testsupport::PumpMessages();
    const int count = 45;
    for (int lines = 1; lines <= count; ++lines) {
        ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("line " + std::to_string(lines - 1)).c_str()));
        ::SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(lines - 1), 0);
        testsupport::PumpMessages();
        const int top = static_cast<int>(::SendMessage(list, LB_GETTOPINDEX, 0, 0));
        ASSERT_EQ(picture(list), fresh(lines, top, true)) << lines << " lines";
    }
    ::SendMessage(list, LB_SETTOPINDEX, 0, 0);
    EXPECT_EQ(picture(list), fresh(count, 0, true));
    ::EnableWindow(list, FALSE);
    EXPECT_EQ(picture(list), fresh(count, 0, false));
    grown.DestroyWindow();
}

// The programmer window's group box (8, 29, 322, 86 in dialog units): its
// frame is not filled, and its title interrupts the frame's top line, which
// runs through the title, over the dialog's background.
TEST_F(WindowTest, GroupBoxTitleSitsOnItsUnfilledFrame)
{
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    dlg.ShowWindow(SW_SHOW);
    testsupport::PumpMessages();
    const int left = 8 * 6 / 4, top = 29 * 13 / 8, bottom = top + 86 * 13 / 8;
    const COLORREF background = platform::WindowPixel(dlg.m_hWnd, left - 6, top + 40);
    EXPECT_EQ(platform::WindowPixel(dlg.m_hWnd, left + 6, bottom - 8), background);
    int line = top;
    while (line < bottom && platform::WindowPixel(dlg.m_hWnd, left, line) == background)
        ++line;
    ASSERT_LT(line, top + 12) << "no frame line near the top";
    auto titleInk = [&](int y0, int y1) {
        int ink = 0;
        for (int x = left + 8; x < left + 50; x += 2)
            for (int y = y0; y <= y1; ++y)
                ink += platform::WindowPixel(dlg.m_hWnd, x, y) != background;
        return ink;
    };
    EXPECT_GT(titleInk(line - 3, line - 1), 0) << "no title above the line";
    EXPECT_GT(titleInk(line + 2, line + 4), 0) << "no title below the line";
    dlg.DestroyWindow();
}

TEST_F(WindowTest, ToolWindowStyleKeepsTheWindowShownAndTakesItOffTheTaskbar)
{
    CDialog dlg(104);
    ASSERT_TRUE(dlg.Create(104));
    dlg.SetWindowPos(&CWnd::wndTop, 40, 30, 0, 0, SWP_NOSIZE);
    testsupport::PumpMessages();
    EXPECT_TRUE(platform::HasTaskbarEntry(dlg.m_hWnd));
    CRect before;
    dlg.GetWindowRect(&before);

    LONG ex = ::GetWindowLongA(dlg.m_hWnd, GWL_EXSTYLE);
    EXPECT_EQ(::SetWindowLongA(dlg.m_hWnd, GWL_EXSTYLE, (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW), ex);
    testsupport::PumpMessages();
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(platform::HasTaskbarEntry(dlg.m_hWnd));
    EXPECT_EQ(dlg.GetExStyle(), static_cast<DWORD>((ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW));
    CRect after;
    dlg.GetWindowRect(&after);
    EXPECT_EQ(after.TopLeft().x, before.TopLeft().x);
    EXPECT_EQ(after.TopLeft().y, before.TopLeft().y);
}

TEST_F(WindowTest, PlacementCallsMoveCentreAndShowWindows)
{
    CDialog owner(104);
    ASSERT_TRUE(owner.Create(104));
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102, &owner));
    CRect size;
    dlg.GetWindowRect(&size);

    // Moved, not resized, and shown by SWP_SHOWWINDOW.
    dlg.ShowWindow(SW_HIDE);
    dlg.SetWindowPos(&CWnd::wndTop, 100, 20, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    CRect moved;
    dlg.GetWindowRect(&moved);
    EXPECT_EQ(moved.left, 100);
    EXPECT_EQ(moved.top, 20);
    EXPECT_EQ(moved.Width(), size.Width());
    EXPECT_EQ(moved.Height(), size.Height());
    EXPECT_TRUE(dlg.IsWindowVisible());

    // Over a visible owner the centres meet; with the owner hidden, the window
    // goes to the middle of the screen's work area.
    owner.SetWindowPos(nullptr, 50, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.CenterWindow();
    CRect o, c;
    owner.GetWindowRect(&o);
    dlg.GetWindowRect(&c);
    EXPECT_NEAR((c.left + c.right) / 2, (o.left + o.right) / 2, 1);
    EXPECT_NEAR((c.top + c.bottom) / 2, (o.top + o.bottom) / 2, 1);
    owner.ShowWindow(SW_HIDE);
    dlg.CenterWindow();
    dlg.GetWindowRect(&c);
    int sw = GetSystemMetrics(SM_CXSCREEN);
    EXPECT_NEAR((c.left + c.right) / 2, sw / 2, 1);

    // A restored window is visible again; IsIconic stays false for it.
    dlg.ShowWindow(SW_HIDE);
    dlg.ShowWindow(SW_RESTORE);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.IsIconic());
    EXPECT_TRUE(dlg.GetStyle() & WS_VISIBLE);
    dlg.DestroyWindow();
}

// A dialog of the test's own: a default push button, an ordinary one and an edit.
const platform::ControlTemplate kButtonControls[] = {
    {1, platform::ControlKind::PushButton, "OK", 10, 10, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {2, platform::ControlKind::PushButton, "Other", 70, 10, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {3, platform::ControlKind::Edit, "", 10, 30, 110, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0},
};
const platform::DialogTemplate kButtonDialog = {
    900, "Buttons", 0, 0, 130, 50, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT, 0, "MS Sans Serif", 8,
    kButtonControls, 3};

// The push button that Enter presses has the heavier border: the focused
// push button, else the default one; the focused one draws its dotted focus
// rectangle inside it. Pictures: push_buttons_<case>.png.
TEST_F(WindowTest, FocusedAndDefaultPushButtonsShowIt)
{
    const platform::DialogTemplate* dialogs[] = {&kButtonDialog};
    const platform::ResourceTable table = {dialogs, 1, nullptr, 0};
    platform::SetResourceTable(&table);
    CDialog dlg(900);
    ASSERT_TRUE(dlg.Create(900));
    testsupport::PumpMessages();
    HWND ok = dlg.GetDlgItem(1)->m_hWnd, other = dlg.GetDlgItem(2)->m_hWnd;
    CRect r;
    ::GetClientRect(ok, &r);
    // The border's middle on the left, and the dots of the focus rectangle's
    // top line: in the heavier border they lie 4 pixels in, else 3.
    const auto heavy = [&](HWND b) { return platform::WindowPixel(b, 0, r.Height() / 2) == RGB(0, 0, 0); };
    const auto dots = [&](HWND b) {
        const int inset = heavy(b) ? 4 : 3;
        int dark = 0;
        for (int x = inset + 2; x < r.Width() - inset - 2; ++x)
            dark += GetRValue(platform::WindowPixel(b, x, inset)) < 0x60;
        return dark;
    };
    const int half = (r.Width() - 12) / 2;
    const struct {
        const char* name;
        HWND focus;
        bool okHeavy, otherHeavy;
        HWND dotted;
    } kCases[] = {
        {"edit", dlg.GetDlgItem(3)->m_hWnd, true, false, nullptr},
        {"other", other, false, true, other},
        {"ok", ok, true, false, ok},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ::SetFocus(c.focus);
        testsupport::PumpMessages();
        EXPECT_FALSE(testsupport::SaveWindowPicture(dlg.m_hWnd, std::string("push_buttons_") + c.name).empty());
        EXPECT_EQ(heavy(ok), c.okHeavy);
        EXPECT_EQ(heavy(other), c.otherHeavy);
        for (HWND b : {ok, other}) {
            if (b == c.dotted) {
                EXPECT_GE(dots(b), half - 2) << "no dotted focus rectangle";
                EXPECT_LE(dots(b), half + 2) << "a line, not dots";
            } else {
                EXPECT_EQ(dots(b), 0) << "a focus rectangle on a button without the focus";
            }
        }
    }
    dlg.DestroyWindow();
    platform::SetResourceTable(res::ProgramResources());
}

TEST_F(WindowTest, PointFontResolvesToTheMetricTwin)
{
    LoggingDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(100, "Courier New"));
    dlg.GetDlgItem(1161)->SetFont(&font);
    EXPECT_EQ(platform::ResolvedFontFamily(dlg.GetDlgItem(1161)->m_hWnd), "Liberation Mono");
    EXPECT_EQ(platform::ResolvedFontFamily(dlg.GetDlgItem(1150)->m_hWnd), "Liberation Sans");
}

TEST_F(WindowTest, ReportViewKeepsColumnsAndRows)
{
    class Analyzer : public CDialog {
    public:
        Analyzer() : CDialog(106) {}
        CListCtrl list;
        void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1217, list); }
    } dlg;
    ASSERT_TRUE(dlg.Create(106));
    dlg.list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(dlg.list.GetExtendedStyle(), static_cast<DWORD>(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
    EXPECT_EQ(dlg.list.InsertColumn(0, "Direction", LVCFMT_LEFT, 130, 0), 0);
    EXPECT_EQ(dlg.list.InsertColumn(1, "Telegram ID", LVCFMT_LEFT, 250, 1), 1);
    LVCOLUMNA col{};
    char heading[8] = "";
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.pszText = heading;
    col.cchTextMax = sizeof(heading);
    ASSERT_TRUE(dlg.list.SendMessage(LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&col)));
    EXPECT_STREQ(heading, "Telegra");  // cut to the buffer, zero-terminated
    EXPECT_EQ(col.cx, 250);
    EXPECT_EQ(col.fmt, LVCFMT_LEFT);
    EXPECT_FALSE(dlg.list.SendMessage(LVM_GETCOLUMNA, 2, reinterpret_cast<LPARAM>(&col)));
    for (int i = 0; i < 60; ++i) {
        int row = dlg.list.InsertItem(dlg.list.GetItemCount(), "");
        EXPECT_EQ(row, i);
        dlg.list.SetItemText(row, 0, ("row " + std::to_string(i)).c_str());
        dlg.list.SetItemText(row, 1, "1183 PROGFLASH");
    }
    EXPECT_EQ(dlg.list.GetItemCount(), 60);
    EXPECT_EQ(dlg.list.GetItemText(59, 1), "1183 PROGFLASH");
    EXPECT_TRUE(dlg.list.DeleteItem(0));
    EXPECT_EQ(dlg.list.GetItemText(0, 0), "row 1");
    EXPECT_FALSE(dlg.list.SetItemText(99, 0, "none"));
    dlg.list.Scroll(CSize(0, 200));
    EXPECT_GT(dlg.list.GetTopIndex(), 0);
    EXPECT_TRUE(dlg.list.DeleteAllItems());
    EXPECT_EQ(dlg.list.GetItemCount(), 0);
}

TEST_F(WindowTest, ModalBoxesGoThroughTheHook)
{
    EXPECT_EQ(AfxGetAppName(), "platform_tests");
    EXPECT_EQ(AfxMessageBox("Open USB Port failed!"), IDOK);
    ASSERT_EQ(modal_.messageBoxes.size(), 1u);
    EXPECT_EQ(modal_.messageBoxes[0].text, "Open USB Port failed!");
    EXPECT_EQ(modal_.messageBoxes[0].caption, "platform_tests");
    EXPECT_EQ(modal_.messageBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));

    LoggingDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    modal_.buttons.push_back(IDCANCEL);
    EXPECT_EQ(dlg.MessageBox("Error:", "Backup File corrupted.", MB_OK | MB_ICONEXCLAMATION), IDCANCEL);
    ASSERT_EQ(modal_.messageBoxes.size(), 2u);
    EXPECT_EQ(modal_.messageBoxes[1].owner, dlg.m_hWnd);
    EXPECT_EQ(modal_.messageBoxes[1].caption, "Backup File corrupted.");
    EXPECT_EQ(modal_.messageBoxes[1].type, 0x30u);

    // An exception reports itself in such a box, with the buttons asked for.
    modal_.buttons.push_back(IDCANCEL);
    EXPECT_EQ(CFileException(CFileException::fileNotFound, ENOENT, "/tmp/none.hex").ReportError(MB_OKCANCEL),
              IDCANCEL);
    ASSERT_EQ(modal_.messageBoxes.size(), 3u);
    EXPECT_EQ(modal_.messageBoxes[2].text, "file not found (No such file or directory): /tmp/none.hex");
    EXPECT_EQ(modal_.messageBoxes[2].caption, "platform_tests");
    EXPECT_EQ(modal_.messageBoxes[2].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));

    const char* filter = "KX4 Configuration Files (*.kx4)|*.kx4|All Files (*.*)|*.*||";
    CFileDialog open(TRUE, nullptr, nullptr, OFN_PATHMUSTEXIST, filter);
    modal_.paths.push_back("/tmp/chosen.kx4");
    EXPECT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/tmp/chosen.kx4");
    EXPECT_EQ(open.GetFileName(), "chosen.kx4");
    CFileDialog save(FALSE, nullptr, nullptr, OFN_OVERWRITEPROMPT, filter);
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    EXPECT_EQ(save.GetPathName(), "");
    ASSERT_EQ(modal_.fileDialogs.size(), 2u);
    EXPECT_TRUE(modal_.fileDialogs[0].open);
    EXPECT_EQ(modal_.fileDialogs[0].flags, static_cast<DWORD>(OFN_PATHMUSTEXIST));
    EXPECT_EQ(modal_.fileDialogs[0].filter, filter);
    EXPECT_FALSE(modal_.fileDialogs[1].open);
    EXPECT_EQ(modal_.fileDialogs[1].flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT));
}

// A top-level window with its frame is at most as large as the desktop's
// work area, as the windowing system's largest tracking size keeps it (the
// screen here, which has no panel): the call costs
// little whatever size it is given, and the window's rectangle is the size
// it has. The sizes are given while the window is hidden, so that it is shown
// only once its size has been checked.
TEST_F(WindowTest, TopLevelSizeIsKeptToWhatTheDisplayHolds)
{
    const int kMax = std::numeric_limits<int>::max();
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const struct {
        const char* name;
        int dialog;  // 103 resizable, 104 of a fixed size
        int cx, cy;
    } kCases[] = {
        {"20000 square, resizable", 103, 20000, 20000},
        {"40000 square, resizable", 103, 40000, 40000},
        {"the largest int, resizable", 103, kMax, kMax},
        {"wide and flat, resizable", 103, 40000, 200},
        {"40000 square, fixed", 104, 40000, 40000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CDialog dlg(c.dialog);
        ASSERT_TRUE(dlg.Create(c.dialog));
        CRect client, frame;
        dlg.GetClientRect(&client);
        dlg.GetWindowRect(&frame);
        const int frameX = frame.Width() - client.Width(), frameY = frame.Height() - client.Height();
        dlg.ShowWindow(SW_HIDE);
        dlg.SetWindowPos(nullptr, 0, 0, c.cx, c.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        dlg.GetClientRect(&client);
        ASSERT_EQ(client.Width(), std::min(c.cx, sw) - frameX);
        ASSERT_EQ(client.Height(), std::min(c.cy, sh) - frameY);
        dlg.ShowWindow(SW_SHOWNORMAL);
        testsupport::PumpMessages();
        dlg.GetWindowRect(&frame);
        dlg.GetClientRect(&client);
        EXPECT_EQ(client.Width(), std::min(c.cx, sw) - frameX);
        EXPECT_EQ(frame.Width(), client.Width() + frameX);
        EXPECT_EQ(frame.Height(), client.Height() + frameY);
        dlg.DestroyWindow();
    }
}

// Rectangles read from outside (stored window positions) may lie at either
// end of the coordinate range; nothing the layer computes from them may
// overflow (the sanitizers end the test if it does). A top-level window goes
// where it is told, on a screen or not, as far as an X window can: the
// corner of its client area stays within 16 bits.
TEST_F(WindowTest, RectanglesAtTheEndsOfTheRangeOverflowNothing)
{
    const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    EXPECT_EQ(CRect(kMin, kMin, kMax, kMax).Width(), kMax);
    EXPECT_EQ(CRect(kMax, 0, kMin, 0).Width(), kMin);
    RECT offset = {kMax - 1, kMin + 1, kMax, kMin + 2};
    OffsetRect(&offset, 10, -10);
    EXPECT_EQ(offset.right, kMax);
    EXPECT_EQ(offset.top, kMin);

    CDialog owner(104);
    ASSERT_TRUE(owner.Create(104));
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102, &owner));
    CRect home;
    dlg.GetWindowRect(&home);
    POINT origin = {0, 0};
    ::ClientToScreen(dlg.m_hWnd, &origin);
    const long long frameLeft = origin.x - home.left, frameTop = origin.y - home.top;
    const struct {
        const char* name;
        int x, y;
    } kPlaces[] = {
        {"near the largest coordinates", kMax - 3, kMax - 100},
        {"at the smallest coordinates", kMin, kMin},
        {"largest across, smallest down", kMax, kMin},
        {"off the screen to the top left", -5000, -5000},
    };
    for (const auto& p : kPlaces) {
        SCOPED_TRACE(p.name);
        dlg.SetWindowPos(&CWnd::wndTop, p.x, p.y, 0, 0, SWP_NOSIZE);
        owner.SetWindowPos(&CWnd::wndTop, p.x, p.y, 0, 0, SWP_NOSIZE);
        POINT corner = {0, 0};
        ::ClientToScreen(dlg.m_hWnd, &corner);
        EXPECT_EQ(corner.x, std::clamp(p.x + frameLeft, -32768LL, 32767LL));
        EXPECT_EQ(corner.y, std::clamp(p.y + frameTop, -32768LL, 32767LL));
        CRect r;
        dlg.GetWindowRect(&r);
        EXPECT_EQ(r.left, corner.x - frameLeft);
        EXPECT_EQ(r.top, corner.y - frameTop);
        EXPECT_EQ(r.Width(), home.Width());
        dlg.CenterWindow();
        dlg.GetWindowRect(&r);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_EQ(r.Width(), home.Width());

        // A control may be placed anywhere in its dialog, but within the range.
        CWnd* label = dlg.GetDlgItem(1100);
        label->MoveWindow(p.x, p.y, kMax, kMax);
        label->GetWindowRect(&r);
        EXPECT_LE(r.left, r.right);
        EXPECT_LE(r.top, r.bottom);
        POINT pt = {p.x, p.y};
        ::ClientToScreen(label->m_hWnd, &pt);
        ::ScreenToClient(label->m_hWnd, &pt);
        label->MoveWindow(0, 0, 10, 10);
        dlg.SetWindowPos(&CWnd::wndTop, home.left, home.top, 0, 0, SWP_NOSIZE);
    }
}

// On two screens side by side, 1280x1024 at 0,0 and 1024x768 at 1280,0
// (platform_tests_two_screens): a rectangle's monitor is the screen it lies
// on most; one that lies on none has none, the primary or the nearest, as
// asked. A monitor tells its screen's place and work area.
using DISABLED_ScreensOnTwoScreens = WindowTest;

TEST_F(DISABLED_ScreensOnTwoScreens, MonitorIsTheScreenARectangleLiesOnMost)
{
    const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    const RECT first = {0, 0, 1280, 1024}, second = {1280, 0, 2304, 768};
    const struct {
        const char* name;
        RECT rect;
        DWORD flags;
        const RECT* expected;  // nullptr: no monitor
    } kCases[] = {
        {"on the first", {10, 10, 100, 100}, MONITOR_DEFAULTTONULL, &first},
        {"more on the second", {1200, 0, 1400, 100}, MONITOR_DEFAULTTONULL, &second},
        {"more on the first", {1100, 0, 1300, 100}, MONITOR_DEFAULTTONULL, &first},
        {"below the second", {1300, 800, 1400, 900}, MONITOR_DEFAULTTONULL, nullptr},
        {"below the second, the primary", {1300, 800, 1400, 900}, MONITOR_DEFAULTTOPRIMARY, &first},
        {"below the second, the nearest", {1900, 800, 2000, 900}, MONITOR_DEFAULTTONEAREST, &second},
        {"above and left of the first, the nearest", {-100, -100, -50, -50}, MONITOR_DEFAULTTONEAREST, &first},
        {"the whole range", {kMin, kMin, kMax, kMax}, MONITOR_DEFAULTTONULL, &first},
        {"at the largest coordinates, the nearest", {kMax - 1, kMax - 1, kMax, kMax}, MONITOR_DEFAULTTONEAREST, &second},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HMONITOR m = MonitorFromRect(&c.rect, c.flags);
        if (!c.expected) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfo(m, &info));
        const auto sides = [](const RECT& r) { return std::vector<int>{r.left, r.top, r.right, r.bottom}; };
        EXPECT_EQ(sides(info.rcMonitor), sides(*c.expected));
        EXPECT_EQ(sides(info.rcWork), sides(*c.expected)) << "the offscreen screens have no panels";
        EXPECT_EQ(info.dwFlags, c.expected == &first ? DWORD(MONITORINFOF_PRIMARY) : DWORD(0));
    }
    MONITORINFO tooSmall = {};
    tooSmall.cbSize = sizeof tooSmall - 1;
    EXPECT_FALSE(GetMonitorInfo(MonitorFromRect(&first, MONITOR_DEFAULTTONULL), &tooSmall));
    EXPECT_FALSE(GetMonitorInfo(nullptr, &tooSmall));
}

// A window as wide as the desktop is wider than the screen it is centred on:
// centred over an owner on the other screen, it keeps its left edge at the
// left of that screen's work area, as it does centred on the screen alone.
TEST_F(DISABLED_ScreensOnTwoScreens, WindowWiderThanItsScreenKeepsItsLeftEdgeThere)
{
    CDialog owner(104);
    ASSERT_TRUE(owner.Create(104));
    CDialog dlg(103);
    ASSERT_TRUE(dlg.Create(103, &owner));
    dlg.SetWindowPos(nullptr, 0, 0, 2000, 300, SWP_NOZORDER);
    for (const bool ownerShown : {true, false}) {
        SCOPED_TRACE(ownerShown ? "over the owner" : "on the screen");
        owner.SetWindowPos(&CWnd::wndTop, 1700, 100, 0, 0, SWP_NOSIZE | (ownerShown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        dlg.CenterWindow();
        CRect r;
        dlg.GetWindowRect(&r);
        ASSERT_EQ(r.Width(), 2000);
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfo(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info));
        EXPECT_EQ(r.left, info.rcWork.left);
        EXPECT_GE(r.top, info.rcWork.top);
        EXPECT_LE(r.bottom, info.rcWork.bottom);
    }
}

// An exception that leaves a handler is shown in one box with the
// exception's own text, and the window goes on taking messages.
class ThrowingDialog : public CDialog {
public:
    ThrowingDialog() : CDialog(102) {}

protected:
    afx_msg void OnProgram() { AfxThrowFileException(CFileException::hardIO, EIO, "/proc/self/mem"); }
    afx_msg void OnCommand1155() { throw std::runtime_error("no room for the table"); }
    afx_msg LRESULT OnUser(WPARAM, LPARAM) { return 42; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingDialog, CDialog)
    ON_BN_CLICKED(1150, &ThrowingDialog::OnProgram)
    ON_COMMAND(1155, &ThrowingDialog::OnCommand1155)
    ON_MESSAGE(WM_USER + 1, &ThrowingDialog::OnUser)
END_MESSAGE_MAP()

TEST_F(WindowTest, ExceptionLeavingAHandlerIsReportedAndTheWindowGoesOn)
{
    ThrowingDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    testsupport::PumpMessages();
    const struct {
        const char* name;
        std::function<void()> act;
        const char* text;
    } kCases[] = {
        {"a file error from a clicked button", [&] {
             platform::SimulateClick(dlg.GetDlgItem(1150)->m_hWnd);
             testsupport::PumpMessages();
         },
         "hardware I/O error (Input/output error): /proc/self/mem"},
        {"any other exception from a sent command", [&] { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1155, 0), 0); },
         "no room for the table"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        modal_.messageBoxes.clear();
        c.act();
        ASSERT_EQ(modal_.messageBoxes.size(), 1u);
        EXPECT_EQ(modal_.messageBoxes[0].text, c.text);
        EXPECT_EQ(modal_.messageBoxes[0].owner, dlg.m_hWnd) << "owned by the active window";
        EXPECT_EQ(modal_.messageBoxes[0].caption, "platform_tests");
        EXPECT_EQ(modal_.messageBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(dlg.SendMessage(WM_USER + 1, 0, 0), 42);
    }
}

// A paint handler that throws before it paints.
class ThrowingPaintDialog : public CDialog {
public:
    ThrowingPaintDialog() : CDialog(102) {}
    int paints = 0;

protected:
    afx_msg void OnPaint()
    {
        ++paints;
        throw std::runtime_error("no brush for the bars");
    }
    afx_msg LRESULT OnUser(WPARAM, LPARAM) { return 42; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingPaintDialog, CDialog)
    ON_WM_PAINT()
    ON_MESSAGE(WM_USER + 1, &ThrowingPaintDialog::OnUser)
END_MESSAGE_MAP()

// A message box that serves messages while it is open, as the real box's own
// loop does, and counts how deep boxes open inside boxes (to a bound).
class LoopingBoxHook : public testsupport::RecordingModalHook {
public:
    int depth = 0, deepest = 0;
    int OnMessageBox(const platform::MessageBoxRequest& request) override
    {
        const int answer = RecordingModalHook::OnMessageBox(request);
        deepest = std::max(deepest, ++depth);
        if (depth < 3)
            PumpAtMost(5);
        --depth;
        return answer;
    }
    // Serves at most `limit` messages; the number served.
    static int PumpAtMost(int limit)
    {
        MSG msg;
        int n = 0;
        while (n < limit && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++n;
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
        return n;
    }
};

// The window is validated, so that neither the pump nor the box's own loop
// paints it again: one box, and the pump comes back. Invalidated anew, it
// is painted again, and its exception gives its own box.
TEST_F(WindowTest, ThrowingPaintHandlerGivesOneBoxAndThePumpReturns)
{
    LoopingBoxHook boxes;
    platform::SetModalBoxHook(&boxes);
    ThrowingPaintDialog dlg;
    ASSERT_TRUE(dlg.Create(102));
    EXPECT_LT(LoopingBoxHook::PumpAtMost(100), 100) << "the pump never ran dry";
    ASSERT_EQ(boxes.messageBoxes.size(), 1u);
    EXPECT_EQ(boxes.messageBoxes[0].text, "no brush for the bars");
    EXPECT_EQ(boxes.deepest, 1) << "boxes opened inside the box";
    EXPECT_EQ(dlg.paints, 1);
    EXPECT_EQ(dlg.SendMessage(WM_USER + 1, 0, 0), 42);

    dlg.Invalidate();
    EXPECT_LT(LoopingBoxHook::PumpAtMost(100), 100);
    EXPECT_EQ(dlg.paints, 2);
    EXPECT_EQ(boxes.messageBoxes.size(), 2u);
    dlg.DestroyWindow();
    platform::SetModalBoxHook(&modal_);
}

// A dialog whose creation throws in one of its two creation messages.
class ThrowingCreationDialog : public CDialog {
public:
    explicit ThrowingCreationDialog(UINT throwIn) : CDialog(102), throwIn_(throwIn) {}
    std::vector<UINT> seen;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs)
    {
        seen.push_back(WM_CREATE);
        if (throwIn_ == WM_CREATE)
            AfxThrowFileException(CFileException::hardIO, EIO, "/proc/self/mem");
        return CDialog::OnCreate(cs);
    }
    BOOL OnInitDialog() override
    {
        seen.push_back(WM_INITDIALOG);
        if (throwIn_ == WM_INITDIALOG)
            throw std::runtime_error("no room for the table");
        return CDialog::OnInitDialog();
    }
    DECLARE_MESSAGE_MAP()

private:
    UINT throwIn_;
};

BEGIN_MESSAGE_MAP(ThrowingCreationDialog, CDialog)
    ON_WM_CREATE()
END_MESSAGE_MAP()

// WM_CREATE answers -1 and the window is not made, modeless or modal;
// WM_INITDIALOG, as every other message, answers 0 and the dialog is made.
TEST_F(WindowTest, ExceptionDuringCreationEndsItByTheMessage)
{
    const struct {
        const char* name;
        UINT throwIn;
        bool made;
        std::vector<UINT> seen;
        const char* text;
    } kCases[] = {
        {"WM_CREATE", WM_CREATE, false, {WM_CREATE}, "hardware I/O error (Input/output error): /proc/self/mem"},
        {"WM_INITDIALOG", WM_INITDIALOG, true, {WM_CREATE, WM_INITDIALOG}, "no room for the table"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        modal_.messageBoxes.clear();
        ThrowingCreationDialog dlg(c.throwIn);
        EXPECT_EQ(dlg.Create(102) != FALSE, c.made);
        EXPECT_EQ(dlg.seen, c.seen);
        ASSERT_EQ(modal_.messageBoxes.size(), 1u);
        EXPECT_EQ(modal_.messageBoxes[0].text, c.text);
        EXPECT_EQ(dlg.m_hWnd != nullptr, c.made);
        if (c.made) {
            EXPECT_TRUE(dlg.IsWindowVisible());
            EXPECT_EQ(dlg.SendMessage(WM_INITDIALOG, 0, 0), 0);
            EXPECT_EQ(modal_.messageBoxes.size(), 2u);
            dlg.DestroyWindow();
        } else {
            ThrowingCreationDialog modal(c.throwIn);
            EXPECT_EQ(modal.DoModal(), -1);
            EXPECT_EQ(modal.m_hWnd, nullptr);
            EXPECT_EQ(modal_.messageBoxes.size(), 2u);
        }
    }
}

}  // namespace
