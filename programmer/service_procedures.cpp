// The service procedures beside the update: the hardware-version block of
// device 0, reading a device back into a file, verifying a device against its
// prepared image, and saving the configuration file.
#include "camera/camera_connection.h"
#include "firmware/hex_writer.h"
#include "firmware/image_buffer.h"
#include "platform/replacing_file.h"
#include "programmer/programmer_dlg.h"

#include <cstring>

namespace {

const WORD kOpenCodes[PROGRAMMER_DEVICES] = {0x0303, 0x0C03, 0x5403};

const DWORD kOpenTimeoutMs = 20000;

// The hardware-version block sits right behind device 0's firmware range.
const DWORD kHardwareBlockAddress = 0xF8000;
const DWORD kHardwareBlockSize = 18;
const DWORD kHardwareBlockMarker = 0x22331256;

// Device 0's firmware range, as the read-back saves it.
const LONG kMainFirst = 0xE0000;
const LONG kMainLast = 0xF7FFF;

const LONG kBlockSize = 256;

const char kFirmwareFilter[] = "KX4 Firmware Files (*.hex;*.eep)|*.hex;*.eep|All Files (*.*)|*.*||";
const char kConfigurationFilter[] = "KX4 Configuration Files (*.kx4)|*.kx4|All Files (*.*)|*.*||";

// Inside a camera procedure the first failing step ends it with its code.
void Check(DWORD dwResult)
{
    if (dwResult != 0)
        throw dwResult;
}

void PutDword(BYTE* p, DWORD dw)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<BYTE>(dw >> (8 * i));
}

DWORD GetDword(const BYTE* p)
{
    return p[0] | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// The position of a block's start within a range of lCount bytes.
int ProgressOf(LONG lAddress, LONG lFirst, LONG lCount)
{
    return static_cast<int>((static_cast<long long>(lAddress) - lFirst) * 100 / lCount);
}

// The bytes of the block at lAddress in a range that ends at lLast.
DWORD BlockBytes(LONG lAddress, LONG lLast)
{
    const long long left = static_cast<long long>(lLast) - lAddress + 1;
    return static_cast<DWORD>(left < kBlockSize ? left : kBlockSize);
}

// A save dialog as the service procedures show it: no default extension, no
// initial name, no parent, only the overwrite prompt.
CString AskSavePath(const char* pszFilter)
{
    CFileDialog dlg(FALSE, nullptr, nullptr, OFN_OVERWRITEPROMPT, pszFilter, nullptr, 0, TRUE);
    if (dlg.DoModal() != IDOK)
        return CString();
    return dlg.GetPathName();
}

// A path without any '.' gets the procedure's extension.
CString WithExtension(const CString& strPath, const char* pszExtension)
{
    if (strPath.Find('.') >= 0)
        return strPath;
    return strPath + pszExtension;
}

// The flash range that the read-back saves; FALSE when none is known.
BOOL GetReadBackRange(const CProgrammerDlg& dlg, int iDevice, LONG& lFirst, LONG& lLast)
{
    if (iDevice == 0) {
        lFirst = kMainFirst;
        lLast = kMainLast;
        return TRUE;
    }
    // Devices 1 and 2 stand at offset 0 as the device preparation moves them.
    const DWORD dwLength = dlg.m_PackageHeaders[iDevice].dataLength;
    if (!dlg.m_iDeviceFromPackage[iDevice] || dwLength == 0 || dwLength > IMAGE_BUFFER_SIZE)
        return FALSE;
    lFirst = 0;
    lLast = static_cast<LONG>(dwLength) - 1;
    return TRUE;
}

}  // namespace

