// The controls: Qt widgets that show them, and the default handling of their
// messages (list box, progress bar, list view, buttons, statics, edits).
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTableWidget>

#include "platform/wnd_qt.h"

#include <algorithm>
#include <cstring>

#include "platform/afxwin.h"

namespace platform {
namespace {

void MarkChanged(HWND__* w) { w->needsPaint = true; }

// ---- List box ------------------------------------------------------------------------------

LRESULT ListBoxProc(HWND__* w, ListBoxWidget* lb, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    auto& items = lb->items;
    const int count = static_cast<int>(items.size());
    switch (message) {
    case LB_ADDSTRING:
        items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
        lb->SyncScrollBar();
        MarkChanged(w);
        return count;
    case LB_INSERTSTRING: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (at == -1)
            at = count;
        if (at < 0 || at > count)
            return LB_ERR;
        items.insert(items.begin() + at, lParam ? reinterpret_cast<const char*>(lParam) : "");
        if (lb->sel >= at)
            ++lb->sel;
        lb->SyncScrollBar();
        MarkChanged(w);
        return at;
    }
    case LB_DELETESTRING: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (at < 0 || at >= count)
            return LB_ERR;
        items.erase(items.begin() + at);
        if (lb->sel == at)
            lb->sel = -1;
        else if (lb->sel > at)
            --lb->sel;
        if (lb->top > at)
            --lb->top;
        lb->SetTop(lb->top);
        MarkChanged(w);
        return count - 1;
    }
    case LB_RESETCONTENT:
        items.clear();
        lb->sel = -1;
        lb->top = 0;
        lb->SyncScrollBar();
        MarkChanged(w);
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_GETTEXT: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (at < 0 || at >= count || !lParam)
            return LB_ERR;
        const std::string& s = items[static_cast<size_t>(at)];
        std::memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
        return static_cast<LRESULT>(s.size());
    }
    case LB_GETTEXTLEN: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (at < 0 || at >= count)
            return LB_ERR;
        return static_cast<LRESULT>(items[static_cast<size_t>(at)].size());
    }
    case LB_SETTOPINDEX: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (at < 0 || (at >= count && count > 0) || (count == 0 && at != 0))
            return LB_ERR;
        lb->SetTop(at);
        MarkChanged(w);
        return LB_OKAY;
    }
    case LB_GETTOPINDEX:
        return lb->top;
    case LB_INITSTORAGE: {
        size_t want = items.size() + static_cast<size_t>(std::max<INT_PTR>(0, static_cast<INT_PTR>(wParam)));
        items.reserve(want);
        return static_cast<LRESULT>(items.capacity());
    }
    case LB_SETCURSEL: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (at < -1 || at >= count || (w->style & LBS_NOSEL))
            return LB_ERR;
        lb->sel = at;
        MarkChanged(w);
        lb->viewport()->update();
        return at == -1 ? LB_ERR : at;
    }
    case LB_GETCURSEL:
        return lb->sel;
    case LB_GETITEMHEIGHT:
        return lb->ItemHeight();
    case WM_LBUTTONDOWN: {
        SetFocus(w);
        int y = static_cast<short>(HIWORD(lParam));
        int at = lb->top + y / std::max(1, lb->ItemHeight());
        if (at >= 0 && at < count && !(w->style & LBS_NOSEL)) {
            lb->sel = at;
            lb->viewport()->update();
        }
        return 0;
    }
    case WM_KEYDOWN: {
        int page = std::max(1, lb->PageItems());
        // A list that never selects moves its view instead.
        const bool noSel = (w->style & LBS_NOSEL) != 0;
        int to = noSel ? lb->top : lb->sel;
        switch (wParam) {
        case VK_UP: to = std::max(0, to - 1); break;
        case VK_DOWN: to = std::min(count - 1, to + 1); break;
        case VK_PRIOR: to = std::max(0, to - page); break;
        case VK_NEXT: to = std::min(count - 1, to + page); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = count - 1; break;
        default: return 0;
        }
        if (count == 0)
            return 0;
        if (noSel) {
            lb->SetTop(to);
            lb->viewport()->update();
            return 0;
        }
        lb->sel = to;
        if (to < lb->top)
            lb->SetTop(to);
        else if (to >= lb->top + page)
            lb->SetTop(to - page + 1);
        lb->viewport()->update();
        return 0;
    }
    default:
        *handled = false;
        return 0;
    }
}

// ---- Group box ------------------------------------------------------------------------------

