// The terminal window on template 103, driven through the keyboard as a user
// types, with an owner window that records the lines it is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/terminal_dlg.h"
#include "tests/app/diagnostic_window_checks.h"
#include "platform/afxwin.h"
#include "platform/dlgtemplate.h"
#include "platform/windiag.h"
#include "res/resources.h"
#include "tests/support/gui.h"

namespace {

// Copies every line it is sent, since the text is valid only during the call.
// Given keys, it has them arrive while it handles the next line and serves
// the thread's messages before it returns, as the message list does.
class LineOwner : public CDialog {
public:
    LineOwner() : CDialog(IDD_NAVIGATOR) {}
    struct Line {
        WPARAM id;
        std::string text;
    };
    std::vector<Line> lines;
    std::vector<UINT> keysMeanwhile;
    HWND keysTo = nullptr;

protected:
    afx_msg LRESULT OnTerminalLine(WPARAM wParam, LPARAM lParam)
    {
        const char* text = reinterpret_cast<const char*>(lParam);
        lines.push_back({wParam, text});
        if (!keysMeanwhile.empty()) {
            const std::string copy = text;
            const std::vector<UINT> keys = std::move(keysMeanwhile);
            keysMeanwhile.clear();
            for (UINT vk : keys)
                platform::SimulateKey(keysTo, vk);
            testsupport::PumpMessages();
            EXPECT_EQ(text, copy) << "the text changed while the line was handled";
        }
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LineOwner, CDialog)
    ON_MESSAGE(WM_TERMINAL_LINE, &LineOwner::OnTerminalLine)
END_MESSAGE_MAP()

const WORD kTerminalId = 0xBEEF;

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceTable(res::ProgramResources());
        ASSERT_TRUE(owner_.Create(IDD_NAVIGATOR));
        ASSERT_TRUE(term_.Create(&owner_, kTerminalId, "Terminal", nullptr));
        testsupport::PumpMessages();
        List()->SetFocus();
    }
    void TearDown() override
    {
        term_.DestroyWindow();
        owner_.DestroyWindow();
        platform::SetResourceTable(nullptr);
    }

    CListBox* List() { return static_cast<CListBox*>(term_.GetDlgItem(1163)); }

    std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        for (int i = 0; i < List()->GetCount(); ++i) {
            CString s;
            List()->GetText(i, s);
            out.push_back(s.GetString());
        }
        return out;
    }

    std::vector<std::string> Sent()
    {
        std::vector<std::string> out;
        for (const auto& l : owner_.lines) {
            EXPECT_EQ(l.id, kTerminalId);
            out.push_back(l.text);
        }
        return out;
    }

    // Each character as a key of its own through the toolkit, letters on
    // their key, handled before the next.
    void Type(const std::string& utf8)
    {
        for (size_t i = 0; i < utf8.size();) {
            size_t n = 1;
            while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
                ++n;
            const std::string ch = utf8.substr(i, n);
            UINT vk = (ch[0] >= 'a' && ch[0] <= 'z') ? static_cast<UINT>(ch[0] - 'a' + 'A') : 0;
            platform::SimulateKey(List()->m_hWnd, vk, ch.c_str());
            testsupport::PumpMessages();
            i += n;
        }
    }

    void Press(UINT vk)
    {
        platform::SimulateKey(List()->m_hWnd, vk);
        testsupport::PumpMessages();
    }

    LineOwner owner_;
    CTerminalDlg term_;
};

