// Reading the collector's text files: bounded lines and words.
#ifndef TLX_TVXHOST_HOSTFILE_H
#define TLX_TVXHOST_HOSTFILE_H

#include <stddef.h>
#include <stdio.h>

// Reads one line of at most size - 1 characters into buf (newline kept when
// it fits); the rest of a longer line is read and dropped, so it never
// counts as a line of its own. false at the end of the file.
bool tvxho_read_line(FILE *fp, char *buf, size_t size);

// Copies the next blank-separated word at *p into out, cut to size - 1,
// and moves *p past the whole word. false when no word is left.
bool tvxho_next_word(const char **p, char *out, size_t size);

// A whole word as a decimal number of at most 64 bits (clamped on
// overflow); false when the word is not a number.
bool tvxho_word_ll(const char *word, long long *value);

// 1 when stat() succeeds on path, else 0.
int tvxho_file_exists(const char *path);

#endif
