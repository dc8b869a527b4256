#include "common/collector.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

// The agent's main file defines these; the collector reads them.
volatile int tlx_running = 0;
int isVMwareESXi_5 = 4;

namespace {

// Runs a built line with the tool replaced by a shell function that prints
// its argument count and one argument, so the test sees the words the shell
// made of the line.
std::vector<std::string> words_seen(const std::string &tool, int arg, const std::string &line,
                                    const std::string &out)
{
    std::string script = tool + "() { printf '%s\\n%s\\n' \"$#\" \"$" + std::to_string(arg) + "\"; }; " + line;
    std::string cmd = "/bin/sh -c '";
    for (char c : script)
        cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += "'";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    std::string text = read_text(out);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

TEST(CollectorLines, OutsideTextStaysOneWord)
{
    const char *names[] = {
        "vmhba64", "vm hba 64", "it's", "a;touch /tmp/owned;b", "$(id) `id` $HOME", "tab\there", "'';'",
    };
    for (const char *name : names) {
        TempDir dir;
        std::string out = dir.file("tlx-iscsi3.txt");
        char line[256];
        ASSERT_EQ(tlx_iscsi_adapter_line(name, out.c_str(), line, sizeof(line)), 0) << name;
        EXPECT_EQ(std::string(line).rfind("localcli iscsi adapter get -A '", 0), 0u) << line;
        std::vector<std::string> seen = words_seen("localcli", 5, line, out);
        ASSERT_EQ(seen.size(), 2u) << line;
        EXPECT_EQ(seen[0], "5") << line;
        EXPECT_EQ(seen[1], name) << line;

        std::string device = std::string("/vmfs/devices/disks/") + name;
        ASSERT_EQ(tlx_usblog_line(device.c_str(), out.c_str(), line, sizeof(line)), 0) << name;
        // The copy goes to the named file, not to the output redirection.
        seen = words_seen("dd", 1, std::string(line) + " > " + out, out);
        ASSERT_EQ(seen.size(), 2u) << line;
        EXPECT_EQ(seen[0], "4") << line;
        EXPECT_EQ(seen[1], "if=" + device) << line;
    }
    EXPECT_EQ(access("/tmp/owned", F_OK), -1);
}

TEST(CollectorLines, LineThatWouldBeCutIsRefused)
{
    std::string quotes(127, '\'');
    char line[256];
    EXPECT_EQ(tlx_iscsi_adapter_line(quotes.c_str(), "/tmp/tlx-iscsi3.txt", line, sizeof(line)), -1);
    std::string longname = "/vmfs/devices/disks/" + std::string(200, 'x');
    EXPECT_EQ(tlx_usblog_line(longname.c_str(), "/tmp/tlx-usb3.txt", line, sizeof(line)), -1);
    EXPECT_EQ(tlx_usblog_line("/vmfs/devices/disks/a", "/tmp/tlx-usb3.txt", line, 20), -1);
    ASSERT_EQ(tlx_usblog_line("/vmfs/devices/disks/a", "/tmp/tlx-usb3.txt", line, sizeof(line)), 0);
    EXPECT_STREQ(line, "dd if='/vmfs/devices/disks/a' of=/tmp/tlx-usb3.txt bs=512 count=128 2>/dev/null");
}

TEST(CollectorLines, UsbLogDeviceIsAPlainNameUnderTheDiskDirectory)
{
    const struct {
        const char *path;
        int want;
    } cases[] = {
        {"/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1", 1},
        {"/vmfs/devices/disks/name with blank", 1},
        {"/vmfs/devices/disks/", 0},
        {"/vmfs/devices/disks/.", 0},
        {"/vmfs/devices/disks/..", 0},
        {"/vmfs/devices/disks/../../../etc/shadow", 0},
        {"/vmfs/devices/disks/sub/dev", 0},
        {"/vmfs/devices/disksX", 0},
        {"/etc/passwd", 0},
        {"vmfs/devices/disks/x", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tlx_usblog_device_ok(c.path), c.want) << c.path;
}

// Writers of the schedule test: each counts its calls and leaves its done file.
int written[3];
std::string done_path[3];
void write_set(int i)
{
    ++written[i];
    std::ofstream(done_path[i]) << "";
}
void writer0() { write_set(0); }
void writer1() { write_set(1); }
void writer2() { write_set(2); }

class CollectorStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            written[i] = 0;
            next[i] = 0;
            done_path[i] = dir.file("tlxset" + std::to_string(i) + ".done");
        }
        // Set 1 is not part of this build; it must never be handled.
        sets[0] = {done_path[0].c_str(), 60, 5, &next[0], writer0};
        sets[1] = {done_path[1].c_str(), 60, 5, &next[1], nullptr};
        sets[2] = {done_path[2].c_str(), 120, 10, &next[2], writer2};
    }
    int step(time_t now) { return tlx_collector_step(sets, 3, now); }
    void remove_done(int i) { unlink(done_path[i].c_str()); }

    TempDir dir;
    time_t next[3];
    CollectorSet sets[3];
};

