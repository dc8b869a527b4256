// The entity tables: the physical row through the SMBIOS reader and the
// library's request handling, and the parse of the entity set into the
// logical row's data, with its timing and its files.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/smbios.h"
#include "entityMIB/data_access/entity_access.h"
#include "tests/common/inventory_fixture.h"
#include "tests/common/temp_dir.h"
#include "tests/tlxd/mib_agent.h"
#include "tests/tlxd/mib_cases.h"

namespace {

using fixture::Area;
using tlxtest::Case;

TEST(EntityMfgDate, ReleaseDateToDateAndTime)
{
    struct {
        const char *release;
        std::vector<int> bytes;
    } cases[] = {
        {"10/25/2017", {0x07, 0xE1, 0x0A, 0x19, 0, 0, 0, 0}},
        {"03/14/2019", {0x07, 0xE3, 0x03, 0x0E, 0, 0, 0, 0}},
        {"12/31/1999 extra", {0x07, 0xCF, 0x0C, 0x1F, 0, 0, 0, 0}},
        // Any other form is ENTITY-MIB's unknown date.
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1/5/2017", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"2017-10-25", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"10/25/17", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"10-25-2017", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"13/25/2017", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"00/25/2017", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"10/32/2017", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"10/00/2017", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.release);
        unsigned char out[ENTPHYS_DATE];
        memset(out, 0xAA, sizeof(out));
        entity_mfg_date(c.release, out);
        EXPECT_EQ(std::vector<int>(out, out + ENTPHYS_DATE), c.bytes);
    }
}

fixture::Record system_record(const std::string &serial)
{
    Area a(27);
    a.set(4, 1).set(5, 2).set(6, 3).set(7, 4).set(25, 5).set(26, 6);
    for (size_t off = 8; off < 24; ++off)
        a.set(off, 0x11);
    return fixture::rec(1, 1, a, {"Tolvex KX", "Brennix BX2650 G4", "A1", serial, "SKU", "Brennix"});
}

fixture::Record bios_record(const char *date)
{
    return fixture::rec(0, 0, Area(24).set(4, 1).set(5, 2).set(8, 3), {"Tolvex", "R2.3.0", date});
}

class EntityPhysical : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        fixture::TempDir dir;
        SmBiosDeinit();
        std::string image = dir.write("smbios", fixture::image({bios_record("10/25/2017"),
                                                                system_record(std::string(40, '7') + "X")}));
        ASSERT_EQ(smbios_init_from(image.c_str()), 0);
        init_entityPhysical();
        SmBiosDeinit();
    }
};

TEST_F(EntityPhysical, OneRowFromTheSystemAndBiosRecords)
{
    const std::string serial = "STRING: \"" + std::string(31, '7') + "\"";
    const Case cases[] = {
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.1.1", "1.3.6.1.2.1.47.1.1.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.2.1", "1.3.6.1.2.1.47.1.1.1.1.2.1",
         "STRING: \"Tolvex KX Brennix BX2650 G4\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.3.1", "1.3.6.1.2.1.47.1.1.1.1.3.1", "OID: .0.0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.4.1", "1.3.6.1.2.1.47.1.1.1.1.4.1", "INTEGER: 0"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.5.1", "1.3.6.1.2.1.47.1.1.1.1.5.1", "INTEGER: 4"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.6.1", "1.3.6.1.2.1.47.1.1.1.1.6.1", "INTEGER: -1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.7.1", "1.3.6.1.2.1.47.1.1.1.1.7.1", "STRING: \"smbios\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.8.1", "1.3.6.1.2.1.47.1.1.1.1.8.1", "\"\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.9.1", "1.3.6.1.2.1.47.1.1.1.1.9.1", "STRING: \"R2.3.0\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.10.1", "1.3.6.1.2.1.47.1.1.1.1.10.1", "\"\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.11.1", "1.3.6.1.2.1.47.1.1.1.1.11.1", serial.c_str()},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.12.1", "1.3.6.1.2.1.47.1.1.1.1.12.1", "STRING: \"Tolvex KX\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.13.1", "1.3.6.1.2.1.47.1.1.1.1.13.1",
         "STRING: \"Brennix BX2650 G4\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.16.1", "1.3.6.1.2.1.47.1.1.1.1.16.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.17.1", "1.3.6.1.2.1.47.1.1.1.1.17.1",
         "Hex-STRING: 07 E1 0A 19 00 00 00 00 "},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.18.1", "1.3.6.1.2.1.47.1.1.1.1.18.1",
         "STRING: \"urn:uuid:11111111-1111-1111-1111-111111111111\""},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.2.2", "1.3.6.1.2.1.47.1.1.1.1.2.2", tlxtest::kNoSuchInstance},
        {SNMP_MSG_GET, "1.3.6.1.2.1.47.1.1.1.1.19.1", "1.3.6.1.2.1.47.1.1.1.1.19.1", tlxtest::kNoSuchObject},
        {SNMP_MSG_GETNEXT, "1.3.6.1.2.1.47", "1.3.6.1.2.1.47.1.1.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GETNEXT, "1.3.6.1.2.1.47.1.1.1.1.14.1", "1.3.6.1.2.1.47.1.1.1.1.15.1", "\"\""},
    };
    tlxtest::expect_answers(std::vector<Case>(std::begin(cases), std::end(cases)));
    EXPECT_EQ(tlxtest::walk("1.3.6.1.2.1.47.1.1").size(), 18u);
}

