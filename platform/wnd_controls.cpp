// The controls: the widget of each kind from its template, the default
// handling of their messages by class, their text and fonts, and the
// dialog's own widget. Each family lives in a file of its own (buttons,
// list box, list view, progress bar, edits and statics).
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "platform/wnd_controls.h"

#include <algorithm>

#include "platform/afxwin.h"

namespace platform {

DialogWidget::DialogWidget(HWND__* w, QWidget* owner) : QWidget(owner, Qt::Window), w_(w)
{
    setAutoFillBackground(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void DialogWidget::paintEvent(QPaintEvent*)
{
    CountPaint(w_);
    PaintLayer(this, w_);
}

QWidget* CreateControlWidget(HWND__* w, const ControlTemplate& t, QWidget* parent)
{
    switch (t.kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox:
        return CreateButtonWidget(w, t, parent);
    case ControlKind::Static:
        return CreateStaticWidget(t, parent);
    case ControlKind::Edit:
        return CreateEditWidget(t, parent);
    case ControlKind::ListBox:
        return CreateListBoxWidget(w, t, parent);
    case ControlKind::ProgressBar:
        return new ProgressWidget(w, parent);
    case ControlKind::ListView:
        return CreateListViewWidget(t, parent);
    }
    return new QWidget(parent);
}

LRESULT ControlProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = false;
    switch (w->cls) {
    case WndClass::ListBox:
        if (auto* lb = dynamic_cast<ListBoxWidget*>(w->widget.data()))
            return ListBoxProc(w, lb, message, wParam, lParam, handled);
        return 0;
    case WndClass::Progress:
        return ProgressProc(w, message, wParam, lParam, handled);
    case WndClass::Button:
        return ButtonProc(w, message, wParam, lParam, handled);
    case WndClass::Edit:
        return ToolkitInput(w, message, wParam, handled);
    case WndClass::ListView:
        if (auto* t = qobject_cast<QTableWidget*>(w->widget.data()))
            return ListViewProc(w, t, message, wParam, lParam, handled);
        return 0;
    default:
        return 0;
    }
}

void ApplyFont(HWND__* w, const QFont& font)
{
    if (!w->widget)
        return;
    w->widget->setFont(font);
    if (auto* lb = dynamic_cast<ListBoxWidget*>(w->widget.data())) {
        lb->viewport()->setFont(font);
        lb->SyncScrollBar();
    }
    if (auto* t = qobject_cast<QTableWidget*>(w->widget.data())) {
        int h = QFontMetrics(font).height() + 4;
        t->verticalHeader()->setDefaultSectionSize(h);
        t->verticalHeader()->setMinimumSectionSize(h);
        t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
}

void SetControlText(HWND__* w, const std::string& text)
{
    QString s = QString::fromUtf8(text.c_str());
    QWidget* q = w->widget;
    if (!q)
        return;
    if (w->cls == WndClass::Dialog)
        q->setWindowTitle(s);
    else if (dynamic_cast<GroupBoxWidget*>(q))
        q->update();
    else if (auto* b = qobject_cast<QAbstractButton*>(q))
        b->setText(s);
    else if (auto* l = qobject_cast<QLabel*>(q))
        l->setText(s);
    else if (auto* e = qobject_cast<QLineEdit*>(q))
        e->setText(s);
}

std::string ControlText(HWND__* w)
{
    if (w->cls == WndClass::Edit)
        if (auto* e = qobject_cast<QLineEdit*>(w->widget.data()))
            return e->text().toUtf8().toStdString();
    return w->text;
}

int PointsToPixels(int tenthsOfPoints) { return (tenthsOfPoints * 96 + 360) / 720; }

QFont FontForFace(const char* face, int pixelHeight)
{
    QString name = QString::fromUtf8(face ? face : "");
    // The dialog font of the templates has no twin here. Its glyphs are small
    // for its cell height; Liberation Sans at 10/11 of the height has about its
    // widths, so the labels stay inside their dialog-unit boxes.
    if (name == "MS Sans Serif" || name == "MS Shell Dlg" || name == "MS Shell Dlg 2" || name == "Microsoft Sans Serif") {
        name = "Liberation Sans";
        pixelHeight = pixelHeight * 10 / 11;
    }
    QFont f(name);
    if (name.contains("Courier", Qt::CaseInsensitive))
        f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(std::max(1, pixelHeight));
    return f;
}

}  // namespace platform

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC*)
{
    DeleteObject();
    auto* o = new HGDIOBJ__;
    o->kind = platform::GdiObject::Font;
    o->font = platform::FontForFace(lpszFaceName, platform::PointsToPixels(nPointSize));
    m_hObject = o;
    return TRUE;
}
