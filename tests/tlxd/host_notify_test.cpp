// Runs inside the simulated host with the AgentX tap in front of the master
// (sim/host run --agentx-tap): the daemon's library start, then the Notify
// copy to a reverse-proxy listener of the test's own, compared byte for byte
// with what the master received.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tlxd/agentx_link.h"
#include "tlxd/tlxd.h"
#include "tests/common/wait.h"

namespace {

bool in_host()
{
    struct stat st;
    return stat("/sim/agentx.log", &st) == 0;
}

std::string hex(const std::vector<unsigned char> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Hex of every Notify the master received, in order.
std::vector<std::string> notifies_at_master()
{
    std::ifstream f("/sim/agentx.log");
    std::vector<std::string> out;
    std::string dir, type, name, pdu;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ss(line);
        if (ss >> dir >> type >> name >> pdu && dir == "S>M" && type == "12")
            out.push_back(pdu);
    }
    return out;
}

// Pumps the library until `done` holds or a minute passes.
template <typename F> bool pump_until(F done)
{
    return tlxtest::wait_until([&done] {
        if (done())
            return true;
        agent_check_and_process(0);
        return false;
    });
}

int listen_unix(const char *path)
{
    unlink(path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<unsigned char> read_available(int fd, size_t want)
{
    std::vector<unsigned char> got;
    for (int i = 0; i < 500 && got.size() < want; ++i) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) {
            unsigned char buf[4096];
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
    }
    return got;
}

TEST(NotifyCopy, ReachesTheReverseProxyUnchangedAndSurvivesItsLoss)
{
    if (!in_host())
        GTEST_SKIP() << "needs the simulated host with --agentx-tap";
    tlx_log_to_stderr();
    tlx_library_settings();
    tlx_library_start();

    // Before the flag file nothing connects.
    EXPECT_EQ(bix_rev_running(), 0);

    int lfd = listen_unix(TLX_BIX_REV_SOCKET);
    ASSERT_GE(lfd, 0);
    bixd_rev_connect();
    ASSERT_NE(bix_sockfd, -1);
    ASSERT_EQ(rev_connect, 0);
    int peer = accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    size_t before = notifies_at_master().size();
    send_easy_trap(SNMP_TRAP_ENTERPRISESPECIFIC, 11003);
    ASSERT_TRUE(pump_until([&] { return notifies_at_master().size() > before; }));
    std::string at_master = notifies_at_master().back();
    std::vector<unsigned char> copy = read_available(peer, at_master.size() / 2);
    EXPECT_EQ(hex(copy), at_master);

    // The proxy goes away: the next copy fails quietly and closes our end.
    close(peer);
    close(lfd);
    unlink(TLX_BIX_REV_SOCKET);
    before = notifies_at_master().size();
    send_easy_trap(SNMP_TRAP_ENTERPRISESPECIFIC, 11003);
    ASSERT_TRUE(pump_until([&] { return notifies_at_master().size() > before; }));
    EXPECT_EQ(bix_sockfd, -1);
    EXPECT_EQ(rev_connect, -1);

    // Nothing listens now: a connect attempt stays silent and leaves no socket.
    bixd_rev_connect();
    EXPECT_EQ(bix_sockfd, -1);
    snmp_shutdown("tlxd");
}

}  // namespace
