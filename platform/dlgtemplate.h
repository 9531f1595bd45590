// Dialog templates as data, and the resource table built into the executable.
// res/ defines the program's templates and resources; the application (and a
// test) installs them with SetResourceTable before it creates a window.
#pragma once

#include <cstddef>

#include "platform/win32.h"
#include "platform/winstyles.h"

namespace platform {

enum class ControlKind {
    Static,      // label; SS_* style bits
    PushButton,  // BS_PUSHBUTTON or BS_DEFPUSHBUTTON
    CheckBox,    // BS_AUTOCHECKBOX
    GroupBox,    // BS_GROUPBOX
    Edit,
    ListBox,
    ProgressBar,
    ListView,
};

// Positions and sizes in dialog units. `style` holds every style bit of the
// control, WS_CHILD and WS_VISIBLE included.
struct ControlTemplate {
    int id;  // -1 for a control without an id
    ControlKind kind;
    const char* text;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};

struct DialogTemplate {
    int id;
    const char* caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    const char* fontFace;
    int fontPointSize;
    const ControlTemplate* controls;
    size_t controlCount;
};

// A binary resource such as the embedded update package ("FW_Update", 111).
struct BinaryResource {
    const char* type;
    int id;
    const unsigned char* data;
    size_t size;
};

struct ResourceTable {
    const DialogTemplate* const* dialogs;
    size_t dialogCount;
    const BinaryResource* binaries;
    size_t binaryCount;
};

// Installs the table; nullptr removes it. The table must outlive its use.
void SetResourceTable(const ResourceTable* table);
const ResourceTable* GetResourceTable();
const DialogTemplate* FindDialogTemplate(int id);
const BinaryResource* FindBinaryResource(const char* type, int id);

// Dialog units to pixels with the base units of "MS Sans Serif" 8 pt at 96 dpi.
inline int DluToPixelsX(int dlu) { return dlu * 6 / 4; }
inline int DluToPixelsY(int dlu) { return dlu * 13 / 8; }

}  // namespace platform
