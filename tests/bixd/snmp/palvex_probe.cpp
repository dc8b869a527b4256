// Drives a session for the end-to-end checks against real peers:
//   get ADDRESS COMMUNITY OID      a blocking Get, version 2c
//   trap ADDRESS COMMUNITY TRAPOID an SNMPv1 trap
// Prints the result code, its text, the time taken (ms) and the bindings.
#include <stdio.h>
#include <string.h>

#include "bixd/snmp/uxsnmp.h"

using namespace palvex;

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: palvex_probe get|trap ADDRESS COMMUNITY OID\n");
        return 2;
    }
    int status = 0;
    Snmp snmp(status);
    GenAddress address(argv[2]);
    CTarget target(address);
    Pdu pdu;
    msec start;
    int rc;
    target.set_readcommunity(argv[3]);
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
        rc = snmp.trap(pdu, target);
    }
    printf("rc=%d %s\n", rc, Snmp::error_msg(rc));
    printf("took=%lu\n", static_cast<unsigned long>(msec()) - static_cast<unsigned long>(start));
    for (int i = 0; i < pdu.get_vb_count(); ++i) {
        Vb vb;
        pdu.get_vb(vb, i);
        printf("%s = %s\n", vb.get_printable_oid(), vb.get_printable_value());
    }
    return 0;
}
