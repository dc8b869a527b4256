// The shared MIB table pattern and trap convention, through the library's
// own request handling in this process.
#include "tlxd/mibutil.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/utsname.h>

#include <string>
#include <vector>

#include "tests/tlxd/mib_agent.h"
#include "tlxd/trap.h"

namespace {

using tlxtest::query;
using tlxtest::tolvex;

// Net-SNMP containers treat a stored item as a netsnmp_index and compare by the OID it points to,
// so oid_index has to stay the first member.
struct TestRow {
    netsnmp_index oid_index;
    oid index;
    long number;
    // Holds no terminator: load copies exactly text_len bytes and answer passes that length on, so
    // a fixture text may have at most 16 characters.
    char text[16];
    size_t text_len;
};

// What the loader puts in: (index, number, text); index 2 twice.
struct Fixture {
    oid index;
    long number;
    const char *text;
};
// The tests' numbers depend on this list: four rows are made, the second one with index 2 is freed
// on insert, and three stay alive.
std::vector<Fixture> fixture = {{1, 10, "one"}, {2, -20, ""}, {2, 99, "dup"}, {7, 70, "seven"}};
// Counts over the whole process and is never reset. A test that expects exactly one load has to
// run before ReloadEmptiesTheContainerFirst, which forces another.
int loads = 0;
// Balance of rows made by load and rows given back through free_row, so a leaked row leaves it too
// high and a row freed twice leaves it too low.
int rows_alive = 0;

void free_row(void *row, void *)
{
    --rows_alive;
    free(row);
}

int load(netsnmp_container *container)
{
    ++loads;
    for (const Fixture &f : fixture) {
        TestRow *row = tlxmib_new_row(&TestRow::index, f.index);
        // Counted before the insert, because inserting a duplicate calls free_row, which counts
        // down again. Over the fixture the balance goes 1, 2, 3, back to 2, then 3.
        ++rows_alive;
        row->number = f.number;
        row->text_len = strlen(f.text);
        memcpy(row->text, f.text, row->text_len);
        tlxmib_insert_row(container, row, free_row);
    }
    return -1;  // a failed load still counts as loaded
}

// Columns 1 index, 2 number, 3 text (no value while empty), 4 not served.
int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const TestRow *r = static_cast<const TestRow *>(data);
    switch (column) {
    case 1:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(r->index));
        return TLXMIB_ANSWERED;
    case 2:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, r->number);
        return TLXMIB_ANSWERED;
    case 3:
        // Row 2 has the empty text, so a GET of 99.1.1.3.2 reports no such instance, while a
        // GETNEXT from 99.1.1.3.1 passes over it to 99.1.1.3.7.
        if (r->text_len == 0)
            return TLXMIB_NO_SUCH_INSTANCE;
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, r->text, r->text_len);
        return TLXMIB_ANSWERED;
    // Reached for column 4, which lies inside the table's max_column but has no case here. Column
    // 5 is outside the registered range, yet the client must see the same answer for both.
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
}

// Declared ahead because the table names its handler and the handler in turn needs the table.
int handler(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
            netsnmp_request_info *requests);

// Requests below 99.1 read as entry 1, then column, then index: 99.1.1.3.7 is the text of the row
// with index 7.
const oid test_oid[] = {TLX_TOLVEX_OID, 99, 1};

TlxMibTable table = {
    .name = "tlxTestTable",
    .root = test_oid,
    .root_len = OID_LENGTH(test_oid),
    .handler = handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 4,
    .cache_timeout = 120,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = load,
    .free_row = free_row,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW | TLXMIB_MISSING_NO_SUCH_INSTANCE,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

int handler(netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
            netsnmp_request_info *requests)
{
    return tlxmib_table_get(&table, reqinfo, requests);
}

class MibUtil : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tlxtest::agent_start();
        // Done once for the whole suite, since registering the same root again fails, as
        // DuplicateRegistrationFreesWhatItMade shows. The log is emptied afterwards so that a test
        // reads only its own lines.
        ASSERT_EQ(tlxmib_register_table(&table), 0);
        tlxtest::take_log();
    }
};

const char kNoObject[] = "No Such Object available on this agent at this OID";
const char kNoInstance[] = "No Such Instance currently exists at this OID";

struct Case {
    int command;
    const char *asked;  // below tolvex
    const char *answered;
    const char *value;
};

