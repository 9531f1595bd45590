// The update sequence: erase device 0, reboot, program devices 1, 0 and 2,
// reboot, report.
#include "camera/camera_connection.h"
#include "programmer/programmer_dlg.h"

void CProgrammerDlg::OnProgram() {}

void CProgrammerDlg::EraseMainDevice() {}

void CProgrammerDlg::ProgramDevice(int) {}

void CProgrammerDlg::RebootCamera() {}

BOOL CProgrammerDlg::CheckOneCamera(LPCSTR) { return TRUE; }

int CProgrammerDlg::IsBlank(const BYTE*, DWORD) { return 1; }

int CProgrammerDlg::CompareBlock(const BYTE*, const BYTE*, DWORD) { return 1; }
