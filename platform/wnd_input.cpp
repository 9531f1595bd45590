// The toolkit's input translated into queued messages, and the dialog
// keyboard that works on them.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindowStateChangeEvent>

#include "platform/wnd_internal.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/afxwin.h"
#include "platform/wnd_private.h"

namespace platform {
namespace {

thread_local int t_replayDepth = 0;

// ---- Keys, as the windowing system makes them on the US layout ----------------------------------

struct KeyPair {
    int qt;
    UINT vk;
};
// A shifted symbol is the key it lies on; of the keys of one code, the
// unshifted one comes first.
const KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},       {Qt::Key_Tab, VK_TAB},             {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},          {Qt::Key_Return, VK_RETURN},       {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},          {Qt::Key_Control, VK_CONTROL},     {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},          {Qt::Key_CapsLock, VK_CAPITAL},    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},          {Qt::Key_PageUp, VK_PRIOR},        {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},              {Qt::Key_Home, VK_HOME},           {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},                {Qt::Key_Right, VK_RIGHT},         {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},        {Qt::Key_Delete, VK_DELETE},       {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},    {Qt::Key_Print, VK_SNAPSHOT},      {Qt::Key_Menu, VK_APPS},
    {Qt::Key_Super_L, VK_LWIN},         {Qt::Key_Super_R, VK_RWIN},        {Qt::Key_ParenRight, '0'},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},                  {Qt::Key_NumberSign, '3'},         {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},             {Qt::Key_AsciiCircum, '6'},        {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},            {Qt::Key_ParenLeft, '9'},          {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Colon, VK_OEM_1},          {Qt::Key_Equal, VK_OEM_PLUS},      {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_Comma, VK_OEM_COMMA},      {Qt::Key_Less, VK_OEM_COMMA},      {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD},   {Qt::Key_Greater, VK_OEM_PERIOD},
    {Qt::Key_Slash, VK_OEM_2},          {Qt::Key_Question, VK_OEM_2},      {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_AsciiTilde, VK_OEM_3},     {Qt::Key_BracketLeft, VK_OEM_4},   {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_Backslash, VK_OEM_5},      {Qt::Key_Bar, VK_OEM_5},           {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_BraceRight, VK_OEM_6},     {Qt::Key_Apostrophe, VK_OEM_7},    {Qt::Key_QuoteDbl, VK_OEM_7},
};
// The keypad's own codes, for the keys that type there.
const KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},      {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL},    {Qt::Key_Slash, VK_DIVIDE},
};

UINT VirtualKeyOf(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return static_cast<UINT>(VK_NUMPAD0 + (key - Qt::Key_0));
        for (const KeyPair& k : kKeypad)
            if (k.qt == key)
                return k.vk;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<UINT>(VK_F1 + (key - Qt::Key_F1));
    for (const KeyPair& k : kKeys)
        if (k.qt == key)
            return k.vk;
    return 0;
}

// Alt with a key, and F10, are system keys; with Ctrl as well, Alt is not.
bool IsSystemKey(UINT vk, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return false;
    return (modifiers & Qt::AltModifier) || vk == VK_F10;
}

// The editing, navigation and function keys type nothing, although the X
// key text of Delete is DEL (0x7F).
bool TypesNothing(int key)
{
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Print:
    case Qt::Key_SysReq:
    case Qt::Key_Pause:
    case Qt::Key_Clear:
        return true;
    default:
        return key >= Qt::Key_F1 && key <= Qt::Key_F35;
    }
}

// What a key types with Ctrl, by the key, not by the X key text: a letter
// its control code, with Shift too; [ \ ] Escape their control codes, Space
// a space, Enter a line feed and Backspace DEL, only without Shift; the
// control codes of @ ^ _ only with Shift, on 2 6 and -; every other key
// nothing. -1 for nothing.
int ControlCharacter(UINT vk, bool shift)
{
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<int>(vk - 'A' + 1);
    switch (vk) {
    case VK_OEM_4:
    case VK_ESCAPE: return shift ? -1 : 0x1B;
    case VK_OEM_5: return shift ? -1 : 0x1C;
    case VK_OEM_6: return shift ? -1 : 0x1D;
    case VK_SPACE: return shift ? -1 : ' ';
    case VK_RETURN: return shift ? -1 : '\n';
    case VK_BACK: return shift ? -1 : 0x7F;
    case '2': return shift ? 0x00 : -1;
    case '6': return shift ? 0x1E : -1;
    case VK_OEM_MINUS: return shift ? 0x1F : -1;
    default: return -1;
    }
}

