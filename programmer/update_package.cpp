// Loading the update package into the image buffer: the embedded resource or a
// package file of the same layout.
#include <cstring>
#include <memory>

#include "firmware/image_buffer.h"
#include "platform/file.h"
#include "programmer/programmer_dlg.h"

namespace {

// Where a load failed: before the records, or at record 0, 1 or 2; all three
// loaded is UPDATE_PACKAGE_RECORDS.
const int kFailedAtStart = -1;

// The first text line of a package file is read only this far: the first
// 23 bytes decide whether it is the magic, and a file of one endless line
// would otherwise be read whole, in time and memory without bound.
const UINT kPackageLineBound = 64 * 1024;

// The records behind the magic, from either kind of source: header i into
// slot i, its data into the image buffer at its offset. A read error of a
// file (CFileException) is a failure where it happens, as a short read there.
template <class Source>
int LoadRecords(CProgrammerDlg& dlg, Source& source)
{
    for (int i = 0; i < UPDATE_PACKAGE_RECORDS; i++) {
        PackageRecordHeader& header = dlg.m_PackageHeaders[i];
        try {
            if (!source.Read(&header, sizeof(header)))
                return i;
            // Both compared wide, so that no length or offset can wrap past them.
            if (source.BytesLeft() < header.dataLength ||
                static_cast<unsigned long long>(header.destinationOffset) + header.dataLength > IMAGE_BUFFER_SIZE)
                return i;
            if (!source.Read(ImageBuffer.image + header.destinationOffset, header.dataLength))
                return i;
        } catch (const CFileException&) {
            return i;
        }
        dlg.SelectPackageRecord(header.type);
    }
    return UPDATE_PACKAGE_RECORDS;
}

// The class library's line read (up to the first line feed, which is
// dropped with a carriage return before it; the line ends at its first zero
// byte), of at most kPackageLineBound characters. Raises CFileException on a
// read error, and then leaves the line as it was.
void ReadPackageLine(CStdioFile& text, CString& line)
{
    std::unique_ptr<char[]> buffer(new char[kPackageLineBound + 1]);
    if (!text.ReadString(buffer.get(), kPackageLineBound + 1))
        buffer[0] = '\0';
    const size_t length = std::strlen(buffer.get());
    if (length > 0 && buffer[length - 1] == '\n')
        buffer[length - 1] = '\0';
    line = buffer.get();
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
    // A read error before the records is a failure at the start, as a
    // short file is. (A file that is no regular file, a FIFO say, cannot be
    // opened: see CFile::Open.)
    CStdioFile text;
    if (!text.Open(lpszPath, CFile::modeRead | CFile::typeText))
        return kFailedAtStart;
    try {
        ReadPackageLine(text, m_strPackageLine);
        text.Close();
    } catch (const CFileException&) {
        return kFailedAtStart;
    }
    if (m_strPackageLine != UPDATE_PACKAGE_MAGIC)
        return kFailedAtStart;
    CFile file;
    if (!file.Open(lpszPath, CFile::modeRead | CFile::typeBinary))
        return kFailedAtStart;
    try {
        if (file.GetLength() < UPDATE_PACKAGE_MAGIC_SIZE)
            return kFailedAtStart;
        // The records begin behind the magic whatever its last byte holds.
        file.SeekToBegin();
        file.Seek(UPDATE_PACKAGE_MAGIC_SIZE, CFile::current);
    } catch (const CFileException&) {
        return kFailedAtStart;
    }
    FileSource source(file);
    const int iLoaded = LoadRecords(*this, source);
    // Read only: nothing is lost when its close fails.
    file.Abort();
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
