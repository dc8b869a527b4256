/*
 * Starts the host module, answers its scalar objects and sends the generic trap. init_tvxHost
 * registers the tables and the memory group, then the scalars, and fills the module's entry in the
 * shared status array. A request for a scalar reaches var_tvxHostOs, where the magic number of the
 * matching tvxHostOs_variables entry selects the value. Values are built in static buffers that
 * the next call overwrites. Without TLX_HELPER, a positive interval sends the trap once at start
 * and then from a repeating alarm.
 */
#include "tvxHost/tvxHost.h"

#include <net-snmp/agent/util_funcs/header_generic.h>

#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "common/nvram.h"
#include "common/util.h"
#include "tlxd/tlxd.h"
#include "tvxHost/hrSWInstalledTable.h"
#include "tvxHost/hrSWRunTable.h"
#include "tvxHost/libtvxhost/distro.h"
#include "tvxHost/tvxHoFileSysTable.h"
#include "tvxHost/tvxHoSWRunningTable.h"
#include "tvxHost/tvxHoSwVerTable.h"
#include "tvxHost/tvxHostOsMem.h"

namespace {

// Selectors of the scalar group's objects.
enum {
    // These numbers link a table entry to its case in var_tvxHostOs through the magic field. They
    // are not part of an OID, so renumbering them does not change what a client sees.
    MIBREV_MAJOR = 1,
    MIBREV_MINOR,
    MIB_CONDITION,
    OS_VENDOR,
    OS_VERSION,
    OS_LONG_NAME,
    OS_SYSOID_TAIL,
    OS_CLASS,
    OS_ROLE,
    OS_ROLE2,
    OS_HOSTNAME,
    OS_SYSDESCR,
    FSYS_CONDITION,
    // This selector, the next one and TRAP_FLAGS have no case in var_tvxHostOs, so they are
    // registered but take its default branch.
    SWRUN_NO_VALUE,
    SWVER_NO_VALUE,
    AGENT_VERSION,
    GENERIC_DATA,
    STATUS_ARRAY,
    HEALTH_ARRAY,
    TRAP_FLAGS,
};

pthread_mutex_t tvxhostMutex;

const char kGenericData[] = "Generic Trap Data";
// The final 0 is the scalar's instance, so the trap names the same object that a GET of
// GENERIC_DATA reads.
const oid tvxHoGenericData_oid[] = {TLX_TOLVEX_OID, 11, 2, 8, 1, 0};

// Copies at most size bytes and adds no terminator; the length in var_len is what bounds the
// value. Longer text is cut.
u_char *text_value(char *buf, size_t size, const char *text, size_t *var_len)
{
    size_t n = strnlen(text, size);
    memcpy(buf, text, n);
    *var_len = n;
    return reinterpret_cast<u_char *>(buf);
}

#ifndef TLX_HELPER
void test_trap_alarm(unsigned int clientreg, void *clientarg)
{
    SendtvxHostGenericTrap();
}
#endif

}  // namespace

// OID_LENGTH counts the array's eight elements, so the prefix macro must supply exactly seven
// numbers. A shorter one would leave trailing zeros in the registered OID.
oid tvxHostOs_variables_oid[8] = {TLX_TOLVEX_OID, 11};
const char *GenericData = kGenericData;
int testtrap_interval = 0;

// In OID order, as the library walks it.
struct variable7 tvxHostOs_variables[TVXHOST_VARIABLES] = {
    {MIBREV_MAJOR, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 2, {1, 1}},
    {MIBREV_MINOR, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 2, {1, 2}},
    {MIB_CONDITION, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 2, {1, 3}},
    {OS_VENDOR, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 1}},
    {OS_VERSION, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 2}},
    {OS_LONG_NAME, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 3}},
    {OS_SYSOID_TAIL, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 4}},
    {OS_CLASS, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 5}},
    {OS_ROLE, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 6}},
    {OS_ROLE2, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 7}},
    {OS_HOSTNAME, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 12}},
    {OS_SYSDESCR, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 2, 13}},
    {FSYS_CONDITION, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 4, 2}},
    {SWRUN_NO_VALUE, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 6, 2}},
    {SWVER_NO_VALUE, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 7, 1}},
    {AGENT_VERSION, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 7, 3}},
    {GENERIC_DATA, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_tvxHostOs, 3, {2, 8, 1}},
    {STATUS_ARRAY, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 10, 1}},
    {HEALTH_ARRAY, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 10, 7}},
    {TRAP_FLAGS, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_tvxHostOs, 3, {2, 11, 1}},
};