TEST(EntityPhysicalData, WithoutASystemRecordTheTextsAreEmpty)
{
    fixture::TempDir dir;
    SmBiosDeinit();
    ASSERT_EQ(smbios_init_from(dir.write("smbios", fixture::image({bios_record("10/25/2017")})).c_str()), 0);
    netsnmp_arch_entityPhysical_init();
    SmBiosDeinit();
    get_entphysdata();
    const entmibphys_t *p = entity_physical_values();
    EXPECT_STREQ(p->descr, " ");
    EXPECT_STREQ(p->fwRev, "");
    EXPECT_STREQ(p->serialNum, "");
    EXPECT_STREQ(p->uris, "urn:uuid:");
    EXPECT_STREQ(p->name, "smbios");
    EXPECT_EQ(std::vector<int>(p->mfgDate, p->mfgDate + ENTPHYS_DATE), std::vector<int>(8, 0));
}

// The host agent's configuration as the collector writes it.
std::string config_xml(const char *enable, const char *engine, const char *user)
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<output xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli\">\n<root>\n"
                       "   <structure typeName=\"SNMPConfiguration\">\n"
                       "      <field name=\"enable\">\n         <boolean>") + enable +
           "</boolean>\n      </field>\n"
           "      <field name=\"engineid\">\n         <string>" + engine + "</string>\n      </field>\n"
           "      <field name=\"remoteusers\">\n         <string></string>\n      </field>\n"
           "      <field name=\"users\">\n         <list type=\"string\">\n" + user +
           "         </list>\n      </field>\n   </structure>\n</root>\n</output>\n";
}

const char kIpv4[] = "Interface: vmk0\n"
                     "IPv4: {'Netmask': u'255.255.255.0', 'Address': u'192.168.10.67', 'Gateway': u'192.168.10.62'}\n"
                     "IPv6: [{'Address': u'fe80::a236:9fff:fe1c:2e40', 'PrefixLength': 64}]\n";
const char kVersion[] = "VersionGet:\n   Product: VMware ESXi\n   Version: 6.5.0\n"
                        "   Build: Releasebuild-8294253\n   Update: 2\n   Patch: 0\n";

class EntityLogicalData : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_ = dir_.file("tlx-ent.txt");
        done_ = dir_.file("tlxent.done");
        config_ = dir_.write("snmp.xml", "<config/>\n");
        memset(&src_, 0, sizeof(src_));
        src_.data = data_.c_str();
        src_.done = done_.c_str();
        src_.config = config_.c_str();
        tlxtest::agent_start();
        tlxtest::take_log();
    }
    void put_set(const std::string &text)
    {
        dir_.write("tlx-ent.txt", text);
        dir_.write("tlxent.done", "");
    }
    // Moves the configuration file's time on, as an edit of it does.
    void touch_config(time_t when)
    {
        struct timeval tv[2] = {{when, 0}, {when, 0}};
        utimes(config_.c_str(), tv);
    }
    bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
    std::string domain()
    {
        const oid *d = src_.log.entLogicalTDomain;
        return memcmp(d, entity_udp_ipv4_domain, sizeof(entity_udp_ipv4_domain)) == 0   ? "ipv4"
               : memcmp(d, entity_udp_ipv6_domain, sizeof(entity_udp_ipv6_domain)) == 0 ? "ipv6"
                                                                                          : "none";
    }

    ::TempDir dir_;
    std::string data_, done_, config_;
    EntLogSource src_;
};

