// The program's objects of static lifetime, in the order in which they are
// built; each is destroyed in the reverse order.
#include "app/tarvel_app.h"
#include "camera/camera_connection.h"
#include "programmer/programmer_dlg.h"

CCameraConnection CameraConnection;

CTarvelApp theApp;

const CString DeviceNames[PROGRAMMER_DEVICES] = {"Main uC", "FPGA", "USB Conf"};