// Keys with Alt are system keys and type nothing into the line, Enter
// included; Ctrl types the control code of its key, or nothing.
TEST_F(TerminalTest, KeysWithAltTypeNothingAndWithCtrlTheirControlCodes)
{
    const struct {
        UINT vk;
        const char* text;  // as the X server gives it
        unsigned modifiers;
    } kKeys[] = {
        {'X', "x", 0},
        {'A', "a", platform::KeyAlt},
        {VK_RETURN, "\r", platform::KeyAlt},
        {VK_OEM_6, "\x1d", platform::KeyCtrl},
        {'2', "2", platform::KeyCtrl},
        {VK_OEM_MINUS, "\x1f", platform::KeyCtrl | platform::KeyShift},
        {'Y', "y", 0},
    };
    for (const auto& k : kKeys) {
        platform::SimulateKey(List()->m_hWnd, k.vk, k.text, k.modifiers);
        testsupport::PumpMessages();
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Shown(), std::vector<std::string>({"x\x1d\x1fy"}));
    Press(VK_RETURN);
    EXPECT_EQ(Sent(), std::vector<std::string>({"x\x1d\x1fy\r"}));
}

TEST_F(TerminalTest, EnterSendsTheTypedLineWithItsCarriageReturn)
{
    Type("ab1");
    EXPECT_EQ(Shown(), std::vector<std::string>({"ab1"}));
    EXPECT_TRUE(Sent().empty());
    Press(VK_RETURN);
    EXPECT_EQ(Sent(), std::vector<std::string>({"ab1\r"}));
    // Enter on an empty line sends the carriage return alone and adds an empty line.
    Press(VK_RETURN);
    EXPECT_EQ(Sent(), std::vector<std::string>({"ab1\r", "\r"}));
    EXPECT_EQ(Shown(), std::vector<std::string>({"ab1", ""}));
    // A carriage return typed as a character (Ctrl+M) is echoed as one and ends the line.
    Type("x");
    platform::SimulateKey(List()->m_hWnd, 'M', "\r");
    testsupport::PumpMessages();
    EXPECT_EQ(Sent().back(), "x\r");
    EXPECT_EQ(Shown().back(), "x\r");
    EXPECT_EQ(Shown().size(), 3u);
}

TEST_F(TerminalTest, KeysTypedAheadOfTheEchoAreAllCollected)
{
    // All queued before the first is handled, as a fast typist or a paste
    // leaves them: the echo of one must not take the others from the queue.
    for (UINT vk : {UINT('A'), UINT('B'), UINT('C'), UINT(VK_BACK), UINT('D'), UINT(VK_RETURN), UINT('E')})
        platform::SimulateKey(List()->m_hWnd, vk);
    testsupport::PumpMessages();
    EXPECT_EQ(Sent(), std::vector<std::string>({"abd\r"}));
    EXPECT_EQ(Shown(), std::vector<std::string>({"abd", "e"}));
}

TEST_F(TerminalTest, TheNinetyNinthCharacterSendsTheLineAndTheEchoGoesOn)
{
    Type(std::string(99, 'q'));
    EXPECT_EQ(Sent(), std::vector<std::string>({std::string(99, 'q')}));
    Type("zz");
    Press(VK_RETURN);
    EXPECT_EQ(Sent().back(), "zz\r");
    EXPECT_EQ(Shown(), std::vector<std::string>({std::string(99, 'q') + "zz"}));
}

