/*
 * Starts the proxy daemon and carries out its command-line options. The marker file paths are
 * built first, then the options are parsed: two of them report or disable reverse mode and exit,
 * two others mark the process as reverse before it detaches. The process then checks the socket
 * directory, forks twice, reopens its standard descriptors and runs the reverse or the forward
 * daemon. The reverse mode setting is a byte in a stored variable, separate from the marker files
 * that tell whether the service runs or has been asked to stop.
 */
#include "bixd/bixd.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "bixd/bixlog.h"
#include "bixd/bmc.h"
#include "bixd/forward.h"
#include "bixd/reverse.h"
#include "common/datafile.h"
#include "common/nvram.h"
#include "common/smbios.h"
#include "common/util.h"

// Both paths are filled in by bixd_main before it parses options, because disable_reverse already
// needs them.
char bix_rev_file[256];
char stop_bix_rev_file[256];

namespace {

const unsigned char kNvramMissing = NVRAM_STATUS_MISSING;
const int kAttempts = 3;
const mode_t kPrivateDirMode = 0700;

// Set by -E and -R: the daemon becomes the reverse daemon and the starting
// process says so.
int start_reverse = 0;

// Only the administrator's options check the server.
void check_supported()
{
    SmBiosInit();
    if (!system_is_supported(MAVO_GEN_5)) {
        bixlog(LOG_INFO, "BIX is not supported on this system.\n");
        puts("BIX is not supported on this system.");
        SmBiosDeinit();
        exit(0);
    }
    SmBiosDeinit();
}

// The exit status is the stored mode byte, so a script can tell disabled (0) from enabled without
// reading the text.
void __attribute__((noreturn)) show_config()
{
    int flag = getRevModeConfig();
    puts(flag ? "BIX Reverse Mode is Enabled." : "BIX Reverse Mode is Disabled.");
    puts(bix_rev_service_running() ? "BIX Reverse Proxy Service is running."
                           : "BIX Reverse Proxy Service is not running.");
    exit(flag);
}

// Mode a+ creates the file or opens one already there, so a repeated stop request also succeeds.
bool make_stop_file()
{
    for (int i = 0; i < kAttempts; ++i) {
        FILE *f = fopen(stop_bix_rev_file, "a+");
        if (f) {
            fclose(f);
            return true;
        }
    }
    return false;
}

void __attribute__((noreturn)) disable_reverse()
{
    bixlog(LOG_INFO, "esxcli: Disable and stop BIX Reverse Proxy Service.\n");
    // The setting is read apart from the service's state, since either can be on without the
    // other: a stopped service may still have its mode enabled.
    int flag = getRevModeConfig();
    if (bix_rev_service_running()) {
        puts("Stopping BIX Reverse Proxy Service...");
        if (!make_stop_file()) {
            puts("Failed to stop BIX Reverse Proxy Service.  Please try again later.");
            exit(0);
        }
        // Until they have seen the stop file, so that a start right after
        // this cannot take it away from them.
        if (!bix_rev_wait_stopped())
            bixlog(LOG_ERR, "BIX Reverse Proxy Service still running after the stop request.\n");
    } else {
        puts("BIX Reverse Proxy Service is Not Running.");
    }
    unlink(bix_rev_file);
    if (flag) {
        puts("Disabling BIX Reverse Mode...");
        bool cleared = false;
        // Each round writes 0, waits a second and reads the value back; the read decides, not the
        // write's return code.
        for (int i = 0; i < kAttempts && !cleared; ++i) {
            setRevModeConfig(0);
            sleep(1);
            cleared = getRevModeConfig() == 0;
        }
        if (!cleared)
            puts("Failed to disable BIX Reverse Mode.  Please try again later.");
    } else {
        puts("BIX Reverse Mode is already disabled.");
    }
    exit(0);
}

// Runs in the starting process, before any fork, so the daemon inherits both flags and the process
// name.
void request_reverse()
{
    reverse_prepare_start();
    reverse_mode = 1;
    prctl(PR_SET_NAME, "bixd_rev", 0, 0, 0);
    start_reverse = 1;
}

void make_private_dir(const char *path)
{
    // chmod as well: the umask must not take the owner's bits away.
    if (mkdir(path, kPrivateDirMode) == 0)
        chmod(path, kPrivateDirMode);
}

// Detaches with two forks. setsid gives the first child a session without a controlling terminal,
// and the second child, not being the session leader, cannot acquire one by opening a terminal.
// The directory check comes first so that its failure still reaches the caller as exit status 1.
void daemonize()
{
    if (bix_prepare_agentx_dir() != 0)
        exit(1);
    pid_t pid = fork();
    if (pid < 0) {
        bixlog(LOG_ERR, "first fork failed (errno %d) in bixd\n", errno);
        exit(1);
    }
    // The starter speaks for the daemon while it still has its output. Its status 0 says only that
    // the first fork worked; later failures go to the log.
    if (pid > 0) {
        if (start_reverse) {
            puts("BIX Reverse Mode is Enabled.");
            puts("Starting BIX Reverse Proxy Service...");
        }
        exit(0);
    }
    setsid();
    pid = fork();
    if (pid != 0) {
        if (pid < 0)
            bixlog(LOG_ERR, "second fork failed (errno %d) in bixd\n", errno);
        exit(0);
    }
    if (chdir("/") != 0) {
        bixlog(LOG_ERR, "chdir to '/' failed (errno %d) in bixd()\n", errno);
        exit(1);
    }
    // open and dup return the lowest free descriptor, so with 0, 1 and 2 closed, /dev/null becomes
    // 0 and the two dup calls fill 1 and 2. The order matters.
    close(0);
    close(1);
    close(2);
    open("/dev/null", O_RDWR);
    if (dup(0) < 0) {
        bixlog(LOG_ERR, "dupe of stdin to stdout failed (errno %d) in bixd()\n", errno);
        exit(1);
    }
    if (dup(0) < 0) {
        bixlog(LOG_ERR, "dupe of stdin to stderr failed (errno %d) in bixd()\n", errno);
        exit(1);
    }
}

}  // namespace

