// The telegram analyzer on template 106: trace telegrams in, rows out, with
// the filters set by clicking their check boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tele_analyzer_dlg.h"
#include "tests/app/diagnostic_window_checks.h"
#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "res/resources.h"
#include "tests/support/gui.h"

namespace {

// Trace codes for the two directions: a frame whose code is kRcvd is shown as "rcvd. from", one
// with kSent as "sent to". OtherCodesAndShortTelegramsChangeNothing shows that any other code adds
// no row, including 0x0919 with its top bit set.
const WORD kRcvd = 0x0819;
const WORD kSent = 0x0919;

// The fields of one trace telegram as Frame lays them out. Source and destination are unit
// numbers, traced is the code of the telegram traced, and tracedSize is its size, which is shown
// in the Size column.
struct Trace {
    WORD code;
    BYTE source;
    BYTE destination;
    WORD traced;
    WORD tracedSize;
    DWORD error;
};

// A whole trace telegram: the fields, the error code at offset 10 and the
// checksum byte, 15 bytes as its size field says.
std::vector<BYTE> Frame(const Trace& t, WORD size = 15)
{
    // The frame is always 15 bytes, whatever size says, and multi-byte fields go low byte first.
    // Callers that need a shorter frame copy its first size bytes, as
    // OtherCodesAndShortTelegramsChangeNothing does.
    std::vector<BYTE> f(15, 0);
    f[0] = static_cast<BYTE>(t.code);
    f[1] = static_cast<BYTE>(t.code >> 8);
    f[2] = static_cast<BYTE>(size);
    f[3] = static_cast<BYTE>(size >> 8);
    f[4] = t.source;
    f[5] = t.destination;
    f[6] = static_cast<BYTE>(t.traced);
    f[7] = static_cast<BYTE>(t.traced >> 8);
    f[8] = static_cast<BYTE>(t.tracedSize);
    f[9] = static_cast<BYTE>(t.tracedSize >> 8);
    // The error code fills offsets 10 to 13, low byte first: 0x80001058 becomes 58 10 00 80.
    for (int i = 0; i < 4; ++i)
        f[10 + i] = static_cast<BYTE>(t.error >> (8 * i));
    return f;
}

class TeleAnalyzerTest : public ::testing::Test {
protected:
    // Each test gets a fresh analyzer built from the program's resource table; without that table
    // Create fails, as CreateTakesTitleAndPosition shows. Pumping handles the messages that
    // creation queued before the test reads the window.
    void SetUp() override
    {
        platform::SetResourceTable(res::ProgramResources());
        ASSERT_TRUE(dlg_.Create(nullptr, 9, "Telegram Analyzer", nullptr));
        testsupport::PumpMessages();
    }
    void TearDown() override
    {
        dlg_.DestroyWindow();
        platform::SetResourceTable(nullptr);
    }

    CListCtrl* List() { return static_cast<CListCtrl*>(dlg_.GetDlgItem(1217)); }
    int Rows() { return List()->GetItemCount(); }
    void Add(const Trace& t) { dlg_.AddTraceTelegram(Frame(t).data()); }

    // Reads the six columns of one row in heading order: direction, telegram ID, size, response,
    // error and description.
    std::vector<std::string> Row(int row)
    {
        std::vector<std::string> out;
        for (int c = 0; c < 6; ++c)
            out.push_back(List()->GetItemText(row, c).GetString());
        return out;
    }

    // A real click followed by pumping, so the dialog's click handler has run before the next
    // step. Each click toggles the box.
    void Click(int id)
    {
        platform::SimulateClick(dlg_.GetDlgItem(id)->m_hWnd);
        testsupport::PumpMessages();
    }

