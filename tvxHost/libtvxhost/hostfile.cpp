/*
 * Small helpers for the collector's text files: splitting off words, strict number conversion and
 * a test for a file's existence.
 */
#include "tvxHost/libtvxhost/hostfile.h"

#include <string.h>
#include <sys/stat.h>

#include "common/textin.h"

bool tvxho_next_word(const char **p, char *out, size_t size)
{
    const char *s = *p + strspn(*p, " \t\r\n");
    size_t len = strcspn(s, " \t\r\n");
    out[0] = '\0';
    if (len == 0) {
        *p = s;
        return false;
    }
    // With size 4, "abcdef" is stored as "abc", yet *p still moves past all six characters, so the
    // next call starts at the next word.
    size_t cut = len < size - 1 ? len : size - 1;
    memcpy(out, s, cut);
    out[cut] = '\0';
    *p = s + len;
    return true;
}

bool tvxho_word_ll(const char *word, long long min, long long max, long long *value)
{
    // No blanks in a word: the number is all of it.
    return word[0] != '\0' && word[0] != ' ' && tlx_parse_int(word, 10, min, max, value, nullptr);
}

int tvxho_file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? 1 : 0;
}
