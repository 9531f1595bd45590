// The program's resources: its dialog templates and binary resources.
#pragma once

#include "platform/dlgtemplate.h"

// Dialog template ids.
#define IDD_PROGRAMMER 102
#define IDD_TERMINAL 103
#define IDD_NAVIGATOR 104
#define IDD_TELE_ANALYZER 106

namespace res {

// The table to hand to platform::SetResourceTable before the first window.
const platform::ResourceTable* ProgramResources();

}  // namespace res
