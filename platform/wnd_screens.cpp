// The screens as the windowing system's monitors: which one a rectangle lies
// on, and what its work area is.
#include <QGuiApplication>
#include <QScreen>

#include "platform/wnd_internal.h"

#include <algorithm>
#include <cstdint>

namespace {

// A monitor is its screen's place in the toolkit's list, counted from 1.
HMONITOR MonitorAt(qsizetype index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index) + 1); }

// Reverses MonitorAt: handle n names screens[n - 1]. A null handle, one past the list, or any call
// off the GUI thread gives null.
QScreen* ScreenOf(HMONITOR m)
{
    if (!platform::IsGuiThread())
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const uintptr_t n = reinterpret_cast<uintptr_t>(m);
    return n >= 1 && n <= static_cast<uintptr_t>(screens.size()) ? screens[static_cast<qsizetype>(n - 1)] : nullptr;
}

}  // namespace

HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags)
{
    if (!lprc || !platform::IsGuiThread())
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // 64 bits wide: a rectangle read from outside may span more than an int.
    const long long l = lprc->left, t = lprc->top, r = lprc->right, b = lprc->bottom;
    // most is the screen with the largest overlap, nearest the one with the smallest gap; -1 means
    // none found yet.
    qsizetype most = -1, nearest = -1;
    long long mostArea = 0;
    double nearestDistance = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect g = screens[i]->geometry();
        const long long gl = g.left(), gt = g.top(), gr = gl + g.width(), gb = gt + g.height();
        // Overlap width and height, positive only where the rectangle and screen intersect.
        // Example: a rectangle from x 0 to 100 and a screen from 50 to 1970 give w = 100 - 50 =
        // 50.
        const long long w = std::min(r, gr) - std::max(l, gl), h = std::min(b, gb) - std::max(t, gt);
        if (w > 0 && h > 0 && w * h > mostArea) {
            most = i;
            mostArea = w * h;
        }
        // The gap outside the screen, 0 when the spans overlap. Example: r = -30 against gl = 0
        // gives dx = 30.
        const double dx = static_cast<double>(std::max({0LL, gl - r, l - gr}));
        const double dy = static_cast<double>(std::max({0LL, gt - b, t - gb}));
        // A strict comparison, so on equal distances the earlier screen in the list is kept.
        if (nearest < 0 || dx * dx + dy * dy < nearestDistance) {
            nearest = i;
            nearestDistance = dx * dx + dy * dy;
        }
    }
    // Any overlap decides the result whatever dwFlags says.
    if (most >= 0)
        return MonitorAt(most);
    if (dwFlags == MONITOR_DEFAULTTONEAREST && nearest >= 0)
        return MonitorAt(nearest);
    if (dwFlags == MONITOR_DEFAULTTOPRIMARY && !screens.isEmpty())
        return MonitorAt(screens.indexOf(QGuiApplication::primaryScreen()));
    return nullptr;
}

BOOL GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi)
{
    QScreen* s = ScreenOf(hMonitor);
    // A caller's structure smaller than MONITORINFO is refused rather than written past.
    if (!s || !lpmi || lpmi->cbSize < sizeof(MONITORINFO))
        return FALSE;
    lpmi->rcMonitor = platform::RectOf(s->geometry());
    // The work area is the screen's available geometry, the part left after panels and bars.
    lpmi->rcWork = platform::RectOf(s->availableGeometry());
    lpmi->dwFlags = s == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
