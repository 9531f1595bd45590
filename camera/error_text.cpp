/*
 * Turns a 32-bit device result code into one readable line. GetErrorText splits the code into its
 * fields and picks a Layer from kLayers by the layer number. Each Layer bundles a name, a
 * device-name list and bounded error and warning text tables. DeviceNameOf names the device byte
 * and Lookup fetches the message by index. The line is built in a local buffer and copied out only
 * if it fits. Every table is wrapped with its compile-time length by Table or MakeLayer, so each
 * lookup is bounded by the real array size.
 */
#include "camera/error_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Common table: 31 entries; an index without a message holds an empty text.
const char* const kCommonTexts[31] = {
    /*   0 */ "OK.",
    /*   1 */ "Function call with wrong parameter.",
    /*   2 */ "Handle is invalid.",
    /*   3 */ "No memory available.",
    /*   4 */ "A file handle could not be opened.",
    /*   5 */ "Timeout in function.",
    /*   6 */ "A buffer is to small.",
    /*   7 */ "The called module is not initialized.",
    /*   8 */ "Disk full.",
    /*   9 */ "",
    /*  10 */ "",
    /*  11 */ "",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "",
    /*  15 */ "",
    /*  16 */ "Validation of context failed",
    /*  17 */ "Wrong library version",
    /*  18 */ "Wrong camera version",
    /*  19 */ "Option is not available",
    /*  20 */ "",
    /*  21 */ "",
    /*  22 */ "",
    /*  23 */ "",
    /*  24 */ "A file could not be opened",
    /*  25 */ "Read file failed",
    /*  26 */ "Write file failed",
    /*  27 */ "File format unknown",
    /*  28 */ "Test checksum of file failed",
    /*  29 */ "Test of values in file failed",
    /*  30 */ "Test version of file failed",
};

