/*
 * Tests CFile and CStdioFile against Windows file behaviour on a POSIX file system. In text mode,
 * reading turns CR LF into LF and stops at a Ctrl-Z until a seek, and writing turns LF into CR LF;
 * binary mode passes bytes as they are. Open returns FALSE and fills a CFileException with cause
 * and name, while the constructors that take a path throw. Only regular files and the null device
 * open, read and write errors raise, and the file-time, attribute, move and delete helpers follow
 * Windows rules. Each test works in its own TempDir; LeaseHolder is a forked child holding a
 * kernel lease.
 */
#include "platform/file.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;

// Every ReadString result until the end of the file.
std::vector<std::string> ReadAllLines(const std::string& path, UINT nMax, UINT flags = CFile::typeText)
{
    // EXPECT instead of ASSERT because a gtest ASSERT cannot be used in a function that returns a
    // value.
    CStdioFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead | flags)) << testsupport::MsgCannotOpen(path);
    std::vector<std::string> lines;
    // nMax plus eight bytes of 'X': a read that left its zero out of the first nMax bytes would
    // pull X's into the line and fail the comparison.
    std::vector<char> buffer(nMax + 8, 'X');
    while (file.ReadString(buffer.data(), nMax))
        lines.push_back(buffer.data());
    file.Close();
    return lines;
}