// The characters a key press types, as the windowing system makes them:
// with Ctrl, those above (with Alt as well, nothing on the US layout);
// otherwise the key text's printable characters and its control codes up
// to Escape, never DEL or a C1 control.
std::vector<uint> TypedCharacters(const QKeyEvent& key)
{
    std::vector<uint> chars;
    if (TypesNothing(key.key()))
        return chars;
    const Qt::KeyboardModifiers mods = key.modifiers();
    if (mods & Qt::ControlModifier) {
        const int c = ControlCharacter(VirtualKeyOf(key.key(), mods), (mods & Qt::ShiftModifier) != 0);
        if (c >= 0 && !(mods & Qt::AltModifier))
            chars.push_back(static_cast<uint>(c));
        return chars;
    }
    for (uint c : key.text().toUcs4()) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (!control || (c >= 0x01 && c <= 0x1B))
            chars.push_back(c);
    }
    return chars;
}

HWND MouseTarget(QObject* o)
{
    HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
    if (!h) {
        auto* area = qobject_cast<QAbstractScrollArea*>(o->parent());
        if (area && area->viewport() == o)
            h = g_widgetMap ? g_widgetMap->value(area, nullptr) : nullptr;
    }
    return h;
}

class InputFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (t_replayDepth > 0 || !o->isWidgetType())
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(e);
            HWND h = MouseTarget(o);
            HWND__* w = Lookup(h);
            if (!w || !w->widget || !w->widget->isEnabled())
                return false;
            UINT msg;
            if (me->button() == Qt::LeftButton)
                msg = e->type() == QEvent::MouseButtonPress     ? WM_LBUTTONDOWN
                      : e->type() == QEvent::MouseButtonRelease ? WM_LBUTTONUP
                                                                : WM_LBUTTONDBLCLK;
            else if (me->button() == Qt::RightButton && e->type() != QEvent::MouseButtonDblClick)
                msg = e->type() == QEvent::MouseButtonPress ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            else
                return false;
            QPoint p = static_cast<QWidget*>(o)->mapTo(w->widget, me->position().toPoint()) - ClientOffset(w);
            PostInput(h, msg, 0, MAKELPARAM(p.x(), p.y()), o, e);
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            HWND h = HwndOfWidget(o);
            HWND__* w = Lookup(h);
            if (!w)
                return false;
            auto* ke = static_cast<QKeyEvent*>(e);
            const Qt::KeyboardModifiers mods = ke->modifiers();
            const UINT vk = VirtualKeyOf(ke->key(), mods);
            const bool down = e->type() == QEvent::KeyPress;
            // Bit 29: Alt is down; bits 30 and 31: the key goes up.
            LPARAM lp = 1 | ((mods & Qt::AltModifier) ? static_cast<LPARAM>(1) << 29 : 0) |
                        (down ? 0 : static_cast<LPARAM>(0xC0000000u));
            UINT msg = down ? WM_KEYDOWN : WM_KEYUP;
            if (IsSystemKey(vk, mods))
                msg = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
            PostInput(h, msg, vk, lp, o, e);
            return true;
        }
        case QEvent::Close: {
            HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
            HWND__* w = Lookup(h);
            if (!w || (w->style & WS_CHILD))
                return false;
            e->ignore();
            if (!w->destroying)
                PostInput(h, WM_CLOSE, 0, 0, nullptr, nullptr);
            return true;
        }
        case QEvent::Resize: {
            HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
            HWND__* w = Lookup(h);
            if (!w || (w->style & WS_CHILD) || !w->widget)
                return false;
            QSize s = w->widget->size();
            if (s != w->lastClientSize && !w->widget->isMinimized()) {
                w->lastClientSize = s;
                PostMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.width(), s.height()));
            }
            return false;
        }
        case QEvent::WindowStateChange: {
            HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
            HWND__* w = Lookup(h);
            if (!w || !w->widget || (w->style & WS_CHILD))
                return false;
            QSize s = w->widget->size();
            WPARAM type = w->widget->isMinimized()   ? SIZE_MINIMIZED
                          : w->widget->isMaximized() ? SIZE_MAXIMIZED
                                                     : SIZE_RESTORED;
            PostMessageA(h, WM_SIZE, type, MAKELPARAM(s.width(), s.height()));
            return false;
        }
        default:
            return false;
        }
    }
};

}  // namespace