// Firmware errors: 161 entries; an index without a message holds an empty text.
const char* const kFirmwareErrorTexts[161] = {
    /*   0 */ "OK.",
    /*   1 */ "Timeout in telegram.",
    /*   2 */ "Wrong checksum in telegram.",
    /*   3 */ "No acknowledge.",
    /*   4 */ "Wrong size in array.",
    /*   5 */ "Data is inkonsistent.",
    /*   6 */ "Unknown command telegram.",
    /*   7 */ "",
    /*   8 */ "FPGA init failed.",
    /*   9 */ "FPGA configuration failed.",
    /*  10 */ "High temperature.",
    /*  11 */ "Supply voltage out of range.",
    /*  12 */ "No response from I2C Device.",
    /*  13 */ "Checksum in code area is wrong.",
    /*  14 */ "An address is out of range.",
    /*  15 */ "No device is open for update.",
    /*  16 */ "The delivered buffer is to small.",
    /*  17 */ "To much data delivered to function.",
    /*  18 */ "Error while writing to camera.",
    /*  19 */ "Error while reading from camera.",
    /*  20 */ "Was not able to render graph.",
    /*  21 */ "The handle is not known.",
    /*  22 */ "Value is out of allowed range.",
    /*  23 */ "Desired function not possible.",
    /*  24 */ "SDRAM type read from SPD unknown.",
    /*  25 */ "Different SDRAM modules mounted.",
    /*  26 */ "For CMOS sensor two modules needed.",
    /*  27 */ "No SDRAM mounted.",
    /*  28 */ "Segment size is too large.",
    /*  29 */ "Segment is out of range.",
    /*  30 */ "Value is out of range.",
    /*  31 */ "Image read not possible.",
    /*  32 */ "Command/data not supported by this hardware.",
    /*  33 */ "Starting record failed due not armed.",
    /*  34 */ "Arm is not possible while record active.",
    /*  35 */ "",
    /*  36 */ "",
    /*  37 */ "Segment too small for image.",
    /*  38 */ "COC built is too large for internal memory.",
    /*  39 */ "COC has invalid data at fix position.",
    /*  40 */ "Correction data not valid.",
    /*  41 */ "CCD calibration not finished.",
    /*  42 */ "Image Transfer pending",
    /*  43 */ "",
    /*  44 */ "",
    /*  45 */ "",
    /*  46 */ "",
    /*  47 */ "",
    /*  48 */ "Camera trigger setting invalid.",
    /*  49 */ "Camera pixel rate invalid.",
    /*  50 */ "Camera powerdown setting invalid.",
    /*  51 */ "Camera sensorformat invalid.",
    /*  52 */ "Camera setting ROI to binning invalid.",
    /*  53 */ "Camera setting ROI to double invalid.",
    /*  54 */ "Camera mode setting invalid.",
    /*  55 */ "Camera delay setting invalid.",
    /*  56 */ "Camera exposure setting invalid.",
    /*  57 */ "Camera timebase setting invalid.",
    /*  58 */ "Acquire mode setting invalid.",
    /*  59 */ "Interface parameter setting invalid.",
    /*  60 */ "ROI setting is wrong",
    /*  61 */ "ROI steps do not match",
    /*  62 */ "ROI setting is wrong",
    /*  63 */ "",
    /*  64 */ "COC modulate period time invalid.",
    /*  65 */ "COC modulate monitor time invalid",
    /*  66 */ "ERROR during Power up",
    /*  67 */ "",
    /*  68 */ "",
    /*  69 */ "",
    /*  70 */ "",
    /*  71 */ "",
    /*  72 */ "",
    /*  73 */ "",
    /*  74 */ "",
    /*  75 */ "",
    /*  76 */ "",
    /*  77 */ "",
    /*  78 */ "",
    /*  79 */ "Attempt to open unknown device for update.",
    /*  80 */ "Attempt to open device not available.",
    /*  81 */ "This or other device is already open.",
    /*  82 */ "No device opened for update command.",
    /*  83 */ "Device to open does not respond.",
    /*  84 */ "Device to open is wrong device type.",
    /*  85 */ "Erasing device flash/firmware failed.",
    /*  86 */ "Device to program is not blank.",
    /*  87 */ "Device address is out of range.",
    /*  88 */ "Programming device flash/firmware failed.",
    /*  89 */ "Programming device EEPROM failed.",
    /*  90 */ "Reading device flash/firmware failed.",
    /*  91 */ "Reading device EEPROM failed.",
    /*  92 */ "",
    /*  93 */ "",
    /*  94 */ "",
    /*  95 */ "",
    /*  96 */ "",
    /*  97 */ "",
    /*  98 */ "",
    /*  99 */ "",
    /* 100 */ "",
    /* 101 */ "",
    /* 102 */ "",
    /* 103 */ "",
    /* 104 */ "",
    /* 105 */ "",
    /* 106 */ "",
    /* 107 */ "",
    /* 108 */ "",
    /* 109 */ "",
    /* 110 */ "",
    /* 111 */ "",
    /* 112 */ "",
    /* 113 */ "",
    /* 114 */ "",
    /* 115 */ "",
    /* 116 */ "",
    /* 117 */ "",
    /* 118 */ "",
    /* 119 */ "",
    /* 120 */ "",
    /* 121 */ "",
    /* 122 */ "",
    /* 123 */ "",
    /* 124 */ "",
    /* 125 */ "",
    /* 126 */ "",
    /* 127 */ "Command is invalid.",
    /* 128 */ "Camera UART not operational.",
    /* 129 */ "Access denied. Debugging? See zvn_err.h!",
    /* 130 */ "Command unknown.",
    /* 131 */ "Command group unknown.",
    /* 132 */ "Invalid command parameters.",
    /* 133 */ "Internal error.",
    /* 134 */ "Interface blocked.",
    /* 135 */ "Invalid session.",
    /* 136 */ "Bad offset.",
    /* 137 */ "NV write in progress.",
    /* 138 */ "Download block lost.",
    /* 139 */ "Flash loader block invalid.",
    /* 140 */ "",
    /* 141 */ "",
    /* 142 */ "",
    /* 143 */ "Image packet lost.",
    /* 144 */ "GiGE Data bandwidth conflict.",
    /* 145 */ "",
    /* 146 */ "",
    /* 147 */ "",
    /* 148 */ "",
    /* 149 */ "",
    /* 150 */ "",
    /* 151 */ "",
    /* 152 */ "",
    /* 153 */ "",
    /* 154 */ "",
    /* 155 */ "",
    /* 156 */ "",
    /* 157 */ "",
    /* 158 */ "",
    /* 159 */ "External modulation frequency out of range.",
    /* 160 */ "Sync PLL not locked.",
};

