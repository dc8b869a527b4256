// The library's singly linked lists: controllers sorted by index, and
// freeing each controller's device lists.
#include "tvxScsi/libSasHba/sashba.h"
#include "tvxScsi/libSasHba/saslist_util.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

// A new record goes before the first one with an equal or greater index.
SAS_LL_HBA *InsertHba(SAS_LL_HBA *list, SAS_LL_HBA *record)
{
    // The returned head must be stored by the caller, since the record may become the first one; a
    // null record gives the list back unchanged. With indexes 0, 2 and 5 listed, a new 2 lands
    // between 0 and the old 2.
    return sas_insert_by_index(list, record);
}

namespace {

// Frees the records alone and leaves the caller's head null, so a second call does nothing.
// Controllers and enclosures need more teardown than this and have loops of their own.
template <typename T> void free_list(T **list)
{
    if (!list)
        return;
    while (*list) {
        // Read before the free, because the link lies inside the memory being released.
        T *next = (*list)->pNext;
        SasFreeMemory(*list);
        *list = next;
    }
}

}  // namespace

// The unlinked record passes to the caller with its handle and device lists intact;
// CreateSasHbaList relies on this to carry a known controller over into its new list. Null when no
// index matches.
SAS_LL_HBA *RemoveHbaByIndex(SAS_LL_HBA **list, uint32_t index)
{
    return sas_unlink_first(list, [index](SAS_LL_HBA *h) { return h->Data.Index == index; });
}

// If several controllers share a slot value, the first in list order is unlinked and the others
// stay.
SAS_LL_HBA *RemoveHbaBySlot(SAS_LL_HBA **list, uint8_t slot)
{
    return sas_unlink_first(list, [slot](SAS_LL_HBA *h) { return h->Data.Slot == slot; });
}

void FreePhysDrvList(SAS_LL_PHYDRV **list)
{
    free_list(list);
}

void FreeLogDrvList(SAS_LL_LOGDRV **list)
{
    free_list(list);
}

void FreeTapeDrvList(SAS_LL_TAPE_DRV **list)
{
    free_list(list);
}

void FreeExpanderList(SAS_LL_EXPANDER **list)
{
    free_list(list);
}

// -1 when there is no record.
int FreeHbaData(SAS_LL_HBA *hba)
{
    if (!hba)
        return -1;
    // The handle and the list heads are fields of the record, so the record itself has to be freed
    // last.
    CloseSasHandle(hba->hHBA);
    FreePhysDrvList(&hba->pPhyDrvHead);
    FreeLogDrvList(&hba->pLogDrvHead);
    // Enclosures have their own function because each must also leave the process's registry,
    // which points into the record.
    FreeBoxList(&hba->pBoxHead);
    FreeExpanderList(&hba->pExpanderHead);
    FreeTapeDrvList(&hba->pTapeDrvHead);
    SasFreeMemory(hba);
    return 0;
}

// Empties the list but does not free the head structure, which can be filled again afterwards.
int FreeSasList(SAS_LL_HEAD *head)
{
    if (!head)
        return -1;
    while (head->pHead) {
        SAS_LL_HBA *next = head->pHead->pNext;
        FreeHbaData(head->pHead);
        head->pHead = next;
    }
    return 0;
}

// -1 when no controller has the index.
int FreeHbaByIndex(SAS_LL_HBA **list, uint32_t index)
{
    SAS_LL_HBA *hba = RemoveHbaByIndex(list, index);
    return hba ? FreeHbaData(hba) : -1;
}

// Start of a mark and sweep: UpdateHba clears the marks through this function, UpdateLogDrvData
// sets Status to 1 on drives a RAID set names, and CreateSasLogDrvList passes those still at 0 to
// TestAndRemoveDrive. This Status belongs to the record and is separate from Data.Status.
void ClearPhyDrvStatus(SAS_LL_HBA *hba)
{
    for (SAS_LL_PHYDRV *d = hba->pPhyDrvHead; d; d = d->pNext) {
        d->Status = 0;
        d->BayId = 0;
    }
}

// A tape drive that nothing updates later in the refresh keeps condition 4, and UpdateSasHbaData
// then raises the controller's overall condition to 4.
void SetTapeDrivesOffline(SAS_LL_HBA *hba)
{
    for (SAS_LL_TAPE_DRV *t = hba->pTapeDrvHead; t; t = t->pNext) {
        t->Data.Status = 3;
        t->Data.Condition = 4;
        t->DataStatus = 0;
    }
}

