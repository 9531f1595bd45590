// An entry early in the driver's table, which one incomplete build leaves out.
#include "simulator/sim.h"

namespace kx4sim {
uint32_t GetCameraError(void* cameraHandle, uint32_t* lastError);
}

extern "C" {

KX4SIM_EXPORT Get_Camera_Error_Fn Get_Camera_Error;

uint32_t WINAPI Get_Camera_Error(void* cameraHandle, uint32_t* lastError)
{
    return kx4sim::GetCameraError(cameraHandle, lastError);
}

}
