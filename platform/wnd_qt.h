// Private to platform/: the window records behind HWND and the Qt widgets
// that show them. Qt headers come first so the Windows name macros of
// winuser.h never reach them.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QWidget>

class QPushButton;

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/dlgtemplate.h"
#include "platform/winuser.h"

class CWnd;

namespace platform {

enum class WndClass { Dialog, Button, Static, Edit, ListBox, Progress, ListView };

// What a paint context drew on a window; it stands until the window paints itself.
struct FillOp {
    QRect rect;
    QColor colour;
};

struct GdiObject {
    enum Kind { Brush, Font } kind;
    QColor colour;
    QFont font;
};

struct DeviceContext {
    HWND hwnd;
};

}  // namespace platform

struct HDC__ : platform::DeviceContext {};
struct HGDIOBJ__ : platform::GdiObject {};

struct HWND__ {
    platform::WndClass cls = platform::WndClass::Dialog;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // parent of a child window, owner of a popup
    std::vector<HWND> children;
    std::thread::id thread;
    QPointer<QWidget> widget;
    CWnd* permanent = nullptr;
    CWnd* temporary = nullptr;
    std::string text;
    bool visible = false;  // the window's own WS_VISIBLE
    bool redraw = true;
    bool needsPaint = false;
    bool erase = false;
    std::vector<platform::FillOp> layer;
    HFONT font = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    int paintCount = 0;
    bool dialogEnded = false;
    bool destroying = false;
    // Input that reached the layer before this stamp came while the window,
    // or a window it lies in, was disabled; see InputArrivedDisabled.
    unsigned long long enabledAt = 0;
    // The frame a window manager gave a top-level window before it framed it.
    bool frameAsked = false;
    QMargins managerFrame;
    // The kind of top-level window the window manager was last told of
    // (see PrepareTopLevel); -1 before it was told.
    int kindTold = -1;
    // Button
    bool pressed = false;
    // Progress bar
    int lo = 0, hi = 100, pos = 0, step = 10;
    // List view
    DWORD lvExStyle = 0;
    QSize lastClientSize;
};

namespace platform {

// Window records. All but Lookup must run on the window's own thread.
HWND__* Lookup(HWND h);                // nullptr unless a live window
bool WindowThread(HWND h, std::thread::id* tid);
QWidget* ClientWidget(HWND__* w);       // where input and painting happen
QPoint ClientOffset(HWND__* w);         // client origin inside the widget
HWND HwndOfWidget(const QObject* o);    // the window a widget belongs to, or nullptr
void RegisterWidget(QWidget* widget, HWND h);

// Carries a call out on the window's thread and waits for it.
void RunOnThread(std::thread::id tid, std::function<void()> fn);

template <class F>
auto OnWindowThread(HWND h, F f) -> decltype(f())
{
    using R = decltype(f());
    std::thread::id tid;
    if (!WindowThread(h, &tid)) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R{};
    }
    if (tid == std::this_thread::get_id())
        return f();
    if constexpr (std::is_void_v<R>) {
        RunOnThread(tid, [&] { f(); });
    } else {
        R r{};
        RunOnThread(tid, [&] { r = f(); });
        return r;
    }
}

// On the window's thread, f(w) with the window's record while the window has
// its widget; otherwise the fallback.
template <class R, class F>
R WithWindow(HWND h, R otherwise, F f)
{
    return OnWindowThread(h, [&]() -> R {
        HWND__* w = Lookup(h);
        if (!w || !w->widget)
            return otherwise;
        return f(w);
    });
}

template <class F>
void WithWindow(HWND h, F f)
{
    OnWindowThread(h, [&] {
        if (HWND__* w = Lookup(h); w && w->widget)
            f(w);
    });
}

// Queue
void PostInput(HWND h, UINT message, WPARAM wParam, LPARAM lParam, QObject* receiver, const QEvent* event);
const QEvent* CurrentInputEvent(UINT message);  // the Qt event behind the message being dispatched
QObject* CurrentInputReceiver();
void ReplayInput(QObject* receiver, const QEvent* event);
bool Replaying();
LRESULT CallWindowProcedure(HWND h, UINT message, WPARAM wParam, LPARAM lParam);

// Painting
void PaintLayer(QWidget* widget, HWND__* w);
void CountPaint(HWND__* w);

// Controls (wnd_controls.cpp, each family in a file of its own)
QWidget* CreateControlWidget(HWND__* w, const ControlTemplate& t, QWidget* parent);
LRESULT ControlProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
void ApplyFont(HWND__* w, const QFont& font);
void SetControlText(HWND__* w, const std::string& text);
std::string ControlText(HWND__* w);
QFont FontForFace(const char* face, int pixelHeight);
int PointsToPixels(int tenthsOfPoints);
// A push button of the toolkit's own (a message box's) painted as the
// layer's push buttons are (wnd_buttons.cpp).
void PaintAsPushButton(QPushButton* button);

// Keys (wnd_input.cpp): the toolkit's key of a virtual-key code.
int QtKeyOf(UINT vk);

class DialogWidget : public QWidget {
public:
    DialogWidget(HWND__* w, QWidget* owner);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    HWND__* w_;
};

class ProgressWidget : public QWidget {
public:
    ProgressWidget(HWND__* w, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    HWND__* w_;
};

// A scroll bar that keeps its last face and draws that again while nothing
// it shows has changed: a list that takes a line at a time moves its range
// and value with every line, but its slider only now and then by a pixel.
// Drawn anew, the bar's gradients cost more than all the list's lines, as
// the toolkit hands their fills to worker threads and waits for them.
class CachedScrollBar : public QScrollBar {
public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage face_;
    std::vector<qint64> faceKey_;
};

class ListBoxWidget : public QAbstractScrollArea {
public:
    ListBoxWidget(HWND__* w, QWidget* parent);
    std::vector<std::string> items;
    int top = 0;
    int sel = -1;
    int ItemHeight() const;
    int PageItems() const;
    void SetTop(int index);
    void SyncScrollBar();

protected:
    void paintEvent(QPaintEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    HWND__* w_;
};

}  // namespace platform
