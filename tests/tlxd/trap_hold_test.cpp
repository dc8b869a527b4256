// Own traps while the AgentX session is down, with a sender that stands
// for the library and its transport.
#include "tlxd/trap_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tlxd/mib_agent.h"
#include "tlxd/trap.h"

namespace {

// What the transport does with the next Notify.
enum class Wire { out, write_fails, no_notify };
Wire wire = Wire::out;
// Not reset between tests, so a packet id is never used twice and a late answer cannot match a
// trap of another test.
uint32_t next_packet = 100;

struct Sent {
    long specific;
    unsigned long uptime;
    uint32_t packet;
};
// Only what really went out; a failed write leaves no entry here.
std::vector<Sent> sent;

// Stands in for the library's send. The holding code learns the packet id and the outcome through
// tlx_trap_notify_sent, called from inside the send. The bindings are only read here, not freed.
void fake_send(netsnmp_variable_list *vars)
{
    // Relies on the order trap() builds: uptime first, trap OID second.
    const netsnmp_variable_list *trap_oid = vars->next_variable;
    // val_len counts bytes, so it is divided by the size of an oid to reach the last sub-id, which
    // is the trap's number.
    long specific = static_cast<long>(trap_oid->val.objid[trap_oid->val_len / sizeof(oid) - 1]);
    // Returning without a report is how a trap the library cannot turn into a Notify looks to the
    // holding code.
    if (wire == Wire::no_notify)
        return;
    // A failed write uses up a packet id too, and is reported with a zero result.
    uint32_t packet = next_packet++;
    tlx_trap_notify_sent(packet, wire == Wire::out);
    if (wire == Wire::out)
        sent.push_back({specific, static_cast<unsigned long>(*vars->val.integer), packet});
}

// Builds the two leading bindings of a trap. snmp_varlist_add_variable copies the values, so the
// local variables may go out of scope when the list is returned.
netsnmp_variable_list *trap(long specific, unsigned long uptime)
{
    static const oid uptime_oid[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    static const oid trap_oid_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    oid trap_oid[] = {TLX_TOLVEX_OID, 0, static_cast<oid>(specific)};
    netsnmp_variable_list *vars = nullptr;
    snmp_varlist_add_variable(&vars, uptime_oid, OID_LENGTH(uptime_oid), ASN_TIMETICKS, &uptime,
                              sizeof(uptime));
    snmp_varlist_add_variable(&vars, trap_oid_oid, OID_LENGTH(trap_oid_oid), ASN_OBJECT_ID, trap_oid,
                              sizeof(trap_oid));
    return vars;
}

std::vector<long> specifics()
{
    std::vector<long> out;
    for (const Sent &s : sent)
        out.push_back(s.specific);
    return out;
}

// Answers by the recorded packet ids, so it must run before sent is cleared.
void answer_all()
{
    for (const Sent &s : sent)
        tlx_trap_response(s.packet);
}

class TrapHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        tlxtest::agent_start();
        tlxtest::take_log();
        // Holding begins with the session closed; a test that wants traps to go out has to call
        // tlx_trap_session(1) itself. Lines left by an earlier test's stop are taken from the log
        // before this.
        tlx_trap_hold_start(fake_send);
        wire = Wire::out;
        sent.clear();
    }
    // Also lets TrapHoldOff find holding switched off.
    void TearDown() override { tlx_trap_hold_stop(); }
};

TEST_F(TrapHold, SentAtOnceOnAnOpenSessionAndKeptUntilAnswered)
{
    tlx_trap_session(1);
    tlx_trap_offer(trap(11003, 500));
    ASSERT_EQ(specifics(), std::vector<long>{11003});
    // A trap that has been sent still counts as held, because the session may be lost before the
    // master agent answers.
    EXPECT_EQ(tlx_trap_held(), 1);
    // An answer to another PDU changes nothing.
    tlx_trap_response(sent[0].packet + 1000);
    EXPECT_EQ(tlx_trap_held(), 1);
    tlx_trap_response(sent[0].packet);
    EXPECT_EQ(tlx_trap_held(), 0);
    EXPECT_EQ(tlx_trap_reconnect_wanted(), 0);
}

TEST_F(TrapHold, HeldInOrderWithTheirTimeAndSentWhenTheSessionOpens)
{
    EXPECT_EQ(tlx_trap_reconnect_wanted(), 0);
    tlx_trap_offer(trap(18012, 100));
    // The first waiting trap asks for a connection at once; later ones wait
    // for the attempt that is due.
    EXPECT_EQ(tlx_trap_reconnect_wanted(), 1);
    // Notes that the attempt was made; without this call the wish for a connection raised by the
    // first trap would stand.
    tlx_trap_reconnect_tried();
    tlx_trap_offer(trap(5022, 200));
    tlx_trap_offer(trap(11003, 300));
    EXPECT_EQ(tlx_trap_reconnect_wanted(), 0);
    tlx_trap_flush();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(tlx_trap_held(), 3);

    tlx_trap_session(1);
    tlx_trap_flush();
    EXPECT_EQ(specifics(), (std::vector<long>{18012, 5022, 11003}));
    // The uptime is that of the event, not of the moment the session opened.
    EXPECT_EQ(sent[0].uptime, 100u);
    EXPECT_EQ(sent[2].uptime, 300u);
    answer_all();
    EXPECT_EQ(tlx_trap_held(), 0);
    EXPECT_EQ(tlxtest::take_log(), "");
}