// Firmware warnings: 5 entries; an index without a message holds an empty text.
const char* const kFirmwareWarningTexts[5] = {
    /*   0 */ "OK.",
    /*   1 */ "Function is already on.",
    /*   2 */ "Function is already off.",
    /*   3 */ "High temperature.",
    /*   4 */ "Offset regulation is not locked.",
};

// Driver errors: 52 entries; an index without a message holds an empty text.
const char* const kDriverErrorTexts[52] = {
    /*   0 */ "OK.",
    /*   1 */ "Initialization failed; no camera connected.",
    /*   2 */ "",
    /*   3 */ "",
    /*   4 */ "",
    /*   5 */ "Wrong driver for this OS.",
    /*   6 */ "Open driver or driver class failed.",
    /*   7 */ "I/O operation failed.",
    /*   8 */ "Error in telegram checksum.",
    /*   9 */ "Invalid Camera mode.",
    /*  10 */ "",
    /*  11 */ "Device is hold by an other process.",
    /*  12 */ "Error in reading or writing data to board.",
    /*  13 */ "No function specified.",
    /*  14 */ "Kernel Memory allocation in driver failed.",
    /*  15 */ "",
    /*  16 */ "Buffer was cancelled.",
    /*  17 */ "Input buffer too small for this IO-call.",
    /*  18 */ "Output buffer too small for this IO-call.",
    /*  19 */ "Driver IO-Function not supported.",
    /*  20 */ "Buffer failed because device power off.",
    /*  21 */ "Device is disconnected or power off.",
    /*  22 */ "Necessary system resource not available.",
    /*  23 */ "Busreset occured during system call.",
    /*  24 */ "Image(s) lost in transfer",
    /*  25 */ "",
    /*  26 */ "",
    /*  27 */ "",
    /*  28 */ "",
    /*  29 */ "",
    /*  30 */ "",
    /*  31 */ "",
    /*  32 */ "A call to a windows-function fails.",
    /*  33 */ "",
    /*  34 */ "Error in reading/writing to registry.",
    /*  35 */ "Need newer called vxd or dll.",
    /*  36 */ "Error while reading from file.",
    /*  37 */ "Error while writing to file.",
    /*  38 */ "Camera and dll lut do not match.",
    /*  39 */ "Grabber does not support transfer format.",
    /*  40 */ "DMA Error not enough data transferred.",
    /*  41 */ "version verify failed wrong typ id.",
    /*  42 */ "version verify failed wrong size.",
    /*  43 */ "version verify failed wrong device id.",
    /*  44 */ "firmware is not supported from this driver.",
    /*  45 */ "board firmware verify failed.",
    /*  46 */ "camera head is not recognized correctly.",
    /*  47 */ "firmware does not support camera head.",
    /*  48 */ "camera head is not connected.",
    /*  49 */ "camera head power down.",
    /*  50 */ "camera started.",
    /*  51 */ "pending buffers in driver queue.",
};

// Driver warnings: 1 entries; an index without a message holds an empty text.
const char* const kDriverWarningTexts[1] = {
    /*   0 */ "OK.",
};

