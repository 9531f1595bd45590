/*
 * Copies an exception's what() text into a caller's buffer and reports it. ReportError hands the
 * text to the reporter set through SetExceptionReporter, or prints it on standard error when none
 * is set. The reporter sits in an atomic, so setting and reading it need no lock.
 */
#include "platform/afxexception.h"

#include <atomic>
#include <cstdio>

#include "platform/exception_report.h"
#include "platform/winuser.h"

namespace platform {
namespace {
std::atomic<ExceptionReporter> g_reporter{nullptr};
}

void SetExceptionReporter(ExceptionReporter reporter) { g_reporter.store(reporter); }

}  // namespace platform

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0)
        return FALSE;
    std::snprintf(lpszError, nMaxError, "%s", what());
    return TRUE;
}

int CException::ReportError(UINT nType, UINT) const
{
    char text[512];
    // The buffer holds 511 characters and the terminator; a longer what() text is cut by snprintf.
    GetErrorMessage(text, sizeof text);
    if (platform::ExceptionReporter report = platform::g_reporter.load())
        return report(text, nType);
    // No window to show it in: nobody can choose a button either.
    std::fprintf(stderr, "%s\n", text);
    return IDOK;
}