TEST_F(CollectorStep, OneSetPerSecondEarlierFirst)
{
    EXPECT_EQ(step(1000), 0);
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[2], 0);
    EXPECT_EQ(step(1001), 2);
    EXPECT_EQ(written[2], 1);
    EXPECT_EQ(step(1002), -1);
    (void)writer1;
}

TEST_F(CollectorStep, DoneFileLeftInPlaceDefersByRetry)
{
    ASSERT_EQ(step(1000), 0);
    ASSERT_EQ(step(1001), 2);
    // Nothing removed the done files: due again after the period, looked at
    // every retry from then on, never written.
    EXPECT_EQ(step(1059), -1);
    EXPECT_EQ(step(1060), 0);
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(next[0], 1065);
    EXPECT_EQ(step(1064), -1);
    EXPECT_EQ(step(1065), 0);
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(next[0], 1070);
}

TEST_F(CollectorStep, RemovedDoneFileIsWrittenWithinRetryNotBeforePeriod)
{
    ASSERT_EQ(step(1000), 0);
    remove_done(0);
    // Removed at once, but the period counts from the writing.
    EXPECT_EQ(step(1030), 2);
    EXPECT_EQ(step(1059), -1);
    EXPECT_EQ(step(1060), 0);
    EXPECT_EQ(written[0], 2);
    // Looked at while the done file stays, written once it is removed.
    EXPECT_EQ(step(1120), 0);
    EXPECT_EQ(next[0], 1125);
    remove_done(0);
    EXPECT_EQ(step(1124), -1);
    EXPECT_EQ(step(1125), 0);
    EXPECT_EQ(written[0], 3);
    EXPECT_EQ(next[0], 1185);
}

TEST_F(CollectorStep, SecondDueSetWaitsForTheNextSecond)
{
    // Both due in the same second: the later one is handled a second later.
    next[0] = 2000;
    next[2] = 2000;
    remove_done(0);
    remove_done(2);
    EXPECT_EQ(step(2000), 0);
    EXPECT_EQ(written[2], 0);
    EXPECT_EQ(step(2001), 2);
    EXPECT_EQ(written[2], 1);
    EXPECT_EQ(next[2], 2121);
}

TEST_F(CollectorStep, ForeignEntryAtTheDoneNameDoesNotHoldTheSetBack)
{
    ASSERT_EQ(mkdir(done_path[0].c_str(), 0777), 0);
    std::ofstream(done_path[2]) << "";
    ASSERT_EQ(chown(done_path[2].c_str(), 65534, 65534), 0);
    EXPECT_EQ(step(1000), 0);
    EXPECT_EQ(step(1001), 2);
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[2], 1);
}

// One file-system-like set at paths of the test's own.
std::string set_data;
std::string set_done;
void write_test_set()
{
    tlx_write_one_set("echo rows", set_data.c_str(), set_done.c_str());
}

TEST(CollectorSet, PlantedDirectoryIsMovedAsideAndTheSetCompletes)
{
    TempDir dir;
    std::string data = dir.file("tlx-fsys.txt");
    std::string done = dir.file("tlxfsys.done");
    ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
    std::ofstream(data + "/theirs") << "their data";
    ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);

    EXPECT_EQ(tlx_write_one_set("echo rows", data.c_str(), done.c_str()), 0);
    EXPECT_EQ(read_text(data), "rows\n");
    struct stat st;
    ASSERT_EQ(lstat(done.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_text(moved_aside(data) + "/theirs"), "their data");
}

TEST(CollectorSet, UnwritableDataFileLeavesTheSetForItsNextPeriod)
{
    TempDir dir;
    set_data = dir.file("gone/tlx-fsys.txt");
    set_done = dir.file("tlxfsys.done");
    time_t next = 0;
    CollectorSet sets[] = {{set_done.c_str(), 120, 10, &next, write_test_set}};

    // Not run (its output would go nowhere it should), not marked done.
    ASSERT_EQ(tlx_collector_step(sets, 1, 1000), 0);
    EXPECT_NE(access(set_done.c_str(), F_OK), 0);
    EXPECT_EQ(next, 1120);

    ASSERT_EQ(mkdir(dir.file("gone").c_str(), 0755), 0);
    EXPECT_EQ(tlx_collector_step(sets, 1, 1119), -1);
    ASSERT_EQ(tlx_collector_step(sets, 1, 1120), 0);
    EXPECT_EQ(read_text(set_data), "rows\n");
    EXPECT_EQ(access(set_done.c_str(), F_OK), 0);
}

TEST(ClearData, RemovesTheOneNamedFileOnly)
{
    std::string name = "collector-test-" + std::to_string(getpid());
    std::string path = "/tmp/" + name;
    std::ofstream(path) << "x";
    tlx_clear_data(name.c_str());
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    // A name longer than the limit would be cut to another file's name.
    std::string cut = name + std::string(127 - 5 - name.size(), 'c');
    std::string cut_path = "/tmp/" + cut;
    std::ofstream(cut_path) << "x";
    tlx_clear_data((cut + "tail").c_str());
    EXPECT_EQ(access(cut_path.c_str(), F_OK), 0);
    unlink(cut_path.c_str());
}

}  // namespace
