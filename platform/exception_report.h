// How CException::ReportError reaches the user. The exception base belongs to
// the part of the platform without windows; the window layer installs its
// message box here, so that a program that only reads files links no GUI.
#pragma once

#include "platform/win32.h"

namespace platform {

// Shows the text with the MB_* buttons and icon of type; returns the button
// pressed (IDOK, IDCANCEL, ...).
using ExceptionReporter = int (*)(const char* text, UINT type);

// nullptr restores the report of a program without windows: the text on
// standard error, answered with IDOK.
void SetExceptionReporter(ExceptionReporter reporter);

}  // namespace platform