void CProgrammerDlg::OnProgramHardwareVersions()
{
    UpdateData(TRUE);
    if (!CameraConnection.m_iConnected) {
        m_ctrlMessages.AddText("Please connect camera to USB interface!");
        return;
    }
    if (!CheckOneCamera("For programming via USB connect only one camera!"))
        return;

    // 32 bytes, zero behind the block, because a differing block is printed
    // in whole lines of 16 bytes.
    BYTE abyBlock[32];
    memset(abyBlock, 0, sizeof(abyBlock));
    PutDword(abyBlock, kHardwareBlockMarker);
    PutDword(abyBlock + 6, static_cast<DWORD>(m_iHardwareRecord));
    abyBlock[10] = static_cast<BYTE>(m_iHardwareVersion & 0xFF);
    abyBlock[11] = static_cast<BYTE>((m_iHardwareVersion >> 8) & 0xFF);

    try {
        if (CameraConnection.m_hCamera == nullptr)
            Check(CameraConnection.Open(0, kOpenTimeoutMs));
        Check(CameraConnection.OpenDevice(kOpenCodes[0]));
        Sleep(1000);
        CameraConnection.Close();
        Check(CameraConnection.Open(0, kOpenTimeoutMs));
        Check(CameraConnection.ClearFixed());
        Check(CameraConnection.ProgramFixed(kHardwareBlockAddress, kHardwareBlockSize, abyBlock));
        if (m_iVerify != 0) {
            BYTE abyReadBack[32];
            memset(abyReadBack, 0, sizeof(abyReadBack));
            Check(CameraConnection.ReadFlash(kHardwareBlockAddress, kHardwareBlockSize, abyReadBack));
            if (!CompareBlock(abyBlock, abyReadBack, kHardwareBlockSize))
                throw static_cast<DWORD>(PROGRAMMER_VERIFY_FAILED);
        }
        Check(CameraConnection.CloseDevice());
        CameraConnection.Close();
        Sleep(5000);
    } catch (DWORD dwCode) {
        CameraConnection.CloseDevice();
        ReportDeviceError(dwCode, DeviceNames[0]);
        if (CameraConnection.m_iConnected)
            CameraConnection.Close();
        return;
    }
    m_ctrlMessages.AddText("Programming hardware versions successful.\n");
    m_iHardwareRecord++;
    UpdateData(FALSE);
}

void CProgrammerDlg::OnReadHardwareVersions()
{
    UpdateData(TRUE);
    if (!CheckOneCamera("For reading via Firewire connect only one camera!"))
        return;

    BYTE abyBlock[kHardwareBlockSize];
    memset(abyBlock, 0, sizeof(abyBlock));
    try {
        if (CameraConnection.m_iConnected)
            Check(CameraConnection.Open(0, kOpenTimeoutMs));
        Check(CameraConnection.OpenDevice(kOpenCodes[0]));
        Sleep(1000);
        CameraConnection.Close();
        Check(CameraConnection.Open(0, kOpenTimeoutMs));
        Check(CameraConnection.ReadFlash(kHardwareBlockAddress, kHardwareBlockSize, abyBlock));
        Check(CameraConnection.CloseDevice());
        CameraConnection.Close();
        Sleep(5000);
    } catch (DWORD dwCode) {
        CameraConnection.CloseDevice();
        ReportDeviceError(dwCode, DeviceNames[0]);
        UpdateData(FALSE);
        if (CameraConnection.m_iConnected)
            CameraConnection.Close();
        return;
    }
    // The marker is not examined.
    m_iHardwareRecord = static_cast<int>(GetDword(abyBlock + 6));
    m_iHardwareVersion = abyBlock[10] | (abyBlock[11] << 8);
    UpdateData(FALSE);
    m_ctrlMessages.AddText("Reading hardware versions successful.\n");
}

void CProgrammerDlg::ReadDeviceToFile(int iDevice)
{
    const CString& strName = DeviceNames[iDevice];
    UpdateData(TRUE);
    if (!CheckOneCamera("For reading via Firewire connect only one camera!"))
        return;
    LONG lFirst = 0, lLast = -1;
    if (!GetReadBackRange(*this, iDevice, lFirst, lLast)) {
        m_ctrlMessages.AddText("\nNo range to read on device %s: no package record for it.\n", strName.GetString());
        return;
    }
    CString strPath = AskSavePath(kFirmwareFilter);
    if (strPath.IsEmpty())
        return;
    strPath = WithExtension(strPath, ".hex");

    UpdateData(TRUE);
    SetDeviceState(iDevice, DEVICE_STATE_BUSY);
    m_ctrlProgress[iDevice].SetPos(0);
    DWORD dwFileResult = IMAGE_FILE_OK;
    try {
        if (CameraConnection.m_iConnected)
            Check(CameraConnection.Open(0, kOpenTimeoutMs));
        Check(CameraConnection.OpenDevice(kOpenCodes[iDevice]));
        CameraConnection.Close();
        Check(CameraConnection.Open(0, kOpenTimeoutMs));
        const LONG lCount = lLast - lFirst + 1;
        for (LONG lAddress = lFirst; lAddress <= lLast; lAddress += kBlockSize) {
            m_ctrlProgress[iDevice].SetPos(ProgressOf(lAddress, lFirst, lCount));
            const DWORD dwBytes = BlockBytes(lAddress, lLast);
            Check(CameraConnection.ReadFlash(static_cast<DWORD>(lAddress), dwBytes, ImageBuffer.readBack + lAddress));
        }
        // The file holds whole lines of 16 bytes: a shorter last line is
        // completed with erased bytes rather than with older data.
        const LONG lFileCount = (lCount + 15) / 16 * 16;
        memset(ImageBuffer.readBack + lLast + 1, 0xFF, static_cast<size_t>(lFileCount - lCount));
        try {
            dwFileResult = WriteHexFile(strPath, ImageBuffer.readBack + lFirst, lFirst, lFileCount);
        } catch (CFileException&) {
            dwFileResult = IMAGE_FILE_WRITE_FAILED;
        }
        Check(CameraConnection.CloseDevice());
        CameraConnection.Close();
    } catch (DWORD dwCode) {
        CameraConnection.CloseDevice();
        CameraConnection.Close();
        ReportDeviceError(dwCode, strName);
        SetDeviceState(iDevice, DEVICE_STATE_FAILED);
        return;
    }
    if (dwFileResult != IMAGE_FILE_OK) {
        ReportFileError(dwFileResult, strPath);
        SetDeviceState(iDevice, DEVICE_STATE_FAILED);
        return;
    }
    SetDeviceState(iDevice, DEVICE_STATE_DONE);
    m_ctrlMessages.AddText("Reading device %s successful.\n", strName.GetString());
}

