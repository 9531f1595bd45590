/*
 * Wraps the USB driver's camera entry points in a connection object. Open gets a camera handle for
 * a board and marks the connection open. Close releases the handle only when both the flag and the
 * handle are set. CountCameras probes boards through the same handle, and SendTelegram sets a
 * timeout before each control command.
 */
#include "camera/camera_connection.h"

#include "camera/usb_driver.h"

CCameraConnection::CCameraConnection()
    : m_iOpen(0), m_iConnected(0), m_hDriverLibrary(nullptr), m_hCamera(nullptr)
{
}

CCameraConnection::~CCameraConnection()
{
    if (m_hCamera != nullptr)
        Close();
}

DWORD CCameraConnection::Open(int nBoard, DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    if (m_hCamera != nullptr)
        Close();

    DWORD dwResult;
    if (dwTimeoutMs == 0) {
        dwResult = UsbDriverEntryPoints.Open_Cam(nBoard, &m_hCamera);
        if (dwResult != 0) {
            // m_iOpen is still 0 here, so Close only resets the flag, and the retry is a second
            // Open_Cam call.
            Close();
            dwResult = UsbDriverEntryPoints.Open_Cam(nBoard, &m_hCamera);
        }
    } else {
        dwResult = UsbDriverEntryPoints.Open_Cam(nBoard, &m_hCamera);
        // Unsigned subtraction keeps the elapsed time correct across a tick-count wrap.
        while (dwResult != 0 && GetTickCount() - dwStart < dwTimeoutMs)
            dwResult = UsbDriverEntryPoints.Open_Cam(nBoard, &m_hCamera);
    }
    if (dwResult != 0)
        return dwResult;
    m_iOpen = 1;
    return 0;
}

DWORD CCameraConnection::Close()
{
    if (m_iOpen == 1 && m_hCamera != nullptr) {
        DWORD dwResult = UsbDriverEntryPoints.Close_Cam(&m_hCamera);
        m_hCamera = nullptr;
        m_iOpen = 0;
        return dwResult;
    }
    m_iOpen = 0;
    return 0;
}

int CCameraConnection::CountCameras()
{
    if (Open(0, 0) != 0)
        return 0;
    // Highest available board wins, and the connection stays open; e.g. board 2 available gives 3.
    for (int nBoard = 9; nBoard >= 1; nBoard--) {
        if (UsbDriverEntryPoints.Check_Device_Availability(nBoard) == 0)
            return nBoard + 1;
    }
    Close();
    return 0;
}

DWORD CCameraConnection::SendTelegram(const void* pFrame, DWORD dwFrameLength, void* pResponse,
                                      DWORD dwResponseLength, DWORD dwTimeoutMs)
{
    DWORD adwTimeouts[1] = {dwTimeoutMs};
    // One DWORD timeout, with its size passed in bytes, set before every command.
    UsbDriverEntryPoints.Set_Timeouts(m_hCamera, adwTimeouts, sizeof(adwTimeouts));
    return UsbDriverEntryPoints.Control_Command(m_hCamera, pFrame, dwFrameLength, pResponse, dwResponseLength);
}
