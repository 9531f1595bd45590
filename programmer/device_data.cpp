// Device preparation and the error reports of the device procedures.
#include "programmer/programmer_dlg.h"

BOOL CProgrammerDlg::PrepareDeviceData(int, LONG&, LONG&, LONG&) { return FALSE; }

void CProgrammerDlg::ReportFileError(DWORD, LPCSTR) {}

void CProgrammerDlg::ReportDeviceError(DWORD, LPCSTR) {}

void WriteSerialNumberDigits(DWORD, BYTE*) {}
