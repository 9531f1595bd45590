// The registry functions over one settings file in INI form (QSettings). The
// atomic replace of the file and its lock are QSettings' own; every change is
// synced at once, since two threads of the program store values
// independently. Around each read and write the program holds a lock of its
// own (see StoreLock), for what QSettings' lock leaves open between
// processes. QSettings is handed only a settings file that is a regular file
// or none, and only a write whose lock file it can take at once: its own
// wait for its lock file has no limit, and opening a FIFO waits for a writer.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/winreg.h"

namespace platform {

std::string RegistryFilePath()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/zvn-sorvane-programmer/registry.ini";
}

}  // namespace platform

struct HKEY__ {};

namespace {

struct OpenKey {
    std::string group;  // the settings group, components joined by '/'
    REGSAM access;
};

std::mutex g_keysMutex;
uintptr_t g_nextKey = 0x1000;

std::map<uintptr_t, OpenKey>& Keys()
{
    // Never destroyed: a key may still be closed while the program exits.
    static auto* keys = new std::map<uintptr_t, OpenKey>;
    return *keys;
}

bool KeyOf(HKEY h, OpenKey* out)
{
    if (h == HKEY_CURRENT_USER) {
        *out = {std::string(), KEY_ALL_ACCESS};
        return true;
    }
    std::lock_guard<std::mutex> lock(g_keysMutex);
    auto it = Keys().find(reinterpret_cast<uintptr_t>(h));
    if (it == Keys().end())
        return false;
    *out = it->second;
    return true;
}

HKEY NewKey(const std::string& group, REGSAM access)
{
    std::lock_guard<std::mutex> lock(g_keysMutex);
    uintptr_t id = g_nextKey;
    g_nextKey += 4;
    Keys()[id] = {group, access};
    return reinterpret_cast<HKEY>(id);
}

// A key path below `group`: both separators, empty components dropped.
std::string SubGroup(const std::string& group, LPCSTR sub)
{
    std::string out = group;
    std::string part;
    for (const char* p = sub ? sub : "";; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (!part.empty())
                out += (out.empty() ? "" : "/") + part;
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    return out;
}

bool ValidValueName(LPCSTR name)
{
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\');
}

struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp StampOf(const QString& path)
{
    FileStamp f;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        f.exists = true;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.size = st.st_size;
        f.mtime = st.st_mtim;
    }
    return f;
}

// What stands at a path: nothing, a regular file, or anything else (a
// folder, a FIFO, a socket, a device; a link is followed, one that leads
// nowhere is nothing). Only the first two are given to QSettings.
enum class PathKind { kNone, kRegular, kOther };

PathKind KindOf(const QByteArray& path, bool followLinks = true)
{
    struct stat st;
    if ((followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) != 0)
        return errno == ENOENT ? PathKind::kNone : PathKind::kOther;
    return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

using Deadline = std::chrono::steady_clock::time_point;

// The store's bound: no registry call waits for its locks beyond this.
Deadline CallDeadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

// Held by every writer of the settings file, from before QSettings reads it
// for the change until after the file is replaced, and shared by readers
// while QSettings reads it, for three gaps that QSettings leaves between
// processes:
// - QSettings takes the file's stamp after it has read the file: a reader
//   that read the file just before another process replaced it would keep
//   the old values cached as if they were the new file's, and its next write
//   would bring the old values back.
// - QSettings tells that another process has replaced the file by its size
//   and its modification time to the millisecond, and the file system stamps
//   times from a clock that moves in ticks of some milliseconds: a process
//   with the old file cached would miss a replacement of the same size within
//   the same tick, and its next write would bring the old values back. So no
//   replacement keeps a time that is not later than that of the file it
//   replaced: it is given one a millisecond later. A writer killed before it
//   could do so leaves the stamp of the file it replaced in the lock's file,
//   and the next holder does it.
// - A writer killed while it held QSettings' lock file leaves it behind;
//   QSettings takes one that names no process (killed before its content was
//   written) as stale only after 30 s. Under this lock no other writer of the
//   program can be inside QSettings' lock, and a live one keeps the lock file
//   flock()ed, so one that can be locked is removed.
// The lock is the kernel's, on a file that stays: it goes with its holder,
// killed or not. A holder that does not let go (a stopped process) is waited
// for a bounded time: each registry call waits for all its locks together
// until one deadline (CallDeadline), the longest any call waits. What is no
// regular file in place of the lock's file is a lock that cannot be had (it
// is opened without waiting and not used).
//
// A write lock is held only when QSettings can take its own lock file at
// once: with the stale one removed, nothing may stand at its name. Whatever
// still does (a folder, a FIFO, a socket, a link, a lock file that cannot be
// removed or that a process outside the program holds) would keep QSettings'
// sync() waiting for ever, so the write fails instead, like any failed save.
class StoreLock {
public:
    enum Mode { kRead, kWrite };

    StoreLock(const QString& path, Mode mode, Deadline deadline) : path_(QFile::encodeName(path))
    {
        fd_ = ::open((path_ + ".flock").constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd_ < 0)
            return;
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            Release();
            return;
        }
        while (::flock(fd_, (mode == kWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                Release();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (mode == kRead)
            return;
        RemoveStaleSettingsLock();
        if (KindOf(path_ + ".lock", false) != PathKind::kNone) {
            Release();
            return;
        }
        Pending left;
        if (::pread(fd_, &left, sizeof left, 0) == static_cast<ssize_t>(sizeof left))
            StampAfter(left);
    }
    ~StoreLock() { Release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd_ >= 0; }

    // Around QSettings' replacement of the file, under kWrite.
    void BeginReplace()
    {
        struct stat st;
        pending_ = Pending();
        if (::stat(path_.constData(), &st) == 0)
            pending_ = {static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino), Milliseconds(st.st_mtim)};
        Record(pending_);
    }
    void EndReplace() { StampAfter(pending_); }

private:
    // The file that a write replaces; all 0 for none.
    struct Pending {
        int64_t dev = 0, ino = 0, ms = 0;
    };

    static int64_t Milliseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

    void Record(const Pending& p)
    {
        if (::pwrite(fd_, &p, sizeof p, 0) != static_cast<ssize_t>(sizeof p))
            std::fprintf(stderr, "The lock of the settings file %s cannot be written.\n", path_.constData());
    }

    void StampAfter(const Pending& replaced)
    {
        struct stat st;
        if (replaced.ino == 0 || ::stat(path_.constData(), &st) != 0)
            return;
        if ((static_cast<int64_t>(st.st_dev) != replaced.dev || static_cast<int64_t>(st.st_ino) != replaced.ino) &&
            Milliseconds(st.st_mtim) <= replaced.ms) {
            const int64_t ms = replaced.ms + 1;
            const struct timespec times[2] = {{0, UTIME_OMIT},
                                              {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000}};
            ::utimensat(AT_FDCWD, path_.constData(), times, 0);
        }
        Record(Pending());
    }

    void Release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Only a regular file is QSettings' lock file; anything else is left as it is.
    void RemoveStaleSettingsLock()
    {
        const QByteArray name = path_ + ".lock";
        if (KindOf(name, false) != PathKind::kRegular)
            return;
        int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return;
        struct stat opened, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::stat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            ::unlink(name.constData());
        ::close(fd);
    }

    QByteArray path_;
    int fd_ = -1;
    Pending pending_;
};

// A file QSettings cannot parse is moved out of the way, under the StoreLock
// and QSettings' own lock so that no other process writes it meanwhile, and
// never replaced unseen: the first free name of <file>.corrupt,
// <file>.corrupt.2, ... It is moved only if it is still the file that failed:
// another process may have set it aside and written a new one meanwhile. (QSettings keeps a parsed
// file cached in the process and reports the error only to the instance that
// parsed it, so the check under the lock is by the file's stamp.)
void SetAside(const QString& path, const FileStamp& failed, bool writeLockHeld, Deadline deadline)
{
    std::optional<StoreLock> writeLock;
    if (!writeLockHeld) {
        writeLock.emplace(path, StoreLock::kWrite, deadline);
        if (!writeLock->held())
            return;
    }
    // Free at once under the write lock (see StoreLock); the wait is for a
    // process outside the program that takes it all the same.
    QLockFile lock(path + ".lock");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!lock.tryLock(std::max<std::chrono::milliseconds::rep>(left.count(), 0)) || !(StampOf(path) == failed))
        return;
    QString target = path + ".corrupt";
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = path + ".corrupt." + QString::number(n);
    if (QDir().rename(path, target))
        std::fprintf(stderr, "The settings file %s cannot be read; it was set aside as %s.\n",
                     path.toLocal8Bit().constData(), target.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "The settings file %s cannot be read and cannot be set aside.\n",
                     path.toLocal8Bit().constData());
}

// QSettings reads the file as it is constructed. A settings file that is
// no regular file (a folder, a FIFO, a socket, a device) is one that cannot
// be read: no store, and QSettings never opens it.
std::unique_ptr<QSettings> ReadStore(const QString& path, bool writeLockHeld, Deadline deadline, FileStamp* before)
{
    std::optional<StoreLock> lock;
    if (!writeLockHeld)
        lock.emplace(path, StoreLock::kRead, deadline);
    if (KindOf(QFile::encodeName(path)) == PathKind::kOther)
        return nullptr;
    *before = StampOf(path);
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

// `writeLockHeld` when the caller holds the StoreLock for writing. Null when
// the settings file cannot be read: it holds no key and no value then.
std::unique_ptr<QSettings> OpenStore(Deadline deadline, bool writeLockHeld = false)
{
    const QString path = QString::fromUtf8(platform::RegistryFilePath().c_str());
    FileStamp before;
    std::unique_ptr<QSettings> s = ReadStore(path, writeLockHeld, deadline, &before);
    if (s && s->status() == QSettings::FormatError) {
        s.reset();
        SetAside(path, before, writeLockHeld, deadline);
        s = ReadStore(path, writeLockHeld, deadline, &before);
    }
    return s;
}

QString SettingsKey(const std::string& group, LPCSTR name)
{
    return QString::fromUtf8((group.empty() ? std::string(name) : group + "/" + name).c_str());
}

bool KeyExists(QSettings* store, const std::string& group)
{
    if (group.empty())
        return true;
    if (!store)
        return false;
    QSettings& s = *store;
    s.beginGroup(QString::fromUtf8(group.c_str()));
    bool exists = !s.allKeys().isEmpty();
    s.endGroup();
    return exists;
}

// The key below an open one that RegOpenKeyExA and RegCreateKeyExA are asked for.
LSTATUS SubKeyOf(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult, OpenKey* parent, std::string* group)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (!KeyOf(hKey, parent))
        return ERROR_INVALID_HANDLE;
    *group = SubGroup(parent->group, lpSubKey);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    OpenKey parent;
    std::string group;
    if (LSTATUS status = SubKeyOf(hKey, lpSubKey, phkResult, &parent, &group))
        return status;
    std::unique_ptr<QSettings> s = OpenStore(CallDeadline());
    if (!KeyExists(s.get(), group))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = NewKey(group, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired, void*,
                        PHKEY phkResult, LPDWORD lpdwDisposition)
{
    OpenKey parent;
    std::string group;
    if (LSTATUS status = SubKeyOf(hKey, lpSubKey, phkResult, &parent, &group))
        return status;
    if (group != parent.group && !(parent.access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    std::unique_ptr<QSettings> s = OpenStore(CallDeadline());
    bool existed = KeyExists(s.get(), group);
    *phkResult = NewKey(group, samDesired);
    if (lpdwDisposition)
        *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (!KeyOf(hKey, &key))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!ValidValueName(lpValueName))
        return ERROR_FILE_NOT_FOUND;
    std::unique_ptr<QSettings> s = OpenStore(CallDeadline());
    if (!s)
        return ERROR_FILE_NOT_FOUND;
    QVariant v = s->value(SettingsKey(key.group, lpValueName));
    if (!v.isValid())
        return ERROR_FILE_NOT_FOUND;
    // A hand-edited list without quotes comes back split at its commas.
    QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    if (!platform::ParseRegistryValue(text.toUtf8().toStdString(), &type, &bytes))
        return ERROR_FILE_NOT_FOUND;
    const DWORD size = static_cast<DWORD>(bytes.size());
    if (lpType)
        *lpType = type;
    if (lpData) {
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(lpData, bytes.data(), size);
    }
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData)
{
    if (Reserved || (!lpData && cbData))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (!KeyOf(hKey, &key))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!ValidValueName(lpValueName))
        return ERROR_INVALID_PARAMETER;
    std::string text = platform::FormatRegistryValue(dwType, lpData, cbData);
    const QString path = QString::fromUtf8(platform::RegistryFilePath().c_str());
    QDir().mkpath(QFileInfo(path).absolutePath());
    const Deadline deadline = CallDeadline();
    StoreLock writeLock(path, StoreLock::kWrite, deadline);
    if (!writeLock.held())
        return ERROR_REGISTRY_IO_FAILED;
    std::unique_ptr<QSettings> s = OpenStore(deadline, true);
    if (!s)
        return ERROR_REGISTRY_IO_FAILED;
    s->setValue(SettingsKey(key.group, lpValueName), QString::fromUtf8(text.c_str()));
    writeLock.BeginReplace();
    s->sync();
    writeLock.EndReplace();
    return s->status() == QSettings::NoError ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LSTATUS RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_keysMutex);
    return Keys().erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
