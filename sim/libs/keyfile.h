// The key=value files of the simulated host's platform libraries: a
// device's profile file and the state file a test may write beside it,
// the state's keys winning. Included by each library (static functions).
#ifndef TLX_SIM_LIBS_KEYFILE_H
#define TLX_SIM_LIBS_KEYFILE_H

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FILE_MAX 8192
#define VALUE_MAX 256

typedef struct {
    char profile[FILE_MAX];
    char state[FILE_MAX];
} key_conf;

static int read_file(const char *dir, const char *name, char *buf, size_t size)
{
    char path[256];
    buf[0] = '\0';
    snprintf(path, sizeof(path), "%s%s", dir, name);
    FILE *f = fopen(path, "re");
    if (f == NULL)
        return -1;
    size_t n = fread(buf, 1, size - 1, f);
    buf[n] = '\0';
    fclose(f);
    return 0;
}

// "key=value" of one line of text (leading blanks and '#' lines skipped);
// 1 when found.
static int find_value(const char *text, const char *key, char *out, size_t size)
{
    size_t keylen = strlen(key);
    for (const char *line = text; line && *line;) {
        const char *end = strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : strlen(line);
        while (len > 0 && (*line == ' ' || *line == '\t')) {
            line++;
            len--;
        }
        if (len > keylen && line[0] != '#' && strncmp(line, key, keylen) == 0 && line[keylen] == '=') {
            size_t vlen = len - keylen - 1;
            while (vlen > 0 && isspace((unsigned char)line[keylen + vlen]))
                vlen--;
            if (vlen > size - 1)
                vlen = size - 1;
            memcpy(out, line + keylen + 1, vlen);
            out[vlen] = '\0';
            return 1;
        }
        line = end ? end + 1 : NULL;
    }
    return 0;
}

static const char *value(const key_conf *c, const char *key, char *out)
{
    if (find_value(c->state, key, out, VALUE_MAX) || find_value(c->profile, key, out, VALUE_MAX))
        return out;
    out[0] = '\0';
    return out;
}

static unsigned long long number(const key_conf *c, const char *key)
{
    char buf[VALUE_MAX];
    return strtoull(value(c, key, buf), NULL, 0);
}

#endif
