#include "platform/replacing_file.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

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
// the bytes, a file keeps its mode, and where no file can be made beside the
// target it is written in place.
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

    // The temporary name would be longer than a name may be.
    const std::string longName = dir.Write(std::string(250, 'n'), "old\r\n");
    Replace(longName, "in place\n");
    EXPECT_EQ(ReadFileBytes(longName), "in place\r\n");

    // Root may write any folder; for everyone else a folder that may not be
    // written still lets its writable file be written.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.File("sub").c_str(), 0555), 0);
        Replace(real, "folder locked\n");
        ASSERT_EQ(chmod(dir.File("sub").c_str(), 0755), 0);
        EXPECT_EQ(ReadFileBytes(real), "folder locked\r\n");
    }
    EXPECT_EQ(FileNames(dir.File("sub")), (std::vector<std::string>{"new.txt", "real.txt"}));
}

}  // namespace
