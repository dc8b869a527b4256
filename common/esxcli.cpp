/*
 * Runs a command line of single-letter options that show, set or clear three stored intervals.
 * tlx_esxcli_main first checks that the system is supported, then takes the options in order and
 * calls one handler for each. The handlers turn the words into seconds, compare them with the
 * stored value and write only a difference; a successful write is followed by a restart request. A
 * handler stops the run through its end argument, while its return value carries a failed write.
 * An interval of 0 means disabled throughout.
 */
#include "common/esxcli.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/nvram.h"
#include "common/smbios.h"
#include "common/util.h"

namespace {

const EsxcliUnit kUnits[] = {
    {'S', 1, "second(s)"},
    {'M', 60, "minute(s)"},
    {'H', 3600, "hour(s)"},
    {'D', 86400, "day(s)"},
};

const char kRestartLine[] = "TLX will be restarted within 2 minutes.";
const int kBadArgument = -1;
// Must differ from 0 and kBadArgument, the values that handlers store in *end to stop the run.
const int kGoOn = 1;  // the run goes on with the next option

// A whole decimal number (digits only, at most 10 of them); false otherwise.
bool decimal(const char *word, unsigned long long *value)
{
    // Comparing the digit span with the whole length refuses signs, blanks and fractions, which
    // strtoull alone would partly accept.
    if (word == nullptr || *word == '\0' || strspn(word, "0123456789") != strlen(word))
        return false;
    // Leading zeros don't count towards the ten digits: "000000000060" is 60, and "0" leaves an
    // empty rest and gives 0.
    const char *p = word + strspn(word, "0");
    if (strlen(p) > 10)
        return false;
    *value = strtoull(word, nullptr, 10);
    return true;
}

// One of the two logging intervals with its texts.
typedef struct _LogInterval {
    // Selects both the stored variable and, in esxcli_preset, the table of allowed values.
    int evnum;
    const char *what;  // "CPU and Memory Usage" or "Logical Disk Usage"
    const char *invalid;
} LogInterval;

const LogInterval kCpuMemory = {
    TLX_EV_UVL_LOG_INTERVAL, "CPU and Memory Usage",
    "Invalid interval value. Valid values are 1 ( 1 minute ), 2 ( 10 minutes ) and 3 ( 1 hour ).\n"};
const LogInterval kLogicalDisk = {
    TLX_EV_UVL_VOL_USAGE, "Logical Disk Usage",
    "Invalid interval value. Valid values are 1 ( 5 minutes ), 2 ( 30 minutes ) and 3 ( 1 hour ).\n"};

// Called only after setIntervalEV has returned 0, so refused, unchanged or failed settings don't
// ask for a restart.
void changed(void)
{
    printf("%s\n", kRestartLine);
    restart_tlx();
}

void show_trap(void)
{
    unsigned value = getIntervalEV(TLX_EV_TRAP_INTERVAL);
    printf("Current Periodic Test Trap Interval is [%u] seconds.\n", value);
    printf("Periodic Test Trap is %s.\n", value != 0 ? "Enabled" : "Disabled");
}

void show_log(const LogInterval *li)
{
    unsigned value = getIntervalEV(li->evnum);
    // The stored value is in seconds; 600 is shown as 10.
    printf("Current %s periodic logging interval to UVL is [%u] minute(s).\n", li->what, value / 60);
    printf("%s periodic logging to UVL is %s.\n", li->what, value != 0 ? "Enabled" : "Disabled");
}

// The option handlers: *end is set when the run ends here with that
// status; each returns the result of the change attempted (0 for none).
int enable_trap(const char *number, const char *unit, int *end)
{
    unsigned seconds = 0;
    // The two failure codes are told apart only to choose the message; both end the run with
    // kBadArgument.
    int rc = esxcli_trap_seconds(number, unit, &seconds);
    if (rc == -1) {
        printf("Invalid units.\n");
        *end = kBadArgument;
        return 0;
    }
    if (rc != 0) {
        printf("Invalid interval value.  Valid range is from 30 seconds to 7 days.");
        *end = kBadArgument;
        return 0;
    }
    // The comparison is in seconds, so "60 S" and "1 M" count as the same interval, and neither
    // the write nor the restart is repeated.
    if (seconds == getIntervalEV(TLX_EV_TRAP_INTERVAL)) {
        printf("Periodic Test Trap is already Enabled with the same Interval [%u second(s)].\n", seconds);
        *end = 0;
        return 0;
    }
    rc = setIntervalEV(TLX_EV_TRAP_INTERVAL, seconds);
    if (rc != 0)
        return rc;
    // Not NULL here, because esxcli_trap_seconds has already accepted the same unit word.
    const EsxcliUnit *u = esxcli_unit(unit);
    // The division gives back the number as typed: "2 H" was stored as 7200, and 7200 / 3600
    // prints 2.
    printf("Periodic Test Trap has been Enabled with interval of [%u %s] ", seconds / u->seconds, u->text);
    if (u->letter != 'S')
        printf("or [%u second(s)]", seconds);
    printf("\n");
    changed();
    return 0;
}

int disable_trap(int *end)
{
    // Already being disabled ends the run as a success, so options after this one are not handled.
    if (getIntervalEV(TLX_EV_TRAP_INTERVAL) == 0) {
        printf("Periodic Test Trap is already Disabled.\n");
        *end = 0;
        return 0;
    }
    int rc = setIntervalEV(TLX_EV_TRAP_INTERVAL, 0);
    if (rc != 0)
        return rc;
    printf("Periodic Test Trap has been Disabled.\n");
    changed();
    return 0;
}

int enable_log(const LogInterval *li, const char *word, int *end)
{
    // No preset is 0 seconds, so 0 can stand for a bad word.
    unsigned seconds = esxcli_preset(li->evnum, word);
    if (seconds == 0) {
        printf("%s", li->invalid);
        *end = kBadArgument;
        return 0;
    }
    if (seconds == getIntervalEV(li->evnum)) {
        printf("%s periodic logging to UVL is already Enabled with the same Interval [%u second(s)].\n", li->what,
               seconds);
        *end = 0;
        return 0;
    }
    int rc = setIntervalEV(li->evnum, seconds);
    if (rc != 0)
        return rc;
    printf("%s periodic logging to UVL has been Enabled with interval of [%u ] seconds.\n", li->what, seconds);
    changed();
    return 0;
}

int disable_log(const LogInterval *li, int *end)
{
    if (getIntervalEV(li->evnum) == 0) {
        printf("%s periodic logging to UVL is already Disabled.\n", li->what);
        *end = 0;
        return 0;
    }
    int rc = setIntervalEV(li->evnum, 0);
    if (rc != 0) {
        printf("Disable Logging failed [%d].  Please try again after sometime.\n", rc);
        return rc;
    }
    printf("%s periodic logging to UVL has been Disabled.\n", li->what);
    changed();
    return 0;
}

}  // namespace

