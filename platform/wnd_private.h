// Private to platform/: what the class library needs of the window layer.
// Free of Qt, so the class library's sources stay plain.
#pragma once

#include "platform/dlgtemplate.h"
#include "platform/winuser.h"

class CWnd;

namespace platform {

// Builds a dialog from its template with `object` attached from the start, so
// that it receives WM_CREATE, WM_SIZE and WM_INITDIALOG; shows it when the
// template says WS_VISIBLE and the dialog was not ended meanwhile. nullptr
// when no window can be made (no application, not the user-interface thread)
// or its WM_CREATE answers -1.
HWND CreateDialogWindow(const DialogTemplate* t, HWND owner, CWnd* object);

CWnd* PermanentOf(HWND h);
void SetPermanent(HWND h, CWnd* object);  // nullptr detaches
CWnd* TemporaryOf(HWND h);
// The window's permanent object, else its temporary one; looked up on the
// window's own thread, which alone creates and deletes temporaries, also when
// a worker asks.
CWnd* ObjectOf(HWND h);

LRESULT DefaultWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// The message being handled on this thread (for CWnd::Default).
const MSG& CurrentMessage();

// Blocks the calling thread until a message, a call from another thread or
// other input may be waiting.
void WaitForWork();
// Ends a WaitForWork of this thread that is under way, or the next one.
void WakeThisThread();

void CenterWindow(HWND h, HWND alternateOwner);

// Waitable objects behind thread handles.
HANDLE NewWaitObject();
void SignalWaitObject(HANDLE h);

// Runs a toolkit dialog modally while this thread keeps serving its messages.
// Defined in afx_modal.cpp.
}  // namespace platform

// Clears the attached object's handle when its window goes.
void AfxDetachWindow(HWND hWnd);
