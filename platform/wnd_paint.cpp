// Painting: what needs painting, paint contexts and the fills they leave on a
// window, rectangles.
#include <QPainter>

#include "platform/wnd_internal.h"

#include <cstring>

#include "platform/afxwin.h"
#include "platform/wnd_private.h"

namespace platform {
namespace {

// Depth-first, parent before children: the first visible window in the tree that needs painting
// and has redraw on. A hidden window hides its whole subtree.
HWND FindPaintIn(HWND h)
{
    HWND__* w = Lookup(h);
    if (!w || !w->visible)
        return nullptr;
    if (w->needsPaint && w->redraw && VisibleChain(w))
        return h;
    for (HWND c : w->children)
        if (HWND f = FindPaintIn(c))
            return f;
    return nullptr;
}

}  // namespace

HWND FindPaint(HWND filter)
{
    if (filter) {
        HWND__* w = Lookup(filter);
        // With a filter, only that window itself is considered, not its children, and only if it
        // belongs to the calling thread.
        if (w && w->thread == std::this_thread::get_id() && w->needsPaint && w->redraw && VisibleChain(w))
            return filter;
        return nullptr;
    }
    std::vector<HWND> tops = g_topLevels;
    // Without a filter, the calling thread's top-level windows are searched in creation order.
    for (HWND t : tops) {
        HWND__* w = Lookup(t);
        if (!w || w->thread != std::this_thread::get_id())
            continue;
        if (HWND f = FindPaintIn(t))
            return f;
    }
    return nullptr;
}

void InvalidateTree(HWND__* w, bool erase, bool children)
{
    w->needsPaint = true;
    // The erase request builds up until BeginPaint or ValidateRect clears it, so a later
    // invalidation without erase does not cancel an earlier one.
    w->erase = w->erase || erase;
    if (!children)
        return;
    for (HWND c : w->children)
        if (HWND__* cw = Lookup(c))
            InvalidateTree(cw, erase, !(cw->style & WS_CLIPCHILDREN));
}

void UpdateTree(HWND h)
{
    HWND__* w = Lookup(h);
    if (!w)
        return;
    if (w->needsPaint && w->redraw && VisibleChain(w))
        CallWindowProcedure(h, WM_PAINT, 0, 0);
    // Looked up again because the window procedure may have ended the window during its paint.
    w = Lookup(h);
    if (!w)
        return;
    // The children are copied, because painting may change the window's list of children.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        UpdateTree(c);
}

void PaintLayer(QWidget* widget, HWND__* w)
{
    if (w->layer.empty())
        return;
    QPainter p(widget);
    QPoint off = ClientOffset(w);
    // Replays the fills that FillRect recorded since the last BeginPaint, shifted from client to
    // widget coordinates.
    for (const FillOp& op : w->layer)
        p.fillRect(op.rect.translated(off), op.colour);
}

void CountPaint(HWND__* w) { ++w->paintCount; }

}  // namespace platform

using namespace platform;

// ---- Painting ------------------------------------------------------------------------------------------------

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL bErase)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return FALSE;
        // The rectangle is ignored: the whole window is invalidated, and its children too unless
        // it has WS_CLIPCHILDREN.
        InvalidateTree(w, bErase != FALSE, !(w->style & WS_CLIPCHILDREN));
        return TRUE;
    });
}

BOOL ValidateRect(HWND hWnd, const RECT*)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return FALSE;
        // Validates the whole window, whatever rectangle is given.
        w->needsPaint = false;
        w->erase = false;
        return TRUE;
    });
}

BOOL UpdateWindow(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        if (!Lookup(hWnd))
            return FALSE;
        UpdateTree(hWnd);
        return TRUE;
    });
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    if (!lpPaint)
        return nullptr;
    std::memset(lpPaint, 0, sizeof(*lpPaint));
    HWND__* w = Lookup(hWnd);
    if (!w)
        return nullptr;
    // The context only names its window; EndPaint frees it.
    auto* dc = new HDC__;
    dc->hwnd = hWnd;
    lpPaint->hdc = dc;
    lpPaint->fErase = w->erase ? TRUE : FALSE;
    // The area to paint is always the whole client area.
    GetClientRect(hWnd, &lpPaint->rcPaint);
    w->needsPaint = false;
    w->erase = false;
    // The fills of earlier paints are dropped, so the fills made between this call and EndPaint
    // are the window's new face.
    w->layer.clear();
    return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    if (lpPaint)
        delete lpPaint->hdc;
    HWND__* w = Lookup(hWnd);
    if (!w || !w->widget)
        return FALSE;
    // The window's face is drawn now, so that it shows before the caller goes on.
    if (w->redraw && VisibleChain(w))
        ClientWidget(w)->repaint();
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* o = new HGDIOBJ__;
    o->kind = GdiObject::Brush;
    o->colour = QColor(GetRValue(color), GetGValue(color), GetBValue(color));
    return o;
}

BOOL DeleteObject(HGDIOBJ ho)
{
    if (!ho)
        return FALSE;
    delete ho;
    return TRUE;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    if (!hDC || !lprc || !hbr || hbr->kind != GdiObject::Brush)
        return 0;
    HWND__* w = Lookup(hDC->hwnd);
    if (!w)
        return 0;
    const QPoint from(ClampCoordinate(lprc->left), ClampCoordinate(lprc->top));
    const QPoint to(ClampCoordinate(static_cast<long long>(lprc->right) - 1),
                    ClampCoordinate(static_cast<long long>(lprc->bottom) - 1));
    // A RECT excludes its right and bottom edges, and the QRect built from two corners includes
    // them: {0, 0, 10, 5} becomes the corners (0, 0) and (9, 4), 10 by 5.
    w->layer.push_back({QRect(from, to), hbr->colour});
    return 1;
}

BOOL DrawIcon(HDC, int, int, HICON hIcon) { return hIcon ? TRUE : FALSE; }

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom)
{
    if (!lprc)
        return FALSE;
    lprc->left = xLeft;
    lprc->top = yTop;
    lprc->right = xRight;
    lprc->bottom = yBottom;
    return TRUE;
}

BOOL SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

// A null rectangle counts as empty.
BOOL IsRectEmpty(const RECT* lprc) { return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top; }

BOOL OffsetRect(LPRECT lprc, int dx, int dy)
{
    if (!lprc)
        return FALSE;
    // Each edge saturates instead of overflowing when the offset is large.
    lprc->left = Saturate(static_cast<long long>(lprc->left) + dx);
    lprc->right = Saturate(static_cast<long long>(lprc->right) + dx);
    lprc->top = Saturate(static_cast<long long>(lprc->top) + dy);
    lprc->bottom = Saturate(static_cast<long long>(lprc->bottom) + dy);
    return TRUE;
}

BOOL PtInRect(const RECT* lprc, POINT pt)
{
    // The left and top edges are inside and the right and bottom edges outside, so a point on the
    // right edge is not in the rectangle.
    return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}
