/*
 * Checks the in-place cleaning of device text, shell quoting, the search for a Mavo in a PCI
 * listing, and logging to syslog. The cleaning functions edit the caller's buffer, so each case
 * works on a fresh copy. Quoted text is judged by passing it through a real shell, and listings
 * are built by block and read as streams through scan. The syslog test needs the simulated host
 * and is skipped elsewhere.
 */
#include "common/util.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/tlx_ids.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

namespace {

// strsize is the number of bytes cleanStr1 may look at, without a terminator: "  Model X  " is 2 +
// 7 + 2 = 11.
struct Clean1Case {
    const char *in;
    int strsize;
    const char *want;
};

// Leading and trailing characters that are not part of the text go, dashes included. A single
// space inside stays, as in "Model X", but a double space ends the text, so "AB12  extra" becomes
// "AB12".
TEST(CleanStr1, TrimsDeviceText)
{
    const Clean1Case cases[] = {
        {"  Model X  ", 11, "Model X"},
        {"AB12  extra", 11, "AB12"},
        {"   ", 3, ""},
        {"--SN123--", 9, "SN123"},
        {"\xC3\xA9" "abc\xFF", 6, "abc"},  // bytes from 0x80 up are not text
        {"A", 1, "A"},
        {"  x", 3, "x"},
    };
    for (const auto &c : cases) {
        char buf[80] = {};
        memcpy(buf, c.in, strlen(c.in));
        cleanStr1(buf, c.strsize);
        EXPECT_STREQ(buf, c.want) << "input \"" << c.in << "\"";
        // The whole rest of the field must be cleared, not just terminated: for "AB12  extra"
        // bytes 4 to 10 have to be zero, so nothing of "extra" is left behind.
        for (int k = static_cast<int>(strlen(c.want)); k < c.strsize; ++k)
            EXPECT_EQ(buf[k], '\0') << "tail not zeroed for \"" << c.in << "\"";
    }
}

TEST(CleanStr1, LeavesExactCleanTextAndBadSizesAlone)
{
    char exact[4] = {'A', 'B', 'C', 'z'};  // no terminator inside strsize
    // A terminator would land on the z at index 3, outside the given size, so clean text that
    // fills its field stays unterminated.
    cleanStr1(exact, 3);
    EXPECT_EQ(std::string(exact, 4), "ABCz");

    char buf[8] = "  ab  ";
    // A zero or negative size means there is nothing to clean, and the buffer keeps even its
    // leading spaces.
    cleanStr1(buf, 0);
    EXPECT_STREQ(buf, "  ab  ");
    cleanStr1(buf, -5);
    EXPECT_STREQ(buf, "  ab  ");
}

// The buffer holds no NUL before the call, so strlen relies on the terminator cleanStr1 writes
// after the 63rd character.
TEST(CleanStr1, CutsAtSixtyThreeCharacters)
{
    char buf[100];
    memset(buf, 'a', sizeof(buf));
    cleanStr1(buf, 100);
    EXPECT_EQ(strlen(buf), 63u);
}

// Trimming works from the end and stops at the first character, which stays whatever it is: "   "
// becomes " " and "~~" becomes "~". A tilde counts as non-text here, while "}" is kept.
TEST(CleanStr, RemovesTrailingNonText)
{
    const struct {
        const char *in, *want;
    } cases[] = {
        {"abc  ", "abc"}, {"6.7.0~", "6.7.0"},   {"x", "x"},        {" ", " "},
        {"   ", " "},     {"ab\x80\x7f", "ab"}, {"a}", "a}"},      {"", ""},
        {"ab\t\n", "ab"}, {"~~", "~"},
    };
    for (const auto &c : cases) {
        char buf[32];
        snprintf(buf, sizeof(buf), "%s", c.in);
        cleanStr(buf);
        EXPECT_STREQ(buf, c.want) << "input \"" << c.in << "\"";
    }
}

// The text is cut in place at the first byte that is not an ASCII letter or digit, so "vmhba32:C0"
// becomes "vmhba32". A length of 0 changes nothing.
TEST(GetStr, StopsAtFirstNonAlphanumeric)
{
    char a[] = "vmhba32:C0";
    getStr(a, 20);
    EXPECT_STREQ(a, "vmhba32");
    char b[] = "abc";
    getStr(b, 3);
    EXPECT_STREQ(b, "abc");
    char c[] = "ab-c";
    getStr(c, 0);
    EXPECT_STREQ(c, "ab-c");
    char d[] = "ab\xE9z";
    getStr(d, 4);
    EXPECT_STREQ(d, "ab");
}

std::string run_shell(const std::string &line)
{
    FILE *p = popen(line.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    // Collected by byte count up to end of file, so newlines in the output come through unchanged.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST(ShellQuote, StaysOneWordWhateverItHolds)
{
    const char *nasty[] = {
        "vmhba64", "a b", "it's", "'", "''", "; rm -rf /tmp/x", "$(id)", "`id`", "a\nb", "\\'\\", "*", "",
    };
    for (const char *text : nasty) {
        char quoted[256];
        // Any positive result is the quoted length; even the empty string gives one, since it
        // needs a pair of quotes to remain an argument.
        ASSERT_GT(tlx_shell_quote(text, quoted, sizeof(quoted)), 0);
        // printf sees exactly one argument, byte for byte the original.
        std::string out = run_shell(std::string("printf '[%s]' ") + quoted + " 2>&1");
        EXPECT_EQ(out, std::string("[") + text + "]") << "text \"" << text << "\"";
    }
}

// Six bytes hold 'abc' in its quotes, five characters, plus the terminator. One letter more is
// refused and the buffer emptied, so that no half-quoted word can reach a shell. A single quote
// cannot stand inside single quotes and takes several characters, so even "a'" is too long. With
// size 0 there is no room for a terminator either.
TEST(ShellQuote, RefusesWhatDoesNotFit)
{
    char out[6];
    EXPECT_EQ(tlx_shell_quote("abc", out, sizeof(out)), 5);
    EXPECT_STREQ(out, "'abc'");
    EXPECT_EQ(tlx_shell_quote("abcd", out, sizeof(out)), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tlx_shell_quote("a'", out, sizeof(out)), -1);
    EXPECT_EQ(tlx_shell_quote("a", out, 0), -1);
}

// Gives one device's block in the listing's layout, with the four identity lines in their usual
// order.
std::string block(unsigned vendor, unsigned device, unsigned subvendor, unsigned subdevice)
{
    char text[512];
    snprintf(text, sizeof(text),
             "0000:05:00.0\n"
             "   Address: 0000:05:00.0\n"
             "   Vendor Name: Maker\n"
             "   Vendor ID: 0x%04x\n"
             "   Device ID: 0x%04x\n"
             "   SubVendor ID: 0x%04x\n"
             "   SubDevice ID: 0x%04x\n"
             "   Device Class: 0x0880\n\n",
             vendor, device, subvendor, subdevice);
    return text;
}

int scan(const std::string &text, int gen)
{
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // fmemopen may refuse a length of zero, so an empty listing is read from /dev/null.
    if (text.empty())
        fp = fopen("/dev/null", "r");
    int r = tlx_pcilist_shows_mavo(fp, gen);
    fclose(fp);
    return r;
}

// Both generations share the vendor and device IDs, so the subsystem pair decides: the newer
// subvendor with either MAVO5 subdevice means generation 5, the older one with MAVO4 means
// generation 4. All four IDs must come from the same block.
TEST(SupportedServer, RecognisesOnlyTheMavoOfItsGeneration)
{
    const unsigned M = TLX_PCI_VENDOR_MAKER, N = TLX_PCI_VENDOR_MAKER_NEW, D = TLX_PCI_DEVICE_MAVO;
    const std::string nic = block(0x8086, 0x1528, 0x103c, 0x192d);
    const struct {
        std::string text;
        int gen4, gen5;
    } cases[] = {
        {nic + block(M, D, N, TLX_PCI_SUBDEVICE_MAVO5_A), 0, 1},
        {block(M, D, N, TLX_PCI_SUBDEVICE_MAVO5_B) + nic, 0, 1},
        {nic + block(M, D, M, TLX_PCI_SUBDEVICE_MAVO4), 1, 0},
        // A maker device that is not the Mavo, whatever its subsystem lines say.
        {block(M, 0x1234, N, TLX_PCI_SUBDEVICE_MAVO5_A), 0, 0},
        {block(M, D, N, 0x0599), 0, 0},
        {block(M, D, 0x8086, TLX_PCI_SUBDEVICE_MAVO5_A), 0, 0},
        {nic, 0, 0},
        {"", 0, 0},
        // Truncated listing: the block ends before its subsystem lines.
        {nic + "   Vendor ID: 0x1f0b\n   Device ID: 0x7a10\n", 0, 0},
        {"garbage\n\xff\xfe Vendor ID: zz\n   Vendor ID:\n", 0, 0},
        // Another release's order of the identity lines, found by their labels.
        {nic + "   Address: 0000:05:00.0\n   SubDevice ID: 0x0501\n   SubVendor ID: 0x1f77\n"
               "   Device ID: 0x7a10\n   Vendor Name: Maker\n   Vendor ID: 0x1f0b\n",
         0, 1},
        // The Mavo's vendor and device in one block, the newer subsystem in the next.
        {"   Address: 0000:05:00.0\n   Vendor ID: 0x1f0b\n   Device ID: 0x7a10\n"
         "   Address: 0000:06:00.0\n   SubVendor ID: 0x1f77\n   SubDevice ID: 0x0501\n",
         0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(scan(c.text, MAVO_GEN_4), c.gen4) << c.text;
        EXPECT_EQ(scan(c.text, MAVO_GEN_5), c.gen5) << c.text;
        // A generation other than the two known ones matches no listing.
        EXPECT_EQ(scan(c.text, 3), 0);
    }
}

// The capture alone holds no Mavo. With a block appended the answer turns to 1, so the reader must
// get through all the real text to reach it.
TEST(SupportedServer, ReadsTheRealCapture)
{
    std::ifstream f(TLX_SAMPLES_DIR "/01-hardware-pci-list-1-partial.txt");
    ASSERT_TRUE(f.good());
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(scan(ss.str(), MAVO_GEN_5), 0);
    EXPECT_EQ(scan(ss.str() + block(TLX_PCI_VENDOR_MAKER, TLX_PCI_DEVICE_MAVO, TLX_PCI_VENDOR_MAKER_NEW,
                                   TLX_PCI_SUBDEVICE_MAVO5_B),
                   MAVO_GEN_5),
              1);
}

// Runs inside the simulated host only, where /dev/log is captured.
TEST(SyslogInHost, LogsFormattedTextAsData)
{
    struct stat st;
    if (stat("/sim/syslog.log", &st) != 0)
        GTEST_SKIP() << "not in the simulated host";
    // The arguments hold format directives of their own. Once expanded, the message must be passed
    // on as data: used as a format again, "100%d" would print a stray number and "%n" would write
    // to memory.
    tlx_syslog("rate %s at %d", "100%d", 5);
    uvl_syslog("second %s", "%s%n");
    debugMsg("never %s", "shown");
    std::string log;
    // The log is written by another process, so the lines may arrive late. The wait is for the
    // second message, which is sent after the first.
    tlxtest::wait_until([&log] {
        std::ifstream f("/sim/syslog.log");
        std::stringstream ss;
        ss << f.rdbuf();
        log = ss.str();
        return log.find("second %s%n") != std::string::npos;
    });
    EXPECT_NE(log.find("user.info tlxd["), std::string::npos) << log;
    EXPECT_NE(log.find("]: rate 100%d at 5"), std::string::npos) << log;
    EXPECT_NE(log.find("user.info tlxd-uvl["), std::string::npos) << log;
    EXPECT_NE(log.find("]: second %s%n"), std::string::npos) << log;
    EXPECT_EQ(log.find("never shown"), std::string::npos) << log;
}

}  // namespace

namespace {

// Outside the simulated host the listing command does not exist: what its
// failed run leaves must not be kept as the host's PCI list.
TEST(SupportedServer, FailedListingLeavesNoList)
{
    TempDir dir;
    std::string path = dir.file("pcilist.txt");
    {
        // The inner scope closes the stream, so the old list is on disk before the command runs.
        std::ofstream stale(path);
        stale << "   Vendor ID: 0x1234\n";
    }
    // Both signs of failure are needed: a non-zero result, and the file gone, so that the old
    // contents cannot pass for the current list.
    int rc = tlx_pcilist_make(path.c_str());
    EXPECT_NE(rc, 0);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

}  // namespace
