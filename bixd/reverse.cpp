#include "bixd/reverse.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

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
const int kHangUpPause = 30;
const int kPollMs = 1000;
const size_t kBuffer = 4096;
const size_t kReadMax = 4080;
const int kBacklog = 5;
const uint8_t kNotifyPdu = 12;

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

void __attribute__((noreturn)) socket_failure(int s, const char *text)
{
    debuglog("%s", text);
    if (s >= 0)
        close(s);
    exit(1);
}

// Waits on one accepted connection until it hangs up; exits on the stop file.
void serve_connection(int conn)
{
    // A peer that only shuts its side down ends the connection too, or the
    // empty reads would never stop.
    struct pollfd p = {conn, POLLIN | POLLRDHUP, 0};
    for (;;) {
        int ready = poll(&p, 1, kPollMs);
        if (ready > 0 && (p.revents & POLLIN) && proxy_tlxd_trap(conn) != 0)
            debuglog("bixd_rev: proxy_tlxd_trap() failed (errno %d)\n", errno);
        if (ready > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
            close(conn);
            unlink(bix_rev_file);
            sleep(kHangUpPause);
            return;
        }
        if (stop_requested())
            exit(0);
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
        int conn = accept(s, nullptr, nullptr);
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
                sleep(kRetryPause);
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
        if (stop_requested()) {
            bixlog(LOG_INFO, "BIX Reverse Proxy Service shutting down...\n");
            if (open)
                go_bye(bmc_fd, 1);
            exit(0);
        }
    }
}

void __attribute__((noreturn)) channel_loop()
{
    for (;;) {
        bmc_fd = -1;
        bmc_node_gone = 0;
        bmc_init();
        if (bmc_fd < 0) {
            sleep(kNoNodePause);
            continue;
        }
        bool hello = false;
        for (int i = 0; i < kAttempts && !hello; ++i) {
            hello = do_hello_rev(bmc_fd) == 0;
            if (!hello)
                sleep(kRetryPause);
        }
        if (!hello || do_connect_rev(bmc_fd, 0) != 0) {
            close_node();
            sleep(kRetryPause);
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
    int running = bix_rev_running();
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
    unsigned char buf[kBuffer] = {};
    ssize_t n;
    do {
        n = read(connection, buf, kReadMax);
    } while (n < 0 && errno == EINTR);
    if (n == 0)
        return 0;
    if (n < 0)
        return -1;
    return send_trap_to_host(buf, static_cast<size_t>(n)) < 0 ? -1 : 0;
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

void bixd_reverse(void)
{
    get_host_ipaddress();
    bix_rev_proxy_tlx();
    channel_loop();
}
