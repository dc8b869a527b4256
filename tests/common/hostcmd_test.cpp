#include "common/hostcmd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// Long enough that nothing that ends in time comes near it on a busy machine.
const unsigned kGenerous = 120;

std::vector<std::string> logged;

__attribute__((format(printf, 1, 2))) void record(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    logged.push_back(text);
}

double seconds_since(const struct timespec &start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// True once pid is gone or a zombie (dead, waiting for its reaper).
bool ended_within(pid_t pid, int seconds)
{
    std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    return tlxtest::wait_until(
        [&] {
            std::string text = read_text(stat);
            size_t paren = text.rfind(')');
            return text.empty() || (paren != std::string::npos && text.compare(paren + 2, 1, "Z") == 0);
        },
        seconds);
}

// The pid a command wrote into file, once the whole line is there; -1 when
// it does not come.
pid_t pid_in(const std::string &file)
{
    std::string text;
    if (!tlxtest::wait_until(
            [&] {
                text = read_text(file);
                return !text.empty() && text.back() == '\n';
            },
            10))
        return -1;
    return static_cast<pid_t>(atol(text.c_str()));
}

struct StatusCase {
    const char *cmd;
    bool exited;
    int code;  // the exit status, or the signal
};

TEST(HostCommand, EndsInTimeWithSystemsStatusAndOutput)
{
    TempDir dir;
    std::string out = dir.file("tlx-out.txt");
    std::string missing = "/no/such/tool > " + out + " 2>/dev/null";
    const StatusCase cases[] = {
        {"true", true, 0},
        {"exit 3", true, 3},
        {"false | true", true, 0},
        {"kill -TERM $$", false, SIGTERM},
        // The shell cannot find it: as system() shows it.
        {missing.c_str(), true, 127},
    };
    logged.clear();
    for (const auto &c : cases) {
        int status = tlx_run_command(c.cmd, kGenerous, record);
        EXPECT_EQ(status, system(c.cmd)) << c.cmd;
        if (c.exited) {
            ASSERT_TRUE(WIFEXITED(status)) << c.cmd;
            EXPECT_EQ(WEXITSTATUS(status), c.code) << c.cmd;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.cmd;
            EXPECT_EQ(WTERMSIG(status), c.code) << c.cmd;
        }
    }
    EXPECT_TRUE(logged.empty());

    // Output goes where the line sends it, and the shell's own syntax works.
    setenv("TLX_TEST_WORDS", "c  d", 1);
    std::string line = "printf 'a b\\n' > " + out + "; printf '%s\\n' \"$TLX_TEST_WORDS\" >> " + out;
    EXPECT_EQ(tlx_run_command(line.c_str(), kGenerous, record), 0);
    EXPECT_EQ(read_text(out), "a b\nc  d\n");
    EXPECT_NE(tlx_run_command(nullptr, kGenerous, record), 0);
}

TEST(HostCommand, HungCommandIsEndedAtItsLimitAsAMissingOne)
{
    logged.clear();
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = tlx_run_command("sleep 300", 1, record);
    double took = seconds_since(start);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), TLX_CMD_ENDED_STATUS);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 60);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Host command ran past its limit of 1 s and was ended: sleep 300\n");
}

TEST(HostCommand, TheWholeProcessGroupIsEnded)
{
    TempDir dir;
    std::string child = dir.file("child.pid");
    std::string shell = dir.file("shell.pid");
    // The shell waits on a child that waits on its own; both outlive it
    // unless the group goes.
    std::string line = "echo $$ > " + shell + "; sh -c 'sleep 300' & echo $! > " + child + "; wait";
    logged.clear();
    // Time enough for the shell to write both files on a busy machine.
    int status = tlx_run_command(line.c_str(), 5, record);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), TLX_CMD_ENDED_STATUS);
    EXPECT_EQ(logged.size(), 1u);
    pid_t pid = pid_in(child);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ended_within(pid, 30));
    EXPECT_TRUE(ended_within(pid_in(shell), 30));

    // A command that ends in time is left as system() leaves it, its
    // background child running on.
    std::string bg = dir.file("bg.pid");
    line = "sleep 300 > /dev/null 2>&1 & echo $! > " + bg;
    EXPECT_EQ(tlx_run_command(line.c_str(), kGenerous, record), 0);
    pid = pid_in(bg);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0);
    kill(pid, SIGKILL);
}

TEST(HostCommand, CommandGetsOnlyTheStandardStreams)
{
    TempDir dir;
    std::string out = dir.file("fds.txt");
    int fd = open(dir.write("held", "x").c_str(), O_RDONLY);
    ASSERT_GT(fd, 2);
    std::string line = "exec > " + out + "; ls -1 /proc/$$/fd";
    EXPECT_EQ(tlx_run_command(line.c_str(), kGenerous, record), 0);
    close(fd);
    EXPECT_EQ(read_text(out), "0\n1\n2\n");
}

int reaped;
void reap_all(int)
{
    while (waitpid(-1, nullptr, WNOHANG) > 0)
        ++reaped;
}

TEST(HostCommand, CallersSigchldHandlingDoesNotDisturbIt)
{
    TempDir dir;
    std::string out = dir.file("status.txt");
    std::string line = "(exit 3); echo $? > " + out + "; exit 5";

    // A handler that reaps whatever ended does not take the shell's status.
    struct sigaction act = {};
    struct sigaction old = {};
    act.sa_handler = reap_all;
    sigaction(SIGCHLD, &act, &old);
    int status = tlx_run_command(line.c_str(), kGenerous, record);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
    EXPECT_EQ(read_text(out), "3\n");

    // Ignored, the kernel reaps the shell: its status is lost, as it is to
    // system(); yet the shell's own waits work, and a hang still ends.
    signal(SIGCHLD, SIG_IGN);
    status = tlx_run_command(line.c_str(), kGenerous, record);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(read_text(out), "3\n");
    logged.clear();
    status = tlx_run_command("sleep 300", 1, record);
    sigaction(SIGCHLD, &old, nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), TLX_CMD_ENDED_STATUS);
    EXPECT_EQ(logged.size(), 1u);
}

}  // namespace
