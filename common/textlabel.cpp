/*
 * Picks labelled fields out of text lines without copying them: tlx_label_split sets pointers into
 * the caller's line, and tlx_label_is, tlx_label_value and tlx_label_word work on those pointers.
 * The line must therefore stay in place and unchanged until the last of these calls.
 * tlx_text_lines feeds such parsing by reading a whole stream into strings first.
 */
#include "common/textlabel.h"

#include <ctype.h>
#include <string.h>

#include "common/textin.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

size_t put(char *out, size_t size, const char *text, size_t len)
{
    // Without room for a terminator nothing is written, and size - 1 below cannot wrap.
    if (size == 0)
        return 0;
    if (len > size - 1)
        len = size - 1;
    memcpy(out, text, len);
    out[len] = '\0';
    return len;
}

}  // namespace

bool tlx_whole_name(const char *text, size_t len, const char *name)
{
    while (len > 0 && isspace(static_cast<unsigned char>(*text))) {
        ++text;
        --len;
    }
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1])))
        --len;
    return len > 0 && strlen(name) == len && memcmp(text, name, len) == 0;
}

bool tlx_label_split(const char *line, struct tlx_labelled *out)
{
    const char *p = line;
    while (is_blank(*p))
        ++p;
    // The first colon splits, so "Address: 0000:03:00.0" keeps "0000:03:00.0" as its value.
    const char *colon = strchr(p, ':');
    if (colon == nullptr)
        return false;
    const char *label_end = colon;
    while (label_end > p && is_blank(label_end[-1]))
        --label_end;
    if (label_end == p)
        return false;
    const char *v = colon + 1;
    while (is_blank(*v))
        ++v;
    const char *v_end = v + strcspn(v, "\r\n");
    while (v_end > v && is_blank(v_end[-1]))
        --v_end;
    out->label = p;
    out->label_len = static_cast<size_t>(label_end - p);
    out->value = v;
    out->value_len = static_cast<size_t>(v_end - v);
    return true;
}

bool tlx_label_is(const struct tlx_labelled *l, const char *want)
{
    size_t i = 0;
    const char *w = want;
    for (;;) {
        while (i < l->label_len && is_blank(l->label[i]))
            ++i;
        while (is_blank(*w))
            ++w;
        // Blanks are skipped on both sides before this test, so trailing ones do not matter; a
        // match needs both texts to end together, which keeps a mere prefix from passing.
        if (i == l->label_len || *w == '\0')
            return i == l->label_len && *w == '\0';
        if (tolower(static_cast<unsigned char>(l->label[i])) != tolower(static_cast<unsigned char>(*w)))
            return false;
        ++i;
        ++w;
    }
}

size_t tlx_label_value(const struct tlx_labelled *l, char *out, size_t size)
{
    return put(out, size, l->value, l->value_len);
}

size_t tlx_label_word(const struct tlx_labelled *l, char *out, size_t size)
{
    size_t n = 0;
    while (n < l->value_len && !is_blank(l->value[n]))
        ++n;
    return put(out, size, l->value, n);
}

std::vector<std::string> tlx_text_lines(FILE *fp, const char *name, size_t size)
{
    std::vector<std::string> out;
    std::vector<char> buf(size);
    struct tlx_lines r;
    tlx_lines_init(&r, fp, name);
    while (tlx_lines_next(&r, buf.data(), size)) {
        // Cuts at the first CR or LF; a NUL within the line also ends the stored string.
        buf[strcspn(buf.data(), "\r\n")] = '\0';
        out.emplace_back(buf.data());
    }
    tlx_lines_done(&r);
    return out;
}
