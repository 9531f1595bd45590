// The store of the registry functions: one settings file, read whole and
// replaced whole by the store itself.
//
// QSettings works only on a private copy of the bytes the store read
// (StoreCopy): it takes a file that it could not read whole for an empty one,
// so that its next write would replace the stored values with nothing; it
// reads a file of any size into memory; and it keeps the parse of a file by
// the file's size and time, so that another process's replacement within one
// tick of the file clock goes unseen. The store opens the file without
// waiting, takes only a regular file of a bounded size, reads it whole or not
// at all, and replaces it with what QSettings wrote into the copy: a
// temporary file beside it, synced, renamed over it.
//
// Every write holds the store's lock (WriteLock) from before it reads the file
// until the file is replaced; reads take no lock, since every write replaces
// the file at once and a read sees the old file or the new one whole.
#include "platform/registry_store.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/winreg.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Three values take a few hundred bytes; a file edited by hand, with comments
// or values of other programs, stays far below this. A larger one is no
// settings file of this program: it is never read into memory, but set aside
// as one that cannot be parsed.
const size_t kMaxFileSize = size_t(1) << 20;

// The longest a user action waits for the store's lock.
const auto kLockWait = std::chrono::seconds(10);
// After a wait for the lock has run out, the calls that follow this soon try
// once without waiting: a load or a save of the window positions makes
// several calls, and a lock that a stopped process holds is one wait for all
// of them, not one each.
const auto kNoWaitAfterGivingUp = std::chrono::seconds(5);
// The age at which QLockFile takes a lock file that it cannot read as stale.
const auto kStaleLockAge = std::chrono::seconds(30);
// Temporary files this old belong to no write that is still going on.
const auto kLeftoverAge = std::chrono::seconds(60);

const char kCopyFolderPrefix[] = "zvn-sorvane-registry.";
// The group that ends every private copy (see StoreCopy::Make).
const char kReadWhole[] = "zvn-sorvane-store-read-whole";

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A time as far in the future counts as well, as QLockFile takes it: one
// the clock was set back from, or one made on a machine whose clock is ahead.
// In whole seconds, which hold any file time.
bool OlderThan(const struct timespec& t, std::chrono::seconds age)
{
    const time_t now = ::time(nullptr);
    const time_t span = static_cast<time_t>(age.count());
    return t.tv_sec <= now - span || t.tv_sec >= now + span;
}