// The frame is an etched line, not filled; the title interrupts its top line
// and stands on the dialog's background, as the windowing system draws it.
class GroupBoxWidget : public QWidget {
public:
    GroupBoxWidget(HWND__* w, QWidget* parent) : QWidget(parent), w_(w) {}

protected:
    void paintEvent(QPaintEvent*) override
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

private:
    HWND__* w_;
};

// ---- Progress bar ----------------------------------------------------------------------------

LRESULT ProgressProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    auto setPos = [&](int pos) -> LRESULT {
        int old = w->pos;
        w->pos = std::clamp(pos, w->lo, std::max(w->lo, w->hi));
        if (w->pos != old) {
            // The bar shows a new position at once, also while its thread is busy.
            InvalidateRect(w, nullptr, FALSE);
            UpdateWindow(w);
        }
        return old;
    };
    switch (message) {
    case PBM_SETRANGE: {
        LRESULT old = MAKELONG(w->lo, w->hi);
        w->lo = static_cast<short>(LOWORD(lParam));
        w->hi = static_cast<short>(HIWORD(lParam));
        w->pos = std::clamp(w->pos, w->lo, std::max(w->lo, w->hi));
        InvalidateRect(w, nullptr, TRUE);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(w->lo, w->hi);
        w->lo = static_cast<int>(static_cast<INT_PTR>(wParam));
        w->hi = static_cast<int>(lParam);
        w->pos = std::clamp(w->pos, w->lo, std::max(w->lo, w->hi));
        InvalidateRect(w, nullptr, TRUE);
        return old;
    }
    case PBM_GETRANGE:
        return wParam ? w->lo : w->hi;
    case PBM_SETPOS:
        return setPos(static_cast<int>(static_cast<INT_PTR>(wParam)));
    case PBM_DELTAPOS:
        return setPos(w->pos + static_cast<int>(static_cast<INT_PTR>(wParam)));
    case PBM_SETSTEP: {
        int old = w->step;
        w->step = static_cast<int>(static_cast<INT_PTR>(wParam));
        return old;
    }
    case PBM_STEPIT: {
        int next = w->pos + w->step;
        if (next > w->hi)
            next = w->lo + (next - w->hi);
        return setPos(next);
    }
    case PBM_GETPOS:
        return w->pos;
    default:
        *handled = false;
        return 0;
    }
}

// ---- Buttons --------------------------------------------------------------------------------------

void Click(HWND__* w)
{
    if (auto* box = qobject_cast<QCheckBox*>(w->widget.data()))
        if ((w->style & 0x0F) == BS_AUTOCHECKBOX)
            box->setChecked(!box->isChecked());
    if (HWND__* p = Lookup(w->parent))
        SendMessageA(p, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(w));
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

// ---- Edit and list view: the toolkit's own widgets take the input -----------------------------------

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

bool Printable(const QString& text) { return !text.isEmpty() && text.at(0).isPrint(); }

LRESULT ToolkitInput(HWND__* w, UINT message, WPARAM wParam, bool* handled)
{
    *handled = true;
    QObject* receiver = CurrentInputReceiver();
    const QEvent* ev = CurrentInputEvent(message);
    if (!receiver)
        receiver = ClientWidget(w);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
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
            own.reset(SynthesizedKey(message, wParam));
            ev = own.get();
        }
        // Typed characters arrive again as WM_CHAR; the widget takes them there.
        if (!Printable(static_cast<const QKeyEvent*>(ev)->text()))
            ReplayInput(w->widget, ev);
        return 0;
    }
    case WM_KEYUP:
        if (ev)
            ReplayInput(w->widget, ev);
        return 0;
    case WM_CHAR: {
        if (ev) {
            const QList<uint> typed = static_cast<const QKeyEvent*>(ev)->text().toUcs4();
            if (Printable(static_cast<const QKeyEvent*>(ev)->text()) && !typed.isEmpty() && typed.first() == wParam)
                ReplayInput(w->widget, ev);
            return 0;
        }
        std::unique_ptr<QEvent> own(SynthesizedKey(message, wParam));
        if (Printable(static_cast<QKeyEvent*>(own.get())->text()))
            ReplayInput(w->widget, own.get());
        return 0;
    }
    default:
        *handled = false;
        return 0;
    }
}

