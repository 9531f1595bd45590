/*
 * File helpers for tests: a self-deleting temporary folder, whole-file reads and writes, and
 * sorted folder listings. Also socket files, a bounded wait for a call that may block on a FIFO,
 * and a scoped file-size limit.
 */
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <future>
#include <thread>

namespace testsupport {

namespace {
std::string SystemTempFolder()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return base && *base ? base : "/tmp";
}
}  // namespace

TempDir::TempDir() : TempDir(SystemTempFolder()) {}

TempDir::TempDir(const std::string& base)
{
    std::string tmpl = base + "/sorvane-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp replaces the six X in place, so it needs a writable, zero-terminated copy. A failure
    // throws with the errno text.
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const
{
    std::string p = File(name);
    // Truncates any existing file of that name.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
}

std::string TempDir::Write(const std::string& name, const std::vector<unsigned char>& content) const
{
    return Write(name, std::string(content.begin(), content.end()));
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields an empty string.
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be read gives an empty list. Sorting removes readdir's unspecified
    // order.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool MakeSocketFile(const std::string& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must both fit in sun_path, so a path exactly that long is
    // refused.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);  // the socket file stays
    return made;
}

bool EndsInTime(const std::function<void()>& call, const std::string& fifo, int seconds)
{
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    // The lambda captures locals by reference, so the thread must be joined before they go.
    std::thread thread([&] {
        call();
        done.set_value();
    });
    const bool inTime = ended.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    if (!inTime) {
        // Opening read-write without blocking supplies the other end for an open blocked on the
        // FIFO. The wait below still lasts until the call itself finishes.
        const int other = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ended.wait();
        if (other >= 0)
            close(other);
    }
    thread.join();
    return inTime;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    // Only the soft limit changes; saved_ keeps the old value for the destructor.
    saved_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    // While SIGXFSZ is ignored, an oversize write fails with EFBIG instead of ending the process.
    savedHandler_ = signal(SIGXFSZ, SIG_IGN);
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (active_) {
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = saved_;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    signal(SIGXFSZ, savedHandler_);
}

std::string MsgCannotOpen(const std::string& path)
{
    // Reads errno at the time of the call, so it must run before anything else changes errno.
    return "cannot open " + path + ": " + std::strerror(errno);
}

}  // namespace testsupport
