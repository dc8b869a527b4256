/*
 * Runs whole sessions over loopback UDP, with the agent, the session and the event loop sharing
 * one thread. FakeAgent registers its socket with the library's loop, so it answers while a
 * blocking call waits or while run_until_called turns the loop. Asynchronous results arrive
 * through record, which writes them into an Outcome passed as user data. The event list is global,
 * so several tests end by checking that no request is left in it. The last tests cover error
 * texts, time arithmetic and the loop's own time-outs and exit requests.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bixd/snmp/asn1.h"
#include "bixd/snmp/msgqueue.h"
#include "bixd/snmp/snmpmsg.h"
#include "bixd/snmp/uxsnmp.h"

using namespace palvex;

namespace {

const char kSysName[] = "1.3.6.1.2.1.1.5.0";

int bound_socket(unsigned short *port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    // Port 0 in the bind lets the system choose a free port, which can only be learned by asking
    // the socket afterwards.
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// An agent in this process, served by the library's own loop as a user
// input: it records each request and answers it unless told to keep quiet.
struct FakeAgent {
    int fd = -1;
    unsigned short port = 0;
    unsigned long input = 0;
    bool quiet = false;
    std::vector<unsigned short> types;
    std::vector<std::string> communities;
    std::vector<int> error_status, error_index;

    FakeAgent()
    {
        fd = bound_socket(&port);
        // The loop keeps this raw pointer, so an agent must stay at the same address for as long
        // as its input is registered.
        input = SNMPAddInput(fd, 1, &FakeAgent::readable, this);
    }
    ~FakeAgent()
    {
        // The input goes first, so the loop is never left watching a closed descriptor or calling
        // into a destroyed agent.
        SNMPRemoveInput(input);
        close(fd);
    }
    CTarget target(const char *read = "public", const char *write = "private") const
    {
        UdpAddress a(("127.0.0.1/" + std::to_string(port)).c_str());
        CTarget t(a, read, write);
        // The unit is hundredths of a second: 10 means 100 ms per attempt.
        t.set_timeout(10);
        return t;
    }

    static void readable(void *data, int source, unsigned long)
    {
        FakeAgent *self = static_cast<FakeAgent *>(data);
        unsigned char buf[2048];
        sockaddr_in from = {};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(source, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
        SnmpMessage msg;
        Pdu pdu;
        OctetStr community;
        snmp_version version;
        // Anything that does not decode is dropped before it is recorded, so the vectors hold
        // readable requests and stay equal in length.
        if (n <= 0 || msg.load(buf, static_cast<unsigned long>(n)) != 0 ||
            msg.unload(pdu, community, version) != 0)
            return;
        self->types.push_back(pdu.get_type());
        self->communities.push_back(community.get_printable());
        self->error_status.push_back(pdu.get_error_status());
        self->error_index.push_back(pdu.get_error_index());
        // The request is already recorded at this point, so a quiet agent still counts the retries
        // it receives.
        if (self->quiet)
            return;
        Vb vb{Oid(kSysName)};
        vb.set_value("esx-sim01");
        Vb list[1] = {vb};
        // This clears the error status and keeps the request identifier, by which the sender
        // matches the answer to its request.
        pdu.set_vblist(list, 1);
        set_request_id(&pdu, pdu.get_request_id());
        pdu.set_type(SNMP_MSG_RESPONSE);
        SnmpMessage answer;
        if (answer.load(pdu, community, version) == 0)
            sendto(source, answer.data(), answer.len(), 0, reinterpret_cast<sockaddr *>(&from), len);
    }
};

Pdu sysname_request()
{
    Vb vb{Oid(kSysName)};
    Vb list[1] = {vb};
    return Pdu(list, 1);
}

struct Outcome {
    int calls = 0;
    int reason = 0;
    std::string value;
};

void record(int reason, Snmp *, Pdu &pdu, SnmpTarget &, void *data)
{
    Outcome *o = static_cast<Outcome *>(data);
    // Counting, rather than setting a flag, lets a test notice a second callback for the same
    // request.
    ++o->calls;
    o->reason = reason;
    Vb vb;
    if (pdu.get_vb(vb, 0))
        o->value = vb.get_printable_value();
}

// Runs the loop until the outcome is in or half a minute has passed.
void run_until_called(const Outcome &o)
{
    msec deadline;
    deadline += 30000L;
    while (o.calls == 0 && msec() < deadline) {
        // A time-out without a callback wakes the loop, so that a silent network cannot hold it
        // past the deadline. It is removed after each turn to keep the list from filling up.
        unsigned long tick = SNMPAddTimeOut(20, nullptr, nullptr);
        SNMPProcessEvents();
        SNMPRemoveTimeOut(tick);
    }
}

class Engine : public Snmp {
public:
    // The using-declaration makes the inner entry point callable from a test, which can then pair
    // request types and callbacks in ways the normal calls do not.
    Engine(int &status) : Snmp(status) {}
    using Snmp::snmp_engine;
};

}  // namespace

TEST(Session, BlockingRequestsAndTheirWireTypes)
{
    FakeAgent agent;
    int status = -1;
    Snmp snmp(status);
    ASSERT_EQ(status, 0);
    CTarget v2 = agent.target();
    v2.set_version(version2c);
    CTarget v1 = agent.target();

    Pdu pdu = sysname_request();
    ASSERT_EQ(snmp.get(pdu, v2), 0);
    Vb vb;
    ASSERT_EQ(pdu.get_vb(vb, 0), 1);
    EXPECT_STREQ(vb.get_printable_value(), "esx-sim01");

    // The answer has replaced the contents of pdu, so each request starts from a fresh one.
    pdu = sysname_request();
    EXPECT_EQ(snmp.get_bulk(pdu, v2, 1, 7), 0);
    pdu = sysname_request();
    // Version 1 has no GetBulk: a GetNext without the two counts.
    EXPECT_EQ(snmp.get_bulk(pdu, v1, 1, 7), 0);
    pdu = sysname_request();
    EXPECT_EQ(snmp.set(pdu, v2), 0);
    pdu = sysname_request();
    EXPECT_EQ(snmp.inform(pdu, v2), 0);

    // One record per call: an unexpected retry would raise the count and shift the indexes used
    // below.
    ASSERT_EQ(agent.types.size(), 5u);
    EXPECT_EQ(agent.types[0], SNMP_MSG_GET);
    EXPECT_EQ(agent.communities[0], "public");
    EXPECT_EQ(agent.types[1], SNMP_MSG_GETBULK);
    // GetBulk has no error fields; its two counts travel in those places, so the agent reads 1 and
    // 7 there.
    EXPECT_EQ(agent.error_status[1], 1);
    EXPECT_EQ(agent.error_index[1], 7);
    EXPECT_EQ(agent.types[2], SNMP_MSG_GETNEXT);
    EXPECT_EQ(agent.error_status[2], 0);
    EXPECT_EQ(agent.error_index[2], 0);
    EXPECT_EQ(agent.types[3], SNMP_MSG_SET);
    // Set and inform use the write community, the get the read community.
    EXPECT_EQ(agent.communities[3], "private");
    EXPECT_EQ(agent.types[4], SNMP_MSG_INFORM);
    EXPECT_EQ(agent.communities[4], "private");
    EXPECT_EQ(eventList.snmpEventList->GetCount(), 0);
}

TEST(Session, AsynchronousRequestsCallBackOnce)
{
    FakeAgent agent;
    int status = -1;
    Snmp snmp(status);
    CTarget target = agent.target();
    for (int inform = 0; inform < 2; ++inform) {
        Outcome o;
        Pdu pdu = sysname_request();
        int rc = inform ? snmp.inform(pdu, target, record, &o) : snmp.get(pdu, target, record, &o);
        EXPECT_EQ(rc, 0);
        // The callback needs a turn of the loop, so nothing can have arrived right after the call
        // returns.
        EXPECT_EQ(o.calls, 0);
        run_until_called(o);
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.reason, SNMP_CLASS_ASYNC_RESPONSE);
        EXPECT_EQ(o.value, "esx-sim01");
    }
    EXPECT_EQ(eventList.snmpEventList->GetCount(), 0);
}

TEST(Session, RetriesThenTimesOut)
{
    FakeAgent agent;
    agent.quiet = true;
    int status = -1;
    Snmp snmp(status);
    CTarget target = agent.target();
    // Retries come on top of the first send: 2 retries make 3 messages.
    target.set_retry(2);
    Pdu pdu = sysname_request();
    msec start;
    EXPECT_EQ(snmp.get(pdu, target), SNMP_CLASS_TIMEOUT);
    // Three sends, each waited for a time-out of 100 ms.
    EXPECT_GE(static_cast<unsigned long>(msec()) - static_cast<unsigned long>(start), 300u);
    EXPECT_EQ(agent.types.size(), 3u);

    Outcome o;
    target.set_retry(0);
    EXPECT_EQ(snmp.get(pdu, target, record, &o), 0);
    run_until_called(o);
    // An asynchronous time-out is reported through the callback's reason, since the call itself
    // has already returned 0. With no retries one more message arrives, 3 + 1 = 4.
    EXPECT_EQ(o.reason, SNMP_CLASS_TIMEOUT);
    EXPECT_EQ(agent.types.size(), 4u);
}

TEST(Session, EndingASessionEndsItsRequests)
{
    FakeAgent agent;
    agent.quiet = true;
    // Declared outside the block because the end of the session still writes to it.
    Outcome o;
    int status = -1;
    {
        Snmp snmp(status);
        CTarget target = agent.target();
        Pdu pdu = sysname_request();
        ASSERT_EQ(snmp.get(pdu, target, record, &o), 0);
        // The call stores the identifier it chose in pdu, and that is the key for looking up or
        // cancelling the request.
        unsigned long id = pdu.get_request_id();
        EXPECT_NE(eventList.snmpEventList->GetEntry(id), nullptr);
        Pdu other = sysname_request();
        ASSERT_EQ(snmp.get(other, target, record, &o), 0);
        EXPECT_EQ(snmp.cancel(other.get_request_id()), 0);
        // The first cancel has removed the request, so its identifier is no longer known.
        // Cancelling makes no callback, as the zero calls below show.
        EXPECT_EQ(snmp.cancel(other.get_request_id()), SNMP_CLASS_INVALID_REQID);
        EXPECT_EQ(o.calls, 0);
    }
    // Two requests were started, but the cancelled one is gone, so the session's end reports just
    // the other.
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.reason, SNMP_CLASS_SESSION_DESTROYED);
    EXPECT_EQ(eventList.snmpEventList->GetCount(), 0);
}

TEST(Session, RefusesBadArguments)
{
    int status = -1;
    Engine snmp(status);
    CTarget none;
    Pdu pdu = sysname_request();
    EXPECT_EQ(snmp.trap(pdu, none), SNMP_CLASS_INVALID_TARGET);
    EXPECT_EQ(snmp.get(pdu, none), SNMP_CLASS_INVALID_TARGET);

    FakeAgent agent;
    CTarget target = agent.target();
    pdu.set_type(SNMP_MSG_GET);
    // Type and callback must agree: a blocking type with a callback is refused, and so is an
    // asynchronous type without one.
    EXPECT_EQ(snmp.snmp_engine(pdu, 0, 0, target, record, nullptr), SNMP_CLASS_INVALID_CALLBACK);
    pdu.set_type(sNMP_PDU_GET_ASYNC);
    EXPECT_EQ(snmp.snmp_engine(pdu, 0, 0, target, nullptr, nullptr), SNMP_CLASS_INVALID_CALLBACK);
    EXPECT_EQ(snmp.get(pdu, target, nullptr, nullptr), SNMP_CLASS_INVALID_CALLBACK);
    EXPECT_TRUE(agent.types.empty());

    Vb many[26];
    Pdu invalid(many, 26);
    EXPECT_EQ(snmp.get(invalid, target), SNMP_CLASS_INVALID_PDU);
    // The address is well formed but of a kind that cannot carry a request, which gets its own
    // code, distinct from that of a target without an address.
    MacAddress mac("08:00:2b:01:02:03");
    CTarget by_mac(mac);
    EXPECT_EQ(snmp.get(pdu, by_mac), SNMP_CLASS_TL_UNSUPPORTED);
    EXPECT_EQ(snmp.trap(pdu, by_mac), SNMP_CLASS_TL_UNSUPPORTED);
}

TEST(Session, RequestIdentifiersWrapAndSkipOutstandingOnes)
{
    FakeAgent agent;
    agent.quiet = true;
    int status = -1;
    Snmp snmp(status);
    CTarget target = agent.target();
    Outcome o;
    unsigned long id = MyMakeReqId();
    EXPECT_GE(id, 1000u);
    // Stopping at 32766 makes 32767 the next identifier, and the get below takes it.
    while (id != 32766)
        id = MyMakeReqId();
    // 32767 stays outstanding; after the wrap it is skipped.
    Pdu pdu = sysname_request();
    ASSERT_EQ(snmp.get(pdu, target, record, &o), 0);
    EXPECT_EQ(pdu.get_request_id(), 32767u);
    EXPECT_EQ(MyMakeReqId(), 1000u);
    // A second full round. The quiet agent leaves 32767 in use, so the identifier after 32766 is
    // 1000 and not 32767.
    for (id = 0; id != 32766;)
        id = MyMakeReqId();
    EXPECT_EQ(MyMakeReqId(), 1000u);
}

TEST(Session, NotificationsPassTheirRegistrationsFilter)
{
    unsigned short port = 0;
    // Binding and closing at once finds a port number that was free a moment ago, for the listener
    // to use.
    close(bound_socket(&port));
    CNotifyEventQueue::listen_port = port;
    int status = -1;
    Snmp everyone(status), by_sender(status), by_other(status), sender(status);
    Outcome all, matching, none;
    UdpAddress any_port("127.0.0.1/0");
    IpAddress loopback("127.0.0.1");
    TargetCollection from_us = {CTarget(loopback, "public", "public")};
    // The sender's address matches here too, so the community alone keeps the trap from by_other.
    TargetCollection from_them = {CTarget(loopback, "other", "other")};
    // Empty collections set no condition, so this session receives whatever arrives.
    ASSERT_EQ(everyone.notify_register(OidCollection(), TargetCollection(), record, &all), 0);
    ASSERT_EQ(by_sender.notify_register(OidCollection(), from_us, record, &matching), 0);
    ASSERT_EQ(by_other.notify_register(OidCollection(), from_them, record, &none), 0);

    UdpAddress to(("127.0.0.1/" + std::to_string(port)).c_str());
    CTarget target(to, "public", "public");
    target.set_version(version2c);
    Pdu trap = sysname_request();
    trap.set_notify_id(Oid("1.3.6.1.4.1.997311.0.1"));
    ASSERT_EQ(sender.trap(trap, target), 0);
    run_until_called(matching);
    EXPECT_EQ(all.calls, 1);
    EXPECT_EQ(all.reason, SNMP_CLASS_NOTIFICATION);
    EXPECT_EQ(matching.calls, 1);
    // This means something only after the trap has been delivered, which the wait on matching
    // ensures.
    EXPECT_EQ(none.calls, 0);

    // The last registration gone, a new one listens afresh.
    everyone.notify_unregister();
    by_sender.notify_unregister();
    by_other.notify_unregister();
    EXPECT_EQ(eventList.notifyEventList->GetCount(), 0);
    ASSERT_EQ(everyone.notify_register(OidCollection(), TargetCollection(), record, &all), 0);
    ASSERT_EQ(sender.trap(trap, target), 0);
    // Resetting after the send loses nothing, since callbacks run only while the loop is turned.
    all.calls = 0;
    run_until_called(all);
    EXPECT_EQ(all.calls, 1);
}

TEST(Session, ErrorTexts)
{
    // Positive codes are SNMP error statuses and negative ones the library's own. Each range has
    // its own fallback text, and -9 shows that gaps inside the negative range use it too.
    struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "Success"},
        {18, "SNMP: Cannot create variable, Inconsistent Name"},
        {19, "SNMP: Unknown Error Status"},
        {-1, "Palvex: Operation failed"},
        {-9, "Unknown error code"},
        {-10, "Palvex: Class not valid"},
        {-23, "Palvex: Blocked Mode Shutdown"},
        {-24, "Unknown error code"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(Snmp::error_msg(c.code), c.text) << c.code;
}

TEST(EventLoop, TimeValues)
{
    msec a(12, 999);
    // 999 + 1 milliseconds carry into the seconds.
    a += 1L;
    EXPECT_EQ(a.seconds(), 13);
    EXPECT_EQ(a.millis(), 0);
    msec b(5, 900);
    b -= 200L;
    EXPECT_EQ(b.seconds(), 5);
    EXPECT_EQ(b.millis(), 700);
    timeval t = {1, 500000};
    // 5.7 s plus 1.5 s is 7200 ms; the microseconds are converted and carried.
    b += t;
    EXPECT_EQ(static_cast<unsigned long>(b), 7200u);
    b -= t;
    EXPECT_EQ(static_cast<unsigned long>(b), 5700u);

    msec inf(0, 0), inf2(0, 0);
    inf.SetInfinite();
    inf2.SetInfinite();
    EXPECT_TRUE(b < inf);
    // Two infinite times are equal, so neither comes before the other.
    EXPECT_FALSE(inf < inf2);
    EXPECT_FALSE(inf > inf2);
    EXPECT_TRUE(inf == inf2);
    timeval d;
    // The distance to an infinite time is a large finite number of seconds, so it still fits a
    // timeval.
    b.GetDelta(inf, d);
    EXPECT_EQ(d.tv_sec, 1000000000);
    // 9.100 - 7.250 = 1.850 s, which borrows a second for the milliseconds. The reverse below is
    // already past and gives zero, not a negative wait.
    msec(7, 250).GetDelta(msec(9, 100), d);
    EXPECT_EQ(d.tv_sec, 1);
    EXPECT_EQ(d.tv_usec, 850000);
    msec(9, 100).GetDelta(msec(7, 250), d);
    EXPECT_EQ(d.tv_sec, 0);
    EXPECT_EQ(d.tv_usec, 0);
}

TEST(EventLoop, ExitRequestsTimeOutsAndIdle)
{
    // This value means that no time-out is pending, so the test relies on finding the global list
    // empty.
    EXPECT_EQ(SNMPGetNextTimeout(), 0x7FFFFFFFu);
    SNMPExitMainLoop();
    SNMPExitMainLoop();
    // Exit requests are counted, and each call to Done uses up one: two requests give 1, 1 and
    // then 0.
    EXPECT_EQ(eventList.Done(), 1);
    EXPECT_EQ(eventList.Done(), 1);
    EXPECT_EQ(eventList.Done(), 0);

    std::vector<unsigned long> fired;
    auto note = [](void *data, unsigned long id) { static_cast<std::vector<unsigned long> *>(data)->push_back(id); };
    unsigned long later = SNMPAddTimeOut(60000, note, &fired);
    unsigned long now = SNMPAddTimeOut(0, note, &fired);
    EXPECT_NE(later, now);
    EXPECT_LE(SNMPGetNextTimeout(), 1u);
    SNMPProcessEvents();
    // Just the time-out that is due fires, and it leaves the list; the later one stays pending.
    EXPECT_EQ(fired, std::vector<unsigned long>{now});
    EXPECT_GT(SNMPGetNextTimeout(), 5000u);
    SNMPRemoveTimeOut(later);
    // Removing an unknown identifier must leave the list as it is.
    SNMPRemoveTimeOut(12345);
    EXPECT_EQ(SNMPGetNextTimeout(), 0x7FFFFFFFu);
}
