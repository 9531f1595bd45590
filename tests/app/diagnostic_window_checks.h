// Checks both diagnostic windows share: the ways a user closes them, which
// only hide them, and where a window stands.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/afxwin.h"
#include "platform/windiag.h"

namespace apptest {

// "Close" (1166), the window's close box, and Escape typed into the control
// keyId of the window.
struct HideWay {
    const char* name;
    void (*hide)(CDialog& dlg, int keyId);
};

inline const std::vector<HideWay>& HideWays()
{
    static const std::vector<HideWay> ways = {
        {"Close", [](CDialog& d, int) { platform::SimulateClick(d.GetDlgItem(1166)->m_hWnd); }},
        {"close box", [](CDialog& d, int) { platform::SimulateCloseBox(d.m_hWnd); }},
        {"Escape", [](CDialog& d, int keyId) { platform::SimulateKey(d.GetDlgItem(keyId)->m_hWnd, VK_ESCAPE); }},
    };
    return ways;
}

// The window's frame in screen coordinates: its top-left corner and size.
inline void ExpectFrame(const CWnd& wnd, int left, int top, int width, int height)
{
    CRect frame;
    wnd.GetWindowRect(&frame);
    EXPECT_EQ(frame.left, left);
    EXPECT_EQ(frame.top, top);
    EXPECT_EQ(frame.Width(), width);
    EXPECT_EQ(frame.Height(), height);
}

}  // namespace apptest
