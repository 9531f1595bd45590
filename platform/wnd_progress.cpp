// The progress bar: its widget and the default handling of its messages.
#include <QPainter>

#include "platform/wnd_controls.h"

#include <algorithm>

#include "platform/afxwin.h"

namespace platform {

// Answers the progress-bar messages from the record's lo, hi, pos and step; any other message
// returns 0 with *handled set to false, so the caller must handle it further.
LRESULT ProgressProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    // Returns the old position. std::clamp needs its low bound not above its high bound, so max
    // guards an inverted range: with lo 10 and hi 5 the position is pinned to 10.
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
        // The old range is packed with lo in the low word and hi in the high word, each cut to 16
        // bits.
        LRESULT old = MAKELONG(w->lo, w->hi);
        // Both words are read as signed 16-bit values: lParam 0xFFFF0000 gives lo 0 and hi -1.
        w->lo = static_cast<short>(LOWORD(lParam));
        w->hi = static_cast<short>(HIWORD(lParam));
        // The position is pulled into the new range, and the whole bar, background included, is
        // repainted.
        w->pos = std::clamp(w->pos, w->lo, std::max(w->lo, w->hi));
        InvalidateRect(w, nullptr, TRUE);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(w->lo, w->hi);
        // Going through INT_PTR keeps the sign of a negative low bound.
        w->lo = static_cast<int>(static_cast<INT_PTR>(wParam));
        w->hi = static_cast<int>(lParam);
        w->pos = std::clamp(w->pos, w->lo, std::max(w->lo, w->hi));
        InvalidateRect(w, nullptr, TRUE);
        return old;
    }
    case PBM_GETRANGE:
        // A nonzero wParam asks for the low bound and zero asks for the high one; lParam is not
        // read.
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
        // Stepping past hi wraps by the overshoot: range 0 to 100, position 95 and step 10 give
        // 105, so the new position is 0 + 5 = 5.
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
        // The product is taken in 64 bits so that wide 32-bit ranges cannot overflow it: a face
        // 200 wide with range 0 to 100 and position 30 gives 60 filled pixels.
        int filled = static_cast<int>(static_cast<long long>(face.width()) * (w_->pos - w_->lo) / span);
        QColor bar(0x06, 0xB0, 0x25);
        if (w_->style & PBS_SMOOTH) {
            p.fillRect(QRect(face.left(), face.top(), filled, face.height()), bar);
        } else {
            // Blocks are two thirds of the face height (at least 2) with 2-pixel gaps: a face 18
            // high gives 12-pixel blocks every 14 pixels, the last one cut at the filled width.
            int chunk = std::max(2, face.height() * 2 / 3);
            for (int x = 0; x < filled; x += chunk + 2)
                p.fillRect(QRect(face.left() + x, face.top() + 1, std::min(chunk, filled - x), face.height() - 2), bar);
        }
    }
    // The painter is ended before PaintLayer paints the window's layer on this widget, because a
    // widget can have only one active painter at a time.
    p.end();
    PaintLayer(this, w_);
}

}  // namespace platform