// SDK errors: 37 entries; an index without a message holds an empty text.
const char* const kSdkErrorTexts[37] = {
    /*   0 */ "OK.",
    /*   1 */ "wSize of an embedded buffer is to small.",
    /*   2 */ "wSize of a buffer is to small.",
    /*   3 */ "A dialog is not available.",
    /*   4 */ "Option is not available.",
    /*   5 */ "A call to a windows-function fails.",
    /*   6 */ "Memory area is invalid.",
    /*   7 */ "",
    /*   8 */ "Number of available buffers is exhausted.",
    /*   9 */ "Dialog is already open.",
    /*  10 */ "Error while destroying dialog.",
    /*  11 */ "A requested buffer is not available.",
    /*  12 */ "The buffer nr is out of range.",
    /*  13 */ "A DLL could not be found.",
    /*  14 */ "Buffer already assigned to another buffernr.",
    /*  15 */ "Event already assigned to another buffernr.",
    /*  16 */ "Recording must be active.",
    /*  17 */ "A DLL could not be found, due to div by zero.",
    /*  18 */ "Buffer is already queued.",
    /*  19 */ "Buffer is not queued.",
    /*  20 */ "",
    /*  21 */ "",
    /*  22 */ "",
    /*  23 */ "",
    /*  24 */ "",
    /*  25 */ "",
    /*  26 */ "",
    /*  27 */ "",
    /*  28 */ "",
    /*  29 */ "",
    /*  30 */ "",
    /*  31 */ "",
    /*  32 */ "",
    /*  33 */ "Recording of camera must be off for recorder",
    /*  34 */ "Acquisition in Recorder must be off",
    /*  35 */ "Camera settings changed outside of recorder",
    /*  36 */ "No acquired images available in recorder",
};

// SDK warnings: 18 entries; an index without a message holds an empty text.
const char* const kSdkWarningTexts[18] = {
    /*   0 */ "OK.",
    /*   1 */ "Buffers are still allocated",
    /*   2 */ "No Images are in the board buffer",
    /*   3 */ "value change when testing COC",
    /*   4 */ "string buffer to short for replacement",
    /*   5 */ "",
    /*   6 */ "",
    /*   7 */ "",
    /*   8 */ "",
    /*   9 */ "",
    /*  10 */ "",
    /*  11 */ "",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "",
    /*  15 */ "",
    /*  16 */ "",
    /*  17 */ "Files already exist",
};

// Application errors: 24 entries; an index without a message holds an empty text.
const char* const kApplicationErrorTexts[24] = {
    /*   0 */ "OK.",
    /*   1 */ "Error while waiting for a picture.",
    /*   2 */ "Error while saving file.",
    /*   3 */ "A function inside a DLL could not be found.",
    /*   4 */ "A DLL could not be found.",
    /*   5 */ "The board number is out of range.",
    /*   6 */ "The decive does not support this function.",
    /*   7 */ "Started Math with different resolution than reference.",
    /*   8 */ "Disk full.",
    /*   9 */ "Error setting values to camera.",
    /*  10 */ "",
    /*  11 */ "",
    /*  12 */ "",
    /*  13 */ "",
    /*  14 */ "",
    /*  15 */ "",
    /*  16 */ "Firmware packet wrong camera type",
    /*  17 */ "Firmware packet constraint mismatch",
    /*  18 */ "Firmware packet variant constraint mismatch",
    /*  19 */ "Firmware packet serialnumber mismatch",
    /*  20 */ "Firmware packet devicecount mismatch",
    /*  21 */ "No matching devcode found in camera.",
    /*  22 */ "Image is too bright.",
    /*  23 */ "Image is too dark.",
};

// Application warnings: 4 entries; an index without a message holds an empty text.
const char* const kApplicationWarningTexts[4] = {
    /*   0 */ "OK.",
    /*   1 */ "Memory recorder buffer is full.",
    /*   2 */ "Settings have been adapted to valid values.",
    /*   3 */ "Memory recorder buffer is wrapped.",
};
// Pairs a device byte (bits 16-23 of a code) with its display name; a match needs exact equality.
struct DeviceName {
    unsigned device;
    const char* name;
};

