// The update sequence: erase device 0, reboot, program devices 1, 0 and 2,
// reboot, report. Everything runs on the user-interface thread; every wait is
// a Sleep on the platform's clock.
#include <cstdio>

#include "camera/camera_connection.h"
#include "firmware/image_buffer.h"
#include "programmer/device_steps.h"
#include "programmer/programmer_dlg.h"

namespace {

// The one nonzero CloseDevice result that EraseMainDevice lets pass after erasing device 0; any
// other result still goes through CheckStep.
const DWORD kCloseDeviceAcceptedAfterErase = 0x8000100D;
const DWORD kRebootOpenTimeoutMs = 2000;

// EraseMainDevice and ProgramDevice report this text when CheckOneCamera counts more than one
// camera. Both then set PROGRAMMER_FAILED without touching the device.
const char kOneCameraText[] = "\nFor programming via USB connect only one camera!";

// device indexes m_iDeviceSelected and is handed to ProgramDevice; failureText is written when
// that call leaves m_dwLastResult nonzero.
struct DeviceStep {
    int device;
    const char* failureText;
};
// Programming order after the erase and the first reboot.
const DeviceStep kProgrammingOrder[] = {
    {1, "Programming Telva failed!\n"},
    {0, "Programming Orrin failed!\n"},
    {2, "Programming Mura failed!\n"},
};

// Opens the camera unless the connection holds one or is not marked connected.
void OpenIfNoHandle()
{
    if (CameraConnection.m_iConnected && CameraConnection.m_hCamera == nullptr)
        CheckStep(CameraConnection.Open(0, CAMERA_OPEN_TIMEOUT_MS));
}

}  // namespace

// Runs with the Program button (id 1150) disabled and re-enables it on every return path. The
// first failing step stops everything after it, and m_iDone is set to 1 only after a full success.
void CProgrammerDlg::OnProgram()
{
    ClearMessageList();
    m_ctrlMessages.AddText("Start programming ...\n");
    GetDlgItem(1150)->EnableWindow(FALSE);
    for (int i = 0; i < PROGRAMMER_DEVICES; i++)
        SetDeviceState(i, DEVICE_STATE_IDLE);
    UpdateData(TRUE);

    // Without a package record there is nothing to program, and a reported
    // success would be false.
    if (!m_iDeviceSelected[0] && !m_iDeviceSelected[1] && !m_iDeviceSelected[2]) {
        m_ctrlMessages.AddText("\nNo firmware loaded: nothing to program.\n");
        GetDlgItem(1150)->EnableWindow(TRUE);
        return;
    }

    // With more than one camera this text is printed and nothing is erased or programmed; with the
    // connection not marked connected the check passes.
    if (CheckOneCamera("For programming via Firewire connect only one camera!\n")) {
        bool bFailed = false;
        // Device 0 is erased before the first reboot, and only when its record is selected; a
        // failed erase skips programming entirely.
        if (m_iDeviceSelected[0]) {
            EraseMainDevice();
            if (m_dwLastResult != 0) {
                m_ctrlMessages.AddText("Erasing Orrin failed!\n");
                bFailed = true;
            } else {
                Sleep(1000);
            }
        }
        if (!bFailed) {
            // This reboot and its five-second wait run even when device 0 was not erased.
            RebootCamera();
            Sleep(5000);
            // Example: with devices 1 and 2 selected, 1 is programmed, 0 is skipped, then 2
            // follows; if 1 fails, "Programming Telva failed!" is written and 2 is never tried.
            for (const DeviceStep& step : kProgrammingOrder) {
                if (!m_iDeviceSelected[step.device])
                    continue;
                ProgramDevice(step.device);
                if (m_dwLastResult != 0) {
                    m_ctrlMessages.AddText("%s", step.failureText);
                    bFailed = true;
                    break;
                }
                Sleep(1000);
            }
        }
        if (!bFailed) {
            RebootCamera();
            m_ctrlMessages.AddText("\nProgramming Firmware successful.\n");
            UpdateData(FALSE);
            Sleep(3500);
            m_iDone = 1;
        } else {
            m_dwLastResult = 0;
        }
    }
    GetDlgItem(1150)->EnableWindow(TRUE);
}

// Returns TRUE without counting when the connection is not marked connected, and when one or zero
// cameras are counted; lpszText is written only on FALSE.
BOOL CProgrammerDlg::CheckOneCamera(LPCSTR lpszText)
{
    if (CameraConnection.m_iConnected && CameraConnection.CountCameras() > 1) {
        m_ctrlMessages.AddText("%s", lpszText);
        return FALSE;
    }
    return TRUE;
}

// Unlike ProgramDevice it does not clear m_dwLastResult on entry, so it writes only failure codes.
// After a thrown code the connection is closed before the error is reported.
void CProgrammerDlg::EraseMainDevice()
{
    if (!CheckOneCamera(kOneCameraText)) {
        m_dwLastResult = PROGRAMMER_FAILED;
        return;
    }
    try {
        OpenIfNoHandle();
        OpenDeviceAndReconnect(DeviceOpenCodes[0], 1000);
        CheckStep(CameraConnection.EraseFlash());
        DWORD dwClose = CameraConnection.CloseDevice();
        if (dwClose != kCloseDeviceAcceptedAfterErase)
            CheckStep(dwClose);
        CameraConnection.Close();
        m_ctrlMessages.AddText("\nErasing %s successful.\n", DeviceNames[0].GetString());
    } catch (DWORD dwCode) {
        CameraConnection.Close();
        ReportDeviceError(dwCode, DeviceNames[0]);
        SetDeviceState(0, DEVICE_STATE_FAILED);
        m_dwLastResult = PROGRAMMER_DEVICE_STEP_FAILED;
    }
}

