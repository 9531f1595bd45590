// The message list on list box 1161 of the programmer window's template.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "programmer/text_box.h"
#include "res/resources.h"
#include "tests/support/gui.h"

namespace {

// The programmer window's template with its message list attached the way the
// window attaches it, a click counter on "Program" and a counter of the keys
// the window's own loop offers it.
class ListDialog : public CDialog {
public:
    ListDialog() : CDialog(102) {}
    CTextBox list;
    CFont font;
    int programClicks = 0;
    int keysOffered = 0;

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN)
            ++keysOffered;
        return CDialog::PreTranslateMessage(pMsg);
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1161, list); }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        font.CreatePointFont(100, "Courier New");
        list.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.m_hObject), TRUE);
        list.InitStorage(300, 130);
        return TRUE;
    }
    afx_msg void OnProgram() { ++programClicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListDialog, CDialog)
    ON_BN_CLICKED(1150, &ListDialog::OnProgram)
END_MESSAGE_MAP()

class TextBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceTable(res::ProgramResources());
        ASSERT_TRUE(dlg_.Create(102));
        testsupport::PumpMessages();
    }
    void TearDown() override
    {
        dlg_.DestroyWindow();
        platform::SetResourceTable(nullptr);
    }

    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (int i = 0; i < dlg_.list.GetCount(); ++i) {
            CString s;
            dlg_.list.GetText(i, s);
            out.push_back(s.GetString());
        }
        return out;
    }

    // Texts go in as arguments of "%s", as the system passes text from elsewhere.
    void Add(const std::string& text) { dlg_.list.AddText("%s", text.c_str()); }

    ListDialog dlg_;
};

TEST_F(TextBoxTest, TextsBecomeLinesAndTheFlagFollowsTheLastText)
{
    // Rows: texts added in turn to an empty list, the lines and flag after.
    const std::string l190(190, 'o');
    const struct {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::string> lines;
        int complete;
    } kCases[] = {
        {"three letters stay open", {"abc"}, {"abc"}, 0},
        {"the next text continues and completes it", {"abc", "def\n"}, {"abcdef"}, 1},
        {"a line feed alone adds an empty line to a complete list", {"x\n", "\n"}, {"x", ""}, 1},
        {"a line feed alone only completes an open line", {"ab", "\n"}, {"ab"}, 1},
        {"letter, two line feeds, letter", {"a\n\nb"}, {"a", "", "b"}, 0},
        {"an empty text on a complete list adds nothing", {"x\n", ""}, {"x"}, 1},
        {"an empty text leaves an open line open", {"ab", ""}, {"ab"}, 0},
        {"two backspaces empty an open line, which stays and is complete", {"ab", "\b", "\b"}, {""}, 1},
        {"after that the next text starts a new line", {"ab", "\b", "\b", "c"}, {"", "c"}, 0},
        {"a third backspace, on the now complete list, is a character", {"ab", "\b", "\b", "\b"}, {"", "\b"}, 0},
        {"a backspace text's letters are not shown", {"ab", "\bxyz"}, {"a"}, 0},
        {"a backspace on a complete list is an ordinary character", {"\b"}, {"\b"}, 0},
        // UTF-8: micro sign (2 bytes), euro sign (3), a four-byte emoji; a
        // stray continuation byte goes alone.
        {"a backspace takes a character of several bytes whole",
         {"a\xC2\xB5\xE2\x82\xAC\xF0\x9F\x99\x82", "\b", "\b"},
         {"a\xC2\xB5"},
         0},
        {"a stray continuation byte goes alone", {"a\x82\x82", "\b"}, {"a\x82"}, 0},
        {"a carriage return stays in the line", {"a\rb\n"}, {"a\rb"}, 1},
        {"an open line grows to 199 characters, its line feed and the rest kept",
         {l190, "ABCDEFGHIJKLM\ndddd"},
         {l190 + "ABCDEFGHI", "dddd"},
         0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        dlg_.list.Clear();
        for (const std::string& t : c.texts)
            Add(t);
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(dlg_.list.LineComplete(), c.complete);
    }
}

TEST_F(TextBoxTest, LongTextsAreCutAt199CharactersAndForeignLinesAreSafe)
{
    // The cut-off line feed leaves the line open.
    Add(std::string(249, 'x') + "\n");
    EXPECT_EQ(Lines(), std::vector<std::string>{std::string(199, 'x')});
    EXPECT_EQ(dlg_.list.LineComplete(), 0);

    // A full open line takes nothing more of the first line.
    Add("more\nnext");
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(199, 'x'), "next"}));

    // A line longer than the list's buffer, put in by other means, is cut
    // when it is continued.
    dlg_.list.Clear();
    Add("open");
    dlg_.list.DeleteString(0);
    dlg_.list.AddString(std::string(300, 'L').c_str());
    Add("!\n");
    EXPECT_EQ(Lines(), std::vector<std::string>{std::string(199, 'L')});

    // A backspace on an open line that is empty removes nothing and completes it.
    dlg_.list.Clear();
    Add("open");
    dlg_.list.DeleteString(0);
    dlg_.list.AddString("");
    Add("\b");
    EXPECT_EQ(Lines(), std::vector<std::string>{""});
    EXPECT_EQ(dlg_.list.LineComplete(), 1);
}