u_char *var_tvxHostOs(struct variable *vp, oid *name, size_t *length, int exact, size_t *var_len,
                      WriteMethod **write_method)
{
    // Overwritten by every request; the library copies each value at once.
    static int32_t int_ret;
    // Static because its address is returned. Its size must also cover the two status arrays
    // copied below.
    static char string[2560];

    // Matches the name against the scalar's instance 0 and, for a GETNEXT, moves the name to it.
    // It also clears write_method and sets a default length of one long, so the real length has to
    // be set after this call.
    if (header_generic(vp, name, length, exact, var_len, write_method) == MATCH_FAILED)
        return nullptr;
    *var_len = sizeof(int_ret);
    // Integer cases break to the shared return at the end and use the length set above. The other
    // cases with a value set their own length and return directly.
    switch (vp->magic) {
    case MIBREV_MAJOR:
        int_ret = TVXHOST_MIB_MAJOR;
        break;
    case MIBREV_MINOR:
        int_ret = TVXHOST_MIB_MINOR;
        break;
    case MIB_CONDITION:
    case FSYS_CONDITION:
        // Both conditions are constants, equal to the cond value init_tvxHost stores; the status
        // arrays are not consulted.
        int_ret = 2;
        break;
    case OS_SYSOID_TAIL:
        int_ret = isVMwareClassic ? 24 : 25;
        break;
    case OS_CLASS:
        int_ret = 3;
        break;
    case OS_VENDOR:
        return text_value(string, sizeof(string), myDistro.Vendor, var_len);
    case OS_VERSION:
        return text_value(string, sizeof(string), myDistro.VersionString, var_len);
    case OS_LONG_NAME:
        return text_value(string, sizeof(string), myDistro.LongDistro, var_len);
    case OS_ROLE:
    case OS_ROLE2:
        return text_value(string, sizeof(string), myDistro.Role, var_len);
    case OS_SYSDESCR:
        return text_value(string, sizeof(string), myDistro.SysDescr, var_len);
    case OS_HOSTNAME:
        // A failed call gives an empty string of length 0, which is still a value and not an
        // absent object. A truncated name may come back without a terminator, hence the zero
        // forced into the last byte.
        if (gethostname(string, sizeof(string) - 1) != 0)
            string[0] = '\0';
        string[sizeof(string) - 1] = '\0';
        *var_len = strlen(string);
        return reinterpret_cast<u_char *>(string);
    case AGENT_VERSION: {
        // Keeps the part before the first dash, so a text of "1.2-3" would give "1.2" with length
        // 3. Without a dash the whole text is used.
        const char *dash = strchr(TLX_VERSION_TEXT, '-');
        size_t n = dash != nullptr ? static_cast<size_t>(dash - TLX_VERSION_TEXT) : strlen(TLX_VERSION_TEXT);
        memcpy(string, TLX_VERSION_TEXT, n);
        *var_len = n;
        return reinterpret_cast<u_char *>(string);
    }
    case GENERIC_DATA:
        // The text with its terminating zero; no SET reaches it.
        memcpy(string, kGenericData, sizeof(kGenericData));
        *var_len = sizeof(kGenericData);
        return reinterpret_cast<u_char *>(string);
    case STATUS_ARRAY:
        static_assert(sizeof(tvxHostMibStatusArray) <= sizeof(string), "status array");
        // The array's raw bytes are the value, so a change to the layout of its entries changes
        // what clients receive.
        memcpy(string, tvxHostMibStatusArray, sizeof(tvxHostMibStatusArray));
        *var_len = sizeof(tvxHostMibStatusArray);
        return reinterpret_cast<u_char *>(string);
    case HEALTH_ARRAY:
        static_assert(sizeof(tvxHostMibHealthStatusArray) <= sizeof(string), "health array");
        memcpy(string, tvxHostMibHealthStatusArray, sizeof(tvxHostMibHealthStatusArray));
        *var_len = sizeof(tvxHostMibHealthStatusArray);
        return reinterpret_cast<u_char *>(string);
    default:
        // The objects without a value: answered as absent.
        *var_len = 0;
        return nullptr;
    }
    // The library tells an int from a long by the length, so the four bytes set above must match
    // the type of int_ret.
    return reinterpret_cast<u_char *>(&int_ret);
}

void SendtvxHostGenericTrap(void)
{
    netsnmp_variable_list *vars = nullptr;
    // strlen gives 17 octets here, while a GET of the same object answers 18 because it includes
    // the terminating zero.
    snmp_varlist_add_variable(&vars, tvxHoGenericData_oid, OID_LENGTH(tvxHoGenericData_oid),
                              ASN_OCTET_STR, kGenericData, strlen(kGenericData));
    tlx_send_trap(TVXHOST_TEST_TRAP, 0, vars);
}

void init_tvxHost(void)
{
    pthread_mutex_init(&tvxhostMutex, nullptr);
    MibStatusEntry *status = &tvxHostMibStatusArray[TVXHOST_STATUS_ENTRY];
    status->major = TVXHOST_MIB_MAJOR;
    status->minor = TVXHOST_MIB_MINOR;

    init_tvxHoFileSysTable();
    init_tvxHoSwVerTable();
    initialize_table_hrSWInstalledTable();
    init_tvxHoSWRunningTable();
    init_hrSWRunTable();
    init_tvxHostOsMem();

    // register_mib steps through the array by the element size given here. The entries are
    // variable7, not the larger struct variable of the cast, so the size must be that of
    // variable7.
    register_mib("tvxHostOs", reinterpret_cast<struct variable *>(tvxHostOs_variables),
                 sizeof(struct variable7), TVXHOST_VARIABLES, tvxHostOs_variables_oid,
                 OID_LENGTH(tvxHostOs_variables_oid));
    // Set after the registration calls, so the entry does not show these values while the module
    // is still being set up.
    status->stat = 1;
    status->cond = 2;

#ifndef TLX_HELPER
    // The direct-channel agent sends no periodic test trap.
    testtrap_interval = static_cast<int>(getIntervalEV(TLX_EV_TRAP_INTERVAL));
    // Leaves before the first send, so an interval of 0 or less also suppresses the trap at start.
    if (testtrap_interval <= 0)
        return;
    // The alarm first fires after a full interval, so the start itself is reported by this direct
    // call.
    SendtvxHostGenericTrap();
    snmp_alarm_register(static_cast<unsigned int>(testtrap_interval), SA_REPEAT, test_trap_alarm,
                        nullptr);
#endif
}

int deinit_tvxHost(void)
{
    pthread_mutex_destroy(&tvxhostMutex);
    return 0;
}
