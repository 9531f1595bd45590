// Loading the update package into the image buffer: the embedded resource or a
// package file of the same layout.
#include <cstring>

#include "firmware/image_buffer.h"
#include "platform/file.h"
#include "programmer/programmer_dlg.h"

namespace {

// Where a load failed: before the records, or at record 0, 1 or 2; all three
// loaded is UPDATE_PACKAGE_RECORDS.
const int kFailedAtStart = -1;

// The records behind the magic, from either kind of source: header i into
// slot i, its data into the image buffer at its offset.
template <class Source>
int LoadRecords(CProgrammerDlg& dlg, Source& source)
{
    for (int i = 0; i < UPDATE_PACKAGE_RECORDS; i++) {
        PackageRecordHeader& header = dlg.m_PackageHeaders[i];
        if (!source.Read(&header, sizeof(header)))
            return i;
        // Both compared wide, so that no length or offset can wrap past them.
        if (source.BytesLeft() < header.dataLength ||
            static_cast<unsigned long long>(header.destinationOffset) + header.dataLength > IMAGE_BUFFER_SIZE)
            return i;
        if (!source.Read(ImageBuffer.image + header.destinationOffset, header.dataLength))
            return i;
        dlg.SelectPackageRecord(header.type);
    }
    return UPDATE_PACKAGE_RECORDS;
}

class ResourceSource {
public:
    ResourceSource(const BYTE* data, DWORD size) : data_(data), size_(size), position_(UPDATE_PACKAGE_MAGIC_SIZE) {}
    bool Read(void* destination, DWORD count)
    {
        if (BytesLeft() < count)
            return false;
        std::memcpy(destination, data_ + position_, count);
        position_ += count;
        return true;
    }
    unsigned long long BytesLeft() const { return size_ - position_; }

private:
    const BYTE* data_;
    DWORD size_;
    DWORD position_;
};

class FileSource {
public:
    explicit FileSource(CFile& file) : file_(file) {}
    bool Read(void* destination, DWORD count) { return file_.Read(destination, count) == count; }
    unsigned long long BytesLeft() const { return file_.GetLength() - file_.GetPosition(); }

private:
    CFile& file_;
};

}  // namespace

DWORD CProgrammerDlg::LoadUpdatePackage(LPCSTR lpszPath)
{
    const int iLoaded = lpszPath == nullptr ? LoadEmbeddedPackage() : LoadPackageFile(lpszPath);
    if (iLoaded == UPDATE_PACKAGE_RECORDS)
        return 0;
    if (iLoaded <= 0)
        MessageBox("Error:", "Backup File corrupted.", MB_OK | MB_ICONEXCLAMATION);
    return PROGRAMMER_FAILED;
}

int CProgrammerDlg::LoadEmbeddedPackage()
{
    HRSRC hResource = FindResourceA(nullptr, MAKEINTRESOURCE(UPDATE_PACKAGE_RESOURCE_ID), UPDATE_PACKAGE_RESOURCE_TYPE);
    if (hResource == nullptr)
        return kFailedAtStart;
    const BYTE* pPackage = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, hResource)));
    const DWORD dwSize = SizeofResource(nullptr, hResource);
    if (pPackage == nullptr || dwSize < UPDATE_PACKAGE_MIN_RESOURCE_SIZE ||
        std::memcmp(pPackage, UPDATE_PACKAGE_MAGIC, UPDATE_PACKAGE_MAGIC_SIZE) != 0)
        return kFailedAtStart;
    ResourceSource source(pPackage, dwSize);
    return LoadRecords(*this, source);
}

int CProgrammerDlg::LoadPackageFile(LPCSTR lpszPath)
{
    // A file that cannot be opened is reported like one that cannot be read;
    // nothing of the earlier package changes.
    CStdioFile text;
    if (!text.Open(lpszPath, CFile::modeRead | CFile::typeText))
        return kFailedAtStart;
    text.ReadString(m_strPackageLine);
    text.Close();
    if (m_strPackageLine != UPDATE_PACKAGE_MAGIC)
        return kFailedAtStart;
    CFile file;
    if (!file.Open(lpszPath, CFile::modeRead | CFile::typeBinary) || file.GetLength() < UPDATE_PACKAGE_MAGIC_SIZE)
        return kFailedAtStart;
    // The records begin behind the magic whatever its last byte holds.
    file.SeekToBegin();
    file.Seek(UPDATE_PACKAGE_MAGIC_SIZE, CFile::current);
    FileSource source(file);
    const int iLoaded = LoadRecords(*this, source);
    file.Close();
    return iLoaded;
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

namespace {

// The records whose devices show a row and announce their version.
struct AnnouncedRecord {
    DWORD type;
    int device;
    const char* format;  // major, minor and variant of the device's slot
};
const AnnouncedRecord kAnnouncedRecords[] = {
    {PACKAGE_RECORD_MAIN, 0, "Orrin (M16C µP) - Version: %d.%02d (Var.: %d) selected.\n"},
    {PACKAGE_RECORD_FPGA, 1, "Telva (Spartan-3) - Version: %d.%02d (Var.: %d) selected.\n"},
};

}  // namespace

void CProgrammerDlg::SelectPackageRecord(DWORD dwType)
{
    if (dwType == PACKAGE_RECORD_USB) {
        m_iDeviceSelected[2] = 1;
        m_iDeviceFromPackage[2] = 1;
        return;
    }
    for (const AnnouncedRecord& record : kAnnouncedRecords) {
        if (record.type != dwType)
            continue;
        const int iDevice = record.device;
        const FirmwareVersionInfo& version = m_PackageHeaders[iDevice].version;
        m_strDeviceFile[iDevice].Empty();
        m_ctrlMessages.AddText(record.format, version.majorVersion, version.minorVersion, version.variant);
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
}