// The records stay listed and just their marks return to 0. This has to come before the steps that
// look for devices, or it would wipe marks they have set.
void ClearTopologyStatus(SAS_LL_HBA *hba)
{
    for (SAS_LL_EXPANDER *e = hba->pExpanderHead; e; e = e->pNext)
        e->Status = 0;
    for (SAS_LL_BOX *b = hba->pBoxHead; b; b = b->pNext) {
        b->Status = 0;
        b->Explored = 0;
    }
}

// ---- Expanders, in discovery order.

SAS_LL_EXPANDER *FindExpanderBySasAddress(SAS_LL_EXPANDER *list, const uint8_t *address)
{
    return sas_find_first(list, [address](SAS_LL_EXPANDER *e) {
        // The address is 8 raw bytes that may include zeros, so a string comparison could stop too
        // early.
        return memcmp(e->bSASAddress, address, 8) == 0;
    });
}

SAS_LL_EXPANDER *FindExpanderByPosition(SAS_LL_EXPANDER *list, const POSITION *position)
{
    return sas_find_first(
        list, [position](SAS_LL_EXPANDER *e) { return SasSamePosition(&e->Position, position); });
}

// Appended at the end; a record whose SAS address is listed already is freed.
void InsertExpander(SAS_LL_EXPANDER **list, SAS_LL_EXPANDER *record)
{
    // Ownership passes to this function once both pointers are given: the record ends up linked or
    // freed, and no result tells which, so the caller should not go on using its pointer.
    if (!list || !record)
        return;
    if (FindExpanderBySasAddress(*list, record->bSASAddress)) {
        SasFreeMemory(record);
        return;
    }
    SAS_LL_EXPANDER **link = list;
    while (*link)
        link = &(*link)->pNext;
    record->pNext = NULL;
    *link = record;
}

// Matches the record itself, not its address bytes. The caller owns what comes back; null means it
// was not listed.
SAS_LL_EXPANDER *RemoveExpander(SAS_LL_EXPANDER **list, SAS_LL_EXPANDER *record)
{
    return sas_unlink_first(list, [record](SAS_LL_EXPANDER *e) { return e == record; });
}

// ---- Enclosures, sorted by enclosure number, and the process's registry.

namespace {

// One registry for the controllers of the process, ordered by controller index and then enclosure
// number. Positions 0 to bNumInstance - 1 are in use, and they point into enclosure records that
// the registry does not own.
STORAGE_LIST storage_list;

uint32_t registry_controller(const STOR_BOX_INSTANCE *i)
{
    return i->RegStorSys.tvxSSboxNewCntlrIndex;
}

// Keeps bStorageInstance equal to the array position. Entries before "from" have not moved and
// need no change.
void renumber_registry(int from)
{
    for (int i = from; i < storage_list.bNumInstance; i++)
        storage_list.stor_boxes[i]->bStorageInstance = (uint8_t)i;
}

}  // namespace

// Stores the pointer, not a copy, so the instance must stay in place until BoxRemoveInstance takes
// it out. On -1 the registry is unchanged.
int BoxInsertInstance(STOR_BOX_INSTANCE *instance)
{
    if (!instance)
        return -1;
    if (storage_list.bNumInstance >= SAS_MAX_BOXES) {
        fprintf(stderr, "brelkad: Storage Box Array Full\n");
        return -1;
    }
    int at = 0;
    uint32_t controller = registry_controller(instance);
    uint8_t number = instance->RegStorSys.tvxSSboxBusIndex;
    // Stops at the first entry that sorts after the new one, so an equal pair stays ahead of it.
    // With (0,1), (0,3) and (1,1) held, (0,2) gets position 1 and the last two move to 2 and 3.
    for (; at < storage_list.bNumInstance; at++) {
        const STOR_BOX_INSTANCE *e = storage_list.stor_boxes[at];
        if (registry_controller(e) > controller ||
            (registry_controller(e) == controller && e->RegStorSys.tvxSSboxBusIndex > number))
            break;
    }
    memmove(&storage_list.stor_boxes[at + 1], &storage_list.stor_boxes[at],
            sizeof(storage_list.stor_boxes[0]) * (size_t)(storage_list.bNumInstance - at));
    storage_list.stor_boxes[at] = instance;
    storage_list.bNumInstance++;
    renumber_registry(at);
    return 0;
}