TEST_F(MibUtil, GetAndGetNextThroughThePattern)
{
    // GETNEXT walks column by column: after index 7, the last row of column 1, comes the first row
    // of column 2, whose number is 10.
    const Case cases[] = {
        {SNMP_MSG_GET, "99.1.1.1.1", "99.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GET, "99.1.1.2.2", "99.1.1.2.2", "INTEGER: -20"},
        {SNMP_MSG_GET, "99.1.1.3.7", "99.1.1.3.7", "STRING: \"seven\""},
        // The first row of an index wins; the second was freed.
        {SNMP_MSG_GET, "99.1.1.3.2", "99.1.1.3.2", kNoInstance},
        {SNMP_MSG_GET, "99.1.1.4.1", "99.1.1.4.1", kNoObject},
        {SNMP_MSG_GET, "99.1.1.5.1", "99.1.1.5.1", kNoObject},
        {SNMP_MSG_GET, "99.1.1.1.3", "99.1.1.1.3", kNoInstance},
        {SNMP_MSG_GETNEXT, "99.1", "99.1.1.1.1", "INTEGER: 1"},
        {SNMP_MSG_GETNEXT, "99.1.1.1.7", "99.1.1.2.1", "INTEGER: 10"},
        // Past the text that has no value, and past the column not served.
        {SNMP_MSG_GETNEXT, "99.1.1.3.1", "99.1.1.3.7", "STRING: \"seven\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        tlxtest::Answer a = query(c.command, tolvex(c.asked));
        EXPECT_EQ(a.oid, tolvex(c.answered));
        EXPECT_EQ(a.value, c.value);
    }
    // Nothing follows column 3 of row 7 (nothing else is registered).
    EXPECT_EQ(query(SNMP_MSG_GETNEXT, tolvex("99.1.1.3.7")).value.rfind("No more variables", 0), 0u);
    EXPECT_EQ(rows_alive, 3);
    EXPECT_EQ(loads, 1) << "one load serves the cache's time-out";
}

TEST_F(MibUtil, DuplicateRegistrationFreesWhatItMade)
{
    // The copy starts out with the live table's container and cache pointers. After the failure
    // both must be null in the copy, while the original keeps its own and goes on answering.
    TlxMibTable twin = table;
    twin.name = "tlxTwinTable";
    EXPECT_EQ(tlxmib_register_table(&twin), -1);
    EXPECT_EQ(tlxtest::take_log().find("error registering table handler for tlxTwinTable\n") !=
                  std::string::npos,
              true);
    EXPECT_EQ(twin.container, nullptr);
    EXPECT_EQ(twin.cache, nullptr);
    // The first registration still answers.
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("99.1.1.2.1")).value, "INTEGER: 10");
}

TEST_F(MibUtil, PreloadedTableFreedWithTheFailedRegistration)
{
    TlxMibTable twin = table;
    twin.name = "tlxPreloadTwin";
    twin.cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_PRELOAD;
    // Compared with the count before rather than with 3, because the shared table may not have
    // been loaded yet when this test runs alone.
    int before = rows_alive;
    EXPECT_EQ(tlxmib_register_table(&twin), -1);
    EXPECT_EQ(rows_alive, before) << "the rows of the preload were not freed";
    tlxtest::take_log();
}

TEST_F(MibUtil, CacheWithoutContainerIsInvalid)
{
    TlxMibTable broken = table;
    broken.container = nullptr;
    // The cache is the valid one of the registered table; only the missing container makes the
    // pair invalid. Both functions have to log that and leave the cache usable for the tests that
    // follow.
    netsnmp_cache *cache = table.cache;
    EXPECT_EQ(tlxmib_cache_load(cache, &broken), -1);
    tlxmib_cache_free(cache, &broken);
    EXPECT_EQ(tlxtest::take_log(),
              "invalid cache for tlxTestTable_cache_load\ninvalid cache in tlxTestTable_cache_free\n");
}

TEST_F(MibUtil, ReloadEmptiesTheContainerFirst)
{
    query(SNMP_MSG_GET, tolvex("99.1.1.1.1"));
    // Marks the cache as timed out so that the next request loads again. Were the old rows dropped
    // from the container without being freed, six would be alive instead of three.
    table.cache->expired = 1;
    EXPECT_EQ(query(SNMP_MSG_GET, tolvex("99.1.1.1.1")).value, "INTEGER: 1");
    EXPECT_EQ(rows_alive, 3);
}

TEST(TrapFlags, ConditionInBitsTwoToFour)
{
    // Only the low three bits of the condition count, moved up by two: 9 is binary 1001, keeps 1
    // and gives 4, and -1 keeps 7 and gives 28.
    const struct {
        int condition;
        int32_t value;
    } cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 16}, {7, 28}, {9, 4}, {-1, 28}};
    for (const auto &c : cases)
        EXPECT_EQ(tlx_trap_flags(c.condition), c.value) << c.condition;
}

TEST_F(MibUtil, TrapCarriesTheConventionalBindings)
{
    static const oid column[] = {TLX_TOLVEX_OID, 18, 2, 3, 1, 1, 5, 3};
    long value = 4;
    netsnmp_variable_list *vars = nullptr;
    snmp_varlist_add_variable(&vars, column, OID_LENGTH(column), ASN_INTEGER, &value, sizeof(value));
    ASSERT_EQ(tlx_send_trap(18012, 4, vars), 0);

    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    auto traps = tlxtest::take_notifications();
    ASSERT_EQ(traps.size(), 1u);
    const std::vector<std::string> &vb = traps[0];
    // Five bindings surround the caller's one, in fixed order: uptime, trap OID, system name,
    // flags, then the caller's column, and the enterprise last.
    ASSERT_EQ(vb.size(), 6u);
    EXPECT_EQ(vb[0].rfind("1.3.6.1.2.1.1.3.0 = Timeticks:", 0), 0u) << vb[0];
    EXPECT_EQ(vb[1], "1.3.6.1.6.3.1.1.4.1.0 = OID: " + std::string(".") + tolvex("0.18012"));
    EXPECT_EQ(vb[2], "1.3.6.1.2.1.1.5.0 = STRING: \"" + std::string(u.nodename) + "\"");
    // Condition 4 from the call above, shifted left by two bits, gives 16.
    EXPECT_EQ(vb[3], tolvex("11.2.11.1.0") + " = INTEGER: 16");
    EXPECT_EQ(vb[4], tolvex("18.2.3.1.1.5.3") + " = INTEGER: 4");
    EXPECT_EQ(vb[5], "1.3.6.1.6.3.1.1.4.3.0 = OID: ." + tolvex("").substr(0, tolvex("").size() - 1));
}

}  // namespace
