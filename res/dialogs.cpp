// The four dialog templates. Positions and sizes are in dialog units.
#include "res/resources.h"

namespace res {

// The embedded update package, generated at build time.
extern const unsigned char UpdatePackage[];
// Both come from the source that make_update_package writes; kBinaries registers them as a binary
// resource.
extern const size_t UpdatePackageSize;

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// Style shared by the controls of the programmer and navigator templates: each is a visible child.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// A fixed-size popup with caption and system menu; DS_SETFONT makes the font named in each
// template apply.
constexpr DWORD kFixedDialog = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// Shared by the programmer and navigator windows.
constexpr const char* kTitle = "zvn.sorvane firmware programmer FW 1.34";
constexpr const char* kDialogFont = "MS Sans Serif";

// The programmer window. The three device labels get their texts from the
// first data exchange.
const ControlTemplate kProgrammerControls[] = {
    {1100, ControlKind::Static, "Main uC", 16, 41, 65, 14, kChild | SS_CENTERIMAGE | WS_GROUP, 0},
    {1101, ControlKind::Static, "FPGA", 16, 61, 65, 14, kChild | SS_CENTERIMAGE | WS_GROUP, 0},
    {1120, ControlKind::ProgressBar, "", 100, 41, 91, 14, kChild | WS_BORDER | PBS_SMOOTH, 0},
    {1121, ControlKind::ProgressBar, "", 100, 61, 91, 14, kChild | WS_BORDER | PBS_SMOOTH, 0},
    {1150, ControlKind::PushButton, "Program", 341, 38, 70, 22, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {1161, ControlKind::ListBox, "", 7, 124, 406, 82,
     kChild | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT, 0},
    {1007, ControlKind::Edit, "", 63, 11, 268, 14, kChild | WS_BORDER | ES_AUTOHSCROLL, 0},
    {1156, ControlKind::PushButton, "Load", 341, 10, 70, 23, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {-1, ControlKind::GroupBox, "Firmware:", 8, 29, 322, 86, kChild | BS_GROUPBOX, 0},
    {1343, ControlKind::Static, "Packet Name:", 8, 11, 48, 14, kChild | SS_CENTERIMAGE | WS_GROUP, 0},
    {1342, ControlKind::Static, "Please Load a Paket File !", 32, 44, 200, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {1102, ControlKind::Static, "USB Conf", 16, 81, 65, 14, kChild | SS_CENTERIMAGE | WS_GROUP, 0},
    {1122, ControlKind::ProgressBar, "", 100, 81, 91, 14, kChild | WS_BORDER | PBS_SMOOTH, 0},
};

// 420 by 214 dialog units; WS_EX_APPWINDOW gives it a taskbar button. Control 1150 is the Program
// button that OnProgram disables while it runs. The control count follows the array, so adding a
// control needs no other change.
const DialogTemplate kProgrammer = {
    IDD_PROGRAMMER, kTitle, 0, 0, 420, 214, kFixedDialog, WS_EX_APPWINDOW, kDialogFont, 8,
    kProgrammerControls, sizeof(kProgrammerControls) / sizeof(kProgrammerControls[0]),
};

// The terminal window: resizable, with minimise and maximise boxes.
const ControlTemplate kTerminalControls[] = {
    {1163, ControlKind::ListBox, "", 0, 14, 441, 266, 0x50A04500, 0},
    {1169, ControlKind::PushButton, "Clear", 0, 0, 56, 14, 0x50000000, 0},
    {1166, ControlKind::PushButton, "Close", 56, 0, 56, 14, 0x50000000, 0},
};

// Its window and control styles are raw numbers, not named flags. The analyzer reuses ids 1166 and
// 1169, which Win32 allows because control ids are per dialog.
const DialogTemplate kTerminal = {
    IDD_TERMINAL, "Terminal Window", 0, 0, 442, 278, 0x90CF0040, 0, kDialogFont, 8,
    kTerminalControls, sizeof(kTerminalControls) / sizeof(kTerminalControls[0]),
};

// The navigator: the main window.
const ControlTemplate kNavigatorControls[] = {
    {1176, ControlKind::PushButton, "Quit", 336, 34, 73, 21, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {1155, ControlKind::PushButton, "Connect", 336, 6, 73, 21, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {1344, ControlKind::Static, "- Please connect zvn.sorvane to a USB Port of your PC.", 10, 7, 176, 8,
     kChild | SS_LEFT | WS_GROUP, 0},
    {1345, ControlKind::Static, "- Please make sure that only one ZVN USB Camera is connected.", 10, 22, 208, 8,
     kChild | SS_LEFT | WS_GROUP, 0},
    {1346, ControlKind::Static, "- Press 'Connect' button to run programmer. ", 10, 36, 138, 8,
     kChild | SS_LEFT | WS_GROUP, 0},
    {1347, ControlKind::Static, "- zvn.sorvane found and connected.", 10, 7, 115, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {1348, ControlKind::Static, "Camera Update succeeded. Please press 'Quit'.", 44, 39, 151, 8,
     kChild | SS_LEFT | WS_GROUP, 0},
};

// Statics 1344 and 1347 share the position 10,7, and every control here is created visible.
const DialogTemplate kNavigator = {
    IDD_NAVIGATOR, kTitle, 0, 0, 415, 65, kFixedDialog, 0, kDialogFont, 8,
    kNavigatorControls, sizeof(kNavigatorControls) / sizeof(kNavigatorControls[0]),
};

// The telegram analyzer; its filter labels are German.
const ControlTemplate kTeleAnalyzerControls[] = {
    {1217, ControlKind::ListView, "", 0, 40, 495, 365, 0x50800001, 0},
    {1166, ControlKind::PushButton, "Close", 50, 0, 50, 14, 0x50000000, 0},
    {1169, ControlKind::PushButton, "Clear", 0, 0, 50, 14, 0x50000000, 0},
    {1218, ControlKind::CheckBox, "Nur Corvex", 115, 10, 50, 10, 0x50010003, 0},
    {1219, ControlKind::CheckBox, "Kommandos", 175, 10, 55, 10, 0x50010003, 0},
    {1220, ControlKind::CheckBox, "Antworten", 175, 20, 55, 10, 0x50010003, 0},
    {1221, ControlKind::CheckBox, "Nur Fehler", 115, 20, 50, 10, 0x50010003, 0},
    {-1, ControlKind::GroupBox, "Filter:", 105, 0, 135, 35, 0x50000007, 0},
};

// The list view 1217 fills the area below y 40; the filter check boxes sit in the group box above
// it.
const DialogTemplate kTeleAnalyzer = {
    IDD_TELE_ANALYZER, "Telegram Analyzer", 0, 0, 495, 405, 0x90C800C0, 0, kDialogFont, 8,
    kTeleAnalyzerControls, sizeof(kTeleAnalyzerControls) / sizeof(kTeleAnalyzerControls[0]),
};

// Each template carries its own IDD_ id from resources.h.
const DialogTemplate* const kDialogs[] = {&kProgrammer, &kTerminal, &kNavigator, &kTeleAnalyzer};

// These literals must match UPDATE_PACKAGE_RESOURCE_TYPE and UPDATE_PACKAGE_RESOURCE_ID in
// update_package.h. The generator makes the package 284550 bytes, above
// UPDATE_PACKAGE_MIN_RESOURCE_SIZE.
const platform::BinaryResource kBinaries[] = {
    {"FW_Update", 111, UpdatePackage, UpdatePackageSize},
};

// Both counts are taken with sizeof, so they follow the arrays.
const platform::ResourceTable kTable = {
    kDialogs, sizeof(kDialogs) / sizeof(kDialogs[0]), kBinaries, sizeof(kBinaries) / sizeof(kBinaries[0]),
};

}  // namespace

// Returns the address of a namespace-scope constant, valid for the whole run.
const platform::ResourceTable* ProgramResources() { return &kTable; }

}  // namespace res