// The entry is found by controller index and enclosure number, not by pointer, so neither may
// change while the instance is registered.
int BoxRemoveInstance(STOR_BOX_INSTANCE *instance)
{
    int at = -1;
    for (int i = 0; instance && i < storage_list.bNumInstance; i++) {
        const STOR_BOX_INSTANCE *e = storage_list.stor_boxes[i];
        if (registry_controller(e) == registry_controller(instance) &&
            e->RegStorSys.tvxSSboxBusIndex == instance->RegStorSys.tvxSSboxBusIndex) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        fprintf(stderr, "brelkad:Error Deleting storbox entry\n");
        return -1;
    }
    // Lowered first so that the length below counts just the entries behind the gap: with 5
    // entries and position 1, the count becomes 4 and 3 pointers move.
    storage_list.bNumInstance--;
    memmove(&storage_list.stor_boxes[at], &storage_list.stor_boxes[at + 1],
            sizeof(storage_list.stor_boxes[0]) * (size_t)(storage_list.bNumInstance - at));
    storage_list.stor_boxes[storage_list.bNumInstance] = NULL;
    renumber_registry(at);
    // Flag and counter change together, so removing the same instance again cannot lower
    // bNumInited twice.
    if (instance->bIsInited) {
        instance->bIsInited = 0;
        if (storage_list.bNumInited)
            storage_list.bNumInited--;
    }
    return 0;
}

// A live view, not a snapshot: later inserts and removals show through it and shift positions.
const STORAGE_LIST *SasStorageList(void)
{
    return &storage_list;
}

// Before the first enclosure with an equal or greater number; the record
// joins the registry (a full registry leaves it listed all the same).
SAS_LL_BOX *InsertBox(SAS_LL_BOX *list, SAS_LL_BOX *record)
{
    if (!record)
        return list;
    SAS_LL_BOX **link = &list;
    while (*link && (*link)->SsBox.RegStorSys.tvxSSboxBusIndex <
                        record->SsBox.RegStorSys.tvxSSboxBusIndex)
        link = &(*link)->pNext;
    record->pNext = *link;
    *link = record;
    // The registry gets the address of a part of this record, which ties the record's lifetime to
    // its entry.
    BoxInsertInstance(&record->SsBox);
    return list;
}

SAS_LL_BOX *FindBoxBySasAddress(SAS_LL_BOX *list, const uint8_t *address)
{
    return sas_find_first(
        list, [address](SAS_LL_BOX *b) { return memcmp(b->bSASAddress, address, 8) == 0; });
}

SAS_LL_BOX *FindBoxByIndex(SAS_LL_BOX *list, uint32_t number)
{
    return sas_find_first(list, [number](SAS_LL_BOX *b) {
        // Just the low byte of the number counts: 0x102 finds enclosure 2.
        return b->SsBox.RegStorSys.tvxSSboxBusIndex == (uint8_t)(number & 0xff);
    });
}

// Unlinks from the controller's list only. The registry entry stays, so BoxRemoveInstance must run
// before the record is freed.
SAS_LL_BOX *RemoveBox(SAS_LL_BOX **list, SAS_LL_BOX *record)
{
    return sas_unlink_first(list, [record](SAS_LL_BOX *b) { return b == record; });
}

void FreeBoxList(SAS_LL_BOX **list)
{
    if (!list)
        return;
    while (*list) {
        SAS_LL_BOX *next = (*list)->pNext;
        // Has to precede the free, since it reads the record and the registry still points into
        // it.
        BoxRemoveInstance(&(*list)->SsBox);
        SasFreeMemory(*list);
        *list = next;
    }
}

// 1 + the largest box number on that port (names compared ignoring case).
uint8_t FindNextBoxNumber(SAS_LL_BOX *list, const char *port)
{
    // Gaps are not filled: boxes 1 and 3 on the port give 4. A port without boxes gives 1.
    unsigned largest = 0;
    for (; list; list = list->pNext) {
        const TVX_STORAGE_SYSTEM &s = list->SsBox.RegStorSys;
        if (strcasecmp(s.tvxSSboxHostConnector, port) == 0 && s.tvxSSboxBoxOnConnector > largest)
            largest = s.tvxSSboxBoxOnConnector;
    }
    return (uint8_t)(largest + 1);
}

bool SasSamePosition(const POSITION *a, const POSITION *b)
{
    // Compares the whole structure bytewise, so any padding bytes in it must match as well as the
    // fields.
    return memcmp(a, b, sizeof(POSITION)) == 0;
}
