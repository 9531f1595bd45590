// The program's objects of static lifetime, in the order in which they are
// built; each is destroyed in the reverse order.
#include "camera/camera_connection.h"
#include "programmer/programmer_dlg.h"

CCameraConnection CameraConnection;

// The application object comes here, between the connection and the names.

const CString DeviceNames[PROGRAMMER_DEVICES] = {"Main uC", "FPGA", "USB Conf"};