// nMax bounds each read to nMax-1 characters. E.g. nMax 4 on "abcdefgh\n" gives "abc", "def",
// "gh\n", and with "abc\r\nd" the CR LF comes alone as "\n". A lone CR is kept, and a Ctrl-Z ends
// the text even inside a line.
TEST(StdioFileRead, TextModeLinesAsOnWindows)
{
    // The boundary cases: CR LF, a lone CR, empty lines, a last line without
    // a line feed, lines longer than one read, CR LF right at the read limit.
    struct Case {
        const char* title;
        std::string content;
        // The ReadString limit for this case, terminating zero included.
        UINT nMax;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF and lone CR", "a\r\nb\rc\n\r\n\nlast", 100, {"a\n", "b\rc\n", "\n", "\n", "last"}},
        {"long line in pieces", "abcdefgh\nxy\n", 4, {"abc", "def", "gh\n", "xy\n"}},
        {"CR LF fits as one line feed", "abc\r\nd", 5, {"abc\n", "d"}},
        {"limit before the CR", "abc\r\nd", 4, {"abc", "\n", "d"}},
        {"CR at the end of the file", "abc\r", 100, {"abc\r"}},
        {"one character per read", "ab\r\n", 2, {"a", "b", "\n"}},
        {"empty file", "", 100, {}},
        {"Ctrl-Z ends the file", "a\nb\x1A" "c\nd\n", 100, {"a\n", "b"}},
        {"Ctrl-Z at the start of a line", "a\r\n\x1A\r\n", 100, {"a\n"}},
        {"CR before Ctrl-Z", "a\r\x1A", 100, {"a\r"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The same file name is written again for each case.
        std::string path = dir.Write("t.txt", c.content);
        EXPECT_EQ(ReadAllLines(path, c.nMax), c.lines);
    }
}

// Covers eight block sizes, from 0x400 to 0x20000.
TEST(StdioFileRead, CrLfAcrossReadAheadBoundaries)
{
    // Each CR stands at the last byte of a power-of-two block and its LF at
    // the first of the next, whatever size the file reads ahead in.
    TempDir dir;
    std::string content;
    std::vector<std::string> expected;
    // Each line is sized so the content before its CR is block-1 bytes long, e.g. for 0x400 the
    // line is 0x3FF 'a's, with the CR at 0x3FF and the LF at 0x400.
    for (size_t block = 0x400; block <= 0x20000; block *= 2) {
        std::string line(block - 1 - content.size(), static_cast<char>('a' + expected.size()));
        content += line + "\r\n";
        expected.push_back(line + "\n");
    }
    content += "z";
    expected.push_back("z");
    std::string path = dir.Write("big.txt", content);
    // The limit exceeds every line, so each line comes back in one read.
    EXPECT_EQ(ReadAllLines(path, 0x40000), expected);
}

TEST(StdioFileRead, BinaryModeKeepsCarriageReturnsAndCtrlZ)
{
    TempDir dir;
    std::string path = dir.Write("b.txt", "a\r\nb\x1A" "c");
    EXPECT_EQ(ReadAllLines(path, 100, CFile::typeBinary), (std::vector<std::string>{"a\r\n", "b\x1A" "c"}));

    CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
    char bytes[8] = {};
    // Eight bytes asked, six read: the whole file, CR and Ctrl-Z included.
    EXPECT_EQ(file.Read(bytes, sizeof(bytes)), 6u);
    EXPECT_EQ(std::string(bytes, 6), "a\r\nb\x1A" "c");
}

// A Ctrl-Z ends the text wherever it falls: in a later read-ahead block, at
// the first or last byte of one, inside a line or right after a line feed.
TEST(StdioFileRead, CtrlZEndsTextInAnyReadAheadBlock)
{
    TempDir dir;
    std::string text;
    // Lines of 37 to 59 characters, until at least 0x12000 bytes, so no Ctrl-Z position below
    // falls into the same place in every line.
    while (text.size() < 0x12000)
        text += std::string(37 + text.size() % 23, static_cast<char>('a' + text.size() % 26)) + "\n";
    // Positions are the start, both sides of 0x2000, 0x4000, 0x10000, the first byte of a line
    // after 0x9000, and near the end.
    for (size_t at : {size_t{0}, size_t{0x1FFF}, size_t{0x2000}, size_t{0x2001}, size_t{0x4000}, size_t{0x10000},
                      text.find('\n', 0x9000) + 1, size_t{0x11FFF}}) {
        std::string content = text;
        content[at] = '\x1A';
        std::vector<std::string> expected;
        // Expected lines are the content before `at`, split after each line feed; the last piece
        // is cut at the Ctrl-Z without a line feed, and `at` 0 gives no lines.
        for (size_t start = 0; start < at;) {
            const size_t end = std::min(content.find('\n', start) + 1, at);
            expected.push_back(content.substr(start, end - start));
            start = end;
        }
        EXPECT_EQ(ReadAllLines(dir.Write("z.txt", content), 100), expected) << "Ctrl-Z at " << at;
    }
}

// Every way of reading in text mode stops at a Ctrl-Z; a seek reads on.
TEST(StdioFileRead, CtrlZEndsTextUntilASeek)
{
    TempDir dir;
    std::string path = dir.Write("z.txt", "ab\r\ncd\x1A" "ef\n");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    char bytes[16];
    // The Ctrl-Z is file byte 6; of "ab\r\ncd" the CR is dropped, leaving five characters.
    EXPECT_EQ(file.Read(bytes, sizeof(bytes)), 5u);
    EXPECT_EQ(std::string(bytes, 5), "ab\ncd");
    EXPECT_EQ(file.Read(bytes, sizeof(bytes)), 0u);
    CString line;
    EXPECT_FALSE(file.ReadString(line));

    // Rewinding lets reading run again, up to the same Ctrl-Z.
    file.SeekToBegin();
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "cd");
    EXPECT_FALSE(file.ReadString(line));

    // Offsets count file bytes with the CR, so 7 is the byte right after the Ctrl-Z.
    file.Seek(7, CFile::begin);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "ef");
    file.Close();
}

// The CString form returns lines without their line ending, lone CR LF included.
TEST(StdioFileRead, ReadStringIntoCString)
{
    TempDir dir;
    std::string content = "first\r\n";
    // The embedded zero cuts the returned line; the rest up to the line feed is consumed, not
    // returned as a line of its own.
    content += std::string("sec\0ond\n", 8);
    content += "\n" + std::string(300, 'y') + "\r\nend";
    std::string path = dir.Write("s.txt", content);
    CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "sec");  // the line ends at its zero byte
    ASSERT_TRUE(file.ReadString(line));
    // The lone "\n" after the zero-byte line is an empty line.
    EXPECT_EQ(line, "");
    ASSERT_TRUE(file.ReadString(line));
    // A 300-character line comes back whole.
    EXPECT_EQ(line, std::string(300, 'y').c_str());
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "end");
    EXPECT_FALSE(file.ReadString(line));
}

