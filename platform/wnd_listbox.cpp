// The list box: its widget with its scroll bar, and the default handling of
// its messages.
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include "platform/wnd_controls.h"

#include <algorithm>
#include <cstring>

#include "platform/afxwin.h"

namespace platform {

// Each case handles one list box message. It returns that message's result and sets *handled; only
// the default case clears it. The items, the selection (sel, -1 for none) and the first visible
// line (top) live on the widget, and every change that moves lines goes through SyncScrollBar or
// SetTop so the bar and top stay in range.
LRESULT ListBoxProc(HWND__* w, ListBoxWidget* lb, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    auto& items = lb->items;
    // The count before any change, which is why LB_ADDSTRING can return it as the index of the
    // line it appends.
    const int count = static_cast<int>(items.size());
    switch (message) {
    case LB_ADDSTRING:
        // A null string adds an empty line rather than failing.
        items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
        lb->SyncScrollBar();
        MarkChanged(w);
        return count;
    case LB_INSERTSTRING: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        // An index of -1 appends, as LB_ADDSTRING does.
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
        // The first visible line moves up with the lines above it. SetTop then clamps it, since
        // the list may now be too short to scroll that far.
        if (lb->top > at)
            --lb->top;
        lb->SetTop(lb->top);
        MarkChanged(w);
        // The new count, taken from the count read before the erase.
        return count - 1;
    }
    case LB_RESETCONTENT:
        items.clear();
        lb->sel = -1;
        // Both selection and view go back to the start, so no stale index outlives the lines.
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
        // Any existing line may become the top; an empty list accepts only 0. SetTop may still
        // lower the value so that the last page stays full.
        if (at < 0 || (at >= count && count > 0) || (count == 0 && at != 0))
            return LB_ERR;
        lb->SetTop(at);
        MarkChanged(w);
        return LB_OKAY;
    }
    case LB_GETTOPINDEX:
        return lb->top;
    case LB_INITSTORAGE: {
        // Reserves room for wParam more lines on top of those present; a negative count asks for
        // none. Returns the resulting capacity.
        size_t want = items.size() + static_cast<size_t>(std::max<INT_PTR>(0, static_cast<INT_PTR>(wParam)));
        items.reserve(want);
        return static_cast<LRESULT>(items.capacity());
    }
    case LB_SETCURSEL: {
        int at = static_cast<int>(static_cast<INT_PTR>(wParam));
        // -1 is accepted and clears the selection. A list with LBS_NOSEL refuses every selection.
        if (at < -1 || at >= count || (w->style & LBS_NOSEL))
            return LB_ERR;
        lb->sel = at;
        MarkChanged(w);
        lb->viewport()->update();
        // Clearing the selection still reports LB_ERR, because the result is the selected index.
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
        // A page is the number of whole lines that fit, at least 1. It sets how far Page Up and
        // Page Down move and when the view must follow the selection.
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
        // Other keys are left as they are, before the empty-list check.
        default: return 0;
        }
        // On an empty list the computed index can be -1, so nothing is moved or selected.
        if (count == 0)
            return 0;
        if (noSel) {
            lb->SetTop(to);
            lb->viewport()->update();
            return 0;
        }
        lb->sel = to;
        // Keeps the new selection on screen: with top 10 and a page of 5, selecting 16 scrolls so
        // that 12 is on top and 16 is the last line shown.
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

QWidget* CreateListBoxWidget(HWND__* w, const ControlTemplate& t, QWidget* parent)
{
    // The list box's messages are served by ListBoxProc above, which works on this widget.
    auto* lb = new ListBoxWidget(w, parent);
    // Without WS_TABSTOP the list still takes focus when clicked, but not by tabbing.
    lb->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    return lb;
}

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

void CachedScrollBar::paintEvent(QPaintEvent* e)
{
    // A hovered or pressed part is drawn by the bar itself, which alone knows it.
    if (underMouse() || isSliderDown() || QWidget::mouseGrabber() == this) {
        // The cached face is dropped, so the first plain paint after hovering or dragging draws
        // afresh.
        faceKey_.clear();
        QScrollBar::paintEvent(e);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // Every part is drawn into the face, so one image serves the whole bar.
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
    // The rectangles of the slider, the pages and the arrows join the key. A value change that
    // moves the slider therefore changes the key, and one that leaves every part in place reuses
    // the image.
    for (QStyle::SubControl part : {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                                    QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        const QRect r = style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
        key.insert(key.end(), {r.x(), r.y(), r.width(), r.height()});
    }
    if (key != faceKey_) {
        const qreal ratio = devicePixelRatio();
        // The image is sized in device pixels and marked with their ratio, so it is drawn back at
        // logical size without scaling blur.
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
    // The cached bar replaces the default one before any policy is set, so every later
    // SyncScrollBar acts on it.
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    setFrameStyle((w->style & WS_BORDER) ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar starts hidden; SyncScrollBar turns it on only for lists with WS_VSCROLL
    // whose lines overflow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

// Never below 1, so every division by the item height is defined.
int ListBoxWidget::ItemHeight() const { return std::max(1, QFontMetrics(font()).height()); }

// Only whole lines count: a viewport 100 high with 16-pixel lines holds 6.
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
    // The bar's values are line indexes. With 20 lines and a page of 8, the top can be 0 to 12,
    // which keeps the last page full.
    const int maxTop = std::max(0, count - PageItems());
    QScrollBar* bar = verticalScrollBar();
    // Signals are blocked so that setting the range and value does not reach scrollContentsBy; top
    // is set here directly instead.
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
    // Syncs first, so that the bar's shown state and range match the current count before the
    // index is clamped against them.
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
    // The bar's value is a line index, so the pixel deltas are ignored and top is read back from
    // the bar when the user scrolls.
    top = verticalScrollBar()->value();
    viewport()->update();
}

void ListBoxWidget::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // A new height changes the page, the range and whether the bar is needed.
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
    // Draws from the top line until the viewport is full or the lines run out. Each line is one
    // item height below the last, with its text on the baseline at the font's ascent and 2 pixels
    // in from the left.
    for (size_t i = static_cast<size_t>(std::max(0, top)); i < items.size() && y < viewport()->height(); ++i, y += h) {
        bool selected = static_cast<int>(i) == sel;
        if (selected)
            p.fillRect(QRect(0, y, width, h), palette().color(QPalette::Highlight));
        p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(QPoint(2, y + ascent), QString::fromUtf8(items[i].c_str()));
    }
}

}  // namespace platform
