// The application object, simulated user input and window pictures.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QImage>
#include <QPixmap>

#include <cstdlib>

#include "platform/wnd_internal.h"

#include "platform/windiag.h"

namespace platform {

// Impl keeps the QApplication behind a pointer so the header needs no toolkit types. QApplication
// keeps argc by reference, so argc and argv must outlive this object.
struct GuiApplication::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    QApplication app;
};

GuiApplication::GuiApplication(int& argc, char** argv) : impl_(new Impl(argc, argv)) {}

GuiApplication::~GuiApplication()
{
    // Objects queued with deleteLater are destroyed here while the QApplication still exists. Once
    // impl_ is deleted, those pending deletions would never run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete impl_;
}

bool SaveWindowPng(HWND hWnd, const std::string& path)
{
    // An unknown hWnd gives false. grab renders the widget with its children into a pixmap, and a
    // failed file write also gives false.
    return WithWindow<bool>(hWnd, false, [&](HWND__* w) -> bool {
        return w->widget->grab().save(QString::fromUtf8(path.c_str()), "PNG");
    });
}

namespace {

// The toolkit's own box that is open now, on this thread.
QDialog* OpenBox()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(top);
        // A dialog with no mapped HWND is one the toolkit made itself, such as a message box.
        // Dialogs created through this window layer are skipped, and the first match in top-level
        // order wins.
        if (box && box->isVisible() && !HwndOfWidget(box))
            return box;
    }
    return nullptr;
}

}  // namespace

bool SimulateKeyInOpenBox(HWND hOwnerThreadWindow, UINT vk)
{
    // OnWindowThread runs the lookup and the key events on the thread that owns
    // hOwnerThreadWindow, because the box is searched for on that thread.
    return OnWindowThread(hOwnerThreadWindow, [&]() -> bool {
        QDialog* box = OpenBox();
        if (!box)
            return false;
        // Keys go to the box's focused child, such as a focused button, so Return acts on it. The
        // box itself takes them only when nothing has focus.
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        // An unmapped vk gives key 0, yet the press and release are still sent. The result is true
        // as soon as both are sent, whether or not the box reacted.
        const int key = QtKeyOf(vk);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        return true;
    });
}

bool LooksOfOpenBox(HWND hOwnerThreadWindow, OpenBoxLooks* looks, const std::string& pngPath)
{
    return OnWindowThread(hOwnerThreadWindow, [&]() -> bool {
        QDialog* box = OpenBox();
        if (!box || !looks)
            return false;
        // QFontInfo reports the font actually resolved for the box, which can differ from the one
        // requested.
        const QFontInfo font(box->font());
        looks->fontFamily = font.family().toUtf8().toStdString();
        looks->fontPixelSize = font.pixelSize();
        // All three counters start at zero, so the totals describe only this box's visible
        // buttons.
        looks->buttonsWithIcons = looks->buttonsWithHeavyBorder = looks->buttonsWithFocusDots = 0;
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
            if (!b->isVisible())
                continue;
            looks->buttonsWithIcons += !b->icon().isNull();
            // The border's middle on the left, and every other pixel dark on
            // the focus rectangle's top line: 4 pixels in within the heavier
            // border, else 3.
            const QImage face = b->grab().toImage();
            // The border counts as heavy only when the left edge pixel at mid-height is exactly
            // black.
            const bool heavy = face.pixelColor(0, face.height() / 2) == QColor(Qt::black);
            const int inset = heavy ? 4 : 3;
            int dark = 0, span = 0;
            // For a 80-pixel-wide button with a light border (inset 3), x runs from 5 to 74, so
            // span is 70. A dotted focus line darkens about 35 of these pixels.
            for (int x = inset + 2; x < face.width() - inset - 2; ++x, ++span)
                dark += face.pixelColor(x, inset).red() < 0x60;
            looks->buttonsWithHeavyBorder += heavy;
            // Buttons with a span of 4 or less never count. Otherwise dark must lie within 2 of
            // half the span, so a solid line, with all 70 pixels dark, fails.
            looks->buttonsWithFocusDots += span > 4 && std::abs(dark - span / 2) <= 2;
        }
        // An empty path skips the picture and reports success. Otherwise the result is whether the
        // save succeeded.
        return pngPath.empty() || box->grab().save(QString::fromUtf8(pngPath.c_str()), "PNG");
    });
}