    CTeleAnalyzerDlg dlg_;
};

TEST_F(TeleAnalyzerTest, TheListHasItsSixColumnsAndTheFiltersTheirInitialTicks)
{
    const char* headings[] = {"Direction", "Telegram ID", "Size", "Resp.", "Error", "Error Desc."};
    const int widths[] = {130, 250, 35, 35, 35, 250};
    for (int c = 0; c < 6; ++c) {
        LVCOLUMNA col{};
        char text[40] = "";
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = text;
        col.cchTextMax = sizeof(text);
        // LVM_GETCOLUMNA returns zero on failure, so a missing column stops the test before its
        // heading is compared.
        ASSERT_TRUE(List()->SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col)));
        EXPECT_STREQ(text, headings[c]);
        EXPECT_EQ(col.cx, widths[c]);
    }
    EXPECT_EQ(List()->GetExtendedStyle(), static_cast<DWORD>(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
    // At first "Nur Corvex" (1218) and "Nur Fehler" (1221) are clear, while "Kommandos" (1219) and
    // "Antworten" (1220) are set, so every telegram of both directions is listed.
    const struct {
        int id;
        int check;
    } kTicks[] = {{1218, BST_UNCHECKED}, {1219, BST_CHECKED}, {1220, BST_CHECKED}, {1221, BST_UNCHECKED}};
    for (const auto& t : kTicks)
        EXPECT_EQ(static_cast<CButton*>(dlg_.GetDlgItem(t.id))->GetCheck(), t.check) << t.id;
}

TEST_F(TeleAnalyzerTest, EachTraceBecomesARowOfItsFields)
{
    // An error description is a space followed by the message text. An empty message leaves the
    // space alone, as the last case shows.
    const std::string notInit = " The called module is not initialized.";
    const struct {
        const char* name;
        Trace trace;
        std::vector<std::string> row;
    } kCases[] = {
        {"response of a known code", {kSent, 1, 1, 0x1183, 269, 0},
         {"Orrin sent to Corvex", "1183 PROGFLASH", "269", "yes", "no", ""}},
        {"error response with its text after the colon", {kRcvd, 1, 1, 0x11C3, 15, 0xA0114007},
         {"Orrin rcvd. from Orrin", "11c3 PROGFLASH", "15", "yes", "yes", notInit}},
        {"the response codes of the table are never found", {kRcvd, 2, 1, 0x0080, 5, 0},
         {"Orrin rcvd. from Pellam", "Unknown telegram code: 0080", "5", "yes", "no", ""}},
        {"the first of two entries with one code", {kSent, 4, 3, 0x0019, 104, 0},
         {"Wenna sent to Astrel", "0019 DEBUG_GROUP_CODE", "104", "no", "no", ""}},
        {"a code no entry holds", {kSent, 8, 6, 0x5403, 65535, 0},
         {"Maint. Port sent to Debug Port", "Unknown telegram code: 5403", "65535", "no", "no", ""}},
        {"units 7, 0 and above 8", {kRcvd, 7, 0, 0x0303, 13, 0},
         {"?? rcvd. from ??", "0303 OPENCORVEX", "13", "no", "no", ""}},
        {"unit 9 and 255, Firewire", {kSent, 5, 255, 0x0110, 5, 0},
         {"Firewire sent to ??", "0110 GET_CAMERA_TYPE", "5", "no", "no", ""}},
        {"received by unit 9", {kRcvd, 1, 9, 0x1003, 13, 0},
         {"?? rcvd. from Orrin", "1003 ERASEFLASH", "13", "no", "no", ""}},
        {"error code 0 has no text after a colon", {kRcvd, 3, 1, 0x1043, 17, 0},
         {"Orrin rcvd. from Astrel", "1043 ERASEFLASH", "17", "no", "yes", "Error code: 0"}},
        {"an error text with an empty message", {kRcvd, 1, 2, 0x14C3, 17, 0x00003007},
         {"Pellam rcvd. from Orrin", "14c3 READFLASH", "17", "yes", "yes", " "}},
    };
    // Rows pile up across cases, so each new row is looked for at the count taken before it was
    // added.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int before = Rows();
        Add(c.trace);
        ASSERT_EQ(Rows(), before + 1);
        EXPECT_EQ(Row(before), c.row);
    }
}