TEST_F(TrapHold, UnansweredOnALostSessionGoAgainAheadOfNewerOnes)
{
    tlx_trap_session(1);
    tlx_trap_offer(trap(1, 1));
    tlx_trap_offer(trap(2, 2));
    // Trap 1 is answered and thus finished, so only trap 2 may go out again.
    tlx_trap_response(sent[0].packet);
    // The session is lost with trap 2 unanswered; trap 3 comes meanwhile.
    tlx_trap_session(0);
    EXPECT_EQ(tlx_trap_reconnect_wanted(), 1);
    tlx_trap_offer(trap(3, 3));
    sent.clear();
    tlx_trap_session(1);
    tlx_trap_flush();
    EXPECT_EQ(specifics(), (std::vector<long>{2, 3}));
}

TEST_F(TrapHold, AFailedWriteKeepsTheTrapAndStopsTheRest)
{
    tlx_trap_session(1);
    wire = Wire::write_fails;
    // The session stays open throughout; only the writes fail. Trap 2 must not overtake trap 1, so
    // both wait for the flush and leave in the order they came.
    tlx_trap_offer(trap(1, 1));
    tlx_trap_offer(trap(2, 2));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(tlx_trap_held(), 2);
    wire = Wire::out;
    tlx_trap_flush();
    EXPECT_EQ(specifics(), (std::vector<long>{1, 2}));
}

TEST_F(TrapHold, OneTheLibraryCannotSendIsDroppedWithALine)
{
    tlx_trap_session(1);
    wire = Wire::no_notify;
    tlx_trap_offer(trap(14004, 1));
    wire = Wire::out;
    tlx_trap_offer(trap(14008, 2));
    EXPECT_EQ(specifics(), std::vector<long>{14008});
    // The one still held is 14008, which awaits its answer; 14004 is gone and does not block it.
    EXPECT_EQ(tlx_trap_held(), 1);
    EXPECT_EQ(tlxtest::take_log(), "Trap 14004 could not be sent.\n");
}

TEST_F(TrapHold, BeyondTheBoundTheOldestAreDroppedAndCountedOnce)
{
    // Five more than the bound, so traps 1 to 5 give way and number 6 becomes the oldest one kept.
    for (long i = 1; i <= TLX_TRAP_HOLD_MAX + 5; ++i)
        tlx_trap_offer(trap(i, static_cast<unsigned long>(i)));
    EXPECT_EQ(tlx_trap_held(), TLX_TRAP_HOLD_MAX);
    EXPECT_EQ(tlxtest::take_log(), "");
    tlx_trap_session(1);
    tlx_trap_flush();
    ASSERT_EQ(sent.size(), static_cast<size_t>(TLX_TRAP_HOLD_MAX));
    EXPECT_EQ(sent.front().specific, 6);
    EXPECT_EQ(sent.back().specific, TLX_TRAP_HOLD_MAX + 5);
    EXPECT_EQ(tlxtest::take_log(),
              "5 held traps dropped, the oldest first (at most " + std::to_string(TLX_TRAP_HOLD_MAX) +
                  " are held).\n");
    // The drop count was cleared when it was logged, so a second flush has nothing to report.
    tlx_trap_flush();
    EXPECT_EQ(tlxtest::take_log(), "");
}

TEST_F(TrapHold, ShutdownCountsWhatNeverWentOut)
{
    tlx_trap_offer(trap(1, 1));
    tlx_trap_offer(trap(2, 2));
    // Stops early to read the line it logs. TearDown stops once more, so a second stop must do no
    // harm.
    tlx_trap_hold_stop();
    EXPECT_EQ(tlxtest::take_log(), "2 held traps were never sent.\n");
    EXPECT_EQ(tlx_trap_held(), 0);
}

// A plain test without the fixture, because SetUp there would switch holding on.
TEST(TrapHoldOff, WithoutHoldingATrapGoesStraightToTheLibrary)
{
    tlxtest::agent_start();
    // Empties what earlier tests may have left, so that the count of one below is this trap alone.
    tlxtest::take_notifications();
    ASSERT_EQ(tlx_trap_holding(), 0);
    ASSERT_EQ(tlx_send_trap(11003, 0, nullptr), 0);
    EXPECT_EQ(tlxtest::take_notifications().size(), 1u);
    EXPECT_EQ(tlx_trap_held(), 0);
}

}  // namespace