bool WriteAll(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads `fd` to its end, `expected` bytes as its size says: 0, or EFBIG when
// it holds more than kMaxFileSize, or the error of a read that failed.
int ReadToEnd(int fd, size_t expected, std::string* out)
{
    out->assign(std::min(expected, kMaxFileSize) + 1, '\0');
    size_t have = 0;
    for (;;) {
        if (have == out->size()) {
            if (have > kMaxFileSize) {
                out->clear();
                return EFBIG;
            }
            out->resize(std::min(2 * have, kMaxFileSize + 1));
        }
        const ssize_t n = ::read(fd, &(*out)[have], out->size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            out->clear();
            return error;
        }
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    out->resize(have);
    return 0;
}

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime = {};
    bool operator==(const FileStamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp StampOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

FileStamp StampAt(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? StampOf(st) : FileStamp();
}

// ---------------------------------------------------------------- reading the file

enum class Outcome { kRead, kNone, kTooLarge, kFailed };

struct SettingsFile {
    Outcome outcome = Outcome::kFailed;
    std::string bytes;
    FileStamp stamp;
};

// Opened without waiting, so that a FIFO in its place does not wait for a
// writer. Opened so, a regular file that another process holds a lease on
// does not open while the holder is told to let go: tried again until the
// deadline.
SettingsFile ReadSettingsFile(const std::string& path, Deadline deadline)
{
    SettingsFile f;
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0) {
        if (errno == ENOENT) {
            f.outcome = Outcome::kNone;
            return f;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline)
            return f;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        f.stamp = StampOf(st);
        if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
            f.outcome = Outcome::kTooLarge;
        } else {
            const int error = ReadToEnd(fd, static_cast<size_t>(st.st_size), &f.bytes);
            f.outcome = error == 0 ? Outcome::kRead : error == EFBIG ? Outcome::kTooLarge : Outcome::kFailed;
        }
    }
    ::close(fd);
    return f;
}

// ---------------------------------------------------------------- the lock

// The steady clock's count when a wait for the lock last ran out; kNever
// when the lock was had since.
constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::min();
std::atomic<Clock::rep> g_gaveUpAt{kNever};

Deadline CallDeadline()
{
    const Deadline now = Clock::now();
    const Clock::rep gaveUp = g_gaveUpAt.load();
    if (gaveUp != kNever && now - Deadline(Clock::duration(gaveUp)) < kNoWaitAfterGivingUp)
        return now;
    return now + kLockWait;
}

// A lock file of QSettings that no one holds: a holder keeps it flock()ed.
// One that cannot be opened (mode 000, left by a writer killed under umask
// 0777) is stale once it is as old as QLockFile takes such a one to be.
void RemoveStaleSettingsLock(const std::string& name)
{
    struct stat named;
    if (::lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return;
    bool stale = false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct stat opened;
        stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && SameFile(opened, named);
    } else {
        stale = errno == EACCES && OlderThan(named.st_mtim, kStaleLockAge);
    }
    struct stat now;
    if (stale && ::lstat(name.c_str(), &now) == 0 && SameFile(now, named))
        ::unlink(name.c_str());
    if (fd >= 0)
        ::close(fd);
}

// Held by every writer of the settings file, from before it reads the file
// for the change until the file is replaced, so that no write takes the place
// of another one that it did not see. The lock is the kernel's, on a file
// that stays: it goes with its holder, killed or not. A holder that does not
// let go (a stopped process) is waited for until the call's deadline; what is
// no regular file in place of the lock's file is a lock that cannot be had.
//
// Earlier versions of the program wrote the file through QSettings, which
// takes its own lock file (<file>.lock) inside this lock. Under this lock a
// lock file that no one holds is stale and is removed; whatever else stands
// at its name (a lock file that someone holds or that cannot be removed, a
// folder, a FIFO, ...) means that the file's own lock is not free, and the
// write fails, as theirs would. They also kept a stamp in the lock's file for
// the next holder; no one reads it now, and what is left of it is cleared so
// that none of them takes it up.
class WriteLock {
public:
    WriteLock(const std::string& path, Deadline deadline)
    {
        // Not through a link, and no file that holds something under another
        // name: a lock on a file that is not the lock's own would exclude no
        // one, and its clearing below would empty that file. An empty one
        // with a second name (a backup made of hard links) is the lock.
        const int fd = OpenLockFile(path + ".flock");
        if (fd < 0) {
            if (errno == ELOOP)
                std::fprintf(stderr, "The lock of the settings file %s is a link; nothing is stored.\n", path.c_str());
            return;
        }
        struct stat st;
        const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool linked = file && st.st_nlink != 1 && st.st_size != 0;
        if (linked)
            std::fprintf(stderr, "The lock of the settings file %s is a link; nothing is stored.\n", path.c_str());
        if (!file || linked || !Take(fd, deadline)) {
            ::close(fd);
            return;
        }
        if (::fstat(fd, &st) == 0 && st.st_size != 0 && ::ftruncate(fd, 0) != 0)
            std::fprintf(stderr, "The lock of the settings file %s cannot be written.\n", path.c_str());
        RemoveStaleSettingsLock(path + ".lock");
        if (::lstat((path + ".lock").c_str(), &st) == 0 || errno != ENOENT) {
            ::close(fd);
            return;
        }
        fd_ = fd;
    }
    ~WriteLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    // A lock file of this user's that a writer under umask 0777 made without
    // access for anyone is given the access it lacks: removed, it would let
    // a holder of it and the next writer in at once.
    static int OpenLockFile(const std::string& name)
    {
        const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
        int fd = ::open(name.c_str(), flags, 0666);
        struct stat st;
        if (fd < 0 && errno == EACCES && ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 1 && st.st_uid == ::geteuid() &&
            ::fchmodat(AT_FDCWD, name.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0)
            fd = ::open(name.c_str(), flags, 0666);
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            st.st_uid == ::geteuid() && (st.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
            ::fchmod(fd, (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
        return fd;
    }

    static bool Take(int fd, Deadline deadline)
    {
        const bool waits = Clock::now() < deadline;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            const Deadline now = Clock::now();
            if (now >= deadline) {
                if (waits)
                    g_gaveUpAt = now.time_since_epoch().count();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        g_gaveUpAt = kNever;
        return true;
    }

    int fd_ = -1;
};

// ---------------------------------------------------------------- temporary files

// Six letters and digits, a digit among them.
std::string RandomSuffix()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::string s(6, '0');
    for (char& c : s)
        c = kChars[random() % (sizeof kChars - 1)];
    s[random() % 6] = static_cast<char>('0' + random() % 10);
    return s;
}

// The name of a temporary file of a write to <base> that may have been
// killed before its rename: <base>.XXXXXX, six letters as QSaveFile makes
// them or letters and digits as the store does. Six lower-case letters are
// more likely a person's copy (registry.ini.backup) and are not taken for one.
bool IsTemporaryName(const char* entry, const std::string& base)
{
    const std::string name = entry;
    if (name.size() != base.size() + 7 || name.compare(0, base.size() + 1, base + ".") != 0)
        return false;
    bool lowerOnly = true;
    for (size_t i = base.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        const bool lower = c >= 'a' && c <= 'z';
        if (!lower && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
            return false;
        lowerOnly = lowerOnly && lower;
    }
    return !lowerOnly;
}

// Every file in a folder, and the folder.
void RemoveFolder(const std::string& folder)
{
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // One made under umask 0777 (by an earlier version) is given access first.
    if (dirFd < 0 && errno == EACCES && ::chmod(folder.c_str(), S_IRWXU) == 0)
        dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return;
    if (DIR* dir = ::fdopendir(dirFd)) {
        while (const struct dirent* e = ::readdir(dir))
            ::unlinkat(dirFd, e->d_name, 0);
        ::closedir(dir);
    } else {
        ::close(dirFd);
    }
    ::rmdir(folder.c_str());
}

// Temporary files beside the settings file left by writers killed before
// their rename.
void RemoveLeftovers(const std::string& path)
{
    const std::string base = NameOf(path);
    DIR* dir = ::opendir(FolderOf(path).c_str());
    if (!dir)
        return;
    struct stat st;
    while (const struct dirent* e = ::readdir(dir))
        if (IsTemporaryName(e->d_name, base) && ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && OlderThan(st.st_mtim, kLeftoverAge))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    ::closedir(dir);
}

// Where private copies go: $TMPDIR when QSettings can be given its name as
// it is, else (or when no folder can be made there) /tmp.
std::vector<std::string> TempFolders()
{
    std::vector<std::string> folders;
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/' && QFile::encodeName(QFile::decodeName(QByteArray(tmp))) == QByteArray(tmp))
        folders.push_back(tmp);
    if (folders.empty() || folders.front() != "/tmp")
        folders.push_back("/tmp");
    return folders;
}

// Private copies of this user's processes killed in the middle of a call.
// Looked for at most once a minute: only older ones are taken.
void RemoveDeadCopies()
{
    static std::mutex mutex;
    static std::optional<Deadline> last;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Deadline now = Clock::now();
        if (last && now - *last < kLeftoverAge)
            return;
        last = now;
    }
    const std::string prefix = kCopyFolderPrefix;
    for (const std::string& tmp : TempFolders()) {
        DIR* dir = ::opendir(tmp.c_str());
        if (!dir)
            continue;
        struct stat st;
        while (const struct dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                st.st_uid == ::geteuid() && OlderThan(st.st_mtim, kLeftoverAge))
                RemoveFolder(tmp + "/" + name);
        }
        ::closedir(dir);
    }
}

// ---------------------------------------------------------------- writing the file

// The file at `path` replaced by `bytes` at once: a temporary file beside
// it, synced, with the old file's mode (a new file gets the mode QSettings
// gave one), renamed over it. A link is followed and the file it leads to
// replaced, as QSaveFile did.
bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    std::string target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real)
            return false;
        target = real;
        std::free(real);
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    std::string name = NameOf(target);
    if (name.size() > NAME_MAX - 7)
        name.resize(NAME_MAX - 7);
    const std::string stem = FolderOf(target) + "/" + name + ".";
    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = stem + RandomSuffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    struct stat made;
    bool ok = WriteAll(fd, bytes) && ::fstat(fd, &made) == 0 &&
              ::fchmod(fd, existed ? st.st_mode & 07777 : (made.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0 &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A file that cannot be parsed or is over the bound is moved out of the way
// under the write lock, never replaced unseen: the first free name of
// <file>.corrupt, <file>.corrupt.2, ... It is moved only if it is still the
// file that failed: another process may have set it aside and written a new
// one meanwhile.
void SetAside(const std::string& path, const FileStamp& failed, bool writeLockHeld, Deadline deadline)
{
    std::optional<WriteLock> lock;
    if (!writeLockHeld) {
        lock.emplace(path, deadline);
        if (!lock->held())
            return;
    }
    if (!(StampAt(path) == failed))
        return;
    std::string target = path + ".corrupt";
    for (int n = 2; n < 1000; ++n) {
        if (RenameNoReplace(path, target)) {
            std::fprintf(stderr, "The settings file %s cannot be read; it was set aside as %s.\n", path.c_str(),
                         target.c_str());
            return;
        }
        if (errno != EEXIST)
            break;
        target = path + ".corrupt." + std::to_string(n);
    }
    std::fprintf(stderr, "The settings file %s cannot be read and cannot be set aside.\n", path.c_str());
}

// The settings as they stand; a file that cannot be parsed or is over the
// bound is set aside first, and the settings are then those of no file.
// Null when the file cannot be read, or could not be set aside.
std::unique_ptr<StoreCopy> Load(const std::string& path, bool writeLockHeld, Deadline deadline)
{
    for (int tries = 0; tries < 2; ++tries) {
        const SettingsFile f = ReadSettingsFile(path, deadline);
        if (f.outcome == Outcome::kFailed)
            return nullptr;
        if (f.outcome != Outcome::kTooLarge) {
            std::unique_ptr<StoreCopy> copy = StoreCopy::Make(f.bytes);
            if (!copy)
                return nullptr;
            if (copy->settings().status() == QSettings::NoError)
                return copy;
        }
        if (tries == 0)
            SetAside(path, f.stamp, writeLockHeld, deadline);
    }
    return nullptr;
}

// As `mkdir -p` does, a folder made here may be entered and written by its
// user whatever the umask.
void MakeFolders(const std::string& folder)
{
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string name = folder.substr(0, at);
        struct stat st;
        if (::mkdir(name.c_str(), 0777) == 0 && ::stat(name.c_str(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
            ::chmod(name.c_str(), (st.st_mode & 07777) | S_IRWXU);
    }
}

}  // namespace

// ---------------------------------------------------------------- the private copy

std::unique_ptr<StoreCopy> StoreCopy::Make(const std::string& bytes)
{
    // QSettings takes a copy that it could not read whole for a shorter or an
    // empty file, and says nothing: a last group of our own is seen only
    // when it read to the end. A line that it does not end (a value with an
    // open quote runs to the end of the file) would hide the group; the
    // second time it comes after a quote that closes that one, which in a
    // file whose quotes are matched opens one and hides it again. Writes
    // remove it before they set a value, so that no file ever holds it.
    const std::string group = "\n\n[" + std::string(kReadWhole) + "]\nend=1\n";
    for (const std::string& tail : {group, "\n\"" + group}) {
        std::unique_ptr<StoreCopy> copy = Write(bytes + tail);
        if (!copy || copy->settings().status() == QSettings::AccessError)
            return nullptr;
        if (copy->settings().value(QString(kReadWhole) + "/end").toString() == "1")
            return copy;
    }
    return nullptr;
}

std::unique_ptr<StoreCopy> StoreCopy::Write(const std::string& bytes)
{
    // A name never used before in this process: QSettings keeps the parse of
    // each file it has read, by the file's name, and would answer from it for
    // a file of the same size and time.
    static std::atomic<unsigned long long> copies{0};
    std::unique_ptr<StoreCopy> copy(new StoreCopy);
    for (const std::string& tmp : TempFolders()) {
        std::string folder = tmp + "/" + kCopyFolderPrefix + "XXXXXX";
        // Made 0700 whatever the umask: QSettings opens the copy by its name.
        if (::mkdtemp(&folder[0])) {
            copy->folder_ = folder;
            ::chmod(folder.c_str(), S_IRWXU);
            break;
        }
    }
    if (copy->folder_.empty())
        return nullptr;
    copy->file_ = copy->folder_ + "/" + std::to_string(++copies) + ".ini";
    const int fd = ::open(copy->file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return nullptr;
    }
    const bool written = WriteAll(fd, bytes);
    if (::close(fd) != 0 || !written)
        return nullptr;
    copy->settings_ = std::make_unique<QSettings>(QFile::decodeName(copy->file_.c_str()), QSettings::IniFormat);
    return copy;
}

StoreCopy::~StoreCopy()
{
    settings_.reset();
    if (!folder_.empty())
        RemoveFolder(folder_);
}

bool StoreCopy::Bytes(std::string* bytes) const
{
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0 && ReadToEnd(fd, static_cast<size_t>(st.st_size), bytes) == 0;
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------- the store

std::unique_ptr<StoreCopy> ReadStore() { return Load(RegistryFilePath(), false, CallDeadline()); }

bool WriteStore(const QString& key, const QString& text)
{
    const std::string path = RegistryFilePath();
    MakeFolders(FolderOf(path));
    const Deadline deadline = CallDeadline();
    WriteLock lock(path, deadline);
    if (!lock.held())
        return false;
    RemoveLeftovers(path);
    RemoveDeadCopies();
    std::unique_ptr<StoreCopy> copy = Load(path, true, deadline);
    if (!copy)
        return false;
    QSettings& s = copy->settings();
    s.remove(kReadWhole);
    s.setValue(key, text);
    s.sync();
    std::string bytes;
    return s.status() == QSettings::NoError && copy->Bytes(&bytes) && ReplaceFile(path, bytes);
}

}  // namespace platform