LRESULT ListViewProc(HWND__* w, QTableWidget* t, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    auto text = [](LPCSTR s) { return QString::fromUtf8(s ? s : ""); };
    switch (message) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = w->lvExStyle;
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        w->lvExStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        t->setShowGrid((w->lvExStyle & LVS_EX_GRIDLINES) != 0);
        t->setSelectionBehavior((w->lvExStyle & LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                                      : QAbstractItemView::SelectItems);
        MarkChanged(w);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return w->lvExStyle;
    case LVM_INSERTCOLUMNA: {
        auto* col = reinterpret_cast<const LVCOLUMNA*>(lParam);
        if (!col)
            return -1;
        int at = std::clamp(static_cast<int>(static_cast<INT_PTR>(wParam)), 0, t->columnCount());
        t->insertColumn(at);
        auto* head = new QTableWidgetItem((col->mask & LVCF_TEXT) ? text(col->pszText) : QString());
        int fmt = (col->mask & LVCF_FMT) ? col->fmt & 3 : LVCFMT_LEFT;
        head->setTextAlignment((fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                                            : Qt::AlignLeft) |
                               Qt::AlignVCenter);
        t->setHorizontalHeaderItem(at, head);
        if ((col->mask & LVCF_WIDTH) && col->cx >= 0)
            t->setColumnWidth(at, col->cx);
        MarkChanged(w);
        return at;
    }
    case LVM_GETCOLUMNA: {
        auto* col = reinterpret_cast<LVCOLUMNA*>(lParam);
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (!col || at < 0 || at >= t->columnCount())
            return FALSE;
        QTableWidgetItem* head = t->horizontalHeaderItem(at);
        if (col->mask & LVCF_WIDTH)
            col->cx = t->columnWidth(at);
        if (col->mask & LVCF_FMT) {
            Qt::Alignment a = head ? Qt::Alignment(head->textAlignment()) : Qt::AlignLeft;
            col->fmt = (a & Qt::AlignRight) ? LVCFMT_RIGHT : (a & Qt::AlignHCenter) ? LVCFMT_CENTER : LVCFMT_LEFT;
        }
        if (col->mask & LVCF_SUBITEM)
            col->iSubItem = at;
        if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0) {
            QByteArray s = head ? head->text().toUtf8() : QByteArray();
            size_t n = std::min(static_cast<size_t>(s.size()), static_cast<size_t>(col->cchTextMax) - 1);
            std::memcpy(col->pszText, s.constData(), n);
            col->pszText[n] = '\0';
        }
        return TRUE;
    }
    case LVM_INSERTITEMA: {
        auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (!item)
            return -1;
        int at = std::clamp(item->iItem, 0, t->rowCount());
        t->insertRow(at);
        if (item->mask & LVIF_TEXT)
            t->setItem(at, 0, new QTableWidgetItem(text(item->pszText)));
        MarkChanged(w);
        return at;
    }
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA: {
        auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (!item)
            return FALSE;
        int row = message == LVM_SETITEMA ? item->iItem : static_cast<int>(static_cast<INT_PTR>(wParam));
        if (row < 0 || row >= t->rowCount() || item->iSubItem < 0 || item->iSubItem >= t->columnCount())
            return FALSE;
        if (message == LVM_SETITEMTEXTA || (item->mask & LVIF_TEXT))
            t->setItem(row, item->iSubItem, new QTableWidgetItem(text(item->pszText)));
        MarkChanged(w);
        return TRUE;
    }
    case LVM_GETITEMTEXTA: {
        auto* item = reinterpret_cast<LVITEMA*>(lParam);
        int row = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (!item || !item->pszText || item->cchTextMax <= 0)
            return 0;
        item->pszText[0] = '\0';
        if (row < 0 || row >= t->rowCount() || item->iSubItem < 0 || item->iSubItem >= t->columnCount())
            return 0;
        QTableWidgetItem* cell = t->item(row, item->iSubItem);
        QByteArray s = cell ? cell->text().toUtf8() : QByteArray();
        size_t n = std::min(static_cast<size_t>(s.size()), static_cast<size_t>(item->cchTextMax) - 1);
        std::memcpy(item->pszText, s.constData(), n);
        item->pszText[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case LVM_DELETEITEM: {
        int row = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (row < 0 || row >= t->rowCount())
            return FALSE;
        t->removeRow(row);
        MarkChanged(w);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        t->setRowCount(0);
        MarkChanged(w);
        return TRUE;
    case LVM_GETITEMCOUNT:
        return t->rowCount();
    case LVM_SCROLL: {
        t->doItemsLayout();
        int rowHeight = std::max(1, t->verticalHeader()->defaultSectionSize());
        int dy = static_cast<int>(lParam);
        int rows = dy >= 0 ? (dy + rowHeight - 1) / rowHeight : -((-dy + rowHeight - 1) / rowHeight);
        t->verticalScrollBar()->setValue(t->verticalScrollBar()->value() + rows);
        t->horizontalScrollBar()->setValue(t->horizontalScrollBar()->value() + static_cast<int>(static_cast<INT_PTR>(wParam)));
        MarkChanged(w);
        return TRUE;
    }
    case LVM_GETTOPINDEX:
        t->doItemsLayout();
        return t->verticalScrollBar()->value();
    case LVM_GETCOUNTPERPAGE:
        return t->viewport()->height() / std::max(1, t->verticalHeader()->defaultSectionSize());
    case LVM_ENSUREVISIBLE: {
        int row = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (row < 0 || row >= t->rowCount())
            return FALSE;
        t->doItemsLayout();
        t->scrollToItem(t->item(row, 0) ? t->item(row, 0) : nullptr);
        if (!t->item(row, 0))
            t->verticalScrollBar()->setValue(row);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        int col = static_cast<int>(static_cast<INT_PTR>(wParam));
        return col >= 0 && col < t->columnCount() ? t->columnWidth(col) : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        int col = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (col < 0 || col >= t->columnCount())
            return FALSE;
        t->setColumnWidth(col, static_cast<int>(static_cast<short>(LOWORD(lParam))));
        return TRUE;
    }
    default:
        return ToolkitInput(w, message, wParam, handled);
    }
}

}  // namespace

// ---- Widgets ---------------------------------------------------------------------------------------------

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

ProgressWidget::ProgressWidget(HWND__* w, QWidget* parent) : QWidget(parent), w_(w) {}

void ProgressWidget::paintEvent(QPaintEvent*)
{
    CountPaint(w_);
    QPainter p(this);
    QRect all = rect();
    QRect face = all;
    if (w_->style & WS_BORDER) {
        p.setPen(QColor(0x64, 0x64, 0x64));
        p.drawRect(all.adjusted(0, 0, -1, -1));
        face = all.adjusted(1, 1, -1, -1);
    }
    p.fillRect(face, QColor(0xE6, 0xE6, 0xE6));
    int span = w_->hi - w_->lo;
    if (span > 0 && w_->pos > w_->lo) {
        int filled = static_cast<int>(static_cast<long long>(face.width()) * (w_->pos - w_->lo) / span);
        QColor bar(0x06, 0xB0, 0x25);
        if (w_->style & PBS_SMOOTH) {
            p.fillRect(QRect(face.left(), face.top(), filled, face.height()), bar);
        } else {
            int chunk = std::max(2, face.height() * 2 / 3);
            for (int x = 0; x < filled; x += chunk + 2)
                p.fillRect(QRect(face.left() + x, face.top() + 1, std::min(chunk, filled - x), face.height() - 2), bar);
        }
    }
    p.end();
    PaintLayer(this, w_);
}

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

void CachedScrollBar::paintEvent(QPaintEvent* e)
{
    // A hovered or pressed part is drawn by the bar itself, which alone knows it.
    if (underMouse() || isSliderDown() || QWidget::mouseGrabber() == this) {
        faceKey_.clear();
        QScrollBar::paintEvent(e);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    // The face depends on where the parts lie, not on the values behind them.
    std::vector<qint64> key = {opt.rect.width(),
                               opt.rect.height(),
                               static_cast<qint64>(opt.state),
                               opt.minimum == opt.maximum,
                               opt.sliderValue == opt.minimum,
                               opt.sliderValue == opt.maximum,
                               opt.upsideDown,
                               opt.direction,
                               opt.palette.cacheKey(),
                               qRound(devicePixelRatio() * 100),
                               static_cast<qint64>(reinterpret_cast<quintptr>(style()))};
    for (QStyle::SubControl part : {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                                    QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        const QRect r = style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
        key.insert(key.end(), {r.x(), r.y(), r.width(), r.height()});
    }
    if (key != faceKey_) {
        const qreal ratio = devicePixelRatio();
        face_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        face_.setDevicePixelRatio(ratio);
        face_.fill(Qt::transparent);
        QPainter p(&face_);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
        faceKey_ = std::move(key);
    }
    QPainter p(this);
    p.drawImage(0, 0, face_);
}

ListBoxWidget::ListBoxWidget(HWND__* w, QWidget* parent) : QAbstractScrollArea(parent), w_(w)
{
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    setFrameStyle((w->style & WS_BORDER) ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

int ListBoxWidget::ItemHeight() const { return std::max(1, QFontMetrics(font()).height()); }

int ListBoxWidget::PageItems() const { return std::max(1, viewport()->height() / ItemHeight()); }

void ListBoxWidget::SyncScrollBar()
{
    const int count = static_cast<int>(items.size());
    if (w_->style & WS_VSCROLL) {
        // The bar appears when the lines no longer fit, decided here so that
        // it shows at once rather than at the next pass of the event loop.
        int page = std::max(1, (height() - 2 * frameWidth()) / ItemHeight());
        bool need = count > page;
        Qt::ScrollBarPolicy want = need ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (verticalScrollBarPolicy() != want)
            setVerticalScrollBarPolicy(want);
    }
    const int maxTop = std::max(0, count - PageItems());
    QScrollBar* bar = verticalScrollBar();
    bar->blockSignals(true);
    bar->setRange(0, maxTop);
    bar->setPageStep(PageItems());
    bar->setSingleStep(1);
    top = std::clamp(top, 0, maxTop);
    bar->setValue(top);
    bar->blockSignals(false);
}

void ListBoxWidget::SetTop(int index)
{
    SyncScrollBar();
    const int maxTop = std::max(0, static_cast<int>(items.size()) - PageItems());
    top = std::clamp(index, 0, maxTop);
    QScrollBar* bar = verticalScrollBar();
    bar->blockSignals(true);
    bar->setValue(top);
    bar->blockSignals(false);
}

void ListBoxWidget::scrollContentsBy(int, int)
{
    top = verticalScrollBar()->value();
    viewport()->update();
}

void ListBoxWidget::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    SyncScrollBar();
}

void ListBoxWidget::paintEvent(QPaintEvent*)
{
    CountPaint(w_);
    QPainter p(viewport());
    const int h = ItemHeight();
    const int ascent = QFontMetrics(font()).ascent();
    const int width = viewport()->width();
    int y = 0;
    for (size_t i = static_cast<size_t>(std::max(0, top)); i < items.size() && y < viewport()->height(); ++i, y += h) {
        bool selected = static_cast<int>(i) == sel;
        if (selected)
            p.fillRect(QRect(0, y, width, h), palette().color(QPalette::Highlight));
        p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(QPoint(2, y + ascent), QString::fromUtf8(items[i].c_str()));
    }
}

QWidget* CreateControlWidget(HWND__* w, const ControlTemplate& t, QWidget* parent)
{
    QString text = QString::fromUtf8(t.text ? t.text : "");
    const bool tabStop = (t.style & WS_TABSTOP) != 0;
    switch (t.kind) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(text, parent);
        b->setAutoDefault(false);
        b->setDefault((t.style & 0x0F) == BS_DEFPUSHBUTTON);
        b->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return b;
    }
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
    case ControlKind::Static: {
        auto* l = new QLabel(text, parent);
        l->setTextFormat(Qt::PlainText);
        Qt::Alignment h = (t.style & 3) == SS_CENTER ? Qt::AlignHCenter : (t.style & 3) == SS_RIGHT ? Qt::AlignRight
                                                                                                     : Qt::AlignLeft;
        l->setAlignment(h | ((t.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        l->setWordWrap(!(t.style & SS_CENTERIMAGE));
        if (t.style & WS_BORDER)
            l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setFocusPolicy(Qt::NoFocus);
        return l;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, parent);
        e->setFrame((t.style & WS_BORDER) != 0);
        e->setReadOnly((t.style & ES_READONLY) != 0);
        e->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return e;
    }
    case ControlKind::ListBox: {
        auto* lb = new ListBoxWidget(w, parent);
        lb->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return lb;
    }
    case ControlKind::ProgressBar:
        return new ProgressWidget(w, parent);
    case ControlKind::ListView: {
        auto* table = new QTableWidget(0, 0, parent);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->horizontalHeader()->setHighlightSections(false);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setShowGrid(false);
        table->setWordWrap(false);
        table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        table->setFrameStyle((t.style & WS_BORDER) ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
        table->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return table;
    }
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

namespace {
struct KeyPair {
    int qt;
    UINT vk;
};
const KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},       {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT},   {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},       {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},       {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT}, {Qt::Key_Slash, VK_DIVIDE},    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
};
}  // namespace

UINT VirtualKeyOf(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<UINT>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<UINT>('0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<UINT>(VK_F1 + (qtKey - Qt::Key_F1));
    for (const KeyPair& k : kKeys)
        if (k.qt == qtKey)
            return k.vk;
    return 0;
}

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
    return 0;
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