// Keys that arrive while the owner handles a line belong to the next one,
// whatever they are; the line handed over is never changed or sent again, and
// F2 repeats exactly the last line sent. Each case ends with Enter and F2.
TEST_F(TerminalTest, KeysTypedWhileTheOwnerHandlesALineGoIntoTheNextLine)
{
    const std::string l99(99, 'l');
    const std::string b98(98, 'b');
    const std::string mu = "\xC2\xB5";
    struct Case {
        const char* name;
        std::string typed;  // each character handled before the next
        bool enter;         // Enter after them
        std::vector<UINT> meanwhile;
        std::vector<std::string> sent;
    } cases[] = {
        {"a key after the 99th character", l99, false, {'N'}, {l99, "n\r", "n\r"}},
        {"Enter and a key after the 99th", l99, false, {VK_RETURN, 'Z'}, {l99, "\r", "z\r", "z\r"}},
        {"keys after a short line", "ab", true, {'C', 'E', 'F', 'G', 'H'}, {"ab\r", "cefgh\r", "cefgh\r"}},
        {"a whole line after a short one", "ab", true, {'C', VK_RETURN, 'E'}, {"ab\r", "c\r", "e\r", "e\r"}},
        {"F2 while the line is handled", "hi", true, {VK_F2}, {"hi\r", "hi\r", "\r", "\r"}},
        {"a key after a character that did not fit", b98 + mu, false, {'X'}, {b98, mu + "x\r", mu + "x\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_.lines.clear();
        owner_.keysTo = List()->m_hWnd;
        owner_.keysMeanwhile = c.meanwhile;
        Type(c.typed);
        if (c.enter)
            Press(VK_RETURN);
        ASSERT_TRUE(owner_.keysMeanwhile.empty()) << "no line was handed over";
        Press(VK_RETURN);
        Press(VK_F2);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(TerminalTest, ACharacterThatNoLongerFitsStartsTheNextLineWhole)
{
    const std::string mu = "\xC2\xB5";
    // 97 + 2 bytes fill the line exactly; 98 + 2 would pass it.
    Type(std::string(97, 'a') + mu);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], std::string(97, 'a') + mu);
    Type(std::string(98, 'b') + mu);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1], std::string(98, 'b'));
    Press(VK_RETURN);
    EXPECT_EQ(Sent().back(), mu + "\r");
}

TEST_F(TerminalTest, BackspaceTakesOffWholeCharacters)
{
    // On an empty line it is consumed and changes nothing.
    Press(VK_BACK);
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(Sent().empty());

    Type("a\xC2\xB5\xE2\x82\xAC");  // a, micro sign, euro sign
    Press(VK_BACK);
    EXPECT_EQ(Shown(), std::vector<std::string>({"a\xC2\xB5"}));
    Press(VK_BACK);
    EXPECT_EQ(Shown(), std::vector<std::string>({"a"}));
    Type("c");
    Press(VK_RETURN);
    EXPECT_EQ(Sent(), std::vector<std::string>({"ac\r"}));

    // On a full line: 98 characters, one goes, and Enter fits again.
    Type(std::string(98, 'f'));
    Press(VK_BACK);
    Press(VK_RETURN);
    EXPECT_EQ(Sent().back(), std::string(97, 'f') + "\r");
    EXPECT_EQ(Shown().back(), std::string(97, 'f'));
}

TEST_F(TerminalTest, F2ResendsTheLastLine)
{
    // Before any line: an empty line in the list and an empty text.
    Press(VK_F2);
    EXPECT_EQ(Sent(), std::vector<std::string>({""}));
    EXPECT_EQ(Shown(), std::vector<std::string>({""}));

    Type("hi");
    Press(VK_RETURN);
    Type("x");
    Press(VK_F2);
    EXPECT_EQ(Sent(), std::vector<std::string>({"", "hi\r", "hi\r"}));
    // The echo follows what the open line shows; the input line stays.
    EXPECT_EQ(Shown().back(), "xhi\r");
    Press(VK_RETURN);
    EXPECT_EQ(Sent().back(), "x\r");
}

TEST_F(TerminalTest, ClearEmptiesTheListButKeepsTheInputLine)
{
    Type("ab");
    platform::SimulateClick(term_.GetDlgItem(1169)->m_hWnd);
    testsupport::PumpMessages();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(CWnd::GetFocus()->GetSafeHwnd(), List()->m_hWnd);
    Type("c");
    Press(VK_RETURN);
    EXPECT_EQ(Sent(), std::vector<std::string>({"abc\r"}));
    EXPECT_EQ(Shown(), std::vector<std::string>({"c"}));
}

