/*
 * Tries the calls that create, open and check root's files and directories against entries already
 * standing at the same names: links, FIFOs, directories and other users' files. Each test or table
 * row builds its starting state in a TempDir, makes the call on a path there and then examines the
 * result on disk or in the returned stream. What creation leaves behind is also handed to the
 * opening call, which must accept it. The tests have to run as root, because they give entries
 * away with chown() and expect uid 0 on what is created.
 */
#include "common/datafile.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/temp_dir.h"

namespace {

const uid_t kNobody = 65534;

// A directory of another user's with one file of theirs.
int plant_tree(const std::string &p)
{
    if (mkdir(p.c_str(), 0777) != 0)
        return -1;
    std::ofstream(p + "/theirs") << "their data";
    // A bitwise or runs both chown() calls, where || would stop at the first failure. If either
    // gives -1 the result is -1, which the callers' check against 0 catches.
    return chown((p + "/theirs").c_str(), kNobody, kNobody) | chown(p.c_str(), kNobody, kNobody);
}

TEST(DataFileCreate, ReplacesPlantedLinkWithoutTouchingItsTarget)
{
    TempDir dir;
    std::string target = dir.write("target", "keep");
    std::string path = dir.file("tlx-set.txt");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

    ASSERT_EQ(tlx_datafile_create(path.c_str(), 0644), 0);
    struct stat st;
    // lstat() looks at the name itself. stat() would follow a link that was still there and report
    // the regular file behind it.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(read_text(target), "keep");

    // A dangling link, as planted at a done file's name, is not followed either.
    std::string dangling = dir.file("tlxset.done");
    // This name must stay free: an open with O_CREAT that followed the link would make a file
    // here, and the access() check below would find it.
    std::string would_be = dir.file("created-through-link");
    ASSERT_EQ(symlink(would_be.c_str(), dangling.c_str()), 0);
    ASSERT_EQ(tlx_datafile_create(dangling.c_str(), 0644), 0);
    EXPECT_NE(access(would_be.c_str(), F_OK), 0);
}

TEST(DataFileCreate, EmptiesAnOldFileAndSetsTheExactMode)
{
    TempDir dir;
    std::string path = dir.write("tlx-ent.txt", "old contents");
    // Two opposite masks show that the mode is set outright. Under 077 a plain creation with 0644
    // would end as 0644 & ~077 = 0600; under 0 nothing is trimmed from the mode of the private
    // file.
    mode_t old_mask = umask(077);
    int rc_public = tlx_datafile_create(path.c_str(), 0644);
    umask(0);
    std::string other = dir.file("private");
    int rc_private = tlx_datafile_create(other.c_str(), 0600);
    // Put back before any ASSERT, because a failing ASSERT leaves the function at once and the
    // mask belongs to the whole process, later tests included.
    umask(old_mask);
    ASSERT_EQ(rc_public, 0);
    ASSERT_EQ(rc_private, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(DataFileCreate, FailsWhereNothingCanBeMade)
{
    TempDir dir;
    EXPECT_EQ(tlx_datafile_create(dir.file("no-such-dir/file").c_str(), 0644), -1);
}

// The entry another user left at the name; 0 when planted.
struct PlantCase {
    const char *what;
    int (*plant)(const std::string &path);
};

TEST(DataFileCreate, ClearsForeignEntriesAndKeepsAPlantedTree)
{
    const PlantCase cases[] = {
        {"directory with a file", plant_tree},
        {"empty directory", [](const std::string &p) { return mkdir(p.c_str(), 0777); }},
        {"FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0666); }},
        {"another user's file",
         [](const std::string &p) {
             std::ofstream(p) << "x";
             return chown(p.c_str(), kNobody, kNobody);
         }},
        {"link to a directory", [](const std::string &p) { return symlink("/", p.c_str()); }},
    };
    for (const auto &c : cases) {
        TempDir dir;
        std::string path = dir.file("tlx-fsys.txt");
        ASSERT_EQ(c.plant(path), 0) << c.what;
        ASSERT_EQ(tlx_datafile_create(path.c_str(), 0644), 0) << c.what;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        // For the other user's file this tells a new file from an old one that was merely emptied,
        // which would still belong to kNobody.
        EXPECT_EQ(st.st_uid, 0u) << c.what;
        EXPECT_EQ(st.st_size, 0) << c.what;
        FILE *fp = tlx_datafile_open(path.c_str());
        EXPECT_NE(fp, nullptr) << c.what;
        if (fp != nullptr)
            fclose(fp);
    }

    // A planted tree is renamed beside the name, never followed or deleted.
    TempDir dir;
    std::string path = dir.file("tlx-fsys.txt");
    ASSERT_EQ(plant_tree(path), 0);
    ASSERT_EQ(tlx_datafile_create(path.c_str(), 0644), 0);
    std::string aside = moved_aside(path);
    ASSERT_NE(aside, "");
    EXPECT_EQ(read_text(aside + "/theirs"), "their data");
    struct stat st;
    ASSERT_EQ(stat(aside.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);

    // Planted again: moved to a name of its own, the first one kept.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Works only because the regular file from the last creation was unlinked: mkdir() fails on a
    // name that exists.
    ASSERT_EQ(plant_tree(path), 0);
    ASSERT_EQ(tlx_datafile_create(path.c_str(), 0644), 0);
    EXPECT_EQ(read_text(aside + "/theirs"), "their data");
    // moved_aside() gives an empty string here although the first tree is still readable, since it
    // does not choose between two matches.
    EXPECT_EQ(moved_aside(path), "") << "two directories beside the name";
}

struct OpenCase {
    const char *what;
    int (*prepare)(const std::string &path, const std::string &good);
    bool accepted;
};

TEST(DataFileOpen, BelievesOnlyRootsRegularFiles)
{
    // 0664 and 0646 each set one write bit beyond the owner's, so the group's and the others' bit
    // are tested separately.
    const OpenCase cases[] = {
        {"regular, root, 0644", [](const std::string &, const std::string &) { return 0; }, true},
        {"regular, root, 0600",
         [](const std::string &p, const std::string &) { return chmod(p.c_str(), 0600); }, true},
        {"group-writable",
         [](const std::string &p, const std::string &) { return chmod(p.c_str(), 0664); }, false},
        {"world-writable",
         [](const std::string &p, const std::string &) { return chmod(p.c_str(), 0646); }, false},
        {"owned by another user",
         [](const std::string &p, const std::string &) { return chown(p.c_str(), kNobody, kNobody); },
         false},
        {"link to a good file",
         [](const std::string &p, const std::string &g) {
             // The name has to be freed first, as symlink() does not replace an existing entry;
             // the same holds for mkdir() and mkfifo() in the rows below.
             return unlink(p.c_str()) == 0 ? symlink(g.c_str(), p.c_str()) : -1;
         },
         false},
        {"directory",
         [](const std::string &p, const std::string &) {
             return unlink(p.c_str()) == 0 ? mkdir(p.c_str(), 0755) : -1;
         },
         false},
        {"FIFO (must not block)",
         [](const std::string &p, const std::string &) {
             // A blocking open() for reading waits on a FIFO until a writer comes. No writer
             // exists here, so it would hang the run instead of failing a check.
             return unlink(p.c_str()) == 0 ? mkfifo(p.c_str(), 0644) : -1;
         },
         false},
    };
    for (const auto &c : cases) {
        TempDir dir;
        std::string good = dir.write("good", "line\n");
        std::string path = dir.write("tlx-usbdevname.txt", "line\n");
        // The mode a new file gets depends on the umask; with 002 it could be 0664, and the rows
        // that expect acceptance would fail.
        chmod(good.c_str(), 0644);
        chmod(path.c_str(), 0644);
        ASSERT_EQ(c.prepare(path, good), 0) << c.what;
        FILE *fp = tlx_datafile_open(path.c_str());
        EXPECT_EQ(fp != nullptr, c.accepted) << c.what;
        if (fp != nullptr) {
            char line[16] = {};
            EXPECT_NE(fgets(line, sizeof(line), fp), nullptr) << c.what;
            EXPECT_STREQ(line, "line\n") << c.what;
            fclose(fp);
        }
    }
}

TEST(RootFileExists, CountsOnlyRootsOwnRegularFile)
{
    TempDir dir;
    std::string file = dir.write("entity.text", "");
    EXPECT_EQ(tlx_root_file_exists(file.c_str()), 1);
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(tlx_root_file_exists(link.c_str()), 0);
    EXPECT_EQ(tlx_root_file_exists(dir.file("missing").c_str()), 0);
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(tlx_root_file_exists(file.c_str()), 0);
}

TEST(RootDirCheck, OnlyRootMayWriteItWhereverALinkLeads)
{
    struct Case {
        const char *what;
        const char *setup;  // what stands at "agentx": dir MODE, own MODE, link TARGET, file, none
        int result;
        int err;
        const char *why;  // part of the reason
    };
    const Case cases[] = {
        {"0700", "dir 0700", 0, 0, ""},
        {"0755", "dir 0755", 0, 0, ""},
        {"0711", "dir 0711", 0, 0, ""},
        {"group-writable", "dir 0775", -1, EPERM, "agentx is writable by group or others (mode 0775)"},
        {"world-writable, sticky", "dir 1777", -1, EPERM, "writable by group or others (mode 1777)"},
        {"another user's", "own 0700", -1, EPERM, "agentx is owned by uid 65534, not root"},
        {"link to a 0755 directory", "link real", 0, 0, ""},
        {"link to a group-writable one", "link open", -1, EPERM,
         "the target of the link " /* path follows */},
        {"dangling link", "link gone", -1, ENOENT, "agentx is a link to a missing directory"},
        {"file", "file", -1, EPERM, "agentx is not a directory"},
        {"missing", "none", -1, ENOENT, "agentx is missing"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.file("agentx");
        ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("open").c_str(), 0770), 0);
        // mkdir() is subject to the umask: 022 would turn 0770 into 0750, which the group cannot
        // write, and the row expecting EPERM would fail.
        ASSERT_EQ(chmod(dir.file("open").c_str(), 0770), 0);
        std::string setup = c.setup;
        unsigned mode = 0;
        // %o reads the digits as octal, so "dir 1777" gives 01777, sticky bit included. The setup
        // "none" matches no branch and leaves the name missing.
        if (sscanf(c.setup, "dir %o", &mode) == 1 || sscanf(c.setup, "own %o", &mode) == 1) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
            if (setup.rfind("own", 0) == 0) {
                ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
            }
        } else if (setup.rfind("link ", 0) == 0) {
            // The target is relative and is resolved from the link's own directory, so "real" and
            // "open" lead to the two directories made above and "gone" to nothing.
            ASSERT_EQ(symlink(setup.substr(5).c_str(), path.c_str()), 0);
        } else if (setup == "file") {
            dir.write("agentx", "");
        }
        char why[256] = "";
        // Cleared so that a value left by the setup calls cannot pass for the one the check sets.
        errno = 0;
        EXPECT_EQ(tlx_root_dir_check(path.c_str(), why, sizeof(why)), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(errno, c.err) << c.what;
            EXPECT_NE(strstr(why, c.why), nullptr) << c.what << ": " << why;
            EXPECT_NE(strstr(why, path.c_str()), nullptr) << c.what << ": " << why;
        }
    }
    // The reason is optional.
    EXPECT_EQ(tlx_root_dir_check("/nonexistent/agentx", nullptr, 0), -1);
}

TEST(PlainName, TakesOneEntryOnly)
{
    // Stricter than the file system: "x..y" is a legal entry name but is refused like "..", while
    // blanks, quotes and semicolons pass.
    const struct {
        const char *name;
        int want;
    } cases[] = {
        {"mpx.vmhba32:C0:T0:L1", 1}, {"name with 'quotes'; and blanks", 1}, {"", 0},
        {".", 0},  {"..", 0}, {"a/b", 0}, {"../etc", 0}, {"x..y", 0}, {"/abs", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tlx_is_plain_name(c.name), c.want) << "\"" << c.name << "\"";
    EXPECT_EQ(tlx_is_plain_name(nullptr), 0);
}

}  // namespace
