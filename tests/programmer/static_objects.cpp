// The program's static objects that the programmer library uses, defined here
// because the tests do not link the application.
#include "camera/camera_connection.h"
#include "programmer/programmer_dlg.h"

CCameraConnection CameraConnection;

const CString DeviceNames[PROGRAMMER_DEVICES] = {"Main uC", "FPGA", "USB Conf"};
