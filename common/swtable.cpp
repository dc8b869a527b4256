#include "common/swtable.h"

#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Read in this order; the second holds the packages of the locker partition.
const char kVibDir[] = "/var/db/esximg/vibs/";
const char kLockerVibDir[] = "/locker/packages/var/db/locker/vibs/";

sw_table *pSW_installed_table = nullptr;
int SW_installed_count = 0;
pthread_mutex_t swtblMutex;
pthread_mutexattr_t swtblMutexAttr;

// An element of a descriptor and the field its text goes to.
struct VibElement {
    const char *open;
    const char *close;
    size_t offset;
    size_t size;
};

#define TLX_VIB_ELEMENT(tag, field) \
    {"<" tag ">", "</" tag ">", offsetof(sw_table, field), sizeof(sw_table::field)}

const VibElement kElements[] = {
    TLX_VIB_ELEMENT("name", name),
    TLX_VIB_ELEMENT("version", version),
    TLX_VIB_ELEMENT("vendor", vendor),
    TLX_VIB_ELEMENT("summary", summary),
    TLX_VIB_ELEMENT("description", description),
    TLX_VIB_ELEMENT("release-date", releasedate),
    TLX_VIB_ELEMENT("installdate", installdate),
    TLX_VIB_ELEMENT("acceptance-level", acceptancelevel),
};

// The search for one fixed text in a stream of bytes, one byte at a time
// (Knuth-Morris-Pratt), so that a descriptor of any length costs its size.
struct Matcher {
    const char *text;
    size_t len;
    size_t fail[24];
    size_t at;
};

void matcher_init(Matcher *m, const char *text)
{
    m->text = text;
    m->len = strlen(text);
    m->at = 0;
    m->fail[0] = 0;
    for (size_t i = 1, k = 0; i < m->len; ++i) {
        while (k > 0 && text[i] != text[k])
            k = m->fail[k - 1];
        if (text[i] == text[k])
            ++k;
        m->fail[i] = k;
    }
}

// true when c completes the text.
bool matcher_step(Matcher *m, char c)
{
    while (m->at > 0 && c != m->text[m->at])
        m->at = m->fail[m->at - 1];
    if (c == m->text[m->at])
        ++m->at;
    if (m->at < m->len)
        return false;
    m->at = m->fail[m->len - 1];
    return true;
}

// One element's search within the current line: for its open tag, then
// for the close tag after it; the first whole element of a line counts, as
// a search of the line from its start finds it.
struct ElementScan {
    const VibElement *element;
    Matcher open;
    Matcher close;
    enum { seeking, taking, done } state;
    char value[256];  // the longest field's room
    size_t taken;     // bytes since the open tag
};

void element_line_start(ElementScan *e)
{
    e->state = ElementScan::seeking;
    e->open.at = 0;
    e->close.at = 0;
    e->taken = 0;
}

void element_step(ElementScan *e, char c, sw_table *record)
{
    if (e->state == ElementScan::seeking) {
        if (matcher_step(&e->open, c)) {
            e->state = ElementScan::taking;
            e->taken = 0;
        }
        return;
    }
    if (e->state != ElementScan::taking)
        return;
    // The bytes up to the close tag, its own among them: the value is what
    // precedes it, cut to the field's size less one.
    if (e->taken < sizeof(e->value))
        e->value[e->taken] = c;
    ++e->taken;
    if (!matcher_step(&e->close, c))
        return;
    size_t n = e->taken - e->close.len;
    if (n > e->element->size - 1)
        n = e->element->size - 1;
    char *field = reinterpret_cast<char *>(record) + e->element->offset;
    memcpy(field, e->value, n);
    field[n] = '\0';
    e->state = ElementScan::done;
}

const size_t kElementCount = sizeof(kElements) / sizeof(kElements[0]);

}  // namespace

