// The simulated host's NIC management library, libnicmgmt.so.0: answers
// NicMgmtCall for the profile's adapters with native drivers from
// /sim/profile/nics/NAME, each key overridden by /sim/state/nics/NAME when a
// test writes one there (link state, speed, counters change at once; fail=
// lists the commands that then fail). Every call is logged in /sim/nicmgmt.log. See sim/README.md, "Network adapters".
#define _GNU_SOURCE
#include "platform/nicMgmtApi.h"
#include "sim/libs/keyfile.h"

#include <ctype.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Serves each request from text files read anew, so no adapter data carries over between calls.
// NicMgmtCall checks its arguments, loads the adapter's profile and optional state, applies the
// keys that decide whether the call may succeed, and passes the caller's buffer to the filler for
// the command. The command decides the buffer's type, so the two must agree. Variable-length lists
// use memory supplied by the caller, with the needed size reported back when it is too small.
#define EXPORT __attribute__((visibility("default")))

#define PROFILE_DIR "/sim/profile/nics/"
#define STATE_DIR "/sim/state/nics/"
#define CALL_LOG "/sim/nicmgmt.log"

typedef key_conf nic_conf;

// The name becomes the last part of a file path, so only letters, digits, '_' and '-' pass; "a/b"
// and ".." are refused. The length limit leaves room for the terminator within NICMGMT_NAME_LEN.
static int plain_name(const char *name)
{
    if (name == NULL || name[0] == '\0' || strlen(name) >= NICMGMT_NAME_LEN)
        return 0;
    for (const char *p = name; *p; p++) {
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '-')
            return 0;
    }
    return 1;
}

// An absent key gives an empty string, and a value too long for the field is cut but still
// terminated.
static void text(const nic_conf *c, const char *key, char *dst, size_t size)
{
    char buf[VALUE_MAX];
    snprintf(dst, size, "%s", value(c, key, buf));
}