TEST(StdioFileRead, TextModeReadDropsCrBeforeLf)
{
    TempDir dir;
    std::string path = dir.Write("r.txt", "a\r\nb\rc\r\n");
    CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
    char bytes[16] = {};
    // Eight file bytes give six: both CR LF pairs become LF, and the lone CR stays.
    EXPECT_EQ(file.Read(bytes, sizeof(bytes)), 6u);
    EXPECT_EQ(std::string(bytes, 6), "a\nb\rc\n");
}

TEST(StdioFileWrite, TextModeWritesCrLf)
{
    TempDir dir;
    std::string text = dir.File("t.txt");
    std::string binary = dir.File("b.txt");
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(text.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
        // Every LF gets a CR, even one already preceded by CR, so "b\r\n" becomes "b\r\r\n".
        file.WriteString("a\nb\r\n");
        file.Write("\nc", 2);
        file.Close();
    }
    // Write in text mode converts like WriteString: "\nc" becomes "\r\nc".
    EXPECT_EQ(ReadFileBytes(text), "a\r\nb\r\r\n\r\nc");
    {
        CStdioFile file(binary.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        file.WriteString("a\nb\n");
    }  // closed by the destructor
    EXPECT_EQ(ReadFileBytes(binary), "a\nb\n");
}

TEST(StdioFileWrite, LargeOutputAndPositions)
{
    TempDir dir;
    std::string path = dir.File("big.txt");
    std::string line(99, 'q');
    CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeText);
    for (int i = 0; i < 2000; ++i)
        file.WriteString((line + "\n").c_str());
    // Each 100-character line takes 101 bytes on disk; length and position count file bytes.
    EXPECT_EQ(file.GetLength(), 2000u * 101u);
    EXPECT_EQ(file.GetPosition(), 2000u * 101u);
    file.SeekToBegin();
    char buffer[200];
    ASSERT_NE(file.ReadString(buffer, sizeof(buffer)), nullptr);
    EXPECT_EQ(std::string(buffer), line + "\n");
    // One line read moves the position 101 file bytes, though 100 characters came back.
    EXPECT_EQ(file.GetPosition(), 101u);
    // The last file byte is the final LF, so the read returns one byte.
    file.Seek(-1, CFile::end);
    EXPECT_EQ(file.Read(buffer, 10), 1u);
    EXPECT_EQ(buffer[0], '\n');
    file.Close();
    EXPECT_EQ(ReadFileBytes(path).size(), 2000u * 101u);
}

TEST(FileOpen, CreateEmptiesUnlessNoTruncate)
{
    TempDir dir;
    std::string path = dir.Write("f.bin", "old content");
    {
        // modeNoTruncate keeps the 11 bytes, and writing at position 0 overwrites only the first:
        // "old content" becomes "Nld content".
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(file.GetLength(), 11u);
        file.Write("N", 1);
    }
    // Without modeNoTruncate, modeCreate empties the existing file.
    EXPECT_EQ(ReadFileBytes(path), "Nld content");
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(file.GetLength(), 0u);
    }
    EXPECT_EQ(ReadFileBytes(path), "");
}

TEST(FileOpen, FailuresAreResultsWithTheCause)
{
    TempDir dir;
    struct Case {
        const char* title;
        std::string path;
        UINT flags;
        int cause;
    } cases[] = {
        {"missing file", dir.File("missing.bin"), CFile::modeRead, CFileException::fileNotFound},
        {"missing folder", dir.File("no/such.bin"), CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound},
        {"a folder", dir.path(), CFile::modeRead, CFileException::accessDenied},
        {"a folder for writing", dir.path(), CFile::modeWrite, CFileException::accessDenied},
        {"empty name", "", CFile::modeRead, CFileException::badPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CFile file;
        CFileException error;
        // A failed Open names the cause and the path and leaves the handle invalid.
        EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_EQ(error.m_strFileName, c.path.c_str());
        EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(file.Open(c.path.c_str(), c.flags));  // without an exception object
    }
    CFileException folder;
    // Opening a folder reports accessDenied, with the system's EISDIR text and the path in what().
    EXPECT_FALSE(CFile().Open(dir.path().c_str(), CFile::modeRead, &folder));
    EXPECT_EQ(std::string(folder.what()), "access denied (" + std::string(std::strerror(EISDIR)) + "): " + dir.path());
    // The constructor that takes a path throws instead of returning, with the system error in
    // m_lOsError.
    try {
        CStdioFile file(dir.File("missing.txt").c_str(), CFile::modeRead);
        ADD_FAILURE() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_lOsError, ENOENT);
    }
}

