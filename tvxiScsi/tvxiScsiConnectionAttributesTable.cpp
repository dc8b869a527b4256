/*
 * Serves the iSCSI connection table from rows held in the table's container. A row is made by
 * tvxiScsiConnectionAttributesTable_createEntry, iScsiConnection_update_entry copies a connection
 * record into it, and answer later turns the stored row and a column number into a typed value.
 * Answers thus come from the rows and not from the connection list. The TlxMibTable descriptor
 * ties the loader, the answers and the freeing of rows together.
 */
#include "tvxiScsi/tvxiScsiConnectionAttributesTable.h"

#include "tlxd/trap.h"
#include "tvxiScsi/tvxiScsiPortalAttributesTable.h"

namespace {

const oid table_oid[] = {TLX_TOLVEX_OID, 169, 2, 12, 1};
// The IP protocol number of TCP. A connection record holds no protocol, so each updated row gets
// this constant.
const int32_t kProtocolTcp = 6;

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    const tvxiScsiConnectionAttributesTable_entry *r =
        static_cast<const tvxiScsiConnectionAttributesTable_entry *>(data);
    switch (column) {
    // The index columns are numbered from 1 and the array from 0: column 3 reads index[2], the
    // session index.
    case 1:
    case 2:
    case 3:
    case 4:
        return iscsi_number(vb, ASN_UNSIGNED, static_cast<long>(r->index[column - 1]));
    case 5:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrCid);
    case 6:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrState);
    case 7:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrLocalAddrType);
    // The stored length leaves out the terminating zero, so a 12-character address goes out as 12
    // octets and an empty one as none.
    case 8:
        return iscsi_text(vb, r->tvxiScsiCxnAttrLocalAddr, r->tvxiScsiCxnAttrLocalAddr_len);
    case 9:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrProtocol);
    case 10:
        return iscsi_number(vb, ASN_UNSIGNED, r->tvxiScsiCxnAttrLocalPort);
    case 11:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrRemoteAddrType);
    case 12:
        return iscsi_text(vb, r->tvxiScsiCxnAttrRemoteAddr, r->tvxiScsiCxnAttrRemoteAddr_len);
    case 13:
        return iscsi_number(vb, ASN_UNSIGNED, r->tvxiScsiCxnAttrRemotePort);
    case 14:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrMaxRecvDataSegLength);
    case 15:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrMaxXmitDataSegLength);
    // Digests keep the record's codes, 1 for none and 4 otherwise. The header digest comes before
    // the data digest here, the reverse of their order in iSCSIConnection.
    case 16:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrHeaderIntegrity);
    case 17:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrDataIntegrity);
    case 18:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrRecvMarker);
    case 19:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrSendMarker);
    case 20:
        return iscsi_number(vb, ASN_INTEGER, r->tvxiScsiCxnAttrVersionActive);
    default:
        return TLXMIB_NO_SUCH_OBJECT;
    }
}

}  // namespace

// The column range has to agree with the cases in answer, and index_types with the order in which
// createEntry stores the sub-identifiers. The cache_timeout of 120 equals the 120 s that
// get_all_iscsi_data keeps between refreshes; a shorter one would reload lists that had not been
// read again.
TlxMibTable tvxiScsiConnectionAttributesTable = {
    .name = "tvxiScsiConnectionAttributesTable",
    .root = table_oid,
    .root_len = OID_LENGTH(table_oid),
    .handler = tvxiScsiConnectionAttributesTable_handler,
    .priority = 0,
    .index_types = {ASN_UNSIGNED, ASN_UNSIGNED, ASN_UNSIGNED, ASN_UNSIGNED},
    .index_count = 4,
    .min_column = 1,
    .max_column = 20,
    .cache_timeout = 120,
    .cache_flags = 0x1F,
    .load = iScsiConnection_container_load,
    .free_row = tvxiScsiConnectionAttributesTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxiScsiConnection(void)
{
    initialize_table_tvxiScsiConnectionAttributesTable();
}

void initialize_table_tvxiScsiConnectionAttributesTable(void)
{
    // These modes include SET as well as GET, so the handler goes through iscsi_writable_table_get
    // and not the plain tlxmib_table_get.
    tlxmib_register_table_modes(&tvxiScsiConnectionAttributesTable, HANDLER_CAN_RWRITE);
}

int tvxiScsiConnectionAttributesTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return iscsi_writable_table_get(&tvxiScsiConnectionAttributesTable, reqinfo, requests);
}

