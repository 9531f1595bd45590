// Preloaded (LD_PRELOAD) into a process under test: read(2) of one file fails
// with EIO, as on a failing disk. SORVANE_READ_FAULT_FILE names the file (the
// one at that path when the read is made, links followed), or, ending in a
// slash, a folder: every file in it or below;
// SORVANE_READ_FAULT_AT is the read of it that fails, counted from 1 over the
// whole process, or 0 for every read. Each fault is told on standard error as
// "read fault", so that a test sees that it happened.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

bool IsFaultFile(int fd, const char* path)
{
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return false;
    const size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '/') {
        char link[64], name[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, name, sizeof name);
        return n > 0 && static_cast<size_t>(n) > length && std::strncmp(name, path, length) == 0;
    }
    return stat(path, &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count)
{
    static const ReadFunction real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    static const char* const path = std::getenv("SORVANE_READ_FAULT_FILE");
    static const long at = std::getenv("SORVANE_READ_FAULT_AT") ? std::atol(std::getenv("SORVANE_READ_FAULT_AT")) : 0;
    static std::atomic<long> reads{0};
    if (path && IsFaultFile(fd, path)) {
        const long n = ++reads;
        if (at == 0 || n == at) {
            static const char kTold[] = "read fault\n";
            if (write(2, kTold, sizeof kTold - 1) < 0) {
                // Nothing to tell it with.
            }
            errno = EIO;
            return -1;
        }
    }
    return real(fd, buf, count);
}