TEST(FileOpen, BackslashSeparatesFolders)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    dir.Write("sub/f.txt", "x");
    // Backslashes in the path work as folder separators.
    std::string path = dir.path() + "\\sub\\f.txt";
    CFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead));
}


// The handle holds the descriptor number as a pointer-sized value.
int FdOf(const CFile& file) { return static_cast<int>(reinterpret_cast<intptr_t>(file.m_hFile)); }

// No open waits: what is no regular file (a FIFO, a socket, a device other
// than the null device, a link to one of them) cannot be opened, for any
// mode, as a folder cannot; the null device opens as on Windows "NUL" does.
TEST(FileOpen, OnlyRegularFilesAndTheNullDeviceOpenAndNoOpenWaits)
{
    // Every non-regular path is tried in each of five modes, with CFile and with CStdioFile in
    // text mode. Each open must return within the time bound and fail as accessDenied with "not a
    // regular file" in its text.
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", dir.File("link to fifo").c_str()), 0);
    ASSERT_TRUE(testsupport::MakeSocketFile(dir.File("socket")));
    std::vector<std::string> paths = {fifo, dir.File("link to fifo"), dir.File("socket")};
    // Only devices present on this machine are tried.
    for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/full", "/dev/tty"})
        if (access(device, F_OK) == 0)
            paths.push_back(device);
    const UINT modes[] = {CFile::modeRead, CFile::modeWrite, CFile::modeReadWrite,
                          CFile::modeCreate | CFile::modeWrite,
                          CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite};
    for (const std::string& path : paths) {
        for (UINT mode : modes) {
            SCOPED_TRACE(path + ", mode " + std::to_string(mode));
            BOOL opened = TRUE, openedText = TRUE;
            CFileException error;
            CFile file;
            CStdioFile text;
            EXPECT_TRUE(testsupport::EndsInTime([&] { opened = file.Open(path.c_str(), mode, &error); }, fifo));
            EXPECT_FALSE(opened);
            EXPECT_EQ(error.m_cause, CFileException::accessDenied);
            EXPECT_EQ(error.m_strFileName, path.c_str());
            EXPECT_EQ(std::string(error.what()), "access denied (not a regular file): " + path);
            EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(testsupport::EndsInTime([&] { openedText = text.Open(path.c_str(), mode | CFile::typeText); }, fifo));
            EXPECT_FALSE(openedText);
        }
    }
    // lstat checks the path itself, so a FIFO replaced by a regular file through modeCreate would
    // show here.
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "a FIFO opened with modeCreate stays one";

    // The null device: nothing to read, everything written goes.
    ASSERT_EQ(symlink("/dev/null", dir.File("link to null").c_str()), 0);
    // The null device and a link to it open in every mode tried, read nothing and accept writes.
    for (const std::string& path : {std::string("/dev/null"), dir.File("link to null")}) {
        SCOPED_TRACE(path);
        CFile null;
        ASSERT_TRUE(null.Open(path.c_str(), CFile::modeReadWrite | CFile::modeCreate));
        char byte = 0;
        EXPECT_EQ(null.Read(&byte, 1), 0u);
        null.Write("x", 1);
        null.Close();
        CStdioFile text;
        ASSERT_TRUE(text.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
        text.WriteString("line\n");
        text.Close();
    }
    // A regular file is read and written as ever: it waits for what it reads.
    CFile regular;
    ASSERT_TRUE(regular.Open(dir.Write("regular.bin", "abc").c_str(), CFile::modeReadWrite));
    // A regular file's descriptor carries no O_NONBLOCK, so its reads block as usual.
    EXPECT_EQ(fcntl(FdOf(regular), F_GETFL) & O_NONBLOCK, 0);
}

// A child process that holds a write lease on a file, as a file server holds
// one for its clients: told by the kernel that another process opens the file
// (SIGIO), it lets go some 100 ms later, as such a holder does.
class LeaseHolder {
public:
    // The child reports through the pipe whether it took the lease, then waits up to 20 seconds
    // for SIGIO, pauses 100 ms and releases. Its exit code is 0 only when all of that happened, 1
    // without lease or signal, and 2 when the release fails. If pipe or fork fail, held_ stays
    // false.
    explicit LeaseHolder(const std::string& path)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            sigset_t io;
            sigemptyset(&io);
            sigaddset(&io, SIGIO);
            // SIGIO is blocked so it stays pending for sigtimedwait instead of ending the child.
            sigprocmask(SIG_BLOCK, &io, nullptr);
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &held, 1);
            const struct timespec bound = {20, 0};
            if (held != 'y' || sigtimedwait(&io, nullptr, &bound) != SIGIO)
                _exit(1);
            const struct timespec pause = {0, 100 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            _exit(fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 2);
        }
        close(ready[1]);
        char held = 'n';
        // held_ is set only on a 'y'; a child that died before reporting leaves it false.
        if (pid_ > 0 && read(ready[0], &held, 1) == 1 && held == 'y')
            held_ = true;
        close(ready[0]);
    }
    // Kills and reaps a child still running, e.g. after a skipped test; after LetGo pid_ is -1 and
    // nothing is done.
    ~LeaseHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }
    // True when the holder was told of the open and let go.
    bool LetGo()
    {
        int status = 0;
        // Waits once for the child's exit; pid_ is cleared, so a second call returns false.
        const bool ended = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// A regular file under another process's lease opens as ever: the open waits
// until the holder has let go, and then succeeds, for reading and writing.
TEST(FileOpen, ARegularFileUnderALeaseOpensOnceItsHolderLetsGo)
{
    // For each mode a fresh holder takes the lease. The open must succeed, and the holder must
    // have seen SIGIO and exited with 0.
    TempDir dir;
    const std::string path = dir.Write("leased.hex", ":00000001FF\n");
    const UINT modes[] = {CFile::modeRead | CFile::typeText, CFile::modeReadWrite | CFile::typeBinary,
                          CFile::modeCreate | CFile::modeWrite | CFile::typeText};
    for (UINT mode : modes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        LeaseHolder holder(path);
        // Without a lease the open has nothing to wait for, so the test is skipped.
        if (!holder.held())
            GTEST_SKIP() << "this file system takes no lease";
        CStdioFile file;
        CFileException error;
        EXPECT_TRUE(file.Open(path.c_str(), mode, &error)) << error.what();
        EXPECT_TRUE(holder.LetGo()) << "the open did not wait for the lease to be broken";
    }
}

TEST(FileErrors, ReadErrorRaises)
{
    // Reading this process's memory at address 0 fails with an I/O error.
    CFile file;
    ASSERT_TRUE(file.Open("/proc/self/mem", CFile::modeRead));
    char buffer[16];
    try {
        file.Read(buffer, sizeof(buffer));
        ADD_FAILURE() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::hardIO);
        EXPECT_EQ(e.m_lOsError, EIO);
        EXPECT_EQ(e.m_strFileName, "/proc/self/mem");
    }

    CStdioFile text;
    // A text-mode read of the same file raises too.
    ASSERT_TRUE(text.Open("/proc/self/mem", CFile::modeRead | CFile::typeText));
    EXPECT_THROW(text.ReadString(buffer, sizeof(buffer)), CFileException);
}

