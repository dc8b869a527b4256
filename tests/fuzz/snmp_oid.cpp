// Dotted text into the class library's object identifiers: the parse, the
// text forms, appending and comparing. Each result is checked against a
// plain reading of the same text.
#include <string.h>

#include <algorithm>
#include <string>

#include "bixd/snmp/oid.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/snmp_values.h"

using namespace palvex;

namespace {

// The text's sub-identifiers by the library's rules: each may follow one
// dot, its digits are read modulo 2^32 (none give 0), and after them comes
// a dot or the end. False for anything else, or an empty text.
bool plain_parse(const std::string &text, fuzz::Subids *out)
{
    out->clear();
    if (text.empty())
        return false;
    size_t i = 0;
    for (;;) {
        if (i < text.size() && text[i] == '.')
            ++i;
        uint32_t v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            v = v * 10 + static_cast<uint32_t>(text[i++] - '0');
        out->push_back(v);
        if (i == text.size())
            return true;
        if (text[i] != '.')
            return false;
    }
}

fuzz::Subids subs(const Oid &o)
{
    return fuzz::oid_subids(o);
}

void check_text(Oid &o)
{
    std::string text = o.get_printable();
    fuzz::Subids again;
    if (o.len() == 0) {
        FUZZ_CHECK(text.empty(), "empty identifier prints [%s]", text.c_str());
        return;
    }
    FUZZ_CHECK(plain_parse(text, &again) && again == subs(o), "text [%s] does not read back", text.c_str());
    // Into buffers of every size up to the whole text.
    char buffer[64 * 11 + 16];
    for (size_t size = 1; size <= text.size() + 1 && size < sizeof(buffer); size += 1 + size / 8) {
        memset(buffer, 'x', sizeof(buffer));
        int rc = OidToStr(o.oidval(), size, buffer);
        size_t n = strnlen(buffer, size);
        FUZZ_CHECK(n < size && text.compare(0, n, buffer) == 0, "OidToStr into %zu bytes", size);
        FUZZ_CHECK(size == text.size() + 1 ? rc == static_cast<int>(size) : rc == -2, "OidToStr gave %d", rc);
    }
}

void check_parts(Oid &o, unsigned long n, unsigned long start)
{
    const fuzz::Subids all = subs(o);
    fuzz::Subids part;
    std::string last = o.get_printable(n);
    if (n == 0 || n > all.size()) {
        FUZZ_CHECK(last.empty(), "last %lu of %zu", n, all.size());
    } else {
        FUZZ_CHECK(plain_parse(last, &part) && part == fuzz::Subids(all.end() - n, all.end()), "last %lu", n);
    }
    std::string range = o.get_printable(start, n);
    if (n == 0 || start == 0 || start + n - 1 > all.size()) {
        FUZZ_CHECK(range.empty(), "%lu from %lu of %zu", n, start, all.size());
    } else {
        FUZZ_CHECK(plain_parse(range, &part) &&
                       part == fuzz::Subids(all.begin() + (start - 1), all.begin() + (start - 1 + n)),
                   "%lu from %lu", n, start);
    }
}

void check_order(const Oid &a, const Oid &b)
{
    const fuzz::Subids x = subs(a), y = subs(b);
    const bool less = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    const bool more = std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end());
    FUZZ_CHECK((a < b) == less && (a > b) == more && (a == b) == (x == y), "order");
    FUZZ_CHECK((a <= b) == !more && (a >= b) == !less && (a != b) == (x != y), "order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 4096)
        return 0;
    fuzz::Input in(data, size);
    const unsigned long n = in.u8() % 70;
    const unsigned long start = in.u8() % 70;
    fuzz::Bytes rest = in.rest();
    // Two texts, split at the first NUL.
    auto nul = std::find(rest.begin(), rest.end(), 0);
    std::string first(rest.begin(), nul);
    std::string second(nul == rest.end() ? nul : nul + 1, rest.end());
    second = second.substr(0, second.find('\0'));

    fuzz::Subids want;
    const bool parses = plain_parse(first, &want);
    Oid a(first.c_str());
    FUZZ_CHECK(a.valid() == parses && (!parses || subs(a) == want), "[%s] read as %lu sub-identifiers",
               first.c_str(), a.len());
    SmiOID raw = {0, nullptr};
    int count = StrToOid(first.c_str(), &raw);
    FUZZ_CHECK(count == (parses ? static_cast<int>(want.size()) : -1), "StrToOid gave %d", count);
    delete[] raw.ptr;
    check_text(a);
    check_parts(a, n, start);

    Oid b(second.c_str());
    check_order(a, b);
    check_order(b, a);

    // Appending text: this one's text, a dot when it has sub-identifiers,
    // the text without one leading dot, all read anew.
    Oid joined(a);
    joined += second.c_str();
    std::string tail = !second.empty() && second[0] == '.' ? second.substr(1) : second;
    std::string whole = a.len() > 0 ? std::string(a.get_printable()) + "." + tail : tail;
    fuzz::Subids joined_want;
    const bool joins = plain_parse(whole, &joined_want);
    FUZZ_CHECK(joined.valid() == joins && (!joins || subs(joined) == joined_want), "[%s] + [%s]", first.c_str(),
               second.c_str());
    check_text(joined);

    // Appending values, then trimming them off again.
    Oid grown(a);
    grown += b;
    grown += static_cast<unsigned long>(n);
    fuzz::Subids grown_want = subs(a);
    fuzz::Subids bs = subs(b);
    grown_want.insert(grown_want.end(), bs.begin(), bs.end());
    grown_want.push_back(static_cast<uint32_t>(n));
    FUZZ_CHECK(subs(grown) == grown_want, "appended values");
    grown.trim(bs.size() + 1);
    FUZZ_CHECK(subs(grown) == subs(a) && grown.valid() == a.valid(), "trimmed back");
    grown.trim(start);
    FUZZ_CHECK(start == 0 || start > a.len() ? subs(grown) == subs(a) : grown.len() == a.len() - start,
               "trim %lu of %lu", start, a.len());
    return 0;
}