void EnsureFilter()
{
    static InputFilter* filter = nullptr;
    if (!filter) {
        filter = new InputFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        g_widgetMap = new QHash<const QObject*, HWND>;
    }
}

HWND NextTabStop(HWND__* dlg, HWND from, bool backwards)
{
    std::vector<HWND> stops;
    for (HWND c : dlg->children) {
        HWND__* cw = Lookup(c);
        if (cw && (cw->style & WS_TABSTOP) && cw->visible && !(cw->style & WS_DISABLED))
            stops.push_back(c);
    }
    if (stops.empty())
        return nullptr;
    auto it = std::find(stops.begin(), stops.end(), from);
    if (it == stops.end())
        return backwards ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    return stops[backwards ? (i + n - 1) % n : (i + 1) % n];
}

bool IsSelfOrDescendant(HWND ancestor, HWND h)
{
    while (HWND__* w = Lookup(h)) {
        if (h == ancestor)
            return true;
        if (!(w->style & WS_CHILD))
            return false;
        h = w->parent;
    }
    return false;
}

HWND DialogFocus(HWND__* dlg)
{
    if (!dlg->widget)
        return nullptr;
    QWidget* f = dlg->widget->focusWidget();
    HWND h = f ? HwndOfWidget(f) : nullptr;
    if (!h && t_focus)
        h = t_focus;
    return h;
}

// ---- Input that came while its window was disabled ----------------------------------------------
//
// A click or key never reaches a window that was disabled when it came, or
// that was disabled before it could be handled (a double-click on a button
// whose first click disables it). Input and enablings draw on one counter.
// Only input that carries its toolkit event is stamped, as only that is found
// again when it is handled; what a program posts reaches a disabled window,
// as with the windowing system.

namespace {

unsigned long long NextInputStamp()
{
    static std::atomic<unsigned long long> stamp{0};
    return ++stamp;
}

}  // namespace

bool InputArrivedDisabled(HWND h, unsigned long long arrival)
{
    if (!arrival)
        return false;
    for (HWND__* w = Lookup(h); w; w = Lookup(w->parent)) {
        if ((w->style & WS_DISABLED) || w->enabledAt > arrival)
            return true;
        if (!(w->style & WS_CHILD))
            break;
    }
    return false;
}

HWND__* StampEnabling(HWND h)
{
    // Taken in while the window is still disabled, that input goes to the
    // parent, as the windowing system sends it, or nowhere.
    SyncWithServer();
    if (IsGuiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    HWND__* w = Lookup(h);
    if (w)
        w->enabledAt = NextInputStamp();
    return w;
}

void PostInput(HWND h, UINT message, WPARAM wParam, LPARAM lParam, QObject* receiver, const QEvent* event)
{
    QueueEntry e;
    e.msg.hwnd = h;
    e.msg.message = message;
    e.msg.wParam = wParam;
    e.msg.lParam = lParam;
    e.msg.time = GetTickCount();
    if (event) {
        e.arrival = NextInputStamp();
        e.event.reset(event->clone());
    }
    e.receiver = receiver;
    PostEntry(h, std::move(e));
}

const QEvent* CurrentInputEvent(UINT message)
{
    if (!t_dispatching || t_dispatching->msg.message != message)
        return nullptr;
    return t_dispatching->event.get();
}

QObject* CurrentInputReceiver() { return t_dispatching ? t_dispatching->receiver.data() : nullptr; }

void ReplayInput(QObject* receiver, const QEvent* event)
{
    if (!receiver || !event)
        return;
    std::unique_ptr<QEvent> copy(event->clone());
    ++t_replayDepth;
    QCoreApplication::sendEvent(receiver, copy.get());
    --t_replayDepth;
}

bool Replaying() { return t_replayDepth > 0; }

int QtKeyOf(UINT vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    if (vk >= VK_F1 && vk <= VK_F1 + 23)
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    for (const KeyPair& k : kKeys)
        if (k.vk == vk)
            return k.qt;
    for (const KeyPair& k : kKeypad)
        if (k.vk == vk)
            return k.qt;
    return 0;
}

}  // namespace platform

