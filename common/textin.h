// Reading outside text: lines into fixed buffers and numbers with their
// range. Every reader of host command output, host files and device text
// goes through these, so that a flooding or malformed input costs what its
// size costs and never passes for other data.
#ifndef TLX_COMMON_TEXTIN_H
#define TLX_COMMON_TEXTIN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "common/util.h"

// The next line of fp that fits buf (size bytes, terminator included) goes
// into buf with its line end, if it had one. A longer line is read to its
// end and discarded whole, never cut or split into further lines; *dropped
// (when not NULL) counts them. false at end of input.
bool tlx_read_line(FILE *fp, char *buf, size_t size, unsigned *dropped);

// One log line through log (NULL: tlx_syslog) when dropped is not 0,
// naming the input.
void tlx_log_dropped_lines(const char *name, unsigned dropped, tlx_log_fn log);

// A whole-line reader bound to one input: the input's name for the log line
// and its count of discarded lines, logged once by tlx_lines_done through
// log. tlx_lines_init sets log to NULL (tlx_syslog); a program that logs
// as another sets it after.
struct tlx_lines {
    FILE *fp;
    const char *name;
    unsigned dropped;
    tlx_log_fn log;
};
void tlx_lines_init(struct tlx_lines *r, FILE *fp, const char *name);
bool tlx_lines_next(struct tlx_lines *r, char *buf, size_t size);
// tlx_lines_next with the count of bytes stored in *length: the line end
// when it was stored, and NUL bytes within the line, included.
bool tlx_lines_next_len(struct tlx_lines *r, char *buf, size_t size, size_t *length);
void tlx_lines_done(struct tlx_lines *r);

// A decimal (base 10) or hexadecimal (base 16, "0x" allowed) integer at
// the start of text, after blanks, with an optional sign for base 10. True
// when there are digits and the value lies within [min, max]; otherwise
// false and *value untouched. With end not NULL, *end gets the first byte
// after the digits; with end NULL only blanks and a line end may follow.
bool tlx_parse_int(const char *text, int base, long long min, long long max, long long *value,
                   const char **end);
// The same for an unsigned value up to max (no sign accepted).
bool tlx_parse_uint(const char *text, int base, unsigned long long max, unsigned long long *value,
                    const char **end);

// Typed forms of tlx_parse_int for the common field widths.
bool tlx_parse_i32(const char *text, int min, int max, int *value, const char **end);
bool tlx_parse_u32(const char *text, uint32_t max, uint32_t *value, const char **end);

#endif