TEST_F(EntityLogicalData, AddressAndDescriptionOfAnEnabledAgent)
{
    const std::string ipv6_line = "IPv6: [{'Address': u'fe80::a236:9fff:fe1c:2e40', 'PrefixLength': 64}, "
                                  "{'Address': u'2001:db8:10::67', 'PrefixLength': 64}]\n";
    struct {
        const char *name;
        std::string address_lines;
        const char *address;
        const char *domain;
        const char *transport;
    } cases[] = {
        {"IPv4 address", kIpv4, "192.168.10.67", "ipv4", "IPv4"},
        {"IPv6 after an IPv4 line without one", "IPv4: {}\n" + ipv6_line, "2001:db8:10::67", "ipv6", "IPv6"},
        {"only link-local IPv6", "IPv4: {}\nIPv6: [{'Address': u'fe80::1', 'PrefixLength': 64}, "
                                 "{'Address': u'fe80::2', 'PrefixLength': 64}]\n", "", "ipv4", "IPv4"},
        {"IPv6 entry without an address", "IPv4: {}\nIPv6: [{'PrefixLength': 64}, {'Address': u'2001:db8::9'}]\n",
         "", "ipv4", "IPv4"},
        {"IPv4 with an empty address", "IPv4: {'Address': u'', 'Netmask': u''}\n", "", "ipv4", "IPv4"},
        // Without the interface script's lines the version is still read.
        {"no address lines", "", "", "ipv4", "IPv4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memset(&src_.log, 0, sizeof(src_.log));
        src_.timeToPoll = 0;
        src_.prevTimeStamp = 0;
        put_set(config_xml("true", "00000063000000a100000000", "") + c.address_lines + kVersion);
        entity_log_refresh(&src_, 1000);
        EXPECT_EQ(src_.log.snmpEnabled, 1);
        EXPECT_STREQ(src_.log.entLogicalDescr,
                     (std::string("ESXi 6.5.0 Releasebuild-8294253 Update 2 SNMP Agent over ") + c.transport).c_str());
        EXPECT_STREQ(src_.log.entLogicalTAddress, c.address);
        EXPECT_EQ(domain(), c.domain);
        EXPECT_STREQ(src_.log.entLogicalContextEngineID, "") << "no SNMPv3 users";
        EXPECT_FALSE(exists(data_));
        EXPECT_FALSE(exists(done_));
    }
    EXPECT_EQ(tlxtest::take_log(), "");
}

TEST_F(EntityLogicalData, EngineIdentifierOnlyWhenTheConfigurationChanged)
{
    touch_config(5000);
    put_set(config_xml("true", "8000000001020304", "            <string>admin/sha1/aes</string>\n") + kIpv4 +
            kVersion);
    entity_log_refresh(&src_, 1000);
    EXPECT_STREQ(src_.log.entLogicalContextEngineID, "8000000001020304");

    // Unchanged file: the engine is kept while the description is rebuilt.
    put_set(config_xml("true", "99", "") + kIpv4 + "   Product: VMware ESXi\n   Version: 6.7.0\n   Update: 3\n");
    entity_log_refresh(&src_, 1120);
    EXPECT_STREQ(src_.log.entLogicalContextEngineID, "8000000001020304");
    EXPECT_STREQ(src_.log.entLogicalDescr, "ESXi 6.7.0  Update 3 SNMP Agent over IPv4");

    // Changed, and the users gone: no context engine any more.
    touch_config(6000);
    put_set(config_xml("true", "99", "") + kIpv4 + kVersion);
    entity_log_refresh(&src_, 1240);
    EXPECT_STREQ(src_.log.entLogicalContextEngineID, "");

    // Disabled: no row, the set consumed.
    touch_config(7000);
    put_set(config_xml("false", "99", "") + kIpv4 + kVersion);
    entity_log_refresh(&src_, 1360);
    EXPECT_EQ(src_.log.snmpEnabled, 0);
    EXPECT_FALSE(exists(data_));
    EXPECT_FALSE(exists(done_));
}

TEST_F(EntityLogicalData, NoConfigurationFileAtTheFirstParseIsDisabled)
{
    unlink(config_.c_str());
    put_set(config_xml("true", "1", "") + kIpv4 + kVersion);
    entity_log_refresh(&src_, 1000);
    EXPECT_EQ(src_.log.snmpEnabled, 0);
    EXPECT_FALSE(exists(done_));
}

TEST_F(EntityLogicalData, ParseTimingAndFilesLeftOnFailure)
{
    // Done file absent: the next try is 10 s later at the earliest.
    entity_log_refresh(&src_, 1000);
    EXPECT_EQ(src_.timeToPoll, 1010);
    put_set(config_xml("true", "1", "") + kIpv4 + kVersion);
    entity_log_refresh(&src_, 1009);
    EXPECT_TRUE(exists(done_));
    entity_log_refresh(&src_, 1010);
    EXPECT_FALSE(exists(done_));
    EXPECT_STREQ(src_.log.entLogicalTAddress, "192.168.10.67");
    EXPECT_EQ(src_.timeToPoll, 1130);

    // A set without the XML first line: logged, both files stay, the data is kept.
    put_set("garbage\n" + std::string(kIpv4));
    entity_log_refresh(&src_, 1129);
    EXPECT_EQ(tlxtest::take_log(), "");
    entity_log_refresh(&src_, 1130);
    EXPECT_EQ(tlxtest::take_log(), "Unexpected contents in " + data_ + " file.  get_entlogdata() Failed.\n");
    EXPECT_TRUE(exists(data_));
    EXPECT_TRUE(exists(done_));
    EXPECT_STREQ(src_.log.entLogicalTAddress, "192.168.10.67");

    // Data file missing while its done file exists: logged, the done file stays.
    unlink(data_.c_str());
    entity_log_refresh(&src_, 1250);
    EXPECT_EQ(tlxtest::take_log(),
              "netsnmp_arch_entityLogical_container_load(): Unable to open file " + data_ + "\n");
    EXPECT_TRUE(exists(done_));
    EXPECT_EQ(src_.log.snmpEnabled, 1);
}

// One read of the set: a line longer than the reader's buffer is dropped
// whole, and the configuration, the address and the version around it are
// read from the lines that are there.
TEST_F(EntityLogicalData, OverlongLineDroppedWhole)
{
    put_set(config_xml("true", "1", "") + "IPv4: {'Address': u'10.9.9.9'" + std::string(2000, ' ') + "}\n" + kIpv4 +
            kVersion);
    FILE *fp = fopen(data_.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    src_.vmwSnmpStat.st_mtime = 1;
    entity_log_parse(fp, &src_);
    fclose(fp);
    EXPECT_EQ(src_.log.snmpEnabled, 1);
    EXPECT_STREQ(src_.log.entLogicalTAddress, "192.168.10.67");
    EXPECT_STREQ(src_.log.entLogicalDescr, "ESXi 6.5.0 Releasebuild-8294253 Update 2 SNMP Agent over IPv4");
    EXPECT_FALSE(exists(data_));
}

TEST_F(EntityLogicalData, LongWordsAreCut)
{
    const std::string long_word(300, 'x');
    put_set(config_xml("true", long_word.c_str(), "            <string>u</string>\n") + "IPv4: {'Address': u'" +
            long_word + "'}\n   Product: VMware " + long_word + "\n   Update: " + long_word + "\n");
    entity_log_refresh(&src_, 1000);
    // The address word is cut at 127 characters before u' is taken out.
    EXPECT_EQ(std::string(src_.log.entLogicalTAddress), std::string(125, 'x'));
    EXPECT_EQ(strlen(src_.log.entLogicalContextEngineID), 127u);
    EXPECT_EQ(std::string(src_.log.entLogicalDescr),
              std::string(63, 'x') + "   Update " + std::string(31, 'x') + " SNMP Agent over IPv4");
}

}  // namespace
