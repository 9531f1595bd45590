// Loading the update package into the image buffer: the embedded resource or a
// package file of the same layout.
#include <cstring>

#include "firmware/image_buffer.h"
#include "platform/file.h"
#include "programmer/programmer_dlg.h"

namespace {

// Where a load failed: before the records, or at record 0, 1 or 2.
const int kFailedAtStart = -1;

// A record's data must fit the bytes left behind its header and the image
// buffer at its offset; both are compared wide, so no length can wrap past them.
bool RecordFits(const PackageRecordHeader& header, unsigned long long bytesLeft)
{
    if (bytesLeft < header.dataLength)
        return false;
    return static_cast<unsigned long long>(header.destinationOffset) + header.dataLength <= IMAGE_BUFFER_SIZE;
}

}  // namespace

DWORD CProgrammerDlg::LoadUpdatePackage(LPCSTR lpszPath)
{
    if (lpszPath == nullptr)
        return LoadEmbeddedPackage();
    return LoadPackageFile(lpszPath);
}

DWORD CProgrammerDlg::LoadEmbeddedPackage()
{
    int iFailedAt = kFailedAtStart;
    HRSRC hResource = FindResourceA(nullptr, MAKEINTRESOURCE(UPDATE_PACKAGE_RESOURCE_ID), UPDATE_PACKAGE_RESOURCE_TYPE);
    const BYTE* pPackage = nullptr;
    DWORD dwSize = 0;
    if (hResource != nullptr) {
        pPackage = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, hResource)));
        dwSize = SizeofResource(nullptr, hResource);
    }
    if (pPackage != nullptr && dwSize >= UPDATE_PACKAGE_MIN_RESOURCE_SIZE &&
        std::memcmp(pPackage, UPDATE_PACKAGE_MAGIC, UPDATE_PACKAGE_MAGIC_SIZE) == 0) {
        DWORD p = UPDATE_PACKAGE_MAGIC_SIZE;
        int i = 0;
        for (; i < UPDATE_PACKAGE_RECORDS; i++) {
            PackageRecordHeader& header = m_PackageHeaders[i];
            if (dwSize - p < sizeof(PackageRecordHeader))
                break;
            std::memcpy(&header, pPackage + p, sizeof(header));
            p += sizeof(header);
            if (!RecordFits(header, dwSize - p))
                break;
            std::memcpy(ImageBuffer.image + header.destinationOffset, pPackage + p, header.dataLength);
            p += header.dataLength;
            SelectPackageRecord(header.type);
        }
        if (i == UPDATE_PACKAGE_RECORDS)
            return 0;
        iFailedAt = i;
    }
    if (iFailedAt <= 0)
        MessageBox("Error:", "Backup File corrupted.", MB_OK | MB_ICONEXCLAMATION);
    return PROGRAMMER_FAILED;
}

DWORD CProgrammerDlg::LoadPackageFile(LPCSTR lpszPath)
{
    int iFailedAt = kFailedAtStart;
    // A file that cannot be opened is reported like one that cannot be read;
    // nothing of the earlier package changes.
    CStdioFile text;
    if (text.Open(lpszPath, CFile::modeRead | CFile::typeText)) {
        text.ReadString(m_strPackageLine);
        text.Close();
        CFile file;
        if (m_strPackageLine == UPDATE_PACKAGE_MAGIC && file.Open(lpszPath, CFile::modeRead | CFile::typeBinary) &&
            file.GetLength() >= UPDATE_PACKAGE_MAGIC_SIZE) {
            // The records begin behind the magic whatever its last byte holds.
            file.SeekToBegin();
            file.Seek(UPDATE_PACKAGE_MAGIC_SIZE, CFile::current);
            int i = 0;
            for (; i < UPDATE_PACKAGE_RECORDS; i++) {
                PackageRecordHeader& header = m_PackageHeaders[i];
                if (file.Read(&header, sizeof(header)) < sizeof(header))
                    break;
                if (!RecordFits(header, file.GetLength() - file.GetPosition()))
                    break;
                if (file.Read(ImageBuffer.image + header.destinationOffset, header.dataLength) < header.dataLength)
                    break;
                SelectPackageRecord(header.type);
            }
            file.Close();
            if (i == UPDATE_PACKAGE_RECORDS)
                return 0;
            iFailedAt = i;
        }
    }
    if (iFailedAt <= 0)
        MessageBox("Error:", "Backup File corrupted.", MB_OK | MB_ICONEXCLAMATION);
    return PROGRAMMER_FAILED;
}

void CProgrammerDlg::OnLoad()
{
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_PATHMUSTEXIST,
                    "KX4 Configuration Files (*.kx4)|*.kx4|All Files (*.*)|*.*||", nullptr, 0, TRUE);
    if (dlg.DoModal() == IDOK) {
        m_strPackageName = dlg.GetPathName();
        LoadUpdatePackage(m_strPackageName);
    }
    UpdateData(FALSE);
}

void CProgrammerDlg::SelectPackageRecord(DWORD dwType)
{
    int iDevice;
    switch (dwType) {
    case PACKAGE_RECORD_MAIN:
        iDevice = 0;
        m_ctrlMessages.AddText("Orrin (M16C µP) - Version: %d.%02d (Var.: %d) selected.\n",
                               m_PackageHeaders[0].version.majorVersion, m_PackageHeaders[0].version.minorVersion,
                               m_PackageHeaders[0].version.variant);
        break;
    case PACKAGE_RECORD_FPGA:
        iDevice = 1;
        m_ctrlMessages.AddText("Telva (Spartan-3) - Version: %d.%02d (Var.: %d) selected.\n",
                               m_PackageHeaders[1].version.majorVersion, m_PackageHeaders[1].version.minorVersion,
                               m_PackageHeaders[1].version.variant);
        break;
    case PACKAGE_RECORD_USB:
        m_iDeviceSelected[2] = 1;
        m_iDeviceFromPackage[2] = 1;
        return;
    default:
        return;
    }
    m_strDeviceFile[iDevice].Empty();
    m_iDeviceFromPackage[iDevice] = 1;
    m_iDeviceSelected[iDevice] = 1;
    // Without a window (a package read for its own sake) there are no rows to show.
    if (CWnd* pNotice = GetDlgItem(1342))
        pNotice->ShowWindow(SW_HIDE);
    const int aiRow[] = {1100 + iDevice, 1120 + iDevice};
    for (int id : aiRow) {
        if (CWnd* pControl = GetDlgItem(id)) {
            pControl->EnableWindow(TRUE);
            pControl->ShowWindow(SW_SHOW);
        }
    }
}
