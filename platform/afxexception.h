// The class library's base of the exceptions that its code raises. Thrown by
// value here (see file.h); a handler of a window message that lets one leave
// has it reported in a message box by the window layer, and the program goes on.
#pragma once

#include "platform/win32.h"

#include <exception>

class CException : public std::exception {
public:
    // Copies the text for the user (what()) into the buffer, cut to fit.
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    // Shows that text in a message box (MB_OK and the exclamation icon by
    // default); returns the button pressed.
    virtual int ReportError(UINT nType = 0, UINT nMessageID = 0) const;
};
