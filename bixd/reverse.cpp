#include "bixd/reverse.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "bixd/agentx_stream.h"
#include "bixd/bix_packets.h"
#include "bixd/bixd.h"
#include "bixd/bixlog.h"
#include "bixd/bmc.h"
#include "bixd/forward.h"
#include "bixd/snmp/trap.h"
#include "common/util.h"
#include "common/velt.h"

namespace {

const char kSnmpDisabled[] = "ESXi Host SNMP disabled. Cannot enable and run BIX Reverse Proxy.";
const int kAttempts = 3;
const int kNoNodePause = 10;
const int kRetryPause = 15;
const int kPollMs = 1000;
const size_t kBuffer = 4096;
const int kBacklog = 5;
const uint8_t kNotifyPdu = 12;

const int kStopWaitTenths = 200;

// The copies from the connection being served, framed by their headers.
struct agentx_stream copies;

bool stop_requested()
{
    struct stat st;
    return stat(stop_bix_rev_file, &st) == 0;
}

void close_node()
{
    if (bmc_fd >= 0)
        velt_get_driver()->close_node(bmc_fd);
    bmc_fd = -1;
}

// On the stop file: a bye for a connected node (one whose hello failed is
// only closed, by the exit).
void __attribute__((noreturn)) channel_loop_stops(bool connected)
{
    bixlog(LOG_INFO, "BIX Reverse Proxy Service shutting down...\n");
    if (connected && bmc_fd >= 0)
        go_bye(bmc_fd, 1);
    exit(0);
}

// The channel loop's pauses, a second at a time, so that the stop file
// ends them too.
void pause_channel_loop(int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        if (stop_requested())
            channel_loop_stops(false);
        sleep(1);
    }
}

void __attribute__((noreturn)) socket_failure(int s, const char *text)
{
    debuglog("%s", text);
    if (s >= 0)
        close(s);
    exit(1);
}

// One read of copies from the connection, each whole Notify in it sent as
// a trap. The bytes read, 0 at the end of the stream, -1 on a failed read;
// *failed is set when a trap could not be made.
ssize_t take_copies(int conn, bool *failed)
{
    ssize_t n = agentx_stream_read(&copies, conn);
    if (n <= 0)
        return n;
    struct agentx_frame f;
    int kind;
    while ((kind = agentx_stream_next(&copies, AGENTX_PDU_MAX, &f)) != AGENTX_FRAME_NONE) {
        if (kind == AGENTX_FRAME_TOO_LONG)
            bixlog(LOG_ERR, "proxy_tlxd_trap(): AgentX PDU of %llu bytes is larger than %d, "
                   "dropped\n", static_cast<unsigned long long>(f.total), AGENTX_PDU_MAX);
        else if (send_trap_to_host(f.pdu, f.len) < 0)
            *failed = true;
    }
    return n;
}

// Serves one accepted connection until it hangs up; exits on the stop file.
void serve_connection(int conn)
{
    agentx_stream_reset(&copies);
    // A peer that only shuts its side down ends the connection too, or the
    // empty reads would never stop.
    struct pollfd p = {conn, POLLIN | POLLRDHUP, 0};
    for (;;) {
        int ready = poll(&p, 1, kPollMs);
        bool failed = false;
        bool ended = false;
        if (ready > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
            // What the peer wrote before it went is still relayed.
            ssize_t n;
            while ((n = take_copies(conn, &failed)) > 0) {
            }
            ended = true;
        } else if (ready > 0 && (p.revents & POLLIN)) {
            ended = take_copies(conn, &failed) <= 0;
        }
        if (failed)
            debuglog("bixd_rev: proxy_tlxd_trap() failed (errno %d)\n", errno);
        if (ended) {
            // The next connection is served at once.
            close(conn);
            unlink(bix_rev_file);
            return;
        }
        if (stop_requested())
            exit(0);
    }
}

// Waits for the next connection; exits on the stop file meanwhile.
int next_connection(int s)
{
    struct pollfd p = {s, POLLIN, 0};
    for (;;) {
        int ready = poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR)
            socket_failure(s, "reverse_mode socket accept failed.\n");
        if (stop_requested())
            exit(0);
        if (ready > 0) {
            int conn = accept(s, nullptr, nullptr);
            if (conn >= 0 || errno != EINTR)
                return conn;
        }
    }
}

void __attribute__((noreturn)) socket_process()
{
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2)
            close(null);
    }
    get_host_ipaddress();
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0)
        socket_failure(s, "reverse_mode open socket failed.\n");
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", BIX_REV_SOCKET);
    unlink(BIX_REV_SOCKET);
    socklen_t len = static_cast<socklen_t>(strlen(addr.sun_path) + 2);
    if (bind(s, reinterpret_cast<struct sockaddr *>(&addr), len) != 0)
        socket_failure(s, "reverse_mode socket bind failed.\n");
    if (listen(s, kBacklog) != 0)
        socket_failure(s, "reverse_mode socket listen failed.\n");
    for (;;) {
        make_bix_rev_file();
        int conn = next_connection(s);
        if (conn < 0)
            socket_failure(s, "reverse_mode socket accept failed.\n");
        // What reaches the host's trap receivers comes from root's processes only.
        if (!bix_peer_is_root(conn, BIX_REV_SOCKET)) {
            close(conn);
            continue;
        }
        bixlog(LOG_INFO, "BIXD Reverse Proxy Connected.\n");
        serve_connection(conn);
    }
}