// A write beyond the size that files may have fails as on a full disk
// (a full device such as /dev/full is no file the program opens).
TEST(FileErrors, WriteErrorRaisesAtWriteOrClose)
{
    TempDir dir;
    // A limit built with 0 must be active, or the write errors below cannot happen.
    testsupport::FileSizeLimit limit(0);
    ASSERT_TRUE(limit.active());
    CFile raw;
    ASSERT_TRUE(raw.Open(dir.File("raw.bin").c_str(), CFile::modeCreate | CFile::modeWrite));
    // The unbuffered write fails at once, reported as diskFull.
    try {
        raw.Write("x", 1);
        ADD_FAILURE() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
    }
    raw.Close();

    // Buffered: the error shows when the bytes go out, at the latest on Close.
    CStdioFile text;
    // WriteString only buffers, so it succeeds; the error comes from Close.
    ASSERT_TRUE(text.Open(dir.File("text.txt").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
    text.WriteString("line\n");
    try {
        text.Close();
        ADD_FAILURE() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
    }
    // Even a Close that throws leaves the handle invalid.
    EXPECT_EQ(text.m_hFile, INVALID_HANDLE_VALUE);
}

// Buffered data that cannot be written when the destructor closes the file must not throw;
// reaching SUCCEED is the check.
TEST(FileErrors, DestructorDoesNotRaise)
{
    TempDir dir;
    testsupport::FileSizeLimit limit(0);
    ASSERT_TRUE(limit.active());
    {
        CStdioFile text(dir.File("text.txt").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        text.WriteString("pending\n");
    }
    SUCCEED();
}

TEST(FileTime, SystemTimeFieldsInUtc)
{
    struct Case {
        const char* title;
        long long unixSeconds;
        WORD year, month, dayOfWeek, day, hour, minute, second;
    } cases[] = {
        {"late on New Year's Eve 2020", 1609457400, 2020, 12, 4, 31, 23, 30, 0},
        {"leap day 2024", 1709210096, 2024, 2, 4, 29, 12, 34, 56},
        {"Unix epoch", 0, 1970, 1, 4, 1, 0, 0, 0},
        {"start of the file-time range", -11644473600LL, 1601, 1, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // 11644473600 seconds lie between the 1601 and 1970 epochs, and ticks are 100 ns. Each
        // case adds 1230000 ticks, 123 ms, e.g. Unix 0 gives 116444736001230000.
        unsigned long long ticks = static_cast<unsigned long long>(c.unixSeconds + 11644473600LL) * 10000000ULL + 1230000;
        FILETIME ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(st.wDay, c.day);
        EXPECT_EQ(st.wHour, c.hour);
        EXPECT_EQ(st.wMinute, c.minute);
        EXPECT_EQ(st.wSecond, c.second);
        // wDayOfWeek counts from Sunday as 0, so the 1970 epoch, a Thursday, is 4.
        EXPECT_EQ(st.wMilliseconds, 123);
    }
    // A high word of 0x80000000 puts the value at 2^63 ticks or more, which must be rejected.
    FILETIME tooLarge = {0, 0x80000000u};
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
}

TEST(FileTime, CreationTimeOfANewFileIsNow)
{
    TempDir dir;
    time_t before = time(nullptr);
    std::string path = dir.Write("new.bin", "x");
    time_t after = time(nullptr);
    CFile file(path.c_str(), CFile::modeRead);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(file.m_hFile, &created, &accessed, &written));
    // A CFile itself and NULL for unwanted times are accepted.
    ASSERT_TRUE(GetFileTime(file, &created, NULL, NULL));
    // The creation time is turned back into Unix seconds and must fall within one second of the
    // two clock readings.
    long long seconds =
        static_cast<long long>(((static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime) /
                               10000000ULL) -
        11644473600LL;
    EXPECT_GE(seconds, static_cast<long long>(before) - 1);
    EXPECT_LE(seconds, static_cast<long long>(after) + 1);
    EXPECT_FALSE(GetFileTime(INVALID_HANDLE_VALUE, &created, NULL, NULL));
}

TEST(FileManagement, AttributesMoveAndDelete)
{
    TempDir dir;
    std::string a = dir.Write("a.txt", "A");
    std::string b = dir.Write("b.txt", "B");
    EXPECT_EQ(GetFileAttributesA(a.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(dir.path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA(dir.File("none").c_str()), INVALID_FILE_ATTRIBUTES);

    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused and keeps its content.
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(ReadFileBytes(b), "B");
    // With the flag the target is replaced and the source name no longer exists.
    EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadFileBytes(b), "A");
    EXPECT_EQ(GetFileAttributesA(a.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(DeleteFileA(b.c_str()));
    EXPECT_FALSE(DeleteFileA(b.c_str()));
    // DeleteFileA does not remove folders, and a second delete of the same file fails.
    EXPECT_FALSE(DeleteFileA(dir.path().c_str()));
}

}  // namespace
