// The last entry of the driver's table, which one incomplete build leaves out.
#include "simulator/sim.h"

namespace kx4sim {
uint32_t SetTimeouts(void* cameraHandle, const uint32_t* timeouts, uint32_t length);
}

extern "C" {

KX4SIM_EXPORT Set_Timeouts_Fn Set_Timeouts;

uint32_t WINAPI Set_Timeouts(void* cameraHandle, const uint32_t* timeouts, uint32_t length)
{
    return kx4sim::SetTimeouts(cameraHandle, timeouts, length);
}

}