TEST_F(TerminalTest, PrintfShowsItsTextAsItStandsCutAt199)
{
    term_.Printf("load %d%% done\n", 50);
    term_.Printf("%s", "100% sure");
    term_.Printf("%s", std::string(250, 'w').c_str());
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "load 50% done");
    EXPECT_EQ(shown[1], "100% sure" + std::string(190, 'w'));
}

TEST_F(TerminalTest, ResizingKeepsTheListBelowTheButtons)
{
    CRect frame;
    term_.GetWindowRect(&frame);
    for (int grow : {60, -120}) {
        SCOPED_TRACE(grow);
        term_.SetWindowPos(nullptr, 0, 0, frame.Width() + grow, frame.Height() + grow, SWP_NOMOVE | SWP_NOZORDER);
        testsupport::PumpMessages();
        CRect client, list;
        term_.GetClientRect(&client);
        List()->GetWindowRect(&list);
        POINT tl{list.left, list.top};
        ::ScreenToClient(term_.m_hWnd, &tl);
        EXPECT_EQ(tl.x, 0);
        EXPECT_EQ(tl.y, 23);
        EXPECT_EQ(list.Width(), client.Width());
        EXPECT_EQ(list.Height(), client.Height() - 23);
    }
}

TEST_F(TerminalTest, CloseHidesAndMoveToRectShowsAgain)
{
    Type("keep");
    for (const auto& way : apptest::HideWays()) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(term_.IsWindowVisible());
        way.hide(term_, 1163);
        testsupport::PumpMessages();
        EXPECT_FALSE(term_.IsWindowVisible());
        EXPECT_TRUE(::IsWindow(term_.m_hWnd));
        CRect to(40, 50, 540, 450);
        term_.MoveToRect(&to);
        EXPECT_TRUE(term_.IsWindowVisible());
        apptest::ExpectFrame(term_, 40, 50, 500, 400);
        List()->SetFocus();
    }
    EXPECT_EQ(Shown(), std::vector<std::string>({"keep"}));
    Press(VK_RETURN);
    EXPECT_EQ(Sent(), std::vector<std::string>({"keep\r"}));
}

TEST_F(TerminalTest, CreateTakesTitleAndRectangle)
{
    CTerminalDlg placed;
    CRect at(30, 40, 630, 440);
    ASSERT_TRUE(placed.Create(&owner_, 3, "Debug Port", &at));
    CString title;
    placed.GetWindowText(title);
    EXPECT_EQ(title, "Debug Port");
    apptest::ExpectFrame(placed, 30, 40, 600, 400);
    EXPECT_EQ(platform::ResolvedFontFamily(placed.GetDlgItem(1163)->m_hWnd), "Liberation Mono");

    platform::SetResourceTable(nullptr);
    CTerminalDlg missing;
    EXPECT_FALSE(missing.Create(&owner_, 4, "none", &at));
    EXPECT_EQ(missing.m_hWnd, nullptr);
    platform::SetResourceTable(res::ProgramResources());
}

TEST_F(TerminalTest, WithoutAnOwnerLinesGoNowhere)
{
    CTerminalDlg alone;
    ASSERT_TRUE(alone.Create(nullptr, 5, "Alone", nullptr));
    alone.GetDlgItem(1163)->SetFocus();
    for (UINT vk : {UINT('A'), UINT(VK_RETURN), UINT(VK_F2)}) {
        platform::SimulateKey(alone.GetDlgItem(1163)->m_hWnd, vk);
        testsupport::PumpMessages();
    }
    CString last;
    static_cast<CListBox*>(alone.GetDlgItem(1163))->GetText(1, last);
    EXPECT_EQ(last, "a\r");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TerminalTest, Picture)
{
    term_.Printf("zvn.sorvane terminal, 100%% ready\n");
    Type("open corvex");
    Press(VK_RETURN);
    Type("status \xC2\xB5" "C");
    const std::string path = testsupport::SaveWindowPicture(term_.m_hWnd, "terminal_window");
    EXPECT_FALSE(path.empty());
}

}  // namespace
