// Reading the collector's text files: bounded words, and the whole lines
// of common/textin.h.
#ifndef TLX_TVXHOST_HOSTFILE_H
#define TLX_TVXHOST_HOSTFILE_H

#include <stddef.h>
#include <stdio.h>

// Copies the next blank-separated word at *p into out, cut to size - 1,
// and moves *p past the whole word. false when no word is left.
bool tvxho_next_word(const char **p, char *out, size_t size);

// A whole word as a decimal number within [min, max]; false when the word
// is not a number or lies outside the range.
bool tvxho_word_ll(const char *word, long long min, long long max, long long *value);

// 1 when stat() succeeds on path, else 0.
int tvxho_file_exists(const char *path);

#endif