// Device names for layer 1; the device numbers are not contiguous, and any byte not listed prints
// as kUnknownDevice.
const DeviceName kFirmwareDevices[] = {
    {0x01, "KX4 Power CPLD"}, {0x02, "KX4 Head uP"},     {0x03, "KX4 Main uP"},
    {0x04, "KX4 Firewire uP"}, {0x05, "KX4 Main FPGA"},  {0x06, "KX4 Head FPGA"},
    {0x07, "KX4 Main board"},  {0x08, "KX4 Head CPLD"},  {0x09, "KX4 Image sensor"},
    {0x0D, "KX4 Power Unit"},  {0x0E, "KX4 GigE board"}, {0x0F, "KX4 GigE/USB board"},
    {0x10, "BOOT FPGA"},       {0x11, "BOOT uP"},
};

// Device names for layer 2, searched only when the layer number is 2.
const DeviceName kDriverDevices[] = {
    {0x0B, "zvn.camera driver"}, {0x20, "Vellaro driver"},    {0x21, "Quorvis driver"},
    {0x30, "Firewire driver"},   {0x31, "USB 2.0 driver"},    {0x32, "GigE driver"},
    {0x33, "CameraLink driver"}, {0x34, "USB 3.0 driver"},    {0x35, "WLan driver"},
};

// Device names for layer 3; 0x11 also appears in the layer 1 list, but a search only ever covers
// one layer's list, so the two never clash.
const DeviceName kSdkDevices[] = {
    {0x0A, "camera sdk dll"}, {0x11, "convert dll"},        {0x12, "file dll"},
    {0x13, "java native dll"}, {0x14, "programmer library"},
};

// Device names for layer 4; 0x11 here names the device of the CAMERA_LINK_ codes.
const DeviceName kApplicationDevices[] = {
    {0x10, "Tessaline"}, {0x11, "Programmer"}, {0x12, "SDK Application"},
};

// A text array together with its element count, so Lookup can reject an index at or past the end
// instead of reading beyond the array.
struct TextTable {
    const char* const* texts;
    unsigned count;
};

// Deduces N from the array type, so the count always equals the declared length; for example,
// Table(kDriverWarningTexts) gives count 1, and any index above 0 is out of range.
template <unsigned N>
constexpr TextTable Table(const char* const (&texts)[N])
{
    return {texts, N};
}

// One reporting layer; name becomes the first word of the formatted line, and the warning bit
// chooses between the errors and warnings tables.
struct Layer {
    const char* name;
    const DeviceName* devices;
    unsigned deviceCount;
    TextTable errors;
    TextTable warnings;
};

// Deduces deviceCount from the device array the same way Table deduces its count, so a list can
// grow without a hand-kept count.
template <unsigned N>
constexpr Layer MakeLayer(const char* name, const DeviceName (&devices)[N], TextTable errors, TextTable warnings)
{
    return {name, devices, N, errors, warnings};
}

// Indexed by the layer number 1 to 4.
const Layer kLayers[] = {
    MakeLayer("Firmware", kFirmwareDevices, Table(kFirmwareErrorTexts), Table(kFirmwareWarningTexts)),
    MakeLayer("Driver", kDriverDevices, Table(kDriverErrorTexts), Table(kDriverWarningTexts)),
    MakeLayer("SDK DLL", kSdkDevices, Table(kSdkErrorTexts), Table(kSdkWarningTexts)),
    MakeLayer("Application", kApplicationDevices, Table(kApplicationErrorTexts), Table(kApplicationWarningTexts)),
};

