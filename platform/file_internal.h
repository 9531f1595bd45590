// Shared by the platform's file code.
#pragma once

#include "platform/win32.h"

#include <string>

namespace platform {

// A path as the file system takes it: "\\" and "/" both separate.
std::string NativePath(LPCTSTR name);

}  // namespace platform
