// Drives a session for the end-to-end checks against real peers:
//   get ADDRESS COMMUNITY OID        a blocking Get, version 2c
//   trap ADDRESS COMMUNITY TRAPOID   an SNMPv1 trap
//   inform ADDRESS COMMUNITY TRAPOID a blocking SNMPv2c inform
//   listen PORT COMMUNITY            registers for notifications on PORT and
//                                    prints the first one from that community
// Prints the result code, its text, the time taken (ms) and the bindings.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bixd/snmp/uxsnmp.h"

using namespace palvex;

namespace {

void print_pdu(const Pdu &pdu)
{
    for (int i = 0; i < pdu.get_vb_count(); ++i) {
        Vb vb;
        pdu.get_vb(vb, i);
        printf("%s = %s\n", vb.get_printable_oid(), vb.get_printable_value());
    }
}

void notified(int reason, Snmp *, Pdu &pdu, SnmpTarget &target, void *)
{
    GenAddress from;
    target.get_address(from);
    printf("reason=%d type=0x%X from=%s\n", reason, pdu.get_type(), static_cast<const char *>(from));
    print_pdu(pdu);
    fflush(stdout);
    SNMPExitMainLoop();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: palvex_probe get|trap|inform ADDRESS COMMUNITY OID | listen PORT COMMUNITY\n");
        return 2;
    }
    int status = 0;
    Snmp snmp(status);
    if (strcmp(argv[1], "listen") == 0) {
        CNotifyEventQueue::listen_port = static_cast<unsigned short>(atoi(argv[2]));
        IpAddress loopback("127.0.0.1");
        TargetCollection from = {CTarget(loopback, argv[3], argv[3])};
        int rc = snmp.notify_register(OidCollection(), from, notified, nullptr);
        printf("registered rc=%d\n", rc);
        fflush(stdout);
        if (rc == 0)
            SNMPMainLoop();
        return 0;
    }
    if (argc < 5)
        return 2;
    GenAddress address(argv[2]);
    CTarget target(address);
    target.set_readcommunity(argv[3]);
    target.set_writecommunity(argv[3]);
    Pdu pdu;
    msec start;
    int rc;
    if (strcmp(argv[1], "get") == 0) {
        target.set_version(version2c);
        Vb vb{Oid(argv[4])};
        pdu += vb;
        rc = snmp.get(pdu, target);
    } else {
        pdu.set_notify_id(Oid(argv[4]));
        Vb vb{Oid("1.3.6.1.2.1.1.5.0")};
        vb.set_value("palvex");
        pdu += vb;
        if (strcmp(argv[1], "inform") == 0) {
            target.set_version(version2c);
            rc = snmp.inform(pdu, target);
        } else {
            rc = snmp.trap(pdu, target);
        }
    }
    printf("rc=%d %s\n", rc, Snmp::error_msg(rc));
    printf("took=%lu\n", static_cast<unsigned long>(msec()) - static_cast<unsigned long>(start));
    print_pdu(pdu);
    return 0;
}
