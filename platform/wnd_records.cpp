// Window records: the registry behind HWND, the widgets that show them and
// the class-library objects attached to them.
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QThread>

#include "platform/wnd_internal.h"

#include <unordered_set>

#include "platform/afxwin.h"
#include "platform/wnd_private.h"

namespace platform {
namespace {

// Guards g_windows and the id and permanent fields of the records in it. Every accessor below
// takes it, so any thread may check a handle while another thread forgets it.
std::mutex g_windowsMutex;
// A handle counts as a window only while its record is in this set. After ForgetRecord the
// record's handle looks up as null rather than as a record.
std::unordered_set<HWND> g_windows;

}  // namespace

std::vector<HWND> g_topLevels;
// Until this is set, RegisterWidget and HwndOfWidget do nothing and return nothing.
QHash<const QObject*, HWND>* g_widgetMap = nullptr;

void Raise(QWidget* w)
{
    // Under the offscreen platform the widget is left where it is in the stacking order.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
}

bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Walks up through WS_CHILD records to the first record without WS_CHILD. The result is true only
// if every record on the way is visible and that last one still has its widget. A parent that is
// no longer registered ends the walk with false.
bool VisibleChain(HWND__* w)
{
    while (w) {
        if (!w->visible)
            return false;
        if (!(w->style & WS_CHILD))
            return !w->widget.isNull();
        w = Lookup(w->parent);
    }
    return false;
}

HWND__* NewRecord(WndClass cls, int id, DWORD style, DWORD exStyle, HWND parent, const char* text)
{
    auto* w = new HWND__;
    w->cls = cls;
    w->id = id;
    // Together with the step at 61, WS_VISIBLE is dropped from the stored style and WS_DISABLED is
    // kept. Visibility lives in the visible field, which starts false whatever the style asked.
    w->style = style & ~(WS_VISIBLE | WS_DISABLED);
    w->exStyle = exStyle;
    w->parent = parent;
    // The creating thread, which WindowThread reports and which ObjectOf's work runs on.
    w->thread = std::this_thread::get_id();
    w->text = text ? text : "";
    w->visible = false;
    if (style & WS_DISABLED)
        w->style |= WS_DISABLED;
    // Every field is set before the record enters the set, so no other thread can find a
    // half-filled record.
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows.insert(w);
    return w;
}

// Only removes the record from the set and does not delete it. From then on Lookup, PermanentOf
// and RecordId give null or 0 for it.
void ForgetRecord(HWND h)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows.erase(h);
}

HWND__* Lookup(HWND h)
{
    if (!h)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    return g_windows.count(h) ? h : nullptr;
}

bool WindowThread(HWND h, std::thread::id* tid)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    if (!h || !g_windows.count(h))
        return false;
    *tid = h->thread;
    return true;
}

void RegisterWidget(QWidget* widget, HWND h)
{
    if (g_widgetMap && widget)
        g_widgetMap->insert(widget, h);
}

HWND HwndOfWidget(const QObject* o)
{
    // Walks up the object parents, so that a child widget with no entry of its own yields the
    // handle of its nearest registered ancestor. A map entry whose record was forgotten is passed
    // over.
    while (o && g_widgetMap) {
        HWND h = g_widgetMap->value(o, nullptr);
        if (h && Lookup(h))
            return h;
        // A toolkit window of its own (a message box, a file dialog) takes its
        // own input, even when its owner is one of ours.
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow())
            return nullptr;
        o = o->parent();
    }
    return nullptr;
}

QWidget* ClientWidget(HWND__* w)
{
    if (!w->widget)
        return nullptr;
    // For a scroll area the client is its viewport, not the frame around it.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w->widget.data()))
        return area->viewport();
    return w->widget;
}

QPoint ClientOffset(HWND__* w)
{
    if (!w->widget)
        return QPoint();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w->widget.data()))
        return area->viewport()->mapTo(area, QPoint(0, 0));
    // A bordered progress or static control draws its border in its own widget, so its client area
    // starts one pixel in.
    if ((w->style & WS_BORDER) && (w->cls == WndClass::Progress || w->cls == WndClass::Static))
        return QPoint(1, 1);
    return QPoint();
}

// Read and written under the registry's lock: any thread may ask while the
// window's own thread destroys it.
CWnd* PermanentOf(HWND h)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    return h && g_windows.count(h) ? h->permanent : nullptr;
}

void SetPermanent(HWND h, CWnd* object)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    if (h && g_windows.count(h))
        h->permanent = object;
}

int RecordId(HWND h)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    return h && g_windows.count(h) ? h->id : 0;
}

void SetRecordId(HWND h, int id)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    if (h && g_windows.count(h))
        h->id = id;
}

CWnd* ObjectOf(HWND h)
{
    // Runs on the window's own thread. The permanent object wins, and a temporary one is made only
    // when no permanent object is attached.
    return OnWindowThread(h, [&]() -> CWnd* {
        if (CWnd* p = PermanentOf(h))
            return p;
        return TemporaryOf(h);
    });
}

CWnd* TemporaryOf(HWND h)
{
    HWND__* w = Lookup(h);
    if (!w)
        return nullptr;
    // Made once and kept in the record, so later calls return the same object.
    if (!w->temporary) {
        // Of the control's own class, so that the usual casts of GetDlgItem's
        // result name the object's real type.
        switch (w->cls) {
        case WndClass::Button: w->temporary = new CButton; break;
        case WndClass::Static: w->temporary = new CStatic; break;
        case WndClass::Edit: w->temporary = new CEdit; break;
        case WndClass::ListBox: w->temporary = new CListBox; break;
        case WndClass::Progress: w->temporary = new CProgressCtrl; break;
        case WndClass::ListView: w->temporary = new CListCtrl; break;
        default: w->temporary = new CWnd; break;
        }
        w->temporary->m_hWnd = h;
    }
    return w->temporary;
}

}  // namespace platform
