// Edits and statics: the toolkit's line edit and label, and the input of
// the controls whose toolkit widget takes it itself (edits, list views).
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "platform/wnd_controls.h"

#include <memory>

#include "platform/afxwin.h"

namespace platform {
namespace {

// Builds a key event for a message that arrived without one; the caller owns the result. WM_CHAR
// puts the code point in the text with key 0, so 0x61 gives "a". Other messages carry only the key
// and no text.
QKeyEvent* SynthesizedKey(UINT message, WPARAM wParam)
{
    if (message == WM_CHAR) {
        const char32_t ch = static_cast<char32_t>(wParam);
        QString text = QString::fromUcs4(&ch, 1);
        return new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, text);
    }
    int key = QtKeyOf(static_cast<UINT>(wParam));
    return new QKeyEvent(message == WM_KEYDOWN ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
}

// Only the first character is tested; empty text is never printable.
bool Printable(const QString& text) { return !text.isEmpty() && text.at(0).isPrint(); }

}  // namespace

LRESULT ToolkitInput(HWND__* w, UINT message, WPARAM wParam, bool* handled)
{
    *handled = true;
    // These are the receiver and event stored when the input was queued. A message a program
    // posted itself has neither, so it falls back to the client widget.
    QObject* receiver = CurrentInputReceiver();
    const QEvent* ev = CurrentInputEvent(message);
    if (!receiver)
        receiver = ClientWidget(w);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        // The press takes focus first, so the widget sees the focus change before the click.
        SetFocus(w);
        ReplayInput(receiver, ev);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        ReplayInput(receiver, ev);
        return 0;
    case WM_KEYDOWN: {
        std::unique_ptr<QEvent> own;
        if (!ev) {
            // A posted key down has no event of its own, so one is synthesized. This lets
            // navigation keys sent by a program still reach the widget.
            own.reset(SynthesizedKey(message, wParam));
            ev = own.get();
        }
        // Typed characters arrive again as WM_CHAR; the widget takes them there.
        if (!Printable(static_cast<const QKeyEvent*>(ev)->text()))
            ReplayInput(w->widget, ev);
        return 0;
    }
    case WM_KEYUP:
        // A key up with no stored event is consumed without effect.
        if (ev)
            ReplayInput(w->widget, ev);
        return 0;
    case WM_CHAR: {
        if (ev) {
            const QList<uint> typed = static_cast<const QKeyEvent*>(ev)->text().toUcs4();
            // Each WM_CHAR from one key press shares that press's event. Only the one matching its
            // first character replays it, so a multi-character key inserts its text once. A
            // WM_CHAR whose wParam was changed is dropped.
            if (Printable(static_cast<const QKeyEvent*>(ev)->text()) && !typed.isEmpty() && typed.first() == wParam)
                ReplayInput(w->widget, ev);
            return 0;
        }
        std::unique_ptr<QEvent> own(SynthesizedKey(message, wParam));
        // A synthesized control code such as 0x08 is swallowed instead of replayed.
        if (Printable(static_cast<QKeyEvent*>(own.get())->text()))
            ReplayInput(w->widget, own.get());
        return 0;
    }
    default:
        *handled = false;
        return 0;
    }
}

QWidget* CreateEditWidget(const ControlTemplate& t, QWidget* parent)
{
    auto* e = new QLineEdit(QString::fromUtf8(t.text ? t.text : ""), parent);
    e->setFrame((t.style & WS_BORDER) != 0);
    e->setReadOnly((t.style & ES_READONLY) != 0);
    // Controls without WS_TABSTOP still take focus on a click.
    e->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    return e;
}

QWidget* CreateStaticWidget(const ControlTemplate& t, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(t.text ? t.text : ""), parent);
    // Plain text keeps markup-like text literal.
    l->setTextFormat(Qt::PlainText);
    // The low two style bits choose the horizontal alignment, and any other value means left.
    Qt::Alignment h = (t.style & 3) == SS_CENTER ? Qt::AlignHCenter : (t.style & 3) == SS_RIGHT ? Qt::AlignRight
                                                                                                 : Qt::AlignLeft;
    l->setAlignment(h | ((t.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
    // SS_CENTERIMAGE centres the text vertically on one unwrapped line. Without it, the text is
    // top-aligned and wraps.
    l->setWordWrap(!(t.style & SS_CENTERIMAGE));
    if (t.style & WS_BORDER)
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

}  // namespace platform
