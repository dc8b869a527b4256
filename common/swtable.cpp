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

const size_t kVibLineSize = 4096;

// The text between an open tag and the first close tag after it replaces
// the whole field, cut to the field's size less one.
void take_element(const char *line, const VibElement &element, sw_table *record)
{
    const char *start = strstr(line, element.open);
    if (start == nullptr)
        return;
    start += strlen(element.open);
    const char *end = strstr(start, element.close);
    if (end == nullptr)
        return;
    size_t n = static_cast<size_t>(end - start);
    if (n > element.size - 1)
        n = element.size - 1;
    char *field = reinterpret_cast<char *>(record) + element.offset;
    memcpy(field, start, n);
    field[n] = '\0';
}

void parse_vib(FILE *fp, sw_table *record)
{
    char line[kVibLineSize];
    while (fgets(line, sizeof(line), fp) != nullptr) {
        for (const VibElement &element : kElements)
            take_element(line, element, record);
        // When one line has both tags, driver wins as a later line would.
        if (strstr(line, "<tag>module") != nullptr)
            snprintf(record->swtag, sizeof(record->swtag), "%s", "module");
        if (strstr(line, "<tag>driver") != nullptr)
            snprintf(record->swtag, sizeof(record->swtag), "%s", "driver");
    }
}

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
        parse_vib(fp, &pSWTbl[filled]);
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
