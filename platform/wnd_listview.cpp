// The list view in report view: the toolkit's table, and the default
// handling of its messages.
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include "platform/wnd_controls.h"

#include <algorithm>
#include <cstring>

#include "platform/afxwin.h"

namespace platform {

// Serves the report-view messages on the table and sets *handled. Rows are list items, and columns
// are the item and its subitems, with the header item holding each column's title and format.
// Messages not listed go to ToolkitInput, which decides *handled for them.
LRESULT ListViewProc(HWND__* w, QTableWidget* t, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    auto text = [](LPCSTR s) { return QString::fromUtf8(s ? s : ""); };
    switch (message) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = w->lvExStyle;
        // A zero mask changes every bit. With old 0x21, mask 0 and lParam 0x1 the style becomes
        // 0x1; the old style is returned.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        w->lvExStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Only grid lines and full-row selection have an effect on the table; other bits are only
        // stored.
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
        // The position is clamped, so an index past the end appends the column.
        int at = std::clamp(static_cast<int>(static_cast<INT_PTR>(wParam)), 0, t->columnCount());
        t->insertColumn(at);
        auto* head = new QTableWidgetItem((col->mask & LVCF_TEXT) ? text(col->pszText) : QString());
        // Only the low two bits of the format choose the alignment.
        int fmt = (col->mask & LVCF_FMT) ? col->fmt & 3 : LVCFMT_LEFT;
        head->setTextAlignment((fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                                            : Qt::AlignLeft) |
                               Qt::AlignVCenter);
        t->setHorizontalHeaderItem(at, head);
        // A width is applied only when given and not negative; otherwise the table's default
        // stays.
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
            // The format is read back from the header's alignment, the only place it is kept.
            col->fmt = (a & Qt::AlignRight) ? LVCFMT_RIGHT : (a & Qt::AlignHCenter) ? LVCFMT_CENTER : LVCFMT_LEFT;
        }
        if (col->mask & LVCF_SUBITEM)
            col->iSubItem = at;
        if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0) {
            QByteArray s = head ? head->text().toUtf8() : QByteArray();
            // The text is cut to fit the buffer with its terminator: "Name" in a buffer of 4 comes
            // back as "Nam".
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
        // An index past the end appends the row, and a negative one inserts at the top.
        int at = std::clamp(item->iItem, 0, t->rowCount());
        t->insertRow(at);
        // Only the first column gets text on insertion; subitems are set with LVM_SETITEMTEXTA or
        // LVM_SETITEMA.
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
        // LVM_SETITEMA names the row in the item; LVM_SETITEMTEXTA names it in wParam and always
        // sets the text, whatever the mask.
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
        // The buffer is emptied first, so a row or column out of range leaves an empty string and
        // a result of 0.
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
        // Only the rows go; the columns and their headers stay.
        t->setRowCount(0);
        MarkChanged(w);
        return TRUE;
    case LVM_GETITEMCOUNT:
        return t->rowCount();
    case LVM_SCROLL: {
        // The layout is brought up to date first, so that the scroll bars' ranges match the rows.
        t->doItemsLayout();
        int rowHeight = std::max(1, t->verticalHeader()->defaultSectionSize());
        int dy = static_cast<int>(lParam);
        // The vertical bar scrolls by rows, so dy in pixels is rounded away from zero to whole
        // rows: with rows 20 high, 25 gives 2 and -25 gives -2. dx stays in pixels, because the
        // table scrolls per pixel horizontally.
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
        // Only whole rows count, rounded down.
        return t->viewport()->height() / std::max(1, t->verticalHeader()->defaultSectionSize());
    case LVM_ENSUREVISIBLE: {
        int row = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (row < 0 || row >= t->rowCount())
            return FALSE;
        t->doItemsLayout();
        t->scrollToItem(t->item(row, 0) ? t->item(row, 0) : nullptr);
        // A row with no cell in its first column cannot be scrolled to as an item, so the bar is
        // set to the row itself.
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
        // The width is the low word of lParam taken as signed.
        t->setColumnWidth(col, static_cast<int>(static_cast<short>(LOWORD(lParam))));
        return TRUE;
    }
    default:
        return ToolkitInput(w, message, wParam, handled);
    }
}

QWidget* CreateListViewWidget(const ControlTemplate& t, QWidget* parent)
{
    // Starts with no rows and no columns; LVM_INSERTCOLUMNA and LVM_INSERTITEMA add them.
    auto* table = new QTableWidget(0, 0, parent);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    // Cells cannot be edited from the keyboard or mouse; only the messages change their text.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Grid lines stay off until LVS_EX_GRIDLINES is set through LVM_SETEXTENDEDLISTVIEWSTYLE.
    table->setShowGrid(false);
    table->setWordWrap(false);
    // Horizontal scrolling goes by pixels, which lets LVM_SCROLL apply dx as given.
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setFrameStyle((t.style & WS_BORDER) ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    table->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    return table;
}

}  // namespace platform