// Erases the device, then programs it block by block from the first to the last offset that
// PrepareDeviceData gives. Device 2 first gets the serial number in the image. The camera is
// rebooted afterwards on success and failure alike.
void CProgrammerDlg::ProgramDevice(int iDevice)
{
    m_dwLastResult = 0;
    UpdateData(TRUE);
    if (!CheckOneCamera(kOneCameraText)) {
        m_dwLastResult = PROGRAMMER_FAILED;
        return;
    }
    LONG lFirst = 0, lLast = -1, lCount = 0;
    if (!PrepareDeviceData(iDevice, lFirst, lLast, lCount)) {
        m_dwLastResult = PROGRAMMER_FAILED;
        return;
    }
    SetDeviceState(iDevice, DEVICE_STATE_BUSY);
    m_ctrlProgress[iDevice].SetPos(0);
    UpdateData(FALSE);

    BYTE* image = ImageBuffer.image;
    try {
        OpenIfNoHandle();
        if (iDevice == 2)
            PutSerialNumberIntoImage();
        OpenDeviceAndReconnect(DeviceOpenCodes[iDevice], 1000);
        CheckStep(CameraConnection.EraseFlash());
        for (LONG lAddress = lFirst; lAddress <= lLast; lAddress += DEVICE_BLOCK_SIZE) {
            // Percent done before this block: with lFirst 0xE0000, lCount 0x20000 and lAddress
            // 0xF0000, 0x10000 * 100 / 0x20000 gives 50. lCount must not be 0.
            m_ctrlProgress[iDevice].SetPos((lAddress - lFirst) * 100 / lCount);
            UpdateData(FALSE);
            const DWORD n = BlockBytes(lAddress, lLast);
            // A block of all 0xFF is not sent, since the EraseFlash above has just cleared the
            // device.
            if (IsBlank(image + lAddress, n))
                continue;
            CheckStep(CameraConnection.ProgramFlash(static_cast<DWORD>(lAddress), n, image + lAddress));
            if (m_iVerify) {
                // Read-back goes to a separate buffer at the same offset, so the image used for
                // later blocks stays unchanged.
                BYTE* readBack = ImageBuffer.readBack + lAddress;
                CheckStep(CameraConnection.ReadFlash(static_cast<DWORD>(lAddress), n, readBack));
                if (!CompareBlock(image + lAddress, readBack, n))
                    CheckStep(PROGRAMMER_VERIFY_FAILED);
            }
        }
        CheckStep(CameraConnection.CloseDevice());
        RebootCamera();
        CameraConnection.Close();
        SetDeviceState(iDevice, DEVICE_STATE_DONE);
        m_ctrlMessages.AddText("Programming device %s successful.\n", DeviceNames[iDevice].GetString());
        m_dwLastResult = 0;
    } catch (DWORD dwCode) {
        RebootCamera();
        CameraConnection.Close();
        ReportDeviceError(dwCode, DeviceNames[iDevice]);
        SetDeviceState(iDevice, DEVICE_STATE_FAILED);
        // The device index plus 1 is combined with the flag: device 2 failing gives 3 |
        // PROGRAMMER_DEVICE_STEP_FAILED.
        m_dwLastResult = (static_cast<DWORD>(iDevice) + 1) | PROGRAMMER_DEVICE_STEP_FAILED;
    }
}

// Opens the connection only when it is marked connected and not open. It closes it after the
// one-second wait only when m_iOpen is 1.
void CProgrammerDlg::RebootCamera()
{
    UpdateData(TRUE);
    if (CameraConnection.m_iConnected && CameraConnection.m_iOpen == 0)
        CameraConnection.Open(0, kRebootOpenTimeoutMs);
    CameraConnection.Reboot();
    Sleep(1000);
    if (CameraConnection.m_iConnected && CameraConnection.m_iOpen == 1)
        CameraConnection.Close();
}

int CProgrammerDlg::IsBlank(const BYTE* pData, DWORD dwCount)
{
    for (DWORD i = 0; i < dwCount; i++)
        if (pData[i] != 0xFF)
            return 0;
    return 1;
}

// Returns 1 when every byte matches, also for a count of 0. Otherwise it prints the whole block as
// expected:read-back pairs, not only the lines that differ.
int CProgrammerDlg::CompareBlock(const BYTE* pExpected, const BYTE* pReadBack, DWORD dwCount)
{
    DWORD i = 0;
    while (i < dwCount && pExpected[i] == pReadBack[i])
        i++;
    if (i == dwCount)
        return 1;
    // Eight pairs of words a line; a line holds only the bytes of the block,
    // and an odd last byte is printed as one byte.
    for (DWORD line = 0; line < dwCount; line += 16) {
        char text[8 * 10 + 1];
        size_t used = 0;
        // Words are little-endian: expected bytes 34 12 read back as 34 10 print as "1234:1034 ".
        for (DWORD at = line; at < line + 16 && at < dwCount; at += 2) {
            if (at + 1 < dwCount)
                used += std::snprintf(text + used, sizeof(text) - used, "%04x:%04x ",
                                      pExpected[at] | (pExpected[at + 1] << 8), pReadBack[at] | (pReadBack[at + 1] << 8));
            else
                used += std::snprintf(text + used, sizeof(text) - used, "%02x:%02x ", pExpected[at], pReadBack[at]);
        }
        text[used] = '\0';
        m_ctrlMessages.AddText("%s\n", text);
    }
    return 0;
}
