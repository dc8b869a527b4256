// Helpers shared by the library's singly linked lists (link first).
#ifndef TLX_SASLIST_UTIL_H
#define TLX_SASLIST_UTIL_H

#include <stddef.h>

template <typename T, typename Match> T *sas_find_first(T *list, Match match)
{
    for (; list; list = list->pNext)
        if (match(list))
            return list;
    return NULL;
}

// Before the first record whose Data.Index is equal or greater.
template <typename T> T *sas_insert_by_index(T *list, T *record)
{
    if (!record)
        return list;
    T **link = &list;
    while (*link && (*link)->Data.Index < record->Data.Index)
        link = &(*link)->pNext;
    record->pNext = *link;
    *link = record;
    return list;
}

template <typename T, typename Match> T *sas_unlink_first(T **list, Match match)
{
    if (!list)
        return NULL;
    for (T **link = list; *link; link = &(*link)->pNext) {
        if (match(*link)) {
            T *found = *link;
            *link = found->pNext;
            found->pNext = NULL;
            return found;
        }
    }
    return NULL;
}

#endif
