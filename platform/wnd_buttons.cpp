// Buttons: push buttons, check boxes and group boxes, and the default
// handling of their messages.
#include <QCheckBox>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/wnd_internal.h"
#include "platform/wnd_controls.h"

#include <algorithm>

#include "platform/afxwin.h"

namespace platform {
namespace {

void Click(HWND__* w)
{
    if (auto* box = qobject_cast<QCheckBox*>(w->widget.data()))
        if ((w->style & 0x0F) == BS_AUTOCHECKBOX)
            box->setChecked(!box->isChecked());
    if (HWND__* p = Lookup(w->parent))
        SendMessageA(p, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(w));
}

bool IsPushButton(const HWND__* w)
{
    return w && w->cls == WndClass::Button &&
           ((w->style & 0x0F) == BS_PUSHBUTTON || (w->style & 0x0F) == BS_DEFPUSHBUTTON);
}

// The push button that Enter presses has the heavier border, as with the
// windowing system: the push button with the focus, else, while the focus is
// on no push button of the dialog, its default push button.
bool LooksDefault(HWND__* w)
{
    HWND__* dlg = Lookup(w->parent);
    if (!dlg)
        return false;
    HWND__* focus = Lookup(DialogFocus(dlg));
    if (focus && focus->parent == w->parent && IsPushButton(focus) && !(focus->style & WS_DISABLED))
        return focus == w;
    return (w->style & 0x0F) == BS_DEFPUSHBUTTON;
}

// The toolkit's button face, with the windowing system's marks on it in
// place of the style's own: the heavier border of the button that Enter
// presses, and the dotted focus rectangle.
void PaintPushButton(QPushButton* b, bool heavy)
{
    QStylePainter p(b);
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange);
    opt.features = b->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    if (b->menu())
        opt.features |= QStyleOptionButton::HasMenu;
    if (b->isDown())
        opt.state |= QStyle::State_Sunken;
    if (b->isChecked())
        opt.state |= QStyle::State_On;
    if (!b->isFlat() && !b->isDown())
        opt.state |= QStyle::State_Raised;
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (heavy)
        opt.rect.adjust(1, 1, -1, -1);
    p.drawControl(QStyle::CE_PushButton, opt);
    p.setBrush(Qt::NoBrush);
    if (heavy) {
        p.setPen(b->palette().color(QPalette::WindowText));
        p.drawRect(b->rect().adjusted(0, 0, -1, -1));
    }
    if (b->hasFocus()) {
        // Inside the border, one pixel on and one off.
        const int inset = heavy ? 4 : 3;
        QPen dots(b->palette().color(QPalette::ButtonText), 0);
        dots.setDashPattern({1, 1});
        p.setPen(dots);
        p.drawRect(b->rect().adjusted(inset, inset, -inset - 1, -inset - 1));
    }
}

class PushButtonWidget : public QPushButton {
public:
    PushButtonWidget(HWND__* w, const QString& text, QWidget* parent) : QPushButton(text, parent), w_(w) {}

protected:
    void paintEvent(QPaintEvent*) override { PaintPushButton(this, LooksDefault(w_)); }

    // Which button looks default follows the focus.
    void focusInEvent(QFocusEvent* e) override
    {
        QPushButton::focusInEvent(e);
        UpdateSiblings();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QPushButton::focusOutEvent(e);
        UpdateSiblings();
    }

private:
    void UpdateSiblings()
    {
        if (QWidget* dialog = parentWidget())
            for (QPushButton* b : dialog->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
                b->update();
    }

    HWND__* w_;
};

// Paints the toolkit's own push buttons (a message box's) as the layer's
// are painted; there the default button is the one Enter presses.
class PushButtonLook : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* b = qobject_cast<QPushButton*>(o);
        if (!b || e->type() != QEvent::Paint)
            return false;
        PaintPushButton(b, b->isDefault());
        return true;
    }
};

}  // namespace

void PaintAsPushButton(QPushButton* button)
{
    button->installEventFilter(new PushButtonLook(button));
}

LRESULT ButtonProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    auto* button = qobject_cast<QAbstractButton*>(w->widget.data());
    bool clickable = button != nullptr;
    switch (message) {
    case BM_GETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(w->widget.data()))
            return box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return BST_UNCHECKED;
    case BM_SETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(w->widget.data()))
            box->setChecked(wParam == BST_CHECKED);
        return 0;
    case BM_CLICK:
        if (clickable)
            Click(w);
        return 0;
    case WM_LBUTTONDBLCLK:  // the second press of a double-click is a press
    case WM_LBUTTONDOWN:
        if (!clickable)
            return 0;
        SetFocus(w);
        w->pressed = true;
        button->setDown(true);
        return 0;
    case WM_LBUTTONUP: {
        if (!clickable || !w->pressed)
            return 0;
        w->pressed = false;
        button->setDown(false);
        QPoint p(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        if (QRect(QPoint(0, 0), button->size()).contains(p))
            Click(w);
        return 0;
    }
    case WM_KEYDOWN:
        if (clickable && wParam == VK_SPACE) {
            w->pressed = true;
            button->setDown(true);
        }
        return 0;
    case WM_KEYUP:
        if (clickable && wParam == VK_SPACE && w->pressed) {
            w->pressed = false;
            button->setDown(false);
            Click(w);
        }
        return 0;
    default:
        *handled = false;
        return 0;
    }
}

QWidget* CreateButtonWidget(HWND__* w, const ControlTemplate& t, QWidget* parent)
{
    QString text = QString::fromUtf8(t.text ? t.text : "");
    const bool tabStop = (t.style & WS_TABSTOP) != 0;
    switch (t.kind) {
    case ControlKind::CheckBox: {
        auto* b = new QCheckBox(text, parent);
        b->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return b;
    }
    case ControlKind::GroupBox: {
        auto* g = new GroupBoxWidget(w, parent);
        g->setFocusPolicy(Qt::NoFocus);
        return g;
    }
    default: {
        auto* b = new PushButtonWidget(w, text, parent);
        b->setAutoDefault(false);
        b->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return b;
    }
    }
}

void GroupBoxWidget::paintEvent(QPaintEvent*)
{
    CountPaint(w_);
    QPainter p(this);
    const QFontMetrics fm(font());
    const QString title = QString::fromUtf8(w_->text.c_str());
    const int top = fm.height() / 2;
    const QRect frame(0, top, width(), height() - top);
    const int gapLeft = 6;
    const int gapRight = title.isEmpty() ? gapLeft : gapLeft + fm.horizontalAdvance(title) + 4;
    const QColor dark(0xA0, 0xA0, 0xA0), light(0xFF, 0xFF, 0xFF);
    for (int pass = 0; pass < 2; ++pass) {
        // The dark line, then the light one a pixel lower and to the right.
        const QRect r = pass == 0 ? frame.adjusted(0, 0, -1, -1) : frame.adjusted(1, 1, 0, 0);
        p.setPen(pass == 0 ? dark : light);
        p.drawLine(r.topLeft(), QPoint(std::min(gapLeft, r.right()), r.top()));
        if (gapRight < r.right())
            p.drawLine(QPoint(gapRight, r.top()), r.topRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
    }
    if (!title.isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(QPoint(gapLeft + 2, fm.ascent()), title);
    }
    PaintLayer(this, w_);
}

}  // namespace platform