// One connection to the Mavo; returns when the node has been closed.
void channel_connection()
{
    struct pollfd p = {bmc_fd, POLLIN | POLLERR | POLLHUP, 0};
    bool open = true;
    while (open) {
        p.revents = 0;
        int ready = poll(&p, 1, kPollMs);
        if (ready > 0 && (p.revents & POLLIN)) {
            int rc = proxy_bmc_trap(bmc_fd);
            if (rc == 1) {
                go_bye(bmc_fd, 1);
                bmc_fd = -1;
                open = false;
                pause_channel_loop(kRetryPause);
            } else if (rc == -1) {
                debuglog("bixd_rev: proxy_bmc_trap() failed (errno %d)\n", errno);
                // A reset Mavo's node never works again: open another.
                if (bmc_node_gone) {
                    close_node();
                    open = false;
                }
            }
        } else if (ready > 0 && (p.revents & (POLLERR | POLLHUP))) {
            go_bye(bmc_fd, 1);
            bmc_fd = -1;
            open = false;
        }
        if (stop_requested())
            channel_loop_stops(open);
    }
}

void __attribute__((noreturn)) channel_loop()
{
    for (;;) {
        bmc_fd = -1;
        bmc_node_gone = 0;
        bmc_init();
        if (bmc_fd < 0) {
            pause_channel_loop(kNoNodePause);
            continue;
        }
        bool hello = false;
        for (int i = 0; i < kAttempts && !hello; ++i) {
            hello = do_hello_rev(bmc_fd) == 0;
            if (!hello)
                pause_channel_loop(kRetryPause);
        }
        if (!hello || do_connect_rev(bmc_fd, 0) != 0) {
            close_node();
            pause_channel_loop(kRetryPause);
            continue;
        }
        bixlog(LOG_INFO, "BMC Reverse Proxy Connected.\n");
        channel_connection();
    }
}

}  // namespace

void reverse_require_host_snmp(void)
{
    if (snmpEnabled())
        return;
    puts(kSnmpDisabled);
    bixlog(LOG_INFO, "%s\n", kSnmpDisabled);
    exit(0);
}

void reverse_enable_option(void)
{
    bixlog(LOG_INFO, "esxcli: Enable and start BIX Reverse Proxy Service.\n");
    int flag = getRevModeConfig();
    int running = bix_rev_service_running();
    if (flag) {
        puts("BIX Reverse Mode is already enabled.");
        if (running) {
            puts("BIX Reverse Proxy Service is already running.");
            exit(0);
        }
        reverse_require_host_snmp();
        return;
    }
    reverse_require_host_snmp();
    for (int i = 0; i < kAttempts; ++i) {
        setRevModeConfig(1);
        sleep(1);
        if (getRevModeConfig())
            return;
    }
    puts("Failed to enable BIX Reverse Mode.  Please try again later.");
    exit(0);
}

void reverse_prepare_start(void)
{
    unlink(stop_bix_rev_file);
    if (bix_system("/sbin/localcli network ip interface ipv4 get > " TLX_AGENT_DIR "/ipv4.txt 2>/dev/null") == -1)
        debuglog("localcli cmd to get network ipv4 address failed.\n");
}

void bix_rev_proxy_tlx(void)
{
    pid_t pid = fork();
    if (pid == 0)
        socket_process();
    if (pid < 0)
        bixlog(LOG_ERR, "bix_rev_proxy_tlx(): fork failed (errno %d)\n", errno);
}

int proxy_tlxd_trap(int connection)
{
    bool failed = false;
    ssize_t n = take_copies(connection, &failed);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    return failed ? -1 : 0;
}

int proxy_bmc_trap(int channel)
{
    unsigned char buf[kBuffer];
    int n = bmc_recv(channel, buf);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    if (n < 2 || buf[1] != kNotifyPdu)
        return 0;
    int rc = send_trap_to_host(buf, static_cast<size_t>(n));
    return rc < 0 ? -1 : rc;
}

// The reverse daemon's processes hold a shared lock on the agent directory
// for their whole life (the socket process inherits it; a shutdown timer
// closes it with its other descriptors), so -D can tell when every one of
// them has ended.
int open_agent_dir()
{
    return open(TLX_AGENT_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int bix_rev_processes_alive(void)
{
    int fd = open_agent_dir();
    if (fd < 0)
        return 0;
    int alive = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return alive;
}

int bix_rev_service_running(void)
{
    return bix_rev_running() || bix_rev_processes_alive() ? 1 : 0;
}

int bix_rev_wait_stopped(void)
{
    for (int i = 0; i < kStopWaitTenths; ++i) {
        if (!bix_rev_processes_alive())
            return 1;
        usleep(100 * 1000);
    }
    return 0;
}

void bixd_reverse(void)
{
    int lock = open_agent_dir();
    if (lock >= 0 && flock(lock, LOCK_SH) != 0)
        close(lock);
    get_host_ipaddress();
    bix_rev_proxy_tlx();
    channel_loop();
}
