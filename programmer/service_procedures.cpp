// The service procedures beside the update: the hardware-version block of
// device 0, reading a device back into a file, verifying a device against its
// prepared image, and saving the configuration file.
#include "camera/camera_connection.h"
#include "firmware/hex_writer.h"
#include "firmware/image_buffer.h"
#include "platform/replacing_file.h"
#include "programmer/device_steps.h"
#include "programmer/programmer_dlg.h"

#include <cstring>

namespace {

// The hardware-version block sits right behind device 0's firmware range.
const DWORD kHardwareBlockAddress = 0xF8000;
const DWORD kHardwareBlockSize = 18;
const DWORD kHardwareBlockMarker = 0x22331256;

// Device 0's firmware range, as the read-back saves it.
const LONG kMainFirst = 0xE0000;
const LONG kMainLast = 0xF7FFF;

const char kFirmwareFilter[] = "KX4 Firmware Files (*.hex;*.eep)|*.hex;*.eep|All Files (*.*)|*.*||";
const char kConfigurationFilter[] = "KX4 Configuration Files (*.kx4)|*.kx4|All Files (*.*)|*.*||";

// The position of a block's start within a range of lCount bytes.
int ProgressOf(LONG lAddress, LONG lFirst, LONG lCount)
{
    return static_cast<int>((static_cast<long long>(lAddress) - lFirst) * 100 / lCount);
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

// The read-back and the verify open the camera when it is marked connected.
void OpenCameraIfConnected()
{
    if (CameraConnection.m_iConnected)
        CheckStep(CameraConnection.Open(0, CAMERA_OPEN_TIMEOUT_MS));
}

// The end of a camera procedure: the device closed, then the connection.
void CloseDeviceAndCamera(DWORD dwWaitMs)
{
    CheckStep(CameraConnection.CloseDevice());
    CameraConnection.Close();
    if (dwWaitMs != 0)
        Sleep(dwWaitMs);
}

// The failure path of the hardware-version procedures; the read also shows
// the fields it kept.
void FailHardwareVersions(CProgrammerDlg& dlg, DWORD dwCode, BOOL bShowFields)
{
    CameraConnection.CloseDevice();
    dlg.ReportDeviceError(dwCode, DeviceNames[0]);
    if (bShowFields)
        dlg.UpdateData(FALSE);
    if (CameraConnection.m_iConnected)
        CameraConnection.Close();
}

// The failure path of the read-back and the verify.
void FailDeviceProcedure(CProgrammerDlg& dlg, int iDevice, DWORD dwCode)
{
    CameraConnection.CloseDevice();
    CameraConnection.Close();
    dlg.ReportDeviceError(dwCode, DeviceNames[iDevice]);
    dlg.SetDeviceState(iDevice, DEVICE_STATE_FAILED);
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
            CheckStep(CameraConnection.Open(0, CAMERA_OPEN_TIMEOUT_MS));
        OpenDeviceAndReconnect(DeviceOpenCodes[0], 1000);
        CheckStep(CameraConnection.ClearFixed());
        CheckStep(CameraConnection.ProgramFixed(kHardwareBlockAddress, kHardwareBlockSize, abyBlock));
        if (m_iVerify != 0) {
            BYTE abyReadBack[32];
            memset(abyReadBack, 0, sizeof(abyReadBack));
            CheckStep(CameraConnection.ReadFlash(kHardwareBlockAddress, kHardwareBlockSize, abyReadBack));
            if (!CompareBlock(abyBlock, abyReadBack, kHardwareBlockSize))
                CheckStep(PROGRAMMER_VERIFY_FAILED);
        }
        CloseDeviceAndCamera(5000);
    } catch (DWORD dwCode) {
        FailHardwareVersions(*this, dwCode, FALSE);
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
        OpenCameraIfConnected();
        OpenDeviceAndReconnect(DeviceOpenCodes[0], 1000);
        CheckStep(CameraConnection.ReadFlash(kHardwareBlockAddress, kHardwareBlockSize, abyBlock));
        CloseDeviceAndCamera(5000);
    } catch (DWORD dwCode) {
        FailHardwareVersions(*this, dwCode, TRUE);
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
    CString strPath = AskSavePath(kFirmwareFilter);
    if (strPath.IsEmpty())
        return;
    strPath = WithExtension(strPath, ".hex");

    UpdateData(TRUE);
    SetDeviceState(iDevice, DEVICE_STATE_BUSY);
    m_ctrlProgress[iDevice].SetPos(0);
    LONG lFirst = 0, lLast = -1;
    const BOOL bRange = GetReadBackRange(*this, iDevice, lFirst, lLast);
    DWORD dwFileResult = IMAGE_FILE_OK;
    try {
        OpenCameraIfConnected();
        OpenDeviceAndReconnect(DeviceOpenCodes[iDevice], 0);
        if (bRange) {
            const LONG lCount = lLast - lFirst + 1;
            for (LONG lAddress = lFirst; lAddress <= lLast; lAddress += DEVICE_BLOCK_SIZE) {
                m_ctrlProgress[iDevice].SetPos(ProgressOf(lAddress, lFirst, lCount));
                BYTE* pReadBack = ImageBuffer.readBack + lAddress;
                CheckStep(
                    CameraConnection.ReadFlash(static_cast<DWORD>(lAddress), BlockBytes(lAddress, lLast), pReadBack));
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
        } else {
            m_ctrlMessages.AddText("\nNo range to read on device %s: no package record for it.\n", strName.GetString());
        }
        CloseDeviceAndCamera(0);
    } catch (DWORD dwCode) {
        FailDeviceProcedure(*this, iDevice, dwCode);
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
        OpenCameraIfConnected();
        if (iDevice == 2)
            PutSerialNumberIntoImage();
        OpenDeviceAndReconnect(DeviceOpenCodes[iDevice], 0);
        for (LONG lAddress = lFirst; lAddress <= lLast && lCount > 0; lAddress += DEVICE_BLOCK_SIZE) {
            m_ctrlProgress[iDevice].SetPos(ProgressOf(lAddress, lFirst, lCount));
            const DWORD dwBytes = BlockBytes(lAddress, lLast);
            const BYTE* pExpected = ImageBuffer.image + lAddress;
            if (IsBlank(pExpected, dwBytes))
                continue;
            BYTE* pReadBack = ImageBuffer.readBack + lAddress;
            CheckStep(CameraConnection.ReadFlash(static_cast<DWORD>(lAddress), dwBytes, pReadBack));
            if (!CompareBlock(pExpected, pReadBack, dwBytes))
                CheckStep(PROGRAMMER_VERIFY_FAILED);
        }
        CloseDeviceAndCamera(0);
    } catch (DWORD dwCode) {
        FailDeviceProcedure(*this, iDevice, dwCode);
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