const char kUndefinedLayer[] = "Undefined layer";
const char kUnknownDevice[] = "Unknown device";
// Returned by Lookup when the index is at or past the table's count; for example, index 200 in the
// 161-entry firmware error table.
const char kOutOfRange[] = "Error code out of range.";
// Used only when the code is not common and its layer number is outside 1 to 4, so there is no
// table to search.
const char kNoText[] = "No error text available!";

// A null layer (layer number 0 or 5 to 15) goes straight to kUnknownDevice. Otherwise the search
// is linear and the first entry with an equal device byte wins.
const char* DeviceNameOf(const Layer* layer, unsigned device)
{
    if (layer)
        for (unsigned i = 0; i < layer->deviceCount; ++i)
            if (layer->devices[i].device == device)
                return layer->devices[i].name;
    return kUnknownDevice;
}

// An index inside the table returns that entry even when it is empty. For example, index 7 of the
// firmware errors yields an empty message, not kNoText, and the line then ends right after the
// colon and space.
const char* Lookup(const TextTable& table, unsigned index)
{
    return index < table.count ? table.texts[index] : kOutOfRange;
}

}  // namespace

// Writes into buffer only when size is at least 40. A smaller size returns without touching the
// buffer, so it keeps whatever it held before.
void GetErrorText(DWORD code, char* buffer, DWORD size)
{
    if (size < 40)
        return;
    // The low 12 bits give indexes 0 to 4095; every table is far shorter, so large indexes rely on
    // Lookup's bound.
    const unsigned index = code & 0xFFF;
    // Any code whose index is 0 counts as success whatever its other bits. For example, 0x40001000
    // (warning bit, layer 1, index 0) prints "OK.", which fits because size is at least 40.
    if (code == 0 || index == 0) {
        std::snprintf(buffer, size, "OK.");
        return;
    }
    // Four bits allow layer numbers 0 to 15, but only 1 to 4 select an entry of kLayers.
    const unsigned layerNumber = (code >> 12) & 0xF;
    const unsigned device = (code >> 16) & 0xFF;
    // Bits 24 to 28 and bit 31 are not decoded; they still appear in the output because the whole
    // code is printed in hex.
    const bool common = (code & 0x20000000) != 0;
    const bool warning = (code & 0x40000000) != 0;
    // The layer number is mapped to a zero-based index into kLayers; a null layer makes
    // DeviceNameOf report an unknown device and the line name kUndefinedLayer.
    const Layer* layer = layerNumber >= 1 && layerNumber <= 4 ? &kLayers[layerNumber - 1] : nullptr;

    // The common bit takes precedence. The common table is searched whatever the layer and the
    // warning bit, while the layer, if valid, still supplies the name and the device. For example,
    // 0xA0114007 has bit 29 set, index 7, layer 4 and device 0x11. It prints "Application error
    // a0114007 at device 'Programmer': The called module is not initialized."
    const char* message;
    if (common)
        message = Lookup(Table(kCommonTexts), index);
    else if (layer)
        message = Lookup(warning ? layer->warnings : layer->errors, index);
    else
        message = kNoText;

    // The line is always built here first; snprintf cuts it at 199 characters, so even an overlong
    // line ends with a terminator before the fit check.
    char line[200];
    // The warning bit picks the word "warning" or "error"; %x prints the code in lowercase hex
    // without leading zeros.
    std::snprintf(line, sizeof line, warning ? "%s warning %x at device '%s': %s" : "%s error %x at device '%s': %s",
                  layer ? layer->name : kUndefinedLayer, static_cast<unsigned>(code), DeviceNameOf(layer, device),
                  message);
    // Only the complete line is copied, never a shortened part of it; the decision rests on the
    // line's length.
    const size_t length = std::strlen(line);
    // The buffer must hold the line plus its terminator, hence size > length. A line of 60
    // characters needs size 61 or more.
    if (size > length)
        std::memcpy(buffer, line, length + 1);
    else
        std::snprintf(buffer, size, "Error buffer too short. err: %x", static_cast<unsigned>(code));
}