void tlx_parse_vib(FILE *fp, sw_table *record)
{
    static_assert(sizeof(ElementScan::value) >= sizeof(sw_table::summary), "room for the longest field");
    ElementScan scans[kElementCount];
    for (size_t i = 0; i < kElementCount; ++i) {
        scans[i].element = &kElements[i];
        matcher_init(&scans[i].open, kElements[i].open);
        matcher_init(&scans[i].close, kElements[i].close);
        element_line_start(&scans[i]);
    }
    Matcher module_tag, driver_tag;
    matcher_init(&module_tag, "<tag>module");
    matcher_init(&driver_tag, "<tag>driver");
    bool module = false, driver = false;
    // An element and its close tag stand on one line: a line end starts
    // every search afresh. A line may be of any length (real descriptors
    // are one line of many kilobytes).
    for (int c = getc(fp);; c = getc(fp)) {
        if (c == EOF || c == '\n') {
            // When one line has both tags, driver wins as a later line would.
            if (module)
                snprintf(record->swtag, sizeof(record->swtag), "%s", "module");
            if (driver)
                snprintf(record->swtag, sizeof(record->swtag), "%s", "driver");
            if (c == EOF)
                break;
            module = driver = false;
            module_tag.at = driver_tag.at = 0;
            for (ElementScan &e : scans)
                element_line_start(&e);
            continue;
        }
        char ch = static_cast<char>(c);
        for (ElementScan &e : scans)
            element_step(&e, ch, record);
        module = matcher_step(&module_tag, ch) || module;
        driver = matcher_step(&driver_tag, ch) || driver;
    }
}

namespace {

bool skipped_name(const char *name)
{
    return name[0] == '.' || strstr(name, "orig") != nullptr || strstr(name, ".sig") != nullptr;
}

// scandir's listing, or none when the directory cannot be listed.
int list_dir(const char *path, struct dirent ***list)
{
    *list = nullptr;
    int n = scandir(path, list, nullptr, alphasort);
    if (n < 0) {
        *list = nullptr;
        return 0;
    }
    return n;
}

void free_list(struct dirent **list, int n)
{
    for (int i = 0; i < n; ++i)
        free(list[i]);
    free(list);
}

}  // namespace

int lock_swtbl_mutex(void)
{
    return pthread_mutex_lock(&swtblMutex);
}

int unlock_swtbl_mutex(void)
{
    return pthread_mutex_unlock(&swtblMutex);
}

sw_table *init_sw_installed_table(void)
{
    pthread_mutexattr_init(&swtblMutexAttr);
    pthread_mutexattr_settype(&swtblMutexAttr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&swtblMutex, &swtblMutexAttr);
    return get_software_installed_table(nullptr);
}

void free_software_installed_table(void)
{
    free(pSW_installed_table);
    pSW_installed_table = nullptr;
    SW_installed_count = 0;
}

void deinit_sw_installed_table(void)
{
    free_software_installed_table();
    pthread_mutex_destroy(&swtblMutex);
    pthread_mutexattr_destroy(&swtblMutexAttr);
}

int get_vib_list(struct dirent **filelist, int vibcount, sw_table *pSWTbl, const char *pathname)
{
    if (filelist == nullptr || vibcount <= 0 || pSWTbl == nullptr)
        return 0;
    int filled = 0;
    for (int i = 0; i < vibcount; ++i) {
        const char *name = filelist[i]->d_name;
        if (skipped_name(name))
            continue;
        char path[256];
        int n = snprintf(path, sizeof(path), "%s%s", pathname, name);
        // A cut path would name another file.
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path))
            continue;
        FILE *fp = fopen(path, "r");
        if (fp == nullptr)
            continue;
        tlx_parse_vib(fp, &pSWTbl[filled]);
        fclose(fp);
        ++filled;
    }
    SW_installed_count += filled;
    return 0;
}

sw_table *get_software_installed_table(int *pVibCount)
{
    free_software_installed_table();

    struct dirent **first;
    struct dirent **second;
    int first_count = list_dir(kVibDir, &first);
    int second_count = list_dir(kLockerVibDir, &second);
    size_t total = static_cast<size_t>(first_count) + static_cast<size_t>(second_count);
    if (total > 0) {
        pSW_installed_table = static_cast<sw_table *>(calloc(total, sizeof(sw_table)));
        if (pSW_installed_table != nullptr) {
            get_vib_list(first, first_count, pSW_installed_table, kVibDir);
            get_vib_list(second, second_count, pSW_installed_table + SW_installed_count, kLockerVibDir);
        }
    }
    free_list(first, first_count);
    free_list(second, second_count);

    // Listings of empty directories still hold "." and "..".
    if (SW_installed_count == 0)
        free_software_installed_table();
    if (pVibCount != nullptr)
        *pVibCount = SW_installed_count;
    return pSW_installed_table;
}

int get_sw_entry(const char *pSwName, sw_table *pSwEntry)
{
    if (pSwName == nullptr || pSwEntry == nullptr)
        return 0;
    if (lock_swtbl_mutex() != 0)
        return 0;
    int found = 0;
    for (int i = 0; i < SW_installed_count; ++i) {
        if (strcmp(pSW_installed_table[i].name, pSwName) == 0) {
            *pSwEntry = pSW_installed_table[i];
            found = 1;
            break;
        }
    }
    unlock_swtbl_mutex();
    return found;
}
