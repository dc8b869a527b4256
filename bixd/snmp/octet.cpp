/*
 * Holds a byte string of known length, with operations to copy, append, compare and print it. The
 * object owns two heap buffers, the bytes themselves and the text last printed, and frees both in
 * its destructor. Assignments and most constructors go through replace, which also sets the
 * validity, while the += operators go through append. The printing methods return the bytes as
 * text or a hex dump, in a buffer that lasts until the next print or the object's end.
 */
#include "bixd/snmp/octet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace palvex {

namespace {

// Bytes per line of a hex dump, and the room one line takes.
constexpr unsigned long kHexPerLine = 16;
// A full line takes 2 spaces, 16 times 3 for the hex, 3 spaces, 16 characters and CR LF: 71 in
// all.
constexpr unsigned long kHexLineRoom = 72;

bool is_print(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

}  // namespace

OctetStr::OctetStr() : output_buffer(nullptr), validity(1)
{
    smival.syntax = kSyntaxOctets;
    smival.value.string.len = 0;
    smival.value.string.ptr = nullptr;
}

// Delegating to the default constructor sets the pointers to null first, which replace needs
// because it deletes the old bytes. Null text gives an empty, valid string.
OctetStr::OctetStr(const char *text) : OctetStr()
{
    if (text)
        replace(reinterpret_cast<const unsigned char *>(text), strlen(text));
}

OctetStr::OctetStr(const unsigned char *bytes, unsigned long n) : OctetStr()
{
    replace(bytes, n);
}

OctetStr::OctetStr(const OctetStr &other) : OctetStr()
{
    if (other.len() == 0)
        return;
    if (!other.validity) {
        validity = 0;
        return;
    }
    replace(other.data(), other.len());
}

OctetStr::~OctetStr()
{
    delete[] smival.value.string.ptr;
    delete[] output_buffer;
}

// Leaves the validity alone; callers set it themselves.
void OctetStr::clear()
{
    delete[] smival.value.string.ptr;
    smival.value.string.ptr = nullptr;
    smival.value.string.len = 0;
}

// Replaces the bytes with a copy; a string that cannot be held is left empty and invalid.
void OctetStr::replace(const unsigned char *bytes, unsigned long n)
{
    if (!bytes || n == 0) {
        clear();
        validity = 1;
        return;
    }
    // The copy is made before the old bytes are freed, so the source may lie inside this string's
    // own buffer. The length field has 32 bits, hence the limit.
    unsigned char *copy = n <= UINT32_MAX ? new (std::nothrow) unsigned char[n] : nullptr;
    if (copy)
        memcpy(copy, bytes, n);
    clear();
    validity = copy != nullptr;
    if (!copy)
        return;
    smival.value.string.ptr = copy;
    smival.value.string.len = static_cast<SmiUINT32>(n);
}

// Appends a copy of n bytes; one that cannot be held leaves the string as it was.
void OctetStr::append(const unsigned char *bytes, unsigned long n)
{
    if (!bytes || n == 0)
        return;
    unsigned long old = len();
    // Written as a subtraction so that the test itself cannot overflow.
    if (n > UINT32_MAX - old)
        return;
    unsigned char *joined = new (std::nothrow) unsigned char[old + n];
    if (!joined)
        return;
    // An empty string has a null pointer, which memcpy must not be given.
    if (old)
        memcpy(joined, data(), old);
    memcpy(joined + old, bytes, n);
    delete[] smival.value.string.ptr;
    smival.value.string.ptr = joined;
    smival.value.string.len = static_cast<SmiUINT32>(old + n);
}

void OctetStr::set_data(const unsigned char *bytes, unsigned long n)
{
    replace(bytes, n);
}

OctetStr &OctetStr::operator=(const char *text)
{
    replace(reinterpret_cast<const unsigned char *>(text), text ? strlen(text) : 0);
    return *this;
}

OctetStr &OctetStr::operator=(const OctetStr &other)
{
    // An invalid source leaves this string and its validity unchanged, unlike assignment from an
    // SnmpSyntax, which then empties it and marks it invalid.
    if (this == &other || !other.validity)
        return *this;
    replace(other.data(), other.len());
    return *this;
}

SnmpSyntax &OctetStr::operator=(SnmpSyntax &other)
{
    if (this == &other)
        return *this;
    clear();
    // Invalid until proven otherwise: only a valid octet string or IP address gets as far as
    // set_data, which makes the string valid again. The stored bytes are taken, not their printed
    // form.
    validity = 0;
    SmiUINT32 syn = other.get_syntax();
    if (other.valid() && (syn == kSyntaxOctets || syn == kSyntaxIpAddress))
        set_data(other.smival.value.string.ptr, other.smival.value.string.len);
    return *this;
}

OctetStr &OctetStr::operator+=(const char *text)
{
    if (text)
        append(reinterpret_cast<const unsigned char *>(text), strlen(text));
    return *this;
}

OctetStr &OctetStr::operator+=(unsigned char byte)
{
    append(&byte, 1);
    return *this;
}

OctetStr &OctetStr::operator+=(const OctetStr &other)
{
    // A copy first, so that appending a string to itself reads intact bytes.
    if (other.validity && other.len()) {
        OctetStr tail(other);
        append(tail.data(), tail.len());
    }
    return *this;
}

int OctetStr::nCompare(unsigned long n, const OctetStr &other) const
{
    if (len() == 0)
        return other.len() == 0 || n == 0 ? 0 : -1;
    if (other.len() == 0)
        return 1;
    // The width shrinks to the shortest of n and both lengths, so "ab" and "abc" compare equal
    // even for n = 3.
    unsigned long w = n;
    if (len() < w)
        w = len();
    if (other.len() < w)
        w = other.len();
    if (w == 0)
        return 0;
    int c = memcmp(data(), other.data(), w);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Orders by the common bytes first and by length only when those are equal, so "ab" comes before
// "abc" but after "aac". With no common bytes memcmp is skipped, as a pointer may be null.
int octet_compare(const OctetStr &a, const OctetStr &b)
{
    unsigned long w = a.len() < b.len() ? a.len() : b.len();
    int c = w ? memcmp(a.data(), b.data(), w) : 0;
    if (c)
        return c < 0 ? -1 : 1;
    if (a.len() == b.len())
        return 0;
    return a.len() < b.len() ? -1 : 1;
}

// Drops the previous text and gives a fresh buffer of size bytes, or null.
char *OctetStr::new_output(unsigned long size)
{
    // Text returned earlier by either printing method is gone from here on.
    delete[] output_buffer;
    output_buffer = new (std::nothrow) char[size];
    if (output_buffer)
        output_buffer[0] = '\0';
    return output_buffer;
}

const char *OctetStr::get_printable()
{
    unsigned long n = len();
    for (unsigned long i = 0; i < n; i++) {
        unsigned char c = data()[i];
        // One byte outside printable ASCII, CR and LF turns the whole string into a hex dump; a
        // tab or a zero byte is enough.
        if (!is_print(c) && c != '\n' && c != '\r')
            return get_printable_hex();
    }
    if (!new_output(n + 1))
        return "";
    if (n)
        memcpy(output_buffer, data(), n);
    output_buffer[n] = '\0';
    return output_buffer;
}

const char *OctetStr::get_printable_hex()
{
    unsigned long n = len();
    // Rounds up to whole lines: 20 bytes get 2 * 72 + 1 = 145, of which two lines use at most 142
    // and the terminator one. Zero bytes get 73 and yield empty text.
    unsigned long size = (n / kHexPerLine + 1) * kHexLineRoom + 1;
    if (!new_output(size))
        return "";
    char *out = output_buffer;
    char *end = output_buffer + size;
    for (unsigned long line = 0; line < n; line += kHexPerLine) {
        // For 20 bytes the first line has 16 and the second 4.
        unsigned long count = n - line < kHexPerLine ? n - line : kHexPerLine;
        out += snprintf(out, end - out, "  ");
        for (unsigned long i = 0; i < kHexPerLine; i++) {
            // Missing bytes on the last line are filled with three spaces each, so that the
            // character column stays aligned.
            if (i < count)
                out += snprintf(out, end - out, "%2.2X ", data()[line + i]);
            else
                out += snprintf(out, end - out, "   ");
        }
        char chars[kHexPerLine + 1];
        for (unsigned long i = 0; i < count; i++) {
            unsigned char c = data()[line + i];
            chars[i] = is_print(c) ? static_cast<char>(c) : '.';
        }
        chars[count] = '\0';
        out += snprintf(out, end - out, "   %s\r\n", chars);
    }
    return output_buffer;
}

}  // namespace palvex
