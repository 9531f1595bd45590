// Private to the controls' sources: each family's widget and the default
// handling of its messages, which ControlProc picks by the window's class.
#pragma once

#include "platform/wnd_qt.h"

class QTableWidget;

namespace platform {

// A change that the control shows the next time it paints.
inline void MarkChanged(HWND__* w) { w->needsPaint = true; }

// Buttons (wnd_buttons.cpp): push buttons, check boxes and group boxes.
QWidget* CreateButtonWidget(HWND__* w, const ControlTemplate& t, QWidget* parent);
LRESULT ButtonProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

// The frame is an etched line, not filled; the title interrupts its top line
// and stands on the dialog's background, as the windowing system draws it.
class GroupBoxWidget : public QWidget {
public:
    GroupBoxWidget(HWND__* w, QWidget* parent) : QWidget(parent), w_(w) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HWND__* w_;
};

// List box (wnd_listbox.cpp).
QWidget* CreateListBoxWidget(HWND__* w, const ControlTemplate& t, QWidget* parent);
LRESULT ListBoxProc(HWND__* w, ListBoxWidget* lb, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

// List view (wnd_listview.cpp).
QWidget* CreateListViewWidget(const ControlTemplate& t, QWidget* parent);
LRESULT ListViewProc(HWND__* w, QTableWidget* t, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

// Progress bar (wnd_progress.cpp).
LRESULT ProgressProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

// Edits and statics (wnd_edit.cpp).
QWidget* CreateEditWidget(const ControlTemplate& t, QWidget* parent);
QWidget* CreateStaticWidget(const ControlTemplate& t, QWidget* parent);
// The input of a control whose toolkit widget takes it itself: edits and list views.
LRESULT ToolkitInput(HWND__* w, UINT message, WPARAM wParam, bool* handled);

}  // namespace platform
