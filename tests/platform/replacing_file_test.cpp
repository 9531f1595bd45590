#include "platform/replacing_file.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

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

}  // namespace
