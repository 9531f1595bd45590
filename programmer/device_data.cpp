// Device preparation and the error reports of the device procedures.
#include <cstdio>
#include <cstring>

#include "camera/error_text.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"
#include "programmer/device_steps.h"
#include "programmer/programmer_dlg.h"

namespace {

// Device 0's version record and byte sum, and where its programming ends.
const LONG kMainVersionAt = 0xF7FE0;
// The sum covers 0xE0000 through 0xF7FEF, which includes the version record at 0xF7FE0. It is
// stored as four bytes from 0xF7FF4, ending at kMainLastLow.
const LONG kMainSumAt = 0xF7FF4;
const LONG kMainSumFirst = 0xE0000;
const LONG kMainSumLast = 0xF7FEF;
const LONG kMainLastLow = 0xF7FF7;  // the sum's last byte
const LONG kMainLastHigh = 0xF7FFF;
// Device 1's image size behind its 32-byte head, and the size worth a warning.
const LONG kFpgaSizeAt = 0x1C;
const LONG kFpgaHead = 32;
// An image of this many bytes or more only raises a warning in the message list and is still
// prepared.
const LONG kFpgaWarningSize = 196576;

const size_t kTextBuffer = 200;

}  // namespace

BOOL CProgrammerDlg::PrepareDeviceData(int iDevice, LONG& lFirst, LONG& lLast, LONG& lCount)
{
    // Pulls the controls' values into the members before the file names and package name are read.
    UpdateData(TRUE);
    BYTE* image = ImageBuffer.image;
    FirmwareVersionInfo version;

    if (m_iDeviceFromPackage[iDevice]) {
        const PackageRecordHeader& header = m_PackageHeaders[iDevice];
        // A later package whose record failed leaves its header in the slot
        // while the device stays marked; such a range is not used.
        if (static_cast<unsigned long long>(header.destinationOffset) + header.dataLength > IMAGE_BUFFER_SIZE) {
            ReportFileError(IMAGE_FILE_BAD_STRUCTURE, m_strPackageName);
            SetDeviceState(iDevice, DEVICE_STATE_FAILED);
            return FALSE;
        }
        version = header.version;
        if (iDevice == 0) {
            // Device 0's data stays at its own place in the buffer, and its range runs up to
            // kMainLastHigh. lCount is worked out at 741 after clamping.
            lFirst = static_cast<LONG>(header.destinationOffset);
            lLast = kMainLastHigh;
            ImageBuffer.highAddress = kMainLastHigh;
            ImageBuffer.lowAddress = lFirst;
        } else {
            // memmove, because the source and the buffer's start may overlap.
            std::memmove(image, image + header.destinationOffset, header.dataLength);
            lFirst = 0;
            lLast = static_cast<LONG>(header.dataLength) - 1;
            ImageBuffer.highAddress = lLast;
            ImageBuffer.lowAddress = 0;
            lCount = static_cast<LONG>(header.dataLength);
            // Device 2's data is used exactly as it stands: no version head and no size field are
            // written.
            if (iDevice == 2)
                return TRUE;
        }
    } else {
        // Bytes that the file does not cover stay 0xFF.
        std::memset(image, 0xFF, IMAGE_BUFFER_SIZE);
        ImageFileResult result = ReadImageFile(m_strDeviceFile[iDevice], image, IMAGE_BUFFER_SIZE);
        if (result != IMAGE_FILE_OK) {
            ReportFileError(result, m_strDeviceFile[iDevice]);
            SetDeviceState(iDevice, DEVICE_STATE_FAILED);
            return FALSE;
        }
        version = *GetImageFileInfo();
        lFirst = GetImageLowAddress();
        lLast = GetImageHighAddress();
        lCount = GetImageSize();
        if (iDevice == 2)
            return TRUE;
    }

    if (iDevice == 0) {
        // The version must go in before the sum is taken, because the summed range contains it.
        std::memcpy(image + kMainVersionAt, &version, sizeof(version));
        PutDword(image + kMainSumAt, SumImageBytes(image, kMainSumFirst, kMainSumLast));
        // Never beyond the sum's last byte into the fixed area at 0xF8000.
        if (lLast < kMainLastLow)
            lLast = kMainLastLow;
        if (lLast > kMainLastHigh)
            lLast = kMainLastHigh;
        lCount = lLast - lFirst + 1;
        return TRUE;
    }

    // Device 1's head carries the version at offset 0 and, at 0x1C, the image size less the
    // 32-byte head.
    std::memcpy(image, &version, sizeof(version));
    PutDword(image + kFpgaSizeAt, static_cast<DWORD>(GetImageSize() - kFpgaHead));
    if (GetImageSize() >= kFpgaWarningSize)
        m_ctrlMessages.AddText("\n!!!!!! Warning: Data longer than 196 kB !!!!!!\n");
    return TRUE;
}