void SimulateClick(HWND hWnd)
{
    WithWindow(hWnd, [&](HWND__* w) {
        QWidget* target = ClientWidget(w);
        // The click lands at the client widget's centre: a 100×40 client gets local point (50,
        // 20).
        QPointF local(target->width() / 2.0, target->height() / 2.0);
        QPointF global = target->mapToGlobal(local);
        // The press carries LeftButton among the held buttons and the release carries NoButton.
        // Both pass through the application's event filter, so they are queued like a real click.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    });
}

void SimulateKey(HWND hWnd, UINT vk, const char* text, unsigned modifiers)
{
    WithWindow(hWnd, [&](HWND__* w) {
        QWidget* target = w->widget;
        // A top-level window hands the key to its focus widget. A child control receives the key
        // itself.
        if (!(w->style & WS_CHILD) && target->focusWidget())
            target = target->focusWidget();
        QString typed;
        // Explicit text wins. A letter types in lower case, so 'Q' types "q". Digits, Space,
        // Return, Backspace, Tab and Escape type their own code, and any other key types nothing.
        if (text) {
            typed = QString::fromUtf8(text);
        } else if (vk >= 'A' && vk <= 'Z') {
            typed = QString(QChar(static_cast<ushort>(vk - 'A' + 'a')));
        } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
                   vk == VK_ESCAPE) {
            typed = QString(QChar(static_cast<ushort>(vk)));
        }
        int key = QtKeyOf(vk);
        Qt::KeyboardModifiers held;
        if (modifiers & KeyShift)
            held |= Qt::ShiftModifier;
        if (modifiers & KeyCtrl)
            held |= Qt::ControlModifier;
        if (modifiers & KeyAlt)
            held |= Qt::AltModifier;
        QKeyEvent press(QEvent::KeyPress, key, held, typed);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, held, typed);
        QCoreApplication::sendEvent(target, &release);
    });
}

void SimulateCloseBox(HWND hWnd)
{
    WithWindow(hWnd, [&](HWND__* w) {
        // The input filter turns this event into a posted WM_CLOSE for top-level windows and
        // ignores the toolkit close.
        QCloseEvent close;
        QCoreApplication::sendEvent(w->widget, &close);
    });
}

COLORREF WindowPixel(HWND hWnd, int x, int y)
{
    return WithWindow<COLORREF>(hWnd, CLR_INVALID, [&](HWND__* w) -> COLORREF {
        // x and y are client coordinates. For a scroll area the offset is its viewport's position
        // inside the frame; otherwise it is ClientOffset.
        QPoint at = QPoint(x, y) + (qobject_cast<QAbstractScrollArea*>(w->widget.data()) ? ClientWidget(w)->mapTo(w->widget, QPoint(0, 0)) : ClientOffset(w));
        QImage image = w->widget->grab().toImage();
        // A point outside the grabbed picture gives CLR_INVALID, the same result as an unknown
        // window.
        if (!image.rect().contains(at))
            return CLR_INVALID;
        QColor c = image.pixelColor(at);
        return RGB(c.red(), c.green(), c.blue());
    });
}

int PaintCount(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> int {
        HWND__* w = Lookup(hWnd);
        // A handle that no longer resolves counts 0 paints.
        return w ? w->paintCount : 0;
    });
}

bool HasTaskbarEntry(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> bool {
        HWND__* w = Lookup(hWnd);
        return w && w->widget && HasTaskbarButton(w);
    });
}

std::string ResolvedFontFamily(HWND hWnd)
{
    return WithWindow<std::string>(hWnd, std::string(), [&](HWND__* w) -> std::string {
        return QFontInfo(ClientWidget(w)->font()).family().toUtf8().toStdString();
    });
}

int ResolvedFontPixelSize(HWND hWnd)
{
    return WithWindow<int>(hWnd, 0, [&](HWND__* w) -> int { return QFontInfo(ClientWidget(w)->font()).pixelSize(); });
}

unsigned long NativeWindowId(HWND hWnd)
{
    return WithWindow<unsigned long>(hWnd, 0, [&](HWND__* w) -> unsigned long {
        // Child controls always report 0; only top-level windows report their toolkit window id.
        if (w->style & WS_CHILD)
            return 0;
        return static_cast<unsigned long>(w->widget->winId());
    });
}

}  // namespace platform
