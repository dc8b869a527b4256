// The four table loaders of the iSCSI module: rows from the lists, under
// the module's lock, and the connection traps.
#include <string.h>

#include "tlxd/tlxd.h"
#include "tlxd/trap.h"
#include "tvxiScsi/data_access/iScsi_vmware.h"
#include "tvxiScsi/tvxiScsi.h"
#include "tvxiScsi/tvxiScsiConnectionAttributesTable.h"
#include "tvxiScsi/tvxiScsiInstanceAttributesTable.h"
#include "tvxiScsi/tvxiScsiPortalAttributesTable.h"
#include "tvxiScsi/tvxiScsiSessionAttributesTable.h"

namespace {

// The name under which a connection trap carries the adapter's description; no row index is
// appended to it.
const oid tvxiScsiInstDescr_oid[] = {TLX_TOLVEX_OID, 169, 2, 2, 1, 1, 2};
// The IP protocol number of TCP.
const int32_t kProtocolTcp = 6;
const int32_t kDigestNone = 3;
// False as an SNMP TruthValue, where true is 1.
const int32_t kFalse = 2;

// The start every loader shares: nothing to do before the module has
// adapters, or while another load holds the lock; else the lists are
// refreshed (at most every 120 s) and the lock is held.
bool begin_load(const char *token)
{
    // Tested before the lock is touched, because the mutex is set up by initialize_iScsiList and
    // destroyed by uninitialize_iScsi.
    if (iScsiInitialized == 0) {
        DEBUGMSGTL((token, "iScsiInitialized Not Set.  Nothing to do.\n"));
        return false;
    }
    // The mutex is of the error-checking kind, so a thread that already owns it gets an error here
    // instead of hanging.
    if (lock_iscsi_mutex() != 0) {
        DEBUGMSGTL((token, "lock_iscsi_mutex() returned ERROR.\n"));
        return false;
    }
    // Runs under the lock because a refresh frees and replaces the lists the loaders walk. After
    // true the caller owes an unlock, which is why the loaders skip a bad record with continue and
    // do not return from their loops.
    get_all_iscsi_data();
    return true;
}

// A row's text (cut to its column) against a record's: equal when the
// record's text, cut the same way, is the row's.
bool same_text(const char *row, size_t row_len, const char *record)
{
    // The length is compared as well as the bytes, so a row with "vmhba6" (6) does not match a
    // record with "vmhba64" (7), although the first six bytes agree.
    size_t n = strnlen(record, TVXISCSI_TEXT - 1);
    return n == row_len && memcmp(row, record, n) == 0;
}

// Inserts a new row; when a row that kept its index already holds this
// one (positions shift as earlier entries go), the row takes the next free
// value of its last index instead of being lost.
template <typename Row>
int insert_new(netsnmp_container *container, Row *row, size_t n, netsnmp_container_obj_func *free_row)
{
    // n is the number of index parts. If a kept session row holds (1, 1, 2) and a new record also
    // stands at position 2, the new row moves on to (1, 1, 3), or further if that is taken too.
    // The loop relies on oid_index pointing at row->index, and afterwards the row's last index can
    // differ from the record's Index.
    while (CONTAINER_FIND(container, &row->oid_index) != nullptr)
        ++row->index[n - 1];
    return tlxmib_insert_row(container, row, free_row);
}

void adapter_description(uint32_t hba, char *text)
{
    // getHbaModel writes nothing for an index outside 1 to NumiScsiHost, so the clearing makes the
    // description of an unknown adapter empty rather than stack garbage.
    memset(text, 0, TVXISCSI_TEXT);
    getHbaModel(hba, text);
}

void connection_event(int trap, uint32_t hba, unsigned char condition)
{
    char text[TVXISCSI_TEXT];
    adapter_description(hba, text);
    // One byte serves all connections, so it holds the condition of the latest event; it is stored
    // before the trap goes out.
    tvxHostMibHealthStatusArray[TVXISCSI_HEALTH_BYTE] = condition;
    iscsi_send_trap(trap, text);
}

// A session is known by adapter, target and ISID, not by its list position, which can change from
// one collection to the next.
bool session_matches(const tvxiScsiSessionAttributesTable_entry *row, const iSCSISession *s)
{
    return same_text(row->tvxiScsiSsnHBAName, row->tvxiScsiSsnHBAName_len, s->HBAName) &&
           same_text(row->tvxiScsiSsnTargetName, row->tvxiScsiSsnTargetName_len, s->targetName) &&
           same_text(row->tvxiScsiSsnISID, row->tvxiScsiSsnISID_len, s->ISID);
}

// The CID is needed on top of the session's three texts because connections of one session share
// those.
bool connection_matches(const tvxiScsiConnectionAttributesTable_entry *row, const iSCSIConnection *c)
{
    return same_text(row->tvxiScsiCxnHBAName, row->tvxiScsiCxnHBAName_len, c->HBAName) &&
           same_text(row->tvxiScsiCxnTargetName, row->tvxiScsiCxnTargetName_len, c->targetName) &&
           same_text(row->tvxiScsiCxnISID, row->tvxiScsiCxnISID_len, c->ISID) &&
           row->tvxiScsiCxnAttrCid == static_cast<int32_t>(c->CID);
}

// Matches every row with the first record it stands for (marking the
// record, refreshing the row) and removes the rows that stand for none,
// calling lost(row) before each removal; the walk starts again after one.
template <typename Row, typename Record, typename Match, typename Lost>
void match_rows(netsnmp_container *container, Record *records, int count, Match matches,
                void (*update)(Row *, const Record *), Lost lost)
{
    Row *row = static_cast<Row *>(CONTAINER_FIRST(container));
    while (row != nullptr) {
        Record *found = nullptr;
        for (int i = 0; i < count && found == nullptr; ++i) {
            if (matches(row, &records[i]))
                found = &records[i];
        }
        if (found != nullptr) {
            // The mark tells the caller's second loop that this record has its row; records left
            // at 0 get a new one.
            found->inContainer = 1;
            update(row, found);
            row = static_cast<Row *>(CONTAINER_NEXT(container, row));
            continue;
        }
        // Called while the row still exists, since the connection loader's callback reads the
        // adapter index from it.
        lost(row);
        iscsi_remove_row(container, row);
        // The removed row can no longer lead to its successor, so the walk begins anew. It still
        // ends, because a restart follows the removal of a row; rows matched earlier are just
        // refreshed once more.
        row = static_cast<Row *>(CONTAINER_FIRST(container));
    }
}

}  // namespace