// Eight decimal digits, most significant first, each followed by a zero byte, 16 bytes in all.
// Example: 19712345 becomes '1',0,'9',0,... A value above 99999999 keeps only its last eight
// digits.
void WriteSerialNumberDigits(DWORD value, BYTE* output)
{
    DWORD place = 10000000;
    for (int k = 0; k < 8; k++, place /= 10) {
        output[2 * k] = static_cast<BYTE>('0' + (value / place) % 10);
        output[2 * k + 1] = 0;
    }
}

namespace {

struct ResultText {
    DWORD code;
    const char* text;
};

// %s: the file name.
const ResultText kFileErrorTexts[] = {
    {IMAGE_FILE_CANNOT_OPEN, "File '%s' could not be opened!"},
    {IMAGE_FILE_READ_FAILED, "Read from file '%s' failed!"},
    {IMAGE_FILE_WRITE_FAILED, "Write to file '%s' failed!"},
    {IMAGE_FILE_CHECKSUM_ERROR, "Checksum error in file '%s'!"},
    {IMAGE_FILE_BAD_STRUCTURE, "Unknown data structure in file '%s'!"},
    {IMAGE_FILE_TOO_MUCH_DATA, "Too much data in file '%s'"},
    {IMAGE_FILE_BAD_NAME, "'%s' not a valid filename or extension!"},
};

// The driver library's transport errors and the verify mismatch.
const ResultText kDeviceErrorTexts[] = {
    {0x10000002, "Timeout waiting for response!"},
    {0x10000003, "Checksum error in response!"},
    {0x10000004, "Wrong size of response!"},
    {0x10000005, "\nUnexpected response message!"},
    {PROGRAMMER_VERIFY_FAILED, "Verify failed!"},
};

// A linear search of the table; a code that is not in it gives null.
template <size_t N>
const char* TextOf(const ResultText (&table)[N], DWORD code)
{
    for (const ResultText& entry : table)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

}  // namespace

void CProgrammerDlg::ReportFileError(DWORD dwResult, LPCSTR lpszFileName)
{
    char text[kTextBuffer];
    // Known codes are formatted with the file name; any other code gets GetErrorText's text, with
    // one byte of the buffer kept spare.
    if (const char* format = TextOf(kFileErrorTexts, dwResult))
        std::snprintf(text, sizeof(text), format, lpszFileName);
    else
        GetErrorText(dwResult, text, kTextBuffer - 1);
    m_ctrlMessages.AddText("\nFile error: %s\n", text);
}

void CProgrammerDlg::ReportDeviceError(DWORD dwCode, LPCSTR lpszDeviceName)
{
    char text[kTextBuffer];
    // Copied through "%s" so that the text is bounded by the buffer and never read as a format.
    if (const char* known = TextOf(kDeviceErrorTexts, dwCode))
        std::snprintf(text, sizeof(text), "%s", known);
    else
        GetErrorText(dwCode, text, kTextBuffer - 1);
    m_ctrlMessages.AddText("\nError programming device %s: %s\n", lpszDeviceName, text);
}
