#include "tvxHost/libtvxhost/hostfile.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

bool tvxho_read_line(FILE *fp, char *buf, size_t size)
{
    if (fgets(buf, static_cast<int>(size), fp) == nullptr)
        return false;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] != '\n' && n == size - 1) {
        int c;
        while ((c = getc(fp)) != EOF && c != '\n') {
        }
    }
    return true;
}

bool tvxho_next_word(const char **p, char *out, size_t size)
{
    const char *s = *p + strspn(*p, " \t\r\n");
    size_t len = strcspn(s, " \t\r\n");
    out[0] = '\0';
    if (len == 0) {
        *p = s;
        return false;
    }
    size_t cut = len < size - 1 ? len : size - 1;
    memcpy(out, s, cut);
    out[cut] = '\0';
    *p = s + len;
    return true;
}

bool tvxho_word_ll(const char *word, long long *value)
{
    if (word[0] == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(word, &end, 10);
    if (*end != '\0')
        return false;
    *value = v;
    return true;
}

int tvxho_file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? 1 : 0;
}
