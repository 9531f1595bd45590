#include "programmer/text_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Texts and lines are held in buffers of this size, one byte for the zero.
constexpr size_t kLineBuffer = 200;
constexpr size_t kMaxLine = kLineBuffer - 1;
// At this many lines the oldest go, down to kKeptLines.
constexpr int kTrimAt = 220;
constexpr int kKeptLines = 204;
}  // namespace

BEGIN_MESSAGE_MAP(CTextBox, CListBox)
END_MESSAGE_MAP()

CTextBox::CTextBox() : m_lineComplete(1) {}

CTextBox::~CTextBox() = default;

void CTextBox::Clear()
{
    SendMessage(LB_RESETCONTENT);
    m_lineComplete = 1;
}

void CTextBox::AddText(const char* format, ...)
{
    SetRedraw(FALSE);

    char text[kLineBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    int n = GetCount();
    std::string working;
    if (m_lineComplete == 1 || n == 0) {
        working = text;
    } else {
        // The open line comes back through a buffer of the same size, so that
        // a longer line put into the list by other means is cut, not overrun.
        CString line;
        GetText(n - 1, line);
        char open[kLineBuffer];
        std::snprintf(open, sizeof(open), "%s", line.GetString());
        if (text[0] == '\b') {
            RemoveLastCharacter(open, n);
            return;
        }
        const size_t openLength = std::strlen(open);
        const size_t firstLine = std::strcspn(text, "\n");
        const size_t room = kMaxLine - openLength;
        const size_t taken = firstLine < room ? firstLine : room;
        working.assign(open, openLength);
        working.append(text, taken);
        working.append(text + firstLine);
        DeleteString(static_cast<UINT>(n - 1));
        --n;
    }

    size_t start = 0;
    for (size_t i = 0; i < working.size(); ++i) {
        if (working[i] == '\n') {
            AddString(working.substr(start, i - start).c_str());
            ++n;
            start = i + 1;
        }
    }
    if (start < working.size()) {
        AddString(working.substr(start).c_str());
        ++n;
        m_lineComplete = 0;
    } else {
        m_lineComplete = 1;
    }

    if (n >= kTrimAt)
        for (int i = 0; i < n - kKeptLines; ++i)
            DeleteString(0);

    SetTopIndex(GetCount() - 1);
    SetRedraw(TRUE);
    InvalidateRect(nullptr, FALSE);

    // Only the list's own messages: the repaint asked for above, nothing of
    // the owner's or the other controls'. Keys typed into the list wait for
    // the thread's loop, which offers them to the owning window first: taken
    // here they would reach the list alone, and a terminal echoing one key
    // would lose those typed after it.
    MSG msg;
    while (::PeekMessage(&msg, m_hWnd, 0, WM_KEYFIRST - 1, PM_REMOVE) ||
           ::PeekMessage(&msg, m_hWnd, WM_KEYLAST + 1, 0xFFFFFFFFu, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

void CTextBox::RemoveLastCharacter(const char* openLine, int count)
{
    char line[kLineBuffer];
    std::snprintf(line, sizeof(line), "%s", openLine);
    // A character of several bytes goes whole; a stray byte goes alone.
    const size_t length = std::strlen(line);
    if (length > 0) {
        size_t start = length - 1;
        while (start > 0 && length - start < 4 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80)
            --start;
        const unsigned char lead = static_cast<unsigned char>(line[start]);
        const size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        line[bytes == length - start ? start : length - 1] = '\0';
    }
    if (line[0] == '\0')
        m_lineComplete = 1;
    DeleteString(static_cast<UINT>(count - 1));
    AddString(line);
    SetRedraw(TRUE);
    InvalidateRect(nullptr, FALSE);
    SetTopIndex(GetCount() - 1);
}

int CTextBox::AddLine(int, const char* format, ...)
{
    char text[kLineBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return AddString(text);
}