using namespace platform;

namespace {

// What the dialog keys need of the key behind a message, from one look-up
// of its record: whether Shift was held with it, and when it arrived.
struct DialogKey {
    bool shift;
    unsigned long long arrival;
};

DialogKey DialogKeyOf(const MSG& m)
{
    const QueueEntry* e = FindRecord(m.lPrivate);
    DialogKey k{(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0, e ? e->arrival : 0};
    if (e && e->event && e->event->type() == QEvent::KeyPress)
        k.shift = (static_cast<const QKeyEvent*>(e->event.get())->modifiers() & Qt::ShiftModifier) != 0;
    return k;
}

}  // namespace

BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg)
{
    HWND__* dlg = Lookup(hDlg);
    if (!dlg || !lpMsg || !IsSelfOrDescendant(hDlg, lpMsg->hwnd))
        return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        const DialogKey key = DialogKeyOf(*lpMsg);
        switch (lpMsg->wParam) {
        case VK_TAB:
            if (HWND next = NextTabStop(dlg, DialogFocus(dlg), key.shift))
                SetFocus(next);
            return TRUE;
        case VK_ESCAPE:
            SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
            return TRUE;
        case VK_RETURN: {
            HWND f = DialogFocus(dlg);
            HWND__* fw = Lookup(f);
            if (fw && IsSelfOrDescendant(hDlg, f) && fw->cls == WndClass::Button &&
                ((fw->style & 0x0F) == BS_PUSHBUTTON || (fw->style & 0x0F) == BS_DEFPUSHBUTTON) &&
                !(fw->style & WS_DISABLED)) {
                if (!InputArrivedDisabled(f, key.arrival))
                    SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(fw->id, BN_CLICKED), reinterpret_cast<LPARAM>(f));
                return TRUE;
            }
            LRESULT def = SendMessageA(hDlg, DM_GETDEFID, 0, 0);
            int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            HWND b = GetDlgItem(hDlg, id);
            if (!b || (IsWindowEnabled(b) && !InputArrivedDisabled(b, key.arrival)))
                SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
            return TRUE;
        }
        default:
            break;
        }
    }
    TranslateMessage(lpMsg);
    DispatchMessageA(lpMsg);
    return TRUE;
}

BOOL TranslateMessage(const MSG* lpMsg)
{
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN))
        return FALSE;
    // One WM_CHAR per character typed, whatever its length in bytes; a
    // system key types WM_SYSCHAR.
    std::vector<uint> chars;
    const QueueEntry* e = FindRecord(lpMsg->lPrivate);
    if (e && e->event && e->event->type() == QEvent::KeyPress) {
        chars = TypedCharacters(*static_cast<const QKeyEvent*>(e->event.get()));
    } else {
        UINT vk = static_cast<UINT>(lpMsg->wParam);
        if (vk >= 'A' && vk <= 'Z')
            chars.push_back(vk - 'A' + 'a');
        else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
                 vk == VK_ESCAPE)
            chars.push_back(vk);
    }
    if (chars.empty())
        return FALSE;
    HWND__* w = Lookup(lpMsg->hwnd);
    if (!w)
        return FALSE;
    auto q = QueueOf(w->thread);
    if (!q)
        return FALSE;
    std::lock_guard<std::mutex> lock(q->m);
    // The characters come next, before any later input.
    for (size_t i = chars.size(); i-- > 0;) {
        QueueEntry c;
        c.msg = *lpMsg;
        c.msg.message = lpMsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        c.msg.wParam = chars[i];
        c.msg.lPrivate = 0;
        if (e) {
            c.arrival = e->arrival;
            c.event = e->event;
            c.receiver = e->receiver;
        }
        q->posted.push_front(std::move(c));
    }
    return TRUE;
}
