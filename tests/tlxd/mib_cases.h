// Tables of (request, OID, answer) checked against the in-process agent.
#ifndef TLX_TESTS_TLXD_MIB_CASES_H
#define TLX_TESTS_TLXD_MIB_CASES_H

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/tlxd/mib_agent.h"

namespace tlxtest {

const char kNoSuchObject[] = "No Such Object available on this agent at this OID";
const char kNoSuchInstance[] = "No Such Instance currently exists at this OID";

struct Case {
    int command;  // SNMP_MSG_GET or SNMP_MSG_GETNEXT
    const char *asked;  // below tolvex, or a whole OID starting "1.3.6.1.2"
    const char *answered;
    const char *value;
};

inline std::string full(const char *oid)
{
    return strncmp(oid, "1.3.6.1.2.", 10) == 0 ? oid : tolvex(oid);
}

inline void expect_answers(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        Answer a = query(c.command, full(c.asked));
        EXPECT_EQ(a.oid, full(c.answered));
        EXPECT_EQ(a.value, c.value);
    }
}

}  // namespace tlxtest

#endif
