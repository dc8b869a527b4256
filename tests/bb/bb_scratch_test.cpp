/*
 * Checks the scratch-file helpers on a path already taken by another owner's directory and on one
 * whose parent does not exist. The first run must succeed and leave the old contents readable
 * elsewhere; the second must fail before its command has any effect.
 */
#include "bb/bb_scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/textin.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(ScratchRun, ForeignDirectoryMovedAsideOrLineNotRun)
{
    TempDir dir;
    std::string file = dir.file("tlx-bbvolusg.txt");
    ASSERT_EQ(mkdir(file.c_str(), 0777), 0);
    std::ofstream(file + "/theirs") << "their data";
    // Giving a file to another user takes root privileges, so an ordinary user's run stops here.
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);

    ASSERT_EQ(bb_run(file.c_str(), "echo usage > %s", file.c_str()), 0);
    FILE *fp = bb_open_scratch(file.c_str());
    ASSERT_NE(fp, nullptr);
    char line[32];
    EXPECT_TRUE(tlx_read_line(fp, line, sizeof(line), nullptr));
    EXPECT_STREQ(line, "usage\n");
    bb_close_scratch(fp, file.c_str());
    EXPECT_EQ(read_text(moved_aside(file) + "/theirs"), "their data");

    // Where no file can be made the line does not run at all.
    std::string marker = dir.file("ran");
    std::string nowhere = dir.file("gone/tlx-bbvolusg.txt");
    EXPECT_EQ(bb_run(nowhere.c_str(), "touch %s > %s", marker.c_str(), nowhere.c_str()), -1);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

}  // namespace