const EsxcliUnit *esxcli_unit(const char *word)
{
    if (word == nullptr)
        return nullptr;
    // An empty word has NUL as its first character, which matches no letter.
    for (const EsxcliUnit &u : kUnits) {
        if (word[0] == u.letter)
            return &u;
    }
    return nullptr;
}

int esxcli_trap_seconds(const char *number, const char *unit, unsigned *seconds)
{
    const EsxcliUnit *u = esxcli_unit(unit);
    if (u == nullptr)
        return -1;
    unsigned long long n = 0;
    // 64-bit product of at most ten digits and a day: no wrap into the range.
    if (!decimal(number, &n) || n * u->seconds < ESXCLI_TRAP_MIN || n * u->seconds > ESXCLI_TRAP_MAX)
        return -2;
    *seconds = static_cast<unsigned>(n * u->seconds);
    return 0;
}

unsigned esxcli_preset(int evnum, const char *word)
{
    static const unsigned kCpu[] = {60, 600, 3600};
    static const unsigned kDisk[] = {300, 1800, 3600};
    unsigned long long n = 0;
    // The range check also keeps n - 1 within the three-entry tables; "2" picks index 1, which is
    // 600 or 1800 seconds.
    if (!decimal(word, &n) || n < 1 || n > 3)
        return 0;
    if (evnum == TLX_EV_UVL_LOG_INTERVAL)
        return kCpu[n - 1];
    if (evnum == TLX_EV_UVL_VOL_USAGE)
        return kDisk[n - 1];
    return 0;
}

void restart_tlx(void)
{
    tlx_systemCmd("touch " ESXCLI_RESTART_FILE);
}

int tlx_esxcli_main(int argc, char **argv)
{
    // The support check runs between init and deinit, and the result is kept so that both paths
    // below leave with the tables released.
    SmBiosInit();
    int supported = system_is_supported(MAVO_GEN_5);
    SmBiosDeinit();
    if (!supported) {
        tlx_syslog("TLX ESXCLI for Tier10 is not supported on this system.\n");
        printf("TLX ESXCLI for Tier10 is not supported on this system.\n");
        // An unsupported system still exits with 0, before any option is looked at.
        return 0;
    }

    // The value and the unit stand at fixed places of the command line as
    // given; the option parser may reorder argv as it goes.
    const char *number = argc > 2 ? argv[2] : nullptr;
    // Each option in a run sees these same two words; for "-e 5 M" they are "5" and "M".
    const char *unit = argc > 3 ? argv[3] : nullptr;

    int status = 0;
    int c;
    // No letter has a colon, so getopt leaves the number and unit as plain operands and optarg is
    // not used.
    while ((c = getopt(argc, argv, "edsnxzcbm")) != -1) {
        int end = kGoOn;
        int rc = 0;
        switch (c) {
        case 's': show_trap(); break;
        case 'e': rc = enable_trap(number, unit, &end); break;
        case 'd': rc = disable_trap(&end); break;
        case 'z': show_log(&kCpuMemory); break;
        case 'n': rc = enable_log(&kCpuMemory, number, &end); break;
        case 'x': rc = disable_log(&kCpuMemory, &end); break;
        case 'c': show_log(&kLogicalDisk); break;
        case 'm': rc = enable_log(&kLogicalDisk, number, &end); break;
        case 'b': rc = disable_log(&kLogicalDisk, &end); break;
        default: break;  // getopt has reported it
        }
        // A bad argument wins over earlier results. An end of 0 gives way to status: if one option
        // failed with 5 and the next finds nothing to change, the run returns 5.
        if (end != kGoOn)
            return end != 0 ? end : status;
        // A failed change is not hidden by a later one that succeeds.
        if (rc != 0)
            status = rc;
    }
    return status;
}