void iscsi_send_trap(int trap, const char *description)
{
    // This code is separate from the health byte that connection_event stores: up gives 1, down
    // gives 4, and another trap number gives 0.
    int condition = trap == TVXISCSI_TRAP_CONNECTION_UP ? 1 : trap == TVXISCSI_TRAP_CONNECTION_DOWN ? 4 : 0;
    DEBUGMSGTL(("iscsi", "%s: trap = %d\n", "iscsi_send_trap", trap));
    netsnmp_variable_list *vars = nullptr;
    snmp_varlist_add_variable(&vars, tvxiScsiInstDescr_oid, OID_LENGTH(tvxiScsiInstDescr_oid), ASN_OCTET_STR,
                              description, strnlen(description, TVXISCSI_TEXT - 1));
    tlx_send_trap(trap, condition, vars);
}

int iScsiInstance_container_load(netsnmp_container *container)
{
    if (!begin_load("iscsiInstance:container:load"))
        return 0;
    // Adapters are matched by index alone and no row is removed here: the list keeps the length it
    // got at module start, and a filled record keeps its Index.
    for (int i = 0; i < NumiScsiHost && piScsiHead != nullptr; ++i) {
        const iSCSIHBA *hba = &piScsiHead[i];
        // A record the listing has not filled yet has no row.
        if (hba->Index == 0)
            continue;
        oid index = hba->Index;
        netsnmp_index key = {1, &index};
        auto *row = static_cast<tvxiScsiInstanceAttributesTable_entry *>(CONTAINER_FIND(container, &key));
        bool fresh = row == nullptr;
        if (fresh)
            row = tvxiScsiInstanceAttributesTable_createEntry(container, index);
        if (row == nullptr) {
            DEBUGMSGTL(("iscsiInstance:container:load", "Error! NULL Entry created\n"));
            continue;
        }
        ISCSI_SET_TEXT(row, tvxiScsiInstDescr, hba->modelName);
        ISCSI_SET_TEXT(row, tvxiScsiInstVendorID, hba->vendorName);
        // A row that was found is already in the container, so just a new one is inserted, after
        // its texts are set.
        if (fresh)
            tlxmib_insert_row(container, row, tvxiScsiInstanceAttributesTable_freeEntry_cb);
    }
    unlock_iscsi_mutex();
    return 0;
}

