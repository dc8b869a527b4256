// BER elements: what the codec writes and what it accepts.
#include "bixd/snmp/asn1.h"

#include <string.h>

namespace palvex {

namespace {

// Writes and reads BER elements in buffers the caller owns, each call taking a position and
// returning the one after its element, or null on failure. Builders work out the content size,
// write tag and length through asn_build_header, then the bytes; a failed build leaves the count
// of free bytes as it was, though the buffer may already hold a tag. The typed parsers go through
// content() and asn_parse_header, then check and convert the content, leaving in left the bytes
// that follow the element. A tag is handed back without being compared to an expected one. No
// state is kept between calls.
const int kMaxBuiltLength = 65535;
// Bounds the encoded content of an object identifier in bytes, not its count of sub-identifiers.
const int kObjidScratch = 64;

// Takes n bytes from *room; false (room unchanged) when they are not there.
bool take(int *room, int n)
{
    // A null room fails like a full buffer, so the builders need no separate check before they
    // write.
    if (room == nullptr || *room < n)
        return false;
    *room -= n;
    return true;
}

// The unsigned number of up to 9 content bytes (big-endian) as 64 bits.
int unsigned_content_size(uint64_t value)
{
    // Ends between 1 and 9: 127 needs one byte, 200 needs two (00 C8), and a 64-bit value with its
    // top bit set needs nine.
    int n = 1;
    while (n < 8 && (value >> (8 * n)) != 0)
        ++n;
    // A leading 0x00 keeps the top bit from reading as a sign.
    if ((value >> (8 * n - 8)) & 0x80)
        ++n;
    return n;
}

uint8_t *build_unsigned(uint8_t *out, int *room, uint8_t tag, uint64_t value)
{
    int n = unsigned_content_size(value);
    // The header takes its own bytes from room, so when the content does not fit, the count from
    // before the header is put back.
    int saved = room != nullptr ? *room : 0;
    out = asn_build_header(out, room, tag, n);
    if (out == nullptr)
        return nullptr;
    if (!take(room, n)) {
        *room = saved;
        return nullptr;
    }
    // For nine bytes, i starts at 8; that byte is written as 0 directly, because shifting a 64-bit
    // value by 64 is undefined.
    for (int i = n - 1; i >= 0; --i)
        *out++ = i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
    return out;
}

// The content of an element whose tag is not checked by the caller: the
// header read and the whole element within the bytes left.
const uint8_t *content(const uint8_t *in, int *left, uint8_t *tag, int *length)
{
    // asn_parse_header replaces left with the content length, so the total is kept to work out
    // what follows the element. With 10 bytes left, a 2-byte header and 3 of content, left ends as
    // 5.
    int whole = *left;
    const uint8_t *c = asn_parse_header(in, left, tag);
    if (c == nullptr)
        return nullptr;
    *length = *left;
    *left = whole - static_cast<int>(c - in) - *length;
    return c;
}

// Whether n content bytes are a number of at most max bytes, or max + 1
// when the unsigned forms lead with 0x00.
bool number_size(const uint8_t *c, int n, int max, bool unsigned_form)
{
    // The size test comes first, so c[0] is read only when there is content. With max 4, the
    // unsigned form takes 00 FF FF FF FF but refuses five bytes that start with 01.
    return n >= 1 && n <= max + (unsigned_form ? 1 : 0) && (n != max + 1 || c[0] == 0);
}

// n content bytes, high first; sign_extend fills with ones when the first
// byte's top bit is set.
uint64_t big_endian(const uint8_t *c, int n, bool sign_extend)
{
    // Starting from all ones makes FF 7F come out as -129. With nine bytes the first is shifted
    // out of the 64 bits, which loses nothing since number_size requires it to be 0.
    uint64_t v = (sign_extend && (c[0] & 0x80)) ? ~0ull : 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | c[i];
    return v;
}

// One base-128 sub-identifier, kept modulo 2^32; null when the end cuts it off.
inline const uint8_t *subid(const uint8_t *p, const uint8_t *end, uint32_t *value)
{
    // Needs p before end, as the first byte is read unchecked. Seven bits come from each byte
    // while the top bit is set: 86 8D 1F gives 6, then 781, then 99999.
    uint32_t v = *p++;
    if (v & 0x80) {
        v &= 0x7F;
        uint8_t b;
        do {
            if (p == end)
                return nullptr;
            b = *p++;
            v = (v << 7) | (b & 0x7F);
        } while (b & 0x80);
    }
    *value = v;
    return p;
}

}  // namespace

uint8_t *asn_build_length(uint8_t *out, int *room, int length)
{
    // A bad length is refused before room is touched. Otherwise the shortest form is used: 5 is
    // 05, 200 is 81 C8, 300 is 82 01 2C.
    if (out == nullptr || length < 0 || length > kMaxBuiltLength)
        return nullptr;
    if (length < 0x80) {
        if (!take(room, 1))
            return nullptr;
        *out++ = static_cast<uint8_t>(length);
    } else if (length <= 0xFF) {
        if (!take(room, 2))
            return nullptr;
        *out++ = 0x81;
        *out++ = static_cast<uint8_t>(length);
    } else {
        if (!take(room, 3))
            return nullptr;
        *out++ = 0x82;
        *out++ = static_cast<uint8_t>(length >> 8);
        *out++ = static_cast<uint8_t>(length);
    }
    return out;
}

uint8_t *asn_build_header(uint8_t *out, int *room, uint8_t tag, int length)
{
    if (out == nullptr || !take(room, 1))
        return nullptr;
    *out = tag;
    uint8_t *after = asn_build_length(out + 1, room, length);
    // A failed asn_build_length takes nothing from room, so only the tag's byte has to be given
    // back.
    if (after == nullptr)
        ++*room;
    return after;
}

// Uses the two-byte length form even for short content, so the header is 4 bytes whatever the
// length: 5 becomes 82 00 05. Only the header is taken from room, not the content.
uint8_t *asn_build_sequence(uint8_t *out, int *room, uint8_t tag, int length)
{
    if (out == nullptr || length < 0 || length > kMaxBuiltLength || !take(room, 4))
        return nullptr;
    out[0] = tag;
    out[1] = 0x82;
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    return out + 4;
}

uint8_t *asn_build_int(uint8_t *out, int *room, uint8_t tag, const int32_t *value, int size)
{
    if (value == nullptr || size != 4)
        return nullptr;
    uint32_t v = static_cast<uint32_t>(*value);
    int n = 4;
    // Drop leading bytes while the top nine bits are all zeros or all ones.
    while (n > 1) {
        // The ninth bit is the sign bit of the next byte down, so a byte is dropped only if the
        // sign survives. 128 stays 00 80, -129 stays FF 7F, and 127 shrinks to 7F. The loop stops
        // at n = 1, where the shift would be negative.
        uint32_t top9 = (v >> (8 * n - 9)) & 0x1FF;
        if (top9 != 0 && top9 != 0x1FF)
            break;
        --n;
    }
    int saved = room != nullptr ? *room : 0;
    out = asn_build_header(out, room, tag, n);
    if (out == nullptr)
        return nullptr;
    if (!take(room, n)) {
        *room = saved;
        return nullptr;
    }
    for (int i = n - 1; i >= 0; --i)
        *out++ = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

uint8_t *asn_build_unsigned_int(uint8_t *out, int *room, uint8_t tag, const uint32_t *value, int size)
{
    if (value == nullptr || size != 4)
        return nullptr;
    return build_unsigned(out, room, tag, *value);
}

uint8_t *asn_build_unsigned_int64(uint8_t *out, int *room, uint8_t tag, const counter64 *value, int size)
{
    if (value == nullptr || size != 8)
        return nullptr;
    return build_unsigned(out, room, tag, (static_cast<uint64_t>(value->high) << 32) | value->low);
}

uint8_t *asn_build_string(uint8_t *out, int *room, uint8_t tag, const uint8_t *bytes, int length)
{
    // Null bytes are accepted for an empty string; the copy is then skipped, since memcpy must not
    // get a null pointer even for zero bytes.
    if (length < 0 || (length > 0 && bytes == nullptr))
        return nullptr;
    int saved = room != nullptr ? *room : 0;
    out = asn_build_header(out, room, tag, length);
    if (out == nullptr)
        return nullptr;
    if (!take(room, length)) {
        *room = saved;
        return nullptr;
    }
    if (length > 0)
        memcpy(out, bytes, static_cast<size_t>(length));
    return out + length;
}

uint8_t *asn_build_bitstring(uint8_t *out, int *room, uint8_t tag, const uint8_t *bytes, int length)
{
    // The bytes go out as given: BER's leading count of unused bits is not added here.
    return asn_build_string(out, room, tag, bytes, length);
}

uint8_t *asn_build_null(uint8_t *out, int *room, uint8_t tag)
{
    return asn_build_header(out, room, tag, 0);
}

// The content is encoded in a scratch area first because its size must be known before the header
// is written. Refused arcs therefore leave both out and room untouched.
uint8_t *asn_build_objid(uint8_t *out, int *room, uint8_t tag, const oid *subids, int count)
{
    if (count < 0 || (count > 0 && subids == nullptr))
        return nullptr;
    uint8_t scratch[kObjidScratch];
    int n = 0;
    if (count < 2) {
        scratch[n++] = 0;
    } else {
        // Limiting each arc before adding them keeps the sum from wrapping around. The pair must
        // fit one byte below 0x80: 1.3 becomes 43, or 2B.
        if (subids[0] > 2 || subids[1] > 0x7F || subids[0] * 40 + subids[1] > 0x7F)
            return nullptr;
        uint32_t first = subids[0] * 40 + subids[1];
        scratch[n++] = static_cast<uint8_t>(first);
        for (int i = 2; i < count; ++i) {
            uint32_t v = subids[i];
            // Most sub-identifiers take one byte.
            if (v < 0x80 && n < kObjidScratch) {
                scratch[n++] = static_cast<uint8_t>(v);
                continue;
            }
            // Five groups of seven bits cover 32 bits, and the limit also keeps the shift at 28 or
            // less. A small value that finds the scratch area full comes here too and is refused
            // below.
            int groups = 1;
            while (groups < 5 && (v >> (7 * groups)) != 0)
                ++groups;
            // An identifier too long for the scratch area is not cut short.
            if (n + groups > kObjidScratch)
                return nullptr;
            // The highest group goes first, and all but the last carry the top bit: 99999 is
            // written as 86 8D 1F.
            for (int g = groups - 1; g >= 0; --g) {
                uint8_t b = static_cast<uint8_t>((v >> (7 * g)) & 0x7F);
                scratch[n++] = g > 0 ? static_cast<uint8_t>(b | 0x80) : b;
            }
        }
    }
    return asn_build_string(out, room, tag, scratch, n);
}

// Takes only the length bytes from left and does not check that the content itself is there;
// asn_parse_header does that.
const uint8_t *asn_parse_length(const uint8_t *in, int *left, int *length)
{
    if (in == nullptr || left == nullptr || *left < 1)
        return nullptr;
    uint8_t first = in[0];
    if (first < 0x80) {
        *length = first;
        *left -= 1;
        return in + 1;
    }
    int bytes = first & 0x7F;
    // Neither the indefinite form nor more than four length bytes.
    if (bytes == 0 || bytes > 4 || *left < 1 + bytes)
        return nullptr;
    uint32_t n = 0;
    for (int i = 1; i <= bytes; ++i)
        n = (n << 8) | in[i];
    // A larger value would turn negative as an int and slip past later comparisons with the bytes
    // left.
    if (n > 0x7FFFFFFF)
        return nullptr;
    *length = static_cast<int>(n);
    *left -= 1 + bytes;
    return in + 1 + bytes;
}

// On success left holds the content length, not the bytes after the header; content() turns it
// into the latter. On failure left and tag are unchanged.
const uint8_t *asn_parse_header(const uint8_t *in, int *left, uint8_t *tag)
{
    if (in == nullptr || left == nullptr || tag == nullptr || *left < 2)
        return nullptr;
    // Five low bits all set announce a tag that continues in further bytes, which a single tag
    // byte cannot hold.
    if ((in[0] & 0x1F) == 0x1F)
        return nullptr;
    // Counting on a copy keeps the caller's left intact until the whole element is known to fit.
    int rest = *left - 1;
    int length = in[1];
    const uint8_t *c = in + 2;
    // Most elements have the short form.
    if (length < 0x80)
        rest -= 1;
    else
        c = asn_parse_length(in + 1, &rest, &length);
    if (c == nullptr || length > rest)
        return nullptr;
    *tag = in[0];
    *left = length;
    return c;
}

// Takes 1 to 4 bytes and extends the sign, so a single FF is -1; a fifth byte is refused even when
// it is 00.
bool asn_int_content(const uint8_t *c, int n, int32_t *value)
{
    if (!number_size(c, n, 4, false))
        return false;
    *value = static_cast<int32_t>(big_endian(c, n, true));
    return true;
}

// No sign is extended, so a single FF is 255, as is 00 FF.
bool asn_unsigned_content(const uint8_t *c, int n, uint32_t *value)
{
    if (!number_size(c, n, 4, true))
        return false;
    *value = static_cast<uint32_t>(big_endian(c, n, false));
    return true;
}

bool asn_unsigned64_content(const uint8_t *c, int n, counter64 *value)
{
    if (!number_size(c, n, 8, true))
        return false;
    uint64_t v = big_endian(c, n, n < 9);
    value->high = static_cast<uint32_t>(v >> 32);
    value->low = static_cast<uint32_t>(v);
    return true;
}

// On entry count is the room in subids, on success the number stored. On failure count is
// unchanged, but subids may already be partly overwritten.
bool asn_objid_content(const uint8_t *c, int n, oid *subids, int *count)
{
    if (*count < 2)
        return false;
    // Empty content has no first byte for subid to read, so it becomes the single sub-identifier
    // 0.
    if (n == 0) {
        subids[0] = 0;
        *count = 1;
        return true;
    }
    const uint8_t *end = c + n;
    uint32_t v = 0;
    const uint8_t *p = subid(c, end, &v);
    if (p == nullptr)
        return false;
    // The first value holds the first two arcs.
    subids[0] = (v / 40) % 256;
    // 2B is 43, which splits into 1 and 3.
    subids[1] = v % 40;
    oid *out = subids + 2;
    oid *limit = subids + *count;
    while (p < end) {
        // More sub-identifiers than the array holds: not a name we can keep.
        if (out == limit || (p = subid(p, end, &v)) == nullptr)
            return false;
        *out++ = v;
    }
    *count = static_cast<int>(out - subids);
    return true;
}

const uint8_t *asn_parse_int(const uint8_t *in, int *left, uint8_t *tag, int32_t *value, int size)
{
    int length = 0;
    if (value == nullptr || size != 4)
        return nullptr;
    const uint8_t *c = content(in, left, tag, &length);
    if (c == nullptr || !asn_int_content(c, length, value))
        return nullptr;
    return c + length;
}

const uint8_t *asn_parse_unsigned_int(const uint8_t *in, int *left, uint8_t *tag, uint32_t *value, int size)
{
    int length = 0;
    if (value == nullptr || size != 4)
        return nullptr;
    const uint8_t *c = content(in, left, tag, &length);
    if (c == nullptr || !asn_unsigned_content(c, length, value))
        return nullptr;
    return c + length;
}

const uint8_t *asn_parse_unsigned_int64(const uint8_t *in, int *left, uint8_t *tag, counter64 *value, int size)
{
    int length = 0;
    if (value == nullptr || size != 8)
        return nullptr;
    const uint8_t *c = content(in, left, tag, &length);
    if (c == nullptr || !asn_unsigned64_content(c, length, value))
        return nullptr;
    return c + length;
}

// On entry length is the capacity of buffer, on success the bytes copied. A longer string is
// refused rather than cut short.
const uint8_t *asn_parse_string(const uint8_t *in, int *left, uint8_t *tag, uint8_t *buffer, int *length)
{
    int n = 0;
    if (length == nullptr || *length < 0)
        return nullptr;
    const uint8_t *c = content(in, left, tag, &n);
    if (c == nullptr || n > *length || (n > 0 && buffer == nullptr))
        return nullptr;
    if (n > 0)
        memcpy(buffer, c, static_cast<size_t>(n));
    *length = n;
    return c + n;
}

const uint8_t *asn_parse_bitstring(const uint8_t *in, int *left, uint8_t *tag, uint8_t *buffer, int *length)
{
    // An empty bit string is refused, as BER requires at least the byte counting unused bits.
    // asn_parse_string has by then accepted it and changed both counts, so they are saved here to
    // be put back.
    int saved = left != nullptr ? *left : 0;
    int capacity = length != nullptr ? *length : 0;
    const uint8_t *after = asn_parse_string(in, left, tag, buffer, length);
    if (after != nullptr && *length == 0) {
        *left = saved;
        *length = capacity;
        return nullptr;
    }
    return after;
}

const uint8_t *asn_parse_null(const uint8_t *in, int *left, uint8_t *tag)
{
    int n = 0;
    const uint8_t *c = content(in, left, tag, &n);
    if (c == nullptr || n != 0)
        return nullptr;
    // With no content, the content's start is also the element's end.
    return c;
}

const uint8_t *asn_parse_objid(const uint8_t *in, int *left, uint8_t *tag, oid *subids, int *count)
{
    int n = 0;
    // The first content byte expands into two arcs, so room for fewer than two is refused before
    // anything is read.
    if (subids == nullptr || count == nullptr || *count < 2)
        return nullptr;
    const uint8_t *c = content(in, left, tag, &n);
    if (c == nullptr || !asn_objid_content(c, n, subids, count))
        return nullptr;
    return c + n;
}

}  // namespace palvex
