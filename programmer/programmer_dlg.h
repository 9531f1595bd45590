// The programmer window: one row per device with its progress bar, "Program",
// the controls for loading a package file and the message list. It also holds
// the state that the update and service procedures share.
#pragma once

#include <atomic>

#include "platform/afxwin.h"
#include "programmer/text_box.h"
#include "programmer/update_package.h"

#define PROGRAMMER_DEVICES 3

// Display names of the devices, indexed by device number.
extern const CString DeviceNames[PROGRAMMER_DEVICES];

// Device display states: what the device's progress bar shows.
#define DEVICE_STATE_IDLE 0       // grey
#define DEVICE_STATE_BUSY 1       // the bar paints its position
#define DEVICE_STATE_DONE 2       // green
#define DEVICE_STATE_FAILED 0x8000  // red

// The plain failure result of the package loader and the device procedures.
#define PROGRAMMER_FAILED 0x4000
// A failed camera step of erasing device 0; programming device d leaves (d + 1) | this.
#define PROGRAMMER_DEVICE_STEP_FAILED 0xA0004010
// A block read back that differs from what was written.
#define PROGRAMMER_VERIFY_FAILED 0x10000300

// The eight low decimal digits of value, most significant first, as 16-bit
// little-endian characters: 16 bytes of output.
void WriteSerialNumberDigits(DWORD value, BYTE* output);

class CProgrammerDlg : public CDialog {
public:
    enum { IDD = 102 };

    explicit CProgrammerDlg(CWnd* pParent = nullptr);
    ~CProgrammerDlg() override;

    // The first argument is the window's title; the window is always made
    // from the programmer's template.
    BOOL Create(LPCTSTR lpszTitle, CWnd* pParentWnd = nullptr) override;
    virtual BOOL CreateAt(LPCTSTR lpszTitle, const RECT& rect, CWnd* pParentWnd = nullptr);

    // Stores the state and repaints the window and its bars before it returns.
    void SetDeviceState(int iDevice, int iState);
    // To the rectangle's top-left corner, on top, keeping the window's size.
    void MoveToRect(const RECT& rect);
    void ClearMessageList();

    // Null: the embedded package; otherwise the package file of that name.
    // 0 when all three records were loaded, else PROGRAMMER_FAILED.
    DWORD LoadUpdatePackage(LPCSTR lpszPath);
    void SelectPackageRecord(DWORD dwType);

    // Places the device's image at its flash addresses in the image buffer.
    // FALSE after an image file error, which it has reported.
    BOOL PrepareDeviceData(int iDevice, LONG& lFirst, LONG& lLast, LONG& lCount);
    void ReportFileError(DWORD dwResult, LPCSTR lpszFileName);
    void ReportDeviceError(DWORD dwCode, LPCSTR lpszDeviceName);

    // The update sequence's procedures; results in m_dwLastResult.
    void EraseMainDevice();
    void ProgramDevice(int iDevice);
    void RebootCamera();
    // The one-camera check: FALSE, with lpszText printed, when the connection
    // is marked connected and more than one camera answers.
    BOOL CheckOneCamera(LPCSTR lpszText);
    int IsBlank(const BYTE* pData, DWORD dwCount);
    // 1 when equal, else prints the block as pairs of words and returns 0.
    int CompareBlock(const BYTE* pExpected, const BYTE* pReadBack, DWORD dwCount);

    // The service procedures: a device read back into an Intel HEX file, a
    // device compared with its prepared image, the configuration file.
    void ReadDeviceToFile(int iDevice);
    void VerifyDevice(int iDevice);
    void SaveConfiguration();
    void WriteConfigurationFile(LPCSTR lpszPath);

    // Fields, in this order.
    std::atomic<int> m_iDone;  // 1 after a successful update; the watcher thread clears it
    int m_iVerify;
    CString m_strPackageLine;
    CString m_strPackageName;
    int m_iHardwareVersion;
    int m_iHardwareRecord;
    DWORD m_dwLastResult;
    CProgressCtrl m_ctrlProgress[PROGRAMMER_DEVICES];
    int m_iDeviceSelected[PROGRAMMER_DEVICES];
    int m_iDeviceFromPackage[PROGRAMMER_DEVICES];
    CString m_strDeviceFile[PROGRAMMER_DEVICES];
    CString m_strDeviceLabel[PROGRAMMER_DEVICES];
    int m_iDeviceState[PROGRAMMER_DEVICES];
    CTextBox m_ctrlMessages;
    CFont m_fontMessages;
    PackageRecordHeader m_PackageHeaders[UPDATE_PACKAGE_RECORDS];
    HICON m_hIcon;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnProgram();
    afx_msg void OnHideWindow();
    afx_msg void OnClose();
    afx_msg void OnTestConnection();
    afx_msg void OnLoad();
    afx_msg void OnProgramHardwareVersions();
    afx_msg void OnReadHardwareVersions();

    DECLARE_MESSAGE_MAP()

private:
    // The record at which the load failed, UPDATE_PACKAGE_RECORDS when all were
    // loaded, or -1 when it failed before the records.
    int LoadEmbeddedPackage();
    int LoadPackageFile(LPCSTR lpszPath);
};
