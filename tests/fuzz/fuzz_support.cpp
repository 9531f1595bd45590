/*
 * Stops the run on a failed check by printing the file, line and message before it aborts. It
 * keeps one scratch folder per process, made on first use under /dev/shm when that is writable,
 * else under TMPDIR or /tmp, and removed at exit only by the process that made it. WriteScratch
 * replaces a file there and aborts if the write fails, and ReadScratch returns a file's whole
 * content.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace fuzzsupport {

namespace {

std::string g_scratch;
pid_t g_owner = 0;

void RemoveScratch()
{
    // A forked child must not take its parent's folder away.
    if (g_scratch.empty() || getpid() != g_owner)
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

void Fail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    // The flush puts the message out before abort ends the process.
    std::fflush(stderr);
    std::abort();
}

const std::string& ScratchDir()
{
    if (g_scratch.empty()) {
        // Every input is a file written, read and replaced: on a disk file
        // system that costs ten times what the reading does.
        const char* base = std::getenv("TMPDIR");
        if (access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        // An empty TMPDIR counts as unset.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sorvane-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::fprintf(stderr, "mkdtemp: %s\n", std::strerror(errno));
            std::abort();
        }
        g_scratch = buf.data();
        g_owner = getpid();
        // Registered only once, since later calls find the name already set.
        std::atexit(RemoveScratch);
    }
    return g_scratch;
}

std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size)
{
    std::string path = ScratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

std::string ReadScratch(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzsupport
