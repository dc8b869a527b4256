/*
 * Checks three pieces of the sub-agent that work on plain strings and bytes: sorting a host by
 * system name and release, rewriting the AgentX Open PDU with another identity and description,
 * and changing the library's connect line in the log. The classification leaves its result in
 * global variables, so they are read right after each call. The Open tests all start from one
 * stock PDU and either compare the rewritten bytes or damage a single field and expect -1. The log
 * test compares returned text, and for an unrelated line the returned pointer itself.
 */
#include "tlxd/tlxd.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "tlxd/agentx_link.h"

namespace {

TEST(OsType, ClassifiesTheRelease)
{
    // The class rises with the release: 5.0 gives 1, 5.1 gives 2, 5.5 gives 3 and 6.x gives 4,
    // with 0 for the rest. The Linux rows follow VMkernel ones, so a call must also reset what an
    // earlier one set. The shortened name in the last row still counts as a hypervisor.
    const struct {
        const char *sysname, *release;
        int hypervisor, classic, cls;
    } cases[] = {
        {"VMkernel", "6.5.0", 1, 0, 4}, {"VMkernel", "6.7.0", 1, 0, 4},
        {"VMkernel", "5.5.0", 1, 0, 3}, {"VMkernel", "5.1.0", 1, 0, 2},
        {"VMkernel", "5.0.0", 1, 0, 1}, {"VMkernel", "4.1.0", 1, 0, 0},
        {"VMkernel", "ESX 4.0", 1, 1, 0}, {"Linux", "6.5.0", 0, 0, 0},
        {"Linux", "5.0.0", 0, 0, 0},    {"VMkern", "5.0.0", 1, 0, 1},
    };
    for (const auto &c : cases) {
        tlx_classify_os(c.sysname, c.release);
        EXPECT_EQ(isVMwareHypervisor, c.hypervisor) << c.sysname << " " << c.release;
        EXPECT_EQ(isVMwareClassic, c.classic) << c.sysname << " " << c.release;
        EXPECT_EQ(isVMwareESXi_5, c.cls) << c.sysname << " " << c.release;
    }
}

// An Open as the stock library encodes it: network byte order, time-out 120,
// identity 1.3.6.1.4.1.8072.3.2.10, description "Net-SNMP AgentX sub-agent".
const unsigned char kStockOpen[] = {
    0x01, 0x01, 0x10, 0x00,  // version, Open, flags: network byte order
    0x00, 0x00, 0x00, 0x00,  // session id
    0x00, 0x00, 0x00, 0x00,  // transaction id
    0x00, 0x00, 0x00, 0x01,  // packet id
    0x00, 0x00, 0x00, 0x3c,  // payload length 60
    0x78, 0x00, 0x00, 0x00,  // time-out 120
    0x05, 0x04, 0x00, 0x00,  // 5 sub-ids after prefix 1.3.6.1.4
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x1f, 0x88, 0x00, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0a,
    0x00, 0x00, 0x00, 0x19,  // 25 octets
    'N', 'e', 't', '-', 'S', 'N', 'M', 'P', ' ', 'A', 'g', 'e', 'n',
    't', 'X', ' ', 's', 'u', 'b', '-', 'a', 'g', 'e', 'n', 't', 0, 0, 0,
};

TEST(AgentxOpen, CarriesOurIdentityAndDescription)
{
    // Of these 13 sub-ids the first five, 1.3.6.1.4, shrink to the prefix byte 4, which leaves
    // eight to be written out.
    const oid id[] = {1, 3, 6, 1, 4, 1, 997311, 11, 2, 2, 4, 0, 25};
    unsigned char out[256];
    int n = tlx_agentx_rewrite_open(kStockOpen, sizeof(kStockOpen), id, 13, "TLX VMware AgentX sub-agent",
                                    out, sizeof(out));
    const unsigned char want[] = {
        0x01, 0x01, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
        0x00, 0x00, 0x00, 0x48,  // 4 + 4 + 8*4 + 4 + 28 = 72
        0x78, 0x00, 0x00, 0x00,
        0x08, 0x04, 0x00, 0x00,  // 1.3.6.1.4 . 1.997311.11.2.2.4.0.25
        0, 0, 0, 1, 0x00, 0x0f, 0x37, 0xbf, 0, 0, 0, 11, 0, 0, 0, 2,
        0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 25,
        0x00, 0x00, 0x00, 0x1b,  // 27 octets, one pad byte
        'T', 'L', 'X', ' ', 'V', 'M', 'w', 'a', 'r', 'e', ' ', 'A', 'g', 'e',
        'n', 't', 'X', ' ', 's', 'u', 'b', '-', 'a', 'g', 'e', 'n', 't', 0,
    };
    // The length is settled first because it bounds the read of out below. It is 92: the 20-byte
    // header and the 72 of payload.
    ASSERT_EQ(n, static_cast<int>(sizeof(want)));
    EXPECT_EQ(std::vector<unsigned char>(out, out + n), std::vector<unsigned char>(want, want + sizeof(want)));
}

TEST(AgentxOpen, KeepsHostByteOrder)
{
    // The same Open in little-endian order (flag 0x10 clear).
    std::vector<unsigned char> le(kStockOpen, kStockOpen + sizeof(kStockOpen));
    le[2] = 0x00;
    // Reverses one four-byte integer in place by exchanging its outer and its inner bytes.
    auto swap_at = [&](size_t off) { std::swap(le[off], le[off + 3]); std::swap(le[off + 1], le[off + 2]); };
    // Packet id, payload length, the five sub-ids and the description length. The session and
    // transaction ids are zero and read the same either way; the time-out and the sub-id count are
    // single bytes and stay put.
    for (size_t off : {12, 16, 28, 32, 36, 40, 44, 48})
        swap_at(off);
    const oid id[] = {1, 3, 6, 1, 4, 1, 997311, 11, 2, 2, 4, 0, 25};
    unsigned char out[256];
    int n = tlx_agentx_rewrite_open(le.data(), le.size(), id, 13, "TLX", out, sizeof(out));
    ASSERT_EQ(n, 20 + 4 + 4 + 32 + 4 + 4);
    // The payload is 48 bytes, so the whole PDU is 68. The description takes 4 of them, three
    // letters and one pad byte.
    EXPECT_EQ(out[16], 4 + 4 + 32 + 4 + 4);  // payload length, low byte first
    EXPECT_EQ(out[12], 1);                   // packet id kept
    EXPECT_EQ(out[20], 0x78);
    EXPECT_EQ(out[24], 8);
    EXPECT_EQ(out[32], 0xbf);  // 997311 = 0x000f37bf, little end first
    EXPECT_EQ(out[60], 3);
    // Four bytes are compared, so the literal's terminator checks the zero pad byte as well.
    EXPECT_EQ(memcmp(out + 64, "TLX", 4), 0);
}

TEST(AgentxOpen, RefusesMalformedPdus)
{
    const oid id[] = {1, 3, 6, 1, 4, 1, 997311, 11, 2, 2, 4, 0, 25};
    unsigned char out[256];
    auto rewrite = [&](const std::vector<unsigned char> &in, size_t outsz = 256) {
        return tlx_agentx_rewrite_open(in.data(), in.size(), id, 13, "TLX VMware AgentX sub-agent", out,
                                       outsz);
    };
    const std::vector<unsigned char> good(kStockOpen, kStockOpen + sizeof(kStockOpen));
    // The untouched PDU must pass first; otherwise the refusals below would prove nothing about
    // the one thing each of them changes.
    ASSERT_GT(rewrite(good), 0);

    // One byte short of the 20-byte header.
    EXPECT_EQ(rewrite(std::vector<unsigned char>(good.begin(), good.begin() + 19)), -1);
    EXPECT_EQ(rewrite(std::vector<unsigned char>(good.begin(), good.end() - 1)), -1);  // payload cut
    auto notify = good;
    notify[1] = 12;
    EXPECT_EQ(rewrite(notify), -1);
    auto many_subids = good;
    // A count of 255 sub-ids would need 1020 bytes, far more than the payload holds.
    many_subids[24] = 0xff;
    EXPECT_EQ(rewrite(many_subids), -1);
    auto long_descr = good;
    long_descr[51] = 0xff;
    EXPECT_EQ(rewrite(long_descr), -1);
    auto huge_descr = good;
    // Sets the top byte of the length, giving 0xff000019. Such a value must not slip through by
    // wrapping when it is padded or added to an offset, a different risk from the merely too long
    // 255 above.
    huge_descr[48] = 0xff;
    EXPECT_EQ(rewrite(huge_descr), -1);
    auto huge_payload = good;
    huge_payload[16] = 0xff;
    EXPECT_EQ(rewrite(huge_payload), -1);
    EXPECT_EQ(rewrite(good, 40), -1);  // output too small
}

TEST(LibraryLog, ConnectLineNamesTheAgent)
{
    char buf[256];
    std::string stock = std::string("NET-SNMP version ") + netsnmp_get_version() + " AgentX subagent connected\n";
    EXPECT_EQ(std::string(tlx_log_text(stock.c_str(), buf, sizeof(buf))),
              std::string("NET-SNMP version ") + netsnmp_get_version() + " TLX AgentX subagent connected\n");
    const char *other = "Warning: Failed to connect to the agentx master agent\n";
    // Compares pointers, not text: a line that needs no change comes back as the caller's own
    // string, not as a copy in buf.
    EXPECT_EQ(tlx_log_text(other, buf, sizeof(buf)), other);
}

}  // namespace
