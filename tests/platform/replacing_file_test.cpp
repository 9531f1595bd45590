#include "platform/replacing_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testsupport::FileNames;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

TEST(ReplacingFile, TargetChangesOnlyOnCommit)
{
    TempDir dir;
    const std::string target = dir.Write("a.txt", "old\r\n");
    {
        CReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(target.c_str(), CFile::typeText));
        file.WriteString("new\n");
        // Not committed: the new file goes, the old one stays.
    }
    EXPECT_EQ(ReadFileBytes(target), "old\r\n");
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"a.txt"});

    CReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str(), CFile::typeText));
    file.WriteString("new\n");
    EXPECT_EQ(ReadFileBytes(target), "old\r\n");
    file.Commit();
    EXPECT_EQ(ReadFileBytes(target), "new\r\n");
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"a.txt"});
}

TEST(ReplacingFile, TargetsThatCannotBeReplaced)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    const std::string targets[] = {dir.File("missing/a.txt"), dir.File("folder"), ""};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        CReplacingFile file;
        EXPECT_FALSE(file.OpenReplacing(target.c_str(), CFile::typeText));
    }
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"folder"});
}

// A FIFO as the target is one that cannot be opened: no wait for a reader,
// nothing made beside it, the FIFO left as it is. The null device is
// written in place.
TEST(ReplacingFile, AFifoCannotBeOpenedAndTheNullDeviceIsWrittenInPlace)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.hex", dir.File("link.hex").c_str()), 0);
    for (const std::string& target : {fifo, dir.File("link.hex")}) {
        SCOPED_TRACE(target);
        CReplacingFile file;
        BOOL opened = TRUE;
        EXPECT_TRUE(testsupport::EndsInTime([&] { opened = file.OpenReplacing(target.c_str(), CFile::typeText); },
                                            fifo))
            << "the open waited for a reader";
        EXPECT_FALSE(opened);
    }
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"fifo.hex", "link.hex"}));

    CReplacingFile null;
    ASSERT_TRUE(null.OpenReplacing("/dev/null", CFile::typeText));
    null.WriteString(":00000001FF\n");
    null.Commit();
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void Replace(const std::string& target, const char* text)
{
    CReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str(), CFile::typeText));
    file.WriteString(text);
    file.Commit();
}

// What the path is stays as it was: a link stays a link and its target gets
// the bytes, and a file keeps its mode.
TEST(ReplacingFile, WritesWhereThePathLeadsAndKeepsWhatItIs)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    const std::string real = dir.Write("sub/real.txt", "old\r\n");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(symlink("sub/real.txt", dir.File("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("link.txt", dir.File("chain.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub/new.txt", dir.File("dangling.txt").c_str()), 0);

    Replace(dir.File("chain.txt"), "through two links\n");
    EXPECT_TRUE(IsLink(dir.File("chain.txt")));
    EXPECT_TRUE(IsLink(dir.File("link.txt")));
    EXPECT_EQ(ReadFileBytes(real), "through two links\r\n");
    EXPECT_EQ(ModeOf(real), 0600u);

    Replace(dir.File("dangling.txt"), "new\n");
    EXPECT_TRUE(IsLink(dir.File("dangling.txt")));
    EXPECT_EQ(ReadFileBytes(dir.File("sub/new.txt")), "new\r\n");

    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    Replace(real, "mode kept\n");
    EXPECT_EQ(ModeOf(real), 0640u);
    EXPECT_EQ(FileNames(dir.File("sub")), (std::vector<std::string>{"new.txt", "real.txt"}));
}

bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A name too long for the new file's suffix, as a name (NAME_MAX) or as a
// path (PATH_MAX), is cut short for the new file, at a character's start, in
// the same folder: the target is replaced, not written in place (a second
// link to the old file keeps the old bytes).
TEST(ReplacingFile, TheNewFilesNameAlwaysFits)
{
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() + 1 + 100 + 1 + 150 <= PATH_MAX - 1) {
        deep += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    std::string accents = "n";
    while (accents.size() + 2 <= NAME_MAX)
        accents += "\xC3\xA4";  // a-umlaut, two bytes
    struct Case {
        const char* title;
        std::string folder;
        std::string name;
    } cases[] = {
        {"name of 250 bytes", dir.path(), std::string(250, 'n')},
        {"name of NAME_MAX bytes", dir.path(), std::string(NAME_MAX, 'n')},
        {"two-byte characters", dir.path(), accents},
        {"path of PATH_MAX - 1 bytes", deep, std::string(PATH_MAX - 1 - deep.size() - 1, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string target = c.folder + "/" + c.name;
        const std::string link = c.folder + "/other link";
        {
            std::ofstream out(target, std::ios::binary);
            out << "old\r\n";
        }
        ASSERT_EQ(ReadFileBytes(target), "old\r\n");
        ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);

        const std::vector<std::string> before = FileNames(c.folder);
        CReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(target.c_str(), CFile::typeText));
        file.WriteString("new\n");
        std::vector<std::string> names;
        for (const std::string& name : FileNames(c.folder))
            if (std::find(before.begin(), before.end(), name) == before.end())
                names.push_back(name);
        ASSERT_EQ(names.size(), 1u) << "the new file beside the target";
        EXPECT_LE(names[0].size(), static_cast<size_t>(NAME_MAX));
        EXPECT_LE(c.folder.size() + 1 + names[0].size(), static_cast<size_t>(PATH_MAX - 1));
        EXPECT_TRUE(IsUtf8(names[0])) << names[0];
        file.Commit();

        EXPECT_EQ(ReadFileBytes(target), "new\r\n");
        EXPECT_EQ(ReadFileBytes(link), "old\r\n") << "written in place";
        ASSERT_EQ(unlink(target.c_str()), 0);
        ASSERT_EQ(unlink(link.c_str()), 0);
    }
}

// Runs `call` as a user who may not write `folder` (so no new file can be
// made in it): as root in a child process as "nobody", who does not own
// it; otherwise with the folder's write permission taken away for the call.
// False when it could not be run so.
bool AsOneWhoMayNotWrite(const std::string& folder, const std::function<bool()>& call, bool& result)
{
    if (geteuid() != 0) {
        if (chmod(folder.c_str(), 0555) != 0)
            return false;
        result = call();
        return chmod(folder.c_str(), 0755) == 0;
    }
    const testsupport::User nobody = testsupport::Unprivileged();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!testsupport::BecomeUser(nobody))
            _exit(2);
        _exit(call() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return false;
    result = WEXITSTATUS(status) == 1;
    return true;
}

// Where no new file can be made beside the target (a folder that may not be
// written, while the file may), the target cannot be opened: it stays byte
// for byte, and nothing is left beside it.
TEST(ReplacingFile, AFolderThatMayNotBeWrittenLeavesTheTargetAsItWas)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0755), 0);
    const std::string target = dir.Write("locked/readback.hex", ":00000001FF\r\n");
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    bool opened = true;
    ASSERT_TRUE(AsOneWhoMayNotWrite(dir.File("locked"),
                                    [&] {
                                        CReplacingFile file;
                                        if (!file.OpenReplacing(target.c_str(), CFile::typeText))
                                            return false;
                                        file.WriteString("partial");
                                        file.Commit();
                                        return true;
                                    },
                                    opened));
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadFileBytes(target), ":00000001FF\r\n");
    EXPECT_EQ(FileNames(dir.File("locked")), std::vector<std::string>{"readback.hex"});
}

}  // namespace
