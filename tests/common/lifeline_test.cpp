// How long the agent's children live: each test forks a stand-in for the
// main process, which claims a scratch directory and forks one child; the
// child holds the write end of a witness pipe, so its end shows as the
// pipe's end in the test.
#include "common/lifeline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "common/collector.h"
#include "tests/common/temp_dir.h"

namespace {

const int kBound = 20;  // seconds; a child looks once a second

void child_body()
{
    while (tlx_child_sleep(1) == 0) {
    }
    _exit(0);
}

// 1 once the pipe's write ends are all closed (within `seconds`), else 0.
int ended(int fd, int seconds)
{
    struct pollfd p = {fd, POLLIN, 0};
    int rc = poll(&p, 1, seconds * 1000);
    return rc > 0 ? 1 : 0;
}

struct Witness {
    int fds[2];
    Witness() { EXPECT_EQ(pipe(fds), 0); }
    ~Witness()
    {
        close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
    }
    // The test's own write end goes once the child holds one.
    void drop_own() { close(fds[1]); fds[1] = -1; }
};

// Forks a stand-in main process: claims dir, forks the child (which keeps
// the witness's write end), drops its own copy, then runs `then` and exits
// with its result. `go` (read end) holds it until the test writes a byte.
pid_t start_main(const std::string &dir, Witness &w, int go, int (*then)(int witness))
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    tlx_running = 1;
    tlx_children_claim(dir.c_str(), kBound);
    tlx_fork_child(child_body);
    close(w.fds[1]);
    char c;
    if (go >= 0 && read(go, &c, 1) != 1)
        _exit(3);
    _exit(then != nullptr ? then(w.fds[0]) : 0);
}

int wait_status(pid_t pid)
{
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int shutdown_then_check(int witness)
{
    tlx_children_end(kBound);
    // The child is gone by the time the shutdown goes on.
    return ended(witness, 0) == 1 ? 0 : 1;
}

struct Ending {
    const char *name;
    int (*then)(int);
    bool kill;
};

TEST(Lifeline, TheChildEndsOnceItsMainProcessIsGoneHoweverItEnded)
{
    const Ending endings[] = {
        {"exit", nullptr, false},
        {"SIGKILL", nullptr, true},
        {"shutdown", shutdown_then_check, false},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        TempDir dir;
        Witness w;
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t main_pid = start_main(dir.path(), w, go[0], e.then);
        close(go[0]);
        w.drop_own();
        // Alive while its main process is.
        EXPECT_EQ(ended(w.fds[0], 2), 0);
        if (e.kill)
            kill(main_pid, SIGKILL);
        else
            ASSERT_EQ(write(go[1], "x", 1), 1);
        close(go[1]);
        EXPECT_EQ(wait_status(main_pid), e.kill ? 128 + SIGKILL : 0);
        EXPECT_EQ(ended(w.fds[0], kBound), 1);
        if (e.then != nullptr) {
            struct stat st;
            EXPECT_NE(lstat(dir.file(TLX_RUNNING_MARK).c_str(), &st), 0) << "the start's file is left";
        }
    }
}

TEST(Lifeline, ANewStartEndsTheChildrenOfAnEarlierOneBeforeItGoesOn)
{
    TempDir dir;
    Witness earlier;
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    // The earlier main process stays, so only the new start can end its child.
    pid_t first = start_main(dir.path(), earlier, hold[0], nullptr);
    close(hold[0]);
    earlier.drop_own();
    EXPECT_EQ(ended(earlier.fds[0], 2), 0);

    pid_t second = fork();
    if (second == 0) {
        int found = tlx_children_claim(dir.path().c_str(), kBound);
        _exit(found == 1 && ended(earlier.fds[0], 0) == 1 ? 0 : 1);
    }
    EXPECT_EQ(wait_status(second), 0) << "claim returned before the earlier child had ended";
    struct stat st;
    ASSERT_EQ(stat(dir.file(TLX_RUNNING_MARK).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(write(hold[1], "x", 1), 1);
    close(hold[1]);
    EXPECT_EQ(wait_status(first), 0);
}

double now_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A process that holds a shared lock on path until killed.
pid_t hold_lock(const std::string &path)
{
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDONLY);
        struct flock fl;
        memset(&fl, 0, sizeof(fl));
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0)
            _exit(1);
        if (write(ready[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
}

TEST(Lifeline, AFileOtherUsersCouldUseIsNeitherWaitedForNorFollowed)
{
    struct Case {
        const char *name;
        bool link;
    } cases[] = {{"readable by others", false}, {"symbolic link", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string target = dir.write("elsewhere", "keep");
        chmod(target.c_str(), 0644);
        std::string mark = dir.file(TLX_RUNNING_MARK);
        if (c.link) {
            ASSERT_EQ(symlink(target.c_str(), mark.c_str()), 0);
        } else {
            ASSERT_EQ(rename(target.c_str(), mark.c_str()), 0);
        }
        pid_t holder = hold_lock(c.link ? target : mark);

        pid_t main_pid = fork();
        if (main_pid == 0) {
            double start = now_seconds();
            int found = tlx_children_claim(dir.path().c_str(), kBound);
            _exit(found == 0 && now_seconds() - start < kBound / 2 ? 0 : 1);
        }
        EXPECT_EQ(wait_status(main_pid), 0);
        struct stat st;
        ASSERT_EQ(lstat(mark.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        if (c.link) {
            EXPECT_EQ(read_text(target), "keep");
        }
        kill(holder, SIGKILL);
        wait_status(holder);
    }
}

TEST(Lifeline, ADirectoryOthersCanWriteGetsNoFileButTheChildStillFollowsItsMain)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    Witness w;
    pid_t main_pid = start_main(dir.path(), w, -1, nullptr);
    w.drop_own();
    EXPECT_EQ(wait_status(main_pid), 0);
    EXPECT_EQ(ended(w.fds[0], kBound), 1);
    struct stat st;
    EXPECT_NE(lstat(dir.file(TLX_RUNNING_MARK).c_str(), &st), 0);
}

}  // namespace