TEST_F(TextBoxTest, AnEmptiedListCountsAsCompleteHoweverItWasEmptied)
{
    Add("open");
    EXPECT_EQ(dlg_.list.LineComplete(), 0);
    dlg_.list.SendMessage(LB_RESETCONTENT);
    Add("xy");
    EXPECT_EQ(Lines(), std::vector<std::string>{"xy"});

    dlg_.list.Clear();
    EXPECT_EQ(dlg_.list.GetCount(), 0);
    EXPECT_EQ(dlg_.list.LineComplete(), 1);
    Add("q");
    EXPECT_EQ(Lines(), std::vector<std::string>{"q"});
}

TEST_F(TextBoxTest, ListIsTrimmedInBatchesAndScrolledToTheEnd)
{
    const struct {
        const char* name;
        int before;
        std::string text;
        std::string last;
    } kCases[] = {
        {"219 lines and one more", 219, "z\n", "z"},
        {"210 lines and 30 line feeds", 210, std::string(30, '\n'), ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        dlg_.list.Clear();
        for (int i = 0; i < c.before; ++i)
            dlg_.list.AddText("line %d\n", i);
        ASSERT_EQ(dlg_.list.GetCount(), c.before);
        Add(c.text);
        std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 204u);
        EXPECT_EQ(lines.back(), c.last);
        // The newest 204 remain: the first is the 205th from the end.
        int first = c.before + static_cast<int>(std::count(c.text.begin(), c.text.end(), '\n')) - 204;
        EXPECT_EQ(lines.front(), "line " + std::to_string(first));
        int top = dlg_.list.GetTopIndex();
        EXPECT_GT(top, 0);
        CRect client;
        dlg_.list.GetClientRect(&client);
        int page = client.Height() / static_cast<int>(dlg_.list.SendMessage(LB_GETITEMHEIGHT));
        EXPECT_EQ(top, 204 - page);
    }
    // 219 lines are kept as they are.
    dlg_.list.Clear();
    for (int i = 0; i < 219; ++i)
        dlg_.list.AddText("l\n");
    EXPECT_EQ(dlg_.list.GetCount(), 219);
}

TEST_F(TextBoxTest, AddLineAddsOneLineAsItStands)
{
    Add("open");
    EXPECT_EQ(dlg_.list.AddLine(5, "%s", "a\nb"), 1);
    EXPECT_EQ(dlg_.list.AddLine(0, "%s", std::string(250, 'w').c_str()), 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"open", "a\nb", std::string(199, 'w')}));
    EXPECT_EQ(dlg_.list.LineComplete(), 0);
}

TEST_F(TextBoxTest, EachTextRepaintsTheListOnceWhileOtherInputWaits)
{
    // A click on "Program" and a key typed into the list are waiting when
    // the busy thread writes messages.
    platform::SimulateClick(dlg_.GetDlgItem(1150)->m_hWnd);
    platform::SimulateKey(dlg_.list.m_hWnd, 'A');
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        int before = platform::PaintCount(dlg_.list.m_hWnd);
        dlg_.list.AddText("step %d\nsecond line\n", i);
        EXPECT_EQ(platform::PaintCount(dlg_.list.m_hWnd), before + 1);
        EXPECT_EQ(dlg_.programClicks, 0);
    }
    // The backspace path leaves the repaint to the next message loop.
    Add("ab");
    int before = platform::PaintCount(dlg_.list.m_hWnd);
    Add("\b");
    EXPECT_EQ(platform::PaintCount(dlg_.list.m_hWnd), before);
    EXPECT_EQ(dlg_.programClicks, 0);

    testsupport::PumpMessages();
    EXPECT_EQ(dlg_.programClicks, 1);
    EXPECT_GT(platform::PaintCount(dlg_.list.m_hWnd), before);
    // The key reached the window through its loop, not the list behind its back.
    EXPECT_EQ(dlg_.keysOffered, 1);
}

TEST_F(TextBoxTest, MessagesOfTheProgrammerWindowLookRight)
{
    dlg_.list.AddText("Orrin (M16C \xC2\xB5P) - Version: %d.%02d (Var.: %d) selected.\n", 3, 30, 1);
    dlg_.list.AddText("Telva (Spartan-3) - Version: %d.%02d (Var.: %d) selected.\n", 3, 33, 1);
    dlg_.list.AddText("\nPress Program button to update camera.");
    for (int i = 0; i < 12; ++i)
        dlg_.list.AddText("\nline %d of a long update", i);
    testsupport::PumpMessages();
    EXPECT_FALSE(testsupport::SaveWindowPicture(dlg_.m_hWnd, "message_list_102").empty());
}

}  // namespace
