/*
 * Keeps one small XML file up to date with a community string and a network address.
 * update_ent_mib_xml checks the shared deadline, chooses between the IPv4 and IPv6 texts and hands
 * one to tlx_write_ent_mib, which completes a temporary file before it takes the real name. The
 * deadline starts at 0, so the first call goes ahead.
 */
#include "common/ent_mib.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/mavo_addr.h"
#include "common/util.h"

// A build setting (CMake TLX_ENTITY_MIB_COMMUNITY), written only into the
// file and never logged.
#ifndef TLX_ENTITY_MIB_COMMUNITY
#error "TLX_ENTITY_MIB_COMMUNITY is not set"
#endif

const char ent_mib_file[] = "/etc/config/ent_mib/tlx.xml";
time_t timeToUpdateMavoIP = 0;

int tlx_write_ent_mib(const char *path, const char *address)
{
    char tmp[256];
    int n = snprintf(tmp, sizeof(tmp), "%s.XXXXXX", path);
    // The suffix takes 7 of the 255 usable characters, so a path beyond 248 skips mkstemp and
    // fails here instead of using a cut name.
    int fd = n > 0 && static_cast<size_t>(n) < sizeof(tmp) ? mkstemp(tmp) : -1;
    FILE *fp = fd >= 0 && fchmod(fd, 0600) == 0 ? fdopen(fd, "w") : nullptr;
    if (!fp) {
        // Without a stream nothing else owns the descriptor, so it is closed here; after fdopen
        // succeeds, fclose does that.
        if (fd >= 0) {
            close(fd);
            unlink(tmp);
        }
        tlx_syslog("Failed to create file %s\n", path);
        return 1;
    }
    fprintf(fp,
            "<vmw_ent_mib version=\"1.0\">\n"
            "<logical>\n"
            "<Descr>BMC SNMP Management Agent</Descr>\n"
            "<Type>1.3.6.1.2.1</Type>\n"
            "<Community>%s</Community>\n"
            "<TAddress>%s</TAddress>\n"
            "<TDomain>1.3.6.1.2.1.100.1.1</TDomain>\n"
            "<ContextEngineID>None</ContextEngineID>\n"
            "<ContextName>None</ContextName>\n"
            "</logical>\n"
            "</vmw_ent_mib>\n",
            TLX_ENTITY_MIB_COMMUNITY, address);
    // The data reaches the disk before the rename, so path never names a half-written file.
    bool ok = fflush(fp) == 0 && fsync(fileno(fp)) == 0;
    // fclose stands left of && so that it runs even after a failed flush.
    ok = fclose(fp) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        unlink(tmp);
        tlx_syslog("Failed to create file %s\n", path);
        return 1;
    }
    return 0;
}

int update_ent_mib_xml(void)
{
    time_t now = time(nullptr);
    if (now < timeToUpdateMavoIP)
        return 0;
    // Also a failed attempt waits a whole period.
    timeToUpdateMavoIP = now + TLX_ENT_MIB_PERIOD;

    char ipv6[TLX_IPV6_TEXT_SIZE] = "";
    char ipv4[TLX_IPV4_TEXT_SIZE] = "";
    int ipv6Enabled = 0;
    int ipv4Enabled = 0;
    int ipv6rc = get_Mavo_IPv6(ipv6, &ipv6Enabled, &ipv4Enabled);
    if (get_Mavo_IPv4(ipv4) != 0)
        return 1;
    const char *address = ipv4;
    // Only the whole text "0.0.0.0" means no IPv4 address (10.0.0.0 is one).
    if (strcmp(ipv4, "0.0.0.0") == 0) {
        // With neither address known, the existing file stays as it is.
        if (ipv6rc != 0)
            return 0;
        address = ipv6;
    }
    return tlx_write_ent_mib(ent_mib_file, address);
}