// A failure to log doesn't affect the call's answer. The length passed to write is capped because
// snprintf reports the untruncated length.
static void log_call(const char *command, const char *name, int result)
{
    int fd = open(CALL_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[256];
    int n = snprintf(line, sizeof(line), "%s %s %d\n", command, name ? name : "(null)", result);
    if (n > 0 && write(fd, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1) < 0) {
    }
    close(fd);
}

// A comma-separated list of the profile into the caller's elements.
static int fill_list(const nic_conf *c, const char *key, NicMgmtList *list)
{
    char buf[VALUE_MAX];
    const char *p = value(c, key, buf);
    // Counts first, so that nothing is written unless the whole list fits. Empty pieces don't
    // count: "a,,b" needs 2.
    uint32_t needed = 0;
    for (const char *q = p; *q;) {
        const char *comma = strchr(q, ',');
        size_t len = comma ? (size_t)(comma - q) : strlen(q);
        if (len > 0)
            needed++;
        q = comma ? comma + 1 : q + len;
    }
    // On entry numFilled is the capacity, on return the number of elements needed or stored. With
    // room for 2 and 3 in the file, it becomes 3 and the call fails, so the caller can allocate
    // and retry. An empty list succeeds even with null elements. A caller reusing the list must
    // set the capacity again.
    if (needed > list->numFilled || (needed > 0 && list->elements == NULL)) {
        list->numFilled = needed;
        return NICMGMT_ERR_TOO_SMALL;
    }
    uint32_t k = 0;
    for (const char *q = p; *q && k < needed;) {
        const char *comma = strchr(q, ',');
        size_t len = comma ? (size_t)(comma - q) : strlen(q);
        if (len > 0) {
            // Longer elements are cut to leave a zero byte at the end, which the clearing below
            // provides.
            if (len > NICMGMT_ELEMENT_LEN - 1)
                len = NICMGMT_ELEMENT_LEN - 1;
            memset(list->elements[k], 0, NICMGMT_ELEMENT_LEN);
            memcpy(list->elements[k], q, len);
            k++;
        }
        q = comma ? comma + 1 : q + len;
    }
    list->numFilled = needed;
    return 0;
}

static int properties(const nic_conf *c, const char *name, NicMgmtProperties *p)
{
    // All three lists are tried before any result is tested, so one failed call reports every
    // needed size. The other fields are written only once all lists fit.
    int r1 = fill_list(c, "ports", &p->supportedPortsInfo);
    int r2 = fill_list(c, "link_modes", &p->advLinkModesInfo);
    int r3 = fill_list(c, "wake_on", &p->wakeOnOptionsInfo);
    if (r1 || r2 || r3)
        return NICMGMT_ERR_TOO_SMALL;
    snprintf(p->name, sizeof(p->name), "%s", name);
    text(c, "link", p->linkStatus, sizeof(p->linkStatus));
    text(c, "duplex", p->duplexSetting, sizeof(p->duplexSetting));
    text(c, "mac", p->macAddress, sizeof(p->macAddress));
    p->linkSpeed = (int64_t)number(c, "speed");
    p->mtu = (uint32_t)number(c, "mtu");
    p->autoNegotiation = (uint32_t)number(c, "autoneg");
    return 0;
}

// Builds the key and the position from one field name: STAT(packetsRx) gives "stats.packetsRx" and
// that field's offset, so the two cannot drift apart. Fields listed here must be 64-bit, as
// statistics() writes them that way.
#define STAT(field) {"stats." #field, offsetof(NicMgmtStats, field)}
static const struct {
    const char *key;
    size_t offset;
} stat_keys[] = {
    STAT(packetsRx), STAT(packetsTx), STAT(bytesRx), STAT(bytesTx), STAT(errorsRx), STAT(errorsTx),
    STAT(droppedRx), STAT(droppedTx), STAT(multicastRx), STAT(broadcastPktsRx), STAT(multicastPktsTx),
    STAT(broadcastPktsTx), STAT(collisions), STAT(rxLengthErrors), STAT(rxOverErrors), STAT(rxCrcErrors),
    STAT(rxFrameErrors), STAT(rxFifoErrors), STAT(rxMissErrors), STAT(txAbortedErrors), STAT(txCarrierErrors),
    STAT(txFifoErrors), STAT(txHeartbeatErrors), STAT(txWindowErrors),
};
#undef STAT

static int statistics(const nic_conf *c, NicMgmtStats *s)
{
    // Clears whatever the table doesn't cover; a listed counter without a key becomes 0 too.
    memset(s, 0, sizeof(*s));
    for (size_t k = 0; k < sizeof(stat_keys) / sizeof(stat_keys[0]); k++)
        *(uint64_t *)((char *)s + stat_keys[k].offset) = number(c, stat_keys[k].key);
    return 0;
}

static int driver_info(const nic_conf *c, NicMgmtDriverInfo *d)
{
    memset(d, 0, sizeof(*d));
    text(c, "driver", d->driverName, sizeof(d->driverName));
    text(c, "driver_version", d->version, sizeof(d->version));
    text(c, "firmware", d->fwVersion, sizeof(d->fwVersion));
    text(c, "pci", d->busInfo, sizeof(d->busInfo));
    return 0;
}

// These spellings are matched against the words in fail= as well as logged, so changing one
// affects existing profiles and tests.
static const char *command_name(NicMgmtCommandCode command)
{
    switch (command) {
    case NICMGMT_GET_PROPERTIES:
        return "GET_PROPERTIES";
    case NICMGMT_GET_STATS:
        return "GET_STATS";
    case NICMGMT_GET_DRIVER_INFO:
        return "GET_DRIVER_INFO";
    }
    return "UNKNOWN";
}

// 1 when word is one of the comma-separated words of list.
static int listed(const char *list, const char *word)
{
    // Comparing lengths first makes this a whole-word match: "GET_STAT" does not match
    // "GET_STATS".
    size_t len = strlen(word);
    for (const char *p = list; *p;) {
        const char *comma = strchr(p, ',');
        size_t n = comma ? (size_t)(comma - p) : strlen(p);
        if (n == len && strncmp(p, word, len) == 0)
            return 1;
        p = comma ? comma + 1 : p + n;
    }
    return 0;
}

EXPORT int NicMgmtCall(NicMgmtCommandCode command, const char *nicName, void *buffer)
{
    static nic_conf conf;  // the agent makes one call at a time
    int result;
    char kind[VALUE_MAX];
    if (buffer == NULL || !plain_name(nicName)) {
        result = NICMGMT_ERR_BAD_ARG;
    } else if (read_file(PROFILE_DIR, nicName, conf.profile, sizeof(conf.profile)) != 0) {
        // An adapter exists only if it has a profile file; a state file alone isn't enough.
        result = NICMGMT_ERR_NO_NIC;
    } else {
        // The result is ignored because the state file is optional. read_file empties the buffer
        // before opening, so an earlier adapter's overrides don't remain.
        read_file(STATE_DIR, nicName, conf.state, sizeof(conf.state));
        char failing[VALUE_MAX];
        value(&conf, "fail", failing);
        // These checks come before the command is examined, so an adapter whose back_end isn't
        // "native" answers NICMGMT_ERR_NO_NIC even to an unknown command. Since state keys win, a
        // test can change back_end while running.
        if (strcmp(value(&conf, "back_end", kind), "native") != 0)
            result = NICMGMT_ERR_NO_NIC;
        else if (listed(failing, command_name(command)))
            result = NICMGMT_ERR_NO_NIC;
        else if (command == NICMGMT_GET_PROPERTIES)
            result = properties(&conf, nicName, buffer);
        else if (command == NICMGMT_GET_STATS)
            result = statistics(&conf, buffer);
        else if (command == NICMGMT_GET_DRIVER_INFO)
            result = driver_info(&conf, buffer);
        else
            result = NICMGMT_ERR_BAD_ARG;
    }
    // Refused calls are logged too. A null or refused name is replaced by fixed text, which keeps
    // odd characters out of the log line.
    log_call(command_name(command), plain_name(nicName) ? nicName : "(bad name)", result);
    return result;
}
