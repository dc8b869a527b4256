/*
 * Checks variable bindings first and then the Pdu that carries them. The binding tests follow one
 * value through changes of type and note what a read of the wrong type does to the caller's
 * buffers. The Pdu tests fill bindings with known numbers through numbered and read them back
 * through value_at, so a lost or shifted binding shows as a wrong number. Return conventions
 * differ: reading a value gives 0 on success, while the list operations give 1.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "bixd/snmp/counter.h"
#include "bixd/snmp/octet.h"
#include "bixd/snmp/pdu.h"

using namespace palvex;

namespace {

// Identifier and value both end up carrying n, so a binding can still be recognised after others
// are deleted.
Vb numbered(unsigned long n)
{
    Vb vb(Oid("1.3.6.1.2.1.1"));
    Oid id("1.3.6.1.2.1.1");
    id += n;
    vb.set_oid(id);
    vb.set_value(static_cast<long>(n));
    return vb;
}

long value_at(const Pdu &pdu, int index)
{
    Vb vb;
    // The -1 stands out if the read fails, since the bindings made by numbered hold no negative
    // values here.
    long v = -1;
    EXPECT_EQ(pdu.get_vb(vb, index), 1);
    EXPECT_EQ(vb.get_value(v), 0);
    return v;
}

}  // namespace

TEST(Vb, SyntaxAndTypedAccess)
{
    Vb vb(Oid("1.3.6.1.2.1.1.5.0"));
    EXPECT_EQ(vb.get_syntax(), kSyntaxNull);
    EXPECT_EQ(vb.valid(), 1);
    EXPECT_EQ(Vb().valid(), 0);

    vb.set_value(5ul);
    EXPECT_EQ(vb.get_syntax(), kSyntaxUInt32);
    unsigned long u = 0;
    int i = 0;
    EXPECT_EQ(vb.get_value(u), 0);
    EXPECT_EQ(u, 5u);
    // Reads are strict about signedness: an unsigned value does not come out as an int, even when
    // it would fit.
    EXPECT_EQ(vb.get_value(i), SNMP_CLASS_INVALID);

    vb.set_value(Counter32(7));
    EXPECT_EQ(vb.get_value(u), 0);
    EXPECT_EQ(u, 7u);

    set_exception_status(&vb, 129);
    EXPECT_EQ(vb.get_syntax(), 129u);
    vb.set_null();
    EXPECT_EQ(vb.get_syntax(), kSyntaxNull);

    // An Integer32 read as bytes: '0', length 0.
    vb.set_value(42);
    // Both outputs start with other values to show that the refused read overwrites them. The text
    // read below, also refused, leaves its buffer alone.
    unsigned char bytes[8] = {0xff};
    unsigned long len = 9;
    EXPECT_EQ(vb.get_value(bytes, len), SNMP_CLASS_INVALID);
    EXPECT_EQ(bytes[0], '0');
    EXPECT_EQ(len, 0u);
    char text[8] = "keep";
    EXPECT_EQ(vb.get_value(text), SNMP_CLASS_INVALID);
    EXPECT_STREQ(text, "keep");

    vb.set_value("abcdef");
    // The last argument caps the copy, so six bytes are cut to three and the call still succeeds.
    EXPECT_EQ(vb.get_value(bytes, len, 3), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(memcmp(bytes, "abc", 3), 0);
    EXPECT_EQ(vb.get_value(text), 0);
    EXPECT_STREQ(text, "abcdef");
    OctetStr out;
    EXPECT_EQ(vb.get_value(out), 0);
    EXPECT_EQ(out, OctetStr("abcdef"));
    Counter32 wrong;
    EXPECT_EQ(vb.get_value(wrong), SNMP_CLASS_INVALID);
}

TEST(Vb, CopiesAreDeep)
{
    Vb a(Oid("1.3.6.1.2.1.1.5.0"));
    a.set_value("one");
    Vb b(a);
    a.set_value("two");
    EXPECT_STREQ(b.get_printable_value(), "one");
    b = a;
    a = a;
    a.set_value(a.get_printable_value()[0] == 't' ? "three" : "x");
    EXPECT_STREQ(b.get_printable_value(), "two");
    EXPECT_STREQ(b.get_printable_oid(), "1.3.6.1.2.1.1.5.0");
}

TEST(Pdu, KeepsAtMost25InOrder)
{
    Pdu pdu;
    // Bindings 25 to 29 are dropped without an error from +=, so a caller has to check the count.
    for (unsigned long n = 0; n < 30; ++n) {
        Vb vb = numbered(n);
        pdu += vb;
    }
    EXPECT_EQ(pdu.get_vb_count(), 25);
    EXPECT_EQ(value_at(pdu, 0), 0);
    EXPECT_EQ(value_at(pdu, 24), 24);
    Vb vb;
    EXPECT_EQ(pdu.get_vb(vb, 25), 0);
    EXPECT_EQ(pdu.get_vb(vb, -1), 0);

    Vb many[26];
    // A list that is too long is refused as a whole, not cut to 25; an empty list is valid.
    EXPECT_EQ(Pdu(many, 26).valid(), 0);
    EXPECT_EQ(Pdu(many, 26).get_vb_count(), 0);
    EXPECT_EQ(Pdu(many, 0).valid(), 1);
}

TEST(Pdu, DeleteTrimAndReplace)
{
    Vb three[3] = {numbered(1), numbered(2), numbered(3)};
    Pdu pdu(three, 3);
    EXPECT_EQ(pdu.delete_vb(3), 0);
    // Indexes start at 0, and the bindings behind the deleted one move up in order.
    EXPECT_EQ(pdu.delete_vb(0), 1);
    EXPECT_EQ(pdu.get_vb_count(), 2);
    EXPECT_EQ(value_at(pdu, 0), 2);
    EXPECT_EQ(value_at(pdu, 1), 3);

    Pdu other(three, 3);
    EXPECT_EQ(other.trim(4), 0);
    EXPECT_EQ(other.get_vb_count(), 3);
    EXPECT_EQ(other.trim(-1), 0);
    EXPECT_EQ(other.trim(3), 1);
    EXPECT_EQ(other.get_vb_count(), 0);

    Vb out[3];
    // Asking for more bindings than the two held fails instead of filling part of the array.
    EXPECT_EQ(pdu.get_vblist(out, 3), 0);
    EXPECT_EQ(pdu.get_vblist(out, 2), 1);
    long v = 0;
    out[1].get_value(v);
    EXPECT_EQ(v, 3);

    set_request_id(&pdu, 77);
    set_error_status(&pdu, 5);
    set_error_index(nullptr, 1);
    // The array holds three elements, so the count must be refused before anything is read from
    // it.
    EXPECT_EQ(pdu.set_vblist(three, 26), 0);
    EXPECT_EQ(pdu.get_vb_count(), 2);
    // Replacing the list clears the error status but keeps the request identifier. A count of 0
    // returns 0 and still empties the Pdu, which stays valid but loses its identifier.
    EXPECT_EQ(pdu.set_vblist(three, 3), 1);
    EXPECT_EQ(pdu.get_error_status(), 0);
    EXPECT_EQ(pdu.get_request_id(), 77u);
    EXPECT_EQ(pdu.set_vblist(three, 0), 0);
    EXPECT_EQ(pdu.get_vb_count(), 0);
    EXPECT_EQ(pdu.valid(), 1);
    EXPECT_EQ(pdu.get_request_id(), 0u);
}

TEST(Pdu, CopyCarriesTheNotificationFields)
{
    Vb one[1] = {numbered(9)};
    Pdu pdu(one, 1);
    pdu.set_type(0xA4);
    pdu.set_notify_id(Oid("1.3.6.1.4.1.997311.0.18012"));
    pdu.set_notify_enterprise(Oid("1.3.6.1.4.1.997311"));
    pdu.set_notify_timestamp(TimeTicks(12345));
    set_request_id(&pdu, 1000);
    Pdu copy;
    copy = pdu;
    // Going through assignment and then copy construction means that a field dropped by either one
    // is missing from second.
    Pdu second(copy);
    Oid id, ent;
    TimeTicks t;
    second.get_notify_id(id);
    second.get_notify_enterprise(ent);
    second.get_notify_timestamp(t);
    EXPECT_EQ(id, Oid("1.3.6.1.4.1.997311.0.18012"));
    EXPECT_EQ(ent, Oid("1.3.6.1.4.1.997311"));
    EXPECT_EQ(static_cast<unsigned long>(t), 12345u);
    EXPECT_EQ(second.get_type(), 0xA4);
    EXPECT_EQ(second.get_request_id(), 1000u);
    EXPECT_EQ(value_at(second, 0), 9);
}