// Returns 0 only if both the call and the variable's own status succeed; a nonzero status is
// folded into 1.
int setRevModeConfig(unsigned char value)
{
    int fd = openMP();
    if (fd == -1)
        return 1;
    unsigned char status = 0;
    int rc = OsSetEV(fd, BIX_REV_MODE_EV, &value, 1, &status);
    closeMP(fd);
    if (rc != 0)
        return rc;
    return status != 0 ? 1 : 0;
}

// Only a failed call is retried, a second apart and at most three times. Any answer ends the loop,
// and whatever yields no value reads as 0, disabled.
int getRevModeConfig(void)
{
    int fd = openMP();
    if (fd == -1)
        return 0;
    int flag = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        unsigned char value = 0;
        unsigned char status = 0;
        int length = 0;
        if (OsGetEV(fd, BIX_REV_MODE_EV, &value, 1, &status, &length) != 0) {
            sleep(1);
            continue;
        }
        // A variable that does not exist yet is created as 0, so later reads find it.
        if (status == kNvramMissing)
            setRevModeConfig(0);
        else if (status == NVRAM_STATUS_OK)
            flag = value;
        break;
    }
    closeMP(fd);
    return flag;
}

int bix_rev_running(void)
{
    struct stat st;
    return stat(bix_rev_file, &st) == 0 ? 1 : 0;
}

void make_bix_rev_file(void)
{
    if (bix_rev_running())
        return;
    FILE *f = fopen(bix_rev_file, "a+");
    if (f)
        fclose(f);
}

int bix_prepare_agentx_dir(void)
{
    struct stat st;
    if (stat(BIX_AGENTX_DIR, &st) != 0) {
        char target[PATH_MAX];
        // stat follows links, so a dangling link fails there yet can be read here. mkdir on the
        // link itself would fail with EEXIST, so its target is created instead: "run/x" becomes
        // "/var/run/x". readlink adds no terminator, hence the byte kept free for it.
        ssize_t n = readlink(BIX_AGENTX_DIR, target, sizeof(target) - 1);
        if (n < 0) {
            make_private_dir(BIX_AGENTX_DIR);
        } else {
            // A relative target is the link's own directory's.
            target[n] = '\0';
            char path[PATH_MAX + 8];
            snprintf(path, sizeof(path), "%s%s", target[0] == '/' ? "" : "/var/", target);
            make_private_dir(path);
        }
    }
    // As the host keeps it: root's, and only root may write it; the sockets'
    // peer check keeps other users out.
    char why[PATH_MAX + 128];
    // Also catches a failed mkdir above, whose result is not reported.
    if (tlx_root_dir_check(BIX_AGENTX_DIR, why, sizeof(why)) != 0) {
        bixlog(LOG_ERR, "%s must be a directory that only root can write (%s); bixd does not "
               "start.\n", BIX_AGENTX_DIR, why);
        return -1;
    }
    return 0;
}

int bixd_main(int argc, char **argv)
{
    init_debug_mode();
    snprintf(bix_rev_file, sizeof(bix_rev_file), "%s/%s", TLX_AGENT_DIR, BIX_REV_FILE);
    snprintf(stop_bix_rev_file, sizeof(stop_bix_rev_file), "%s/%s", TLX_AGENT_DIR,
             BIX_STOP_REV_FILE);
    tlx_close_inherited_descriptors();

    opterr = 0;  // other letters are skipped
    int c;
    while ((c = getopt(argc, argv, "DRCE")) != -1) {
        switch (c) {
        case 'C':
            check_supported();
            // Does not return, so no break is needed; the same holds for disable_reverse below.
            show_config();
        case 'D':
            check_supported();
            disable_reverse();
        case 'E':
            check_supported();
            reverse_enable_option();
            request_reverse();
            break;
        case 'R':
            reverse_require_host_snmp();
            request_reverse();
            break;
        default:
            break;
        }
    }

    daemonize();
    // Set before the forks, the flag reaches the daemon in its copy of the process memory.
    if (start_reverse)
        bixd_reverse();
    bixd_forward();
}
