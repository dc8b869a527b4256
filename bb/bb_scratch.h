// Host commands of the black-box process: each runs into a scratch file of
// its own under /tmp, which is read once and removed.
#ifndef TLX_BB_BB_SCRATCH_H
#define TLX_BB_BB_SCRATCH_H

#include <stddef.h>
#include <stdio.h>

// Command lines are built into this many bytes.
#define BB_CMD_LINE 256

// Builds the command line from format (fixed text; outside text only in
// shell-quoted form) and runs it within the host-command time limit after
// making file afresh, so that its redirection follows nothing planted there
// (a planted directory is moved aside). Returns 0 when the line ran, -1
// when it did not fit or the file could not be made (logged; then it is not
// run, and the report that needed it tries again the next time).
int bb_run(const char *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The scratch file, when root alone can have written it; NULL otherwise.
FILE *bb_open_scratch(const char *file);
// Closes fp (when given) and removes the file.
void bb_close_scratch(FILE *fp, const char *file);

// The next blank-separated word from p: copied into out (at most size - 1
// characters), its whole length in *len (when given). Returns the text
// after the word, or NULL when no word is left.
const char *bb_next_word(const char *p, char *out, size_t size, size_t *len);

#endif