// Returns a zeroed row, or NULL when memory is exhausted. The container is not touched, so the
// caller still has to insert the row and owns it until then. The row's index record points into
// the row itself, so a row must not be duplicated by a plain structure copy.
tvxiScsiConnectionAttributesTable_entry *tvxiScsiConnectionAttributesTable_createEntry(
    netsnmp_container *container, oid hba, oid node, oid session, oid connection)
{
    const oid index[] = {hba, node, session, connection};
    return iscsi_new_row<tvxiScsiConnectionAttributesTable_entry>(index, 4);
}

void tvxiScsiConnectionAttributesTable_removeEntry(netsnmp_container *container,
                                                   tvxiScsiConnectionAttributesTable_entry *entry)
{
    iscsi_remove_row(container, entry);
}

// Only releases the memory. A row still in the container has to go through removeEntry, or the
// container would keep a dangling pointer.
void tvxiScsiConnectionAttributesTable_freeEntry(tvxiScsiConnectionAttributesTable_entry *entry)
{
    free(entry);
}

void tvxiScsiConnectionAttributesTable_freeEntry_cb(void *entry, void *context)
{
    tvxiScsiConnectionAttributesTable_freeEntry(static_cast<tvxiScsiConnectionAttributesTable_entry *>(entry));
}

// Overwrites the row's copy of the record but not its index, so a row keeps its place in the table
// when its connection moves to another position in the list.
void iScsiConnection_update_entry(tvxiScsiConnectionAttributesTable_entry *row, const iSCSIConnection *c)
{
    row->tvxiScsiCxnAttrCid = static_cast<int32_t>(c->CID);
    row->tvxiScsiCxnAttrState = static_cast<int32_t>(c->State);
    row->tvxiScsiCxnAttrLocalAddrType = static_cast<int32_t>(c->LocalAddrType);
    ISCSI_SET_TEXT(row, tvxiScsiCxnAttrLocalAddr, c->LocalAddr);
    row->tvxiScsiCxnAttrProtocol = kProtocolTcp;
    row->tvxiScsiCxnAttrRemoteAddrType = static_cast<int32_t>(c->RemoteAddrType);
    ISCSI_SET_TEXT(row, tvxiScsiCxnAttrRemoteAddr, c->RemoteAddr);
    row->tvxiScsiCxnAttrMaxRecvDataSegLength = static_cast<int32_t>(c->MaxRecvDataSegLength);
    row->tvxiScsiCxnAttrMaxXmitDataSegLength = static_cast<int32_t>(c->MaxXmitDataSegLength);
    row->tvxiScsiCxnAttrHeaderIntegrity = static_cast<int32_t>(c->HeaderDigest);
    row->tvxiScsiCxnAttrDataIntegrity = static_cast<int32_t>(c->DataDigest);
    row->tvxiScsiCxnAttrRecvMarker = static_cast<int32_t>(c->RecvMarker);
    row->tvxiScsiCxnAttrSendMarker = static_cast<int32_t>(c->SendMarker);
    // The match keys are cut like the other texts: a 200-character target name is kept as its
    // first 127 characters with length 127, so a comparison with the record has to allow for the
    // cut.
    ISCSI_SET_TEXT(row, tvxiScsiCxnHBAName, c->HBAName);
    ISCSI_SET_TEXT(row, tvxiScsiCxnTargetName, c->targetName);
    ISCSI_SET_TEXT(row, tvxiScsiCxnISID, c->ISID);
}
