// Byte strings for packet tests: hex text in, little-endian fields in and
// out, hex text back.
#ifndef TLX_TESTS_COMMON_BYTES_H
#define TLX_TESTS_COMMON_BYTES_H

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// "0c 00 93" or "0c0093": two hex digits a byte, blanks skipped.
inline Bytes hex(const char *text)
{
    Bytes out;
    for (const char *p = text; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return out;
}

inline std::string hexstr(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline void put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

inline void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

inline unsigned get16(const Bytes &b, size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

inline uint32_t get32(const Bytes &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

#endif