TEST_F(TeleAnalyzerTest, FiltersDropTelegramsAddedAfterTheyChange)
{
    // Worked counts from the cases below. With "Nur Corvex", otherCommand and otherResponse drop,
    // leaving 3. Without Kommandos, both commands drop, leaving 3. Without Antworten, response,
    // error and otherResponse drop, leaving 2. "Nur Fehler" keeps only error, leaving 1.
    const Trace command{kSent, 1, 2, 0x1103, 269, 0};
    const Trace response{kRcvd, 2, 1, 0x1183, 15, 0};
    const Trace error{kRcvd, 2, 1, 0x11C3, 15, 0x80001058};
    const Trace otherCommand{kSent, 2, 3, 0x1103, 269, 0};    // not sent by unit 1
    const Trace otherResponse{kRcvd, 1, 3, 0x1183, 15, 0};    // not received by unit 1
    const std::vector<Trace> all = {command, response, error, otherCommand, otherResponse};
    const struct {
        const char* name;
        std::vector<int> clicks;  // on the initial ticks, clicked back after the case
        int listed;
    } kCases[] = {
        {"initial: commands and responses", {}, 5},
        {"Nur Corvex", {1218}, 3},
        {"no Kommandos", {1219}, 3},
        {"no Antworten", {1220}, 2},
        {"neither Kommandos nor Antworten", {1219, 1220}, 0},
        {"Nur Fehler", {1221}, 1},
        {"Nur Fehler without Antworten", {1221, 1220}, 0},
        {"Nur Corvex and Nur Fehler", {1218, 1221}, 1},
        {"on and off again", {1218, 1218, 1219, 1219}, 5},
    };
    // Each case clicks its boxes, clears the list, adds all five traces, and then clicks the same
    // boxes again so the next case starts from the initial ticks.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int id : c.clicks)
            Click(id);
        Click(1169);  // "Clear"
        ASSERT_EQ(Rows(), 0);
        for (const Trace& t : all)
            Add(t);
        EXPECT_EQ(Rows(), c.listed);
        for (int id : c.clicks)
            Click(id);
    }

    // With "Nur Corvex" every direction begins with unit 1's name.
    Click(1218);
    Click(1169);
    for (const Trace& t : all)
        Add(t);
    // rfind at position 0 checks only for a prefix, so each direction text must start with unit
    // 1's name.
    for (int i = 0; i < Rows(); ++i)
        EXPECT_EQ(Row(i)[0].rfind("Orrin", 0), 0u) << Row(i)[0];
    Click(1218);

    // Rows already listed stay when a filter changes.
    for (const Trace& t : all)
        Add(t);
    const int listed = Rows();
    Click(1221);
    EXPECT_EQ(Rows(), listed);
}

TEST_F(TeleAnalyzerTest, OtherCodesAndShortTelegramsChangeNothing)
{
    // A row to compare against at the end, which shows that ignored telegrams leave the list's
    // content untouched and not just its count.
    Add({kSent, 1, 1, 0x1103, 269, 0});
    ASSERT_EQ(Rows(), 1);
    const auto before = Row(0);
    for (WORD code : {WORD(0x0817), WORD(0x0000), WORD(0x0818), WORD(0x1919), WORD(0x0919 | 0x8000)}) {
        SCOPED_TRACE(code);
        dlg_.AddTraceTelegram(Frame({code, 1, 1, 0x1103, 269, 0}).data());
        EXPECT_EQ(Rows(), 1);
    }

    // Each frame is exactly as long as its size field says, so a read past
    // its end would not go unnoticed.
    const struct {
        const char* name;
        Trace trace;
        WORD size;
        bool listed;
    } kCases[] = {
        {"only code and size", {kSent, 1, 1, 0x1103, 269, 0}, 4, false},
        {"one byte short of the traced size", {kRcvd, 1, 1, 0x1183, 15, 0}, 9, false},
        {"up to the traced size", {kRcvd, 1, 1, 0x1183, 15, 0}, 10, true},
        {"error trace without all of its error code", {kRcvd, 1, 1, 0x11C3, 15, 0xA0114007}, 13, false},
        {"error trace up to its error code", {kRcvd, 1, 1, 0x11C3, 15, 0xA0114007}, 14, true},
    };
    // Worked sizes: the traced size sits at offsets 8 and 9, so 10 bytes is the shortest frame
    // listed and 9 is refused. An error trace also needs offsets 10 to 13, so 14 bytes is listed
    // and 13 is refused.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> full = Frame(c.trace, c.size);
        std::vector<BYTE> exact(full.begin(), full.begin() + c.size);
        const int rows = Rows();
        dlg_.AddTraceTelegram(exact.data());
        EXPECT_EQ(Rows(), rows + (c.listed ? 1 : 0));
    }
    EXPECT_EQ(Row(0), before);
}