int iScsiPortal_container_load(netsnmp_container *container)
{
    if (!begin_load("iscsiPortal:container:load"))
        return 0;
    for (int i = 0; i < NumiScsiPortal && piScsiPortalHead != nullptr; ++i) {
        const iSCSIPortal *p = &piScsiPortalHead[i];
        // The second part is the line's position in the whole portal list, not a count per
        // adapter: the second portal listed, on adapter 1, gets (1, 2). An adapter name that is
        // not found gives 0 as the first part.
        oid index[2] = {p->HbaIndex, p->Index};
        netsnmp_index key = {2, index};
        auto *row = static_cast<tvxiScsiPortalAttributesTable_entry *>(CONTAINER_FIND(container, &key));
        bool fresh = row == nullptr;
        if (fresh)
            row = tvxiScsiPortalAttributesTable_createEntry(container, index[0], index[1]);
        if (row == nullptr) {
            DEBUGMSGTL(("iscsiPortal:container:load", "Error! NULL Entry created\n"));
            continue;
        }
        row->tvxiScsiPortalRowStatus = 1;
        row->tvxiScsiPortalAddrType = static_cast<int32_t>(p->addrType);
        ISCSI_SET_TEXT(row, tvxiScsiPortalAddr, p->address);
        // The listing supplies none of the values from here on; they are the same for all portals.
        row->tvxiScsiPortalProtocol = kProtocolTcp;
        row->tvxiScsiPortalSecondaryHdrDigest = kDigestNone;
        row->tvxiScsiPortalSecondaryDataDigest = kDigestNone;
        row->tvxiScsiPortalRecvMarker = kFalse;
        if (fresh)
            tlxmib_insert_row(container, row, tvxiScsiPortalAttributesTable_freeEntry_cb);
    }
    unlock_iscsi_mutex();
    return 0;
}

int iScsiSession_container_load(netsnmp_container *container)
{
    if (!begin_load("iscsiSession:container:load"))
        return 0;
    // An empty list skips the matching too, so the rows of an earlier load stay.
    if (NumiScsiSession > 0 && piScsiSessionHead != nullptr) {
        using Row = tvxiScsiSessionAttributesTable_entry;
        // Matching goes first so that surviving rows keep their indexes and lost rows give theirs
        // up before new rows look for a free one. A lost session sends no trap, hence the empty
        // callback.
        match_rows<Row>(container, piScsiSessionHead, NumiScsiSession, session_matches, iScsiSession_update_entry,
                        [](Row *) {});
        for (int i = 0; i < NumiScsiSession; ++i) {
            iSCSISession *s = &piScsiSessionHead[i];
            if (s->inContainer != 0)
                continue;
            Row *row = tvxiScsiSessionAttributesTable_createEntry(container, s->HbaIndex, s->NodeIndex, s->Index);
            if (row == nullptr) {
                DEBUGMSGTL(("iscsiSession:container:load", "Error! NULL Entry created\n"));
                continue;
            }
            iScsiSession_update_entry(row, s);
            // The mark is set just on success, so a record whose insertion failed is tried again
            // by the next load.
            if (insert_new(container, row, 3, tvxiScsiSessionAttributesTable_freeEntry_cb) == 0)
                s->inContainer = 1;
        }
    }
    unlock_iscsi_mutex();
    return 0;
}

int iScsiConnection_container_load(netsnmp_container *container)
{
    if (!begin_load("iscsiConnection:container:load"))
        return 0;
    if (NumiScsiConnection > 0 && piScsiConnectionHead != nullptr) {
        using Row = tvxiScsiConnectionAttributesTable_entry;
        // The first load reports nothing: the connections were there before us.
        bool first = CONTAINER_SIZE(container) == 0;
        // The container's size has to be taken before this call. If its one connection has been
        // replaced by another, the matching sends the down trap and empties the container; a test
        // made after that would take this for a first load and drop the up trap.
        match_rows<Row>(container, piScsiConnectionHead, NumiScsiConnection, connection_matches,
                        iScsiConnection_update_entry, [](Row *row) {
                            // The record is gone, so the adapter comes from the row. Its first
                            // index part is still the adapter's, as insert_new changes the last
                            // part alone.
                            connection_event(TVXISCSI_TRAP_CONNECTION_DOWN, static_cast<uint32_t>(row->index[0]),
                                             TVXISCSI_COND_FAILED);
                        });
        for (int i = 0; i < NumiScsiConnection; ++i) {
            iSCSIConnection *c = &piScsiConnectionHead[i];
            if (c->inContainer != 0)
                continue;
            // SessionIndex was looked up by ISID when the list was read, and is 0 if no session
            // had that ISID.
            Row *row = tvxiScsiConnectionAttributesTable_createEntry(container, c->HbaIndex, c->NodeIndex,
                                                                     c->SessionIndex, c->Index);
            if (row == nullptr) {
                DEBUGMSGTL(("iscsiConnection:container:load", "Error! NULL Entry created\n"));
                continue;
            }
            iScsiConnection_update_entry(row, c);
            if (insert_new(container, row, 4, tvxiScsiConnectionAttributesTable_freeEntry_cb) == 0)
                c->inContainer = 1;
            if (!first)
                connection_event(TVXISCSI_TRAP_CONNECTION_UP, c->HbaIndex, TVXISCSI_COND_OK);
        }
    }
    // The lock is held over the traps as well, because their description is read from the adapter
    // list.
    unlock_iscsi_mutex();
    return 0;
}
