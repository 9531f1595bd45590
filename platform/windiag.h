// The windowing system's side of a program and of its tests: the application
// object behind all windows, input as the user gives it, and pictures of
// windows. Free of Qt, so tests need no toolkit headers.
#pragma once

#include <string>

#include "platform/winuser.h"

namespace platform {

// The toolkit application of this process; windows can be made while it
// lives, on the thread that made it.
class GuiApplication {
public:
    GuiApplication(int& argc, char** argv);
    ~GuiApplication();
    GuiApplication(const GuiApplication&) = delete;
    GuiApplication& operator=(const GuiApplication&) = delete;

private:
    struct Impl;
    Impl* impl_;
};

// Saves what the window shows now (its client area) as a PNG file.
bool SaveWindowPng(HWND hWnd, const std::string& path);

// Input through the toolkit, the way a user's input arrives: it is queued for
// the window's thread and handled when that thread serves its messages.
void SimulateClick(HWND hWnd);
// A key press and release, with the modifier keys held that `modifiers`
// names. The key goes to the focused control of hWnd's top-level window (or
// to hWnd itself when nothing there has the focus); text is the key text
// that the X server would give with them, by default derived from the key.
enum KeyModifier : unsigned { KeyShift = 1, KeyCtrl = 2, KeyAlt = 4 };
void SimulateKey(HWND hWnd, UINT vk, const char* text = nullptr, unsigned modifiers = 0);
void SimulateCloseBox(HWND hWnd);
// A key press and release in the toolkit's own box that is open now (a
// message box or file dialog shown without a test hook), carried out on the
// thread of hOwnerThreadWindow, a window of the thread that shows the box;
// callable from any thread. False when no such box is open.
bool SimulateKeyInOpenBox(HWND hOwnerThreadWindow, UINT vk);
// What that box shows: the font of its text, after font matching, how many
// of its buttons carry an icon, how many have the heavier (black) border
// and how many the dotted focus rectangle inside it; saved as a PNG file
// unless pngPath is empty. False when no such box is open.
struct OpenBoxLooks {
    std::string fontFamily;
    int fontPixelSize = 0;
    int buttonsWithIcons = 0;
    int buttonsWithHeavyBorder = 0;
    int buttonsWithFocusDots = 0;
};
bool LooksOfOpenBox(HWND hOwnerThreadWindow, OpenBoxLooks* looks, const std::string& pngPath);

// The colour that the window shows at a point of its client area, as drawn
// now (COLORREF 0x00BBGGRR); CLR_INVALID outside the window.
COLORREF WindowPixel(HWND hWnd, int x, int y);
#define CLR_INVALID 0xFFFFFFFF

// How often the window's face has been drawn.
int PaintCount(HWND hWnd);
// Whether the window has an entry in the taskbar: a top-level window that is
// unowned and no tool window, or has WS_EX_APPWINDOW.
bool HasTaskbarEntry(HWND hWnd);
// The font family and pixel size the window's text is drawn with, after
// font matching.
std::string ResolvedFontFamily(HWND hWnd);
int ResolvedFontPixelSize(HWND hWnd);
// The windowing system's own id of a top-level window (an X window), made
// when the window has none yet; 0 for other windows.
unsigned long NativeWindowId(HWND hWnd);

}  // namespace platform