TEST_F(TeleAnalyzerTest, TheOldestTwentyRowsGoWhenTheListIsFull)
{
    // Rows with sizes 0 to 219 all fit, and so does the 221st row. The 222nd makes the list drop
    // its 20 oldest rows: 222 - 20 = 202, with row 0 now showing size 20 and the last row size
    // 221.
    for (int i = 0; i < 220; ++i)
        Add({kSent, 1, 2, 0x1103, static_cast<WORD>(i), 0});
    EXPECT_EQ(Rows(), 220);
    Add({kSent, 1, 2, 0x1103, 220, 0});
    EXPECT_EQ(Rows(), 221);
    Add({kSent, 1, 2, 0x1103, 221, 0});
    EXPECT_EQ(Rows(), 202);
    EXPECT_EQ(Row(0)[2], "20");
    EXPECT_EQ(Row(201)[2], "221");
    // The newest row has been scrolled into view.
    EXPECT_GT(List()->GetTopIndex(), 0);
}

TEST_F(TeleAnalyzerTest, CloseHidesAndRowsAndFiltersRemain)
{
    // The row count at the end is this row plus the one added in each round of the hiding loop.
    Add({kSent, 1, 2, 0x1103, 269, 0});
    Click(1218);
    CRect frame;
    dlg_.GetWindowRect(&frame);
    for (const auto& way : apptest::HideWays()) {
        SCOPED_TRACE(way.name);
        way.hide(dlg_, 1217);
        testsupport::PumpMessages();
        EXPECT_FALSE(dlg_.IsWindowVisible());
        // Still taking rows while hidden.
        Add({kSent, 1, 2, 0x1103, 269, 0});
        // Only the top-left of this rectangle is taken. The frame keeps its own width and height,
        // as ExpectFrame checks.
        CRect to(70, 80, 75, 85);
        dlg_.MoveToRect(&to);
        dlg_.ShowWindow(SW_SHOW);
        EXPECT_TRUE(dlg_.IsWindowVisible());
        apptest::ExpectFrame(dlg_, 70, 80, frame.Width(), frame.Height());
    }
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(static_cast<CButton*>(dlg_.GetDlgItem(1218))->GetCheck(), BST_CHECKED);
    // This telegram is sent by unit 2 while "Nur Corvex" is still ticked, so it is dropped and the
    // count stays at four.
    Add({kSent, 2, 2, 0x1103, 269, 0});
    EXPECT_EQ(Rows(), 4);
}

TEST_F(TeleAnalyzerTest, CreateTakesTitleAndPosition)
{
    CTeleAnalyzerDlg placed;
    // A one-pixel rectangle; only its top-left is checked against the frame.
    CRect at(25, 35, 26, 36);
    ASSERT_TRUE(placed.Create(nullptr, 2, "Trace", &at));
    CString title;
    placed.GetWindowText(title);
    EXPECT_EQ(title, "Trace");
    CRect frame;
    placed.GetWindowRect(&frame);
    EXPECT_EQ(frame.left, 25);
    EXPECT_EQ(frame.top, 35);

    // Without a resource table Create returns false. The table is restored before the test ends.
    platform::SetResourceTable(nullptr);
    CTeleAnalyzerDlg missing;
    EXPECT_FALSE(missing.Create(nullptr, 3, "none", &at));
    platform::SetResourceTable(res::ProgramResources());
}

TEST_F(TeleAnalyzerTest, Picture)
{
    // Commands paired with their responses, two of them error responses, so the saved picture
    // shows both directions and filled error columns.
    const Trace traces[] = {
        {kSent, 1, 3, 0x0303, 13, 0},          {kRcvd, 3, 1, 0x0383, 17, 0},
        {kSent, 1, 3, 0x1103, 269, 0},         {kRcvd, 3, 1, 0x11C3, 17, 0x80001058},
        {kSent, 8, 1, 0x0110, 5, 0},           {kRcvd, 1, 8, 0x0190, 23, 0},
        {kSent, 1, 2, 0x1003, 13, 0},          {kRcvd, 2, 1, 0x10C3, 17, 0xA0114007},
    };
    for (const Trace& t : traces)
        Add(t);
    const std::string path = testsupport::SaveWindowPicture(dlg_.m_hWnd, "tele_analyzer_window");
    EXPECT_FALSE(path.empty());
}

}  // namespace