void CProgrammerDlg::VerifyDevice(int iDevice)
{
    const CString& strName = DeviceNames[iDevice];
    UpdateData(TRUE);
    if (!CheckOneCamera("\nFor verify via Firewire connect only one camera!"))
        return;
    LONG lFirst = 0, lLast = -1, lCount = 0;
    if (!PrepareDeviceData(iDevice, lFirst, lLast, lCount))
        return;

    SetDeviceState(iDevice, DEVICE_STATE_BUSY);
    m_ctrlProgress[iDevice].SetPos(0);
    try {
        if (CameraConnection.m_iConnected)
            Check(CameraConnection.Open(0, kOpenTimeoutMs));
        if (iDevice == 2) {
            // The camera's copy carries the serial digits that programming
            // puts into the image.
            WORD wType = 0, wSubtype = 0;
            DWORD dwSerial = 0;
            Check(CameraConnection.GetCameraType(&wType, &wSubtype, &dwSerial));
            WriteSerialNumberDigits(dwSerial % 100000 + 19700000, ImageBuffer.image + 0xE6);
        }
        Check(CameraConnection.OpenDevice(kOpenCodes[iDevice]));
        CameraConnection.Close();
        Check(CameraConnection.Open(0, kOpenTimeoutMs));
        for (LONG lAddress = lFirst; lAddress <= lLast && lCount > 0; lAddress += kBlockSize) {
            m_ctrlProgress[iDevice].SetPos(ProgressOf(lAddress, lFirst, lCount));
            const DWORD dwBytes = BlockBytes(lAddress, lLast);
            const BYTE* pExpected = ImageBuffer.image + lAddress;
            if (IsBlank(pExpected, dwBytes))
                continue;
            BYTE* pReadBack = ImageBuffer.readBack + lAddress;
            Check(CameraConnection.ReadFlash(static_cast<DWORD>(lAddress), dwBytes, pReadBack));
            if (!CompareBlock(pExpected, pReadBack, dwBytes))
                throw static_cast<DWORD>(PROGRAMMER_VERIFY_FAILED);
        }
        Check(CameraConnection.CloseDevice());
        CameraConnection.Close();
    } catch (DWORD dwCode) {
        CameraConnection.CloseDevice();
        CameraConnection.Close();
        ReportDeviceError(dwCode, strName);
        SetDeviceState(iDevice, DEVICE_STATE_FAILED);
        return;
    }
    SetDeviceState(iDevice, DEVICE_STATE_DONE);
    m_ctrlMessages.AddText("\nVerify on device %s successful.\n", strName.GetString());
}

void CProgrammerDlg::SaveConfiguration()
{
    UpdateData(TRUE);
    CString strPath = AskSavePath(kConfigurationFilter);
    if (!strPath.IsEmpty()) {
        m_strPackageName = WithExtension(strPath, ".kx4");
        WriteConfigurationFile(m_strPackageName);
    }
    UpdateData(FALSE);
}

void CProgrammerDlg::WriteConfigurationFile(LPCSTR lpszPath)
{
    // Written beside the target and moved over it when complete, so a failed
    // save leaves the old file as it was.
    CReplacingFile file;
    if (!file.OpenReplacing(lpszPath, CFile::typeText)) {
        ReportFileError(IMAGE_FILE_CANNOT_OPEN, lpszPath);
        return;
    }
    try {
        file.WriteString(m_strPackageLine);
        file.WriteString("\n");
        for (int i = 0; i < PROGRAMMER_DEVICES; i++) {
            file.WriteString(m_strDeviceFile[i]);
            file.WriteString("\n");
        }
        file.Commit();
    } catch (CFileException&) {
        ReportFileError(IMAGE_FILE_WRITE_FAILED, lpszPath);
    }
}
