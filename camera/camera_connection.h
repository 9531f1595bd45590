// The one connection to the camera, through the USB driver library.
#pragma once

#include "platform/win32.h"

// Codes of the application layer at the device "Programmer".
const DWORD CAMERA_LINK_WRONG_PARAMETER = 0xA0114001;
const DWORD CAMERA_LINK_NOT_OPEN = 0xA0114007;

// Every result is a 32-bit code: 0 success, otherwise a device result code,
// mostly handed on unchanged from the driver library.
class CCameraConnection {
public:
    CCameraConnection();
    ~CCameraConnection();

    // Time-out 0: one attempt and, after a close, one more. Otherwise attempts
    // follow each other without a pause until one succeeds or the time-out
    // has passed; at least one is made.
    DWORD Open(int nBoard, DWORD dwTimeoutMs);
    DWORD Close();
    // 0 when no camera or only the one at board 0 answers, else the highest
    // answering board from 1 to 9 plus 1; board 0 is then left open.
    int CountCameras();
    // Checks no flag; the telegram operations do that before they call it.
    DWORD SendTelegram(const void* pFrame, DWORD dwFrameLength, void* pResponse, DWORD dwResponseLength,
                       DWORD dwTimeoutMs);

    // Telegrams. Each needs the open and the connected flag, else it sends
    // nothing and returns CAMERA_LINK_NOT_OPEN.
    DWORD OpenDevice(WORD wOpenCode);
    DWORD CloseDevice();
    DWORD EraseFlash();
    DWORD ClearFixed();
    // dwCount from 1 to 256; any other count sends nothing and returns
    // CAMERA_LINK_WRONG_PARAMETER.
    DWORD ProgramFlash(DWORD dwStart, DWORD dwCount, const BYTE* pData);
    DWORD ProgramEeprom(DWORD dwStart, DWORD dwCount, const BYTE* pData);
    DWORD ProgramFixed(DWORD dwStart, DWORD dwCount, const BYTE* pData);
    // Copies dwCount bytes of the response into pOutput whatever the code
    // (0 where nothing arrived); same count limits as above.
    DWORD ReadFlash(DWORD dwStart, DWORD dwCount, BYTE* pOutput);
    DWORD ReadEeprom(DWORD dwStart, DWORD dwCount, BYTE* pOutput);
    // Outputs preset to 0xFFFF, 0xFFFF, 0xFFFFFFFF; set only on success.
    DWORD GetCameraType(WORD* pwCameraType, WORD* pwCameraSubtype, DWORD* pdwSerialNumber);
    DWORD Reboot();
    DWORD EraseEeprom();
    // At most 99 characters travel; a longer text is cut.
    DWORD SendDebugCommand(LPCSTR pszText);

    int m_iOpen;                // 1 from a successful Open until Close
    int m_iConnected;           // set and cleared by the navigator only
    HMODULE m_hDriverLibrary;   // filled and cleared by Load/FreeUsbDriverLibrary
    HANDLE m_hCamera;           // from Open_Cam; 0 while no camera is held

private:
    BOOL IsReadyForTelegrams() const;
    DWORD SendAddressCommand(WORD wCode, DWORD dwTimeoutMs);
    DWORD ProgramBlock(WORD wCode, DWORD dwStart, DWORD dwCount, const BYTE* pData);
    DWORD ReadBlock(WORD wCode, DWORD dwStart, DWORD dwCount, BYTE* pOutput);
    DWORD SendText(LPCSTR pszText);
};

// The program's one connection, an object of static lifetime defined with the
// program's other static objects: built first, destroyed last.
extern CCameraConnection CameraConnection;
