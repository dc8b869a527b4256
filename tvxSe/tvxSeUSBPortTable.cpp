/*
 * Answers SNMP reads of the USB boot device table from plain row structs. Start-up registers the
 * static descriptor tvxSeUSBPortTable, and the handler passes its requests to the shared table
 * code with that same descriptor. The descriptor names the loader that makes the rows, the
 * callback that frees them and answer(), which turns a row and a column number into a typed value.
 * answer() finds the value through a list of member offsets, so the list, the row struct and
 * max_column have to change together.
 */
#include "tvxSe/tvxSeUSBPortTable.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "tlxd/trap.h"

namespace {

using Row = tvxSeUSBPortTable_entry;

const oid tvxSeUSBPortTable_oid[] = {TLX_TOLVEX_OID, 1, 2, 15, 1};

// Where each column's value sits in the row: a long, or a byte array with
// its length member (column 1 is the index).
struct Column {
    size_t value;
    // Offset 0 can serve as the mark because oid_index is the row's first member, so no length
    // member sits there.
    size_t length;  // 0: an INTEGER column
};
#define LONG_COLUMN(member) {offsetof(Row, member), 0}
#define TEXT_COLUMN(member) {offsetof(Row, member), offsetof(Row, member##_len)}

// Position decides the column number: entry n - 1 serves column n, so column 4 reads kColumns[3],
// the port status. An entry put in the middle renumbers the columns after it.
const Column kColumns[] = {
    {0, 0},  // the index, served from its oid member
    LONG_COLUMN(tvxSeUSBPortType),
    TEXT_COLUMN(tvxSeUSBPortHwLocation),
    LONG_COLUMN(tvxSeUSBPortStatus),
    TEXT_COLUMN(tvxSeUSBPortDeviceName),
    LONG_COLUMN(tvxSeUSBPortDeviceCapacity),
    TEXT_COLUMN(tvxSeUSBPortDeviceManufacturer),
    TEXT_COLUMN(tvxSeUSBPortDeviceModel),
    TEXT_COLUMN(tvxSeUSBPortDeviceFWVersion),
    TEXT_COLUMN(tvxSeUSBPortDeviceSerialNumber),
    TEXT_COLUMN(tvxSeUSBPortDevicePartNumber),
    LONG_COLUMN(tvxSeUSBPortDeviceCount),
    TEXT_COLUMN(tvxSeUSBPortDeviceReadErrorCount),
    TEXT_COLUMN(tvxSeUSBPortDeviceWriteErrorCount),
    TEXT_COLUMN(tvxSeUSBPortDeviceReadThreshold),
    TEXT_COLUMN(tvxSeUSBPortDeviceWriteThreshold),
    LONG_COLUMN(tvxSeUSBPortDeviceStatus),
    LONG_COLUMN(tvxSeUSBPortDeviceFeature),
    LONG_COLUMN(tvxSeUSBPortDeviceFailedSlot),
    LONG_COLUMN(tvxSeUSBPortDeviceLastSlotWithError),
    LONG_COLUMN(tvxSeUSBPortDeviceFaultTolerance),
    TEXT_COLUMN(tvxSeUSBPortDevicePresent),
};
const unsigned int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

int answer(netsnmp_variable_list *vb, void *data, unsigned int column)
{
    // Tested before the subtraction below: column is unsigned, so 0 - 1 would wrap to an index far
    // past the array.
    if (column < 1 || column > kColumnCount)
        return TLXMIB_NO_SUCH_OBJECT;
    const Row *row = static_cast<const Row *>(data);
    const char *base = reinterpret_cast<const char *>(row);
    const Column &c = kColumns[column - 1];
    // Has to come before the length test: the index entry is {0, 0}, which would otherwise pass
    // for an INTEGER column and read the start of oid_index.
    if (column == 1) {
        snmp_set_var_typed_integer(vb, ASN_INTEGER, static_cast<long>(row->tvxSeUSBPortIndex));
    } else if (c.length == 0) {
        long value;
        memcpy(&value, base + c.value, sizeof(value));
        snmp_set_var_typed_integer(vb, ASN_INTEGER, value);
    } else {
        size_t len;
        // The stored length sets how many bytes go out, so a zero byte in a two-byte column does
        // not end the value.
        memcpy(&len, base + c.length, sizeof(len));
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, base + c.value, len);
    }
    return TLXMIB_ANSWERED;
}

}  // namespace

// max_column has to equal kColumnCount, now 22. The cache flag keeps a SET from discarding the
// loaded rows.
TlxMibTable tvxSeUSBPortTable = {
    .name = "tvxSeUSBPortTable",
    .root = tvxSeUSBPortTable_oid,
    .root_len = OID_LENGTH(tvxSeUSBPortTable_oid),
    .handler = tvxSeUSBPortTable_handler,
    .priority = 0,
    .index_types = {ASN_INTEGER},
    .index_count = 1,
    .min_column = 1,
    .max_column = 22,
    .cache_timeout = 60,
    .cache_flags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .load = netsnmp_arch_usbport_container_load,
    .free_row = tvxSeUSBPortTable_freeEntry_cb,
    .answer = answer,
    .missing_row = TLXMIB_LOG_MISSING_ROW,
    .cache_load = nullptr,
    .container = nullptr,
    .cache = nullptr,
};

void init_tvxSeUSBPortTable(void)
{
    initialize_table_tvxSeUSBPortTable();
}

void initialize_table_tvxSeUSBPortTable(void)
{
    tlxmib_register_table(&tvxSeUSBPortTable);
}

int tvxSeUSBPortTable_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    return tlxmib_table_get(&tvxSeUSBPortTable, reqinfo, requests);
}

tvxSeUSBPortTable_entry *tvxSeUSBPortTable_createEntry(netsnmp_container *container, oid index)
{
    return tlxmib_new_row(&Row::tvxSeUSBPortIndex, index);
}

void tvxSeUSBPortTable_removeEntry(netsnmp_container *container, tvxSeUSBPortTable_entry *entry)
{
    if (entry == nullptr)
        return;
    // Taken out before it is freed, or the container would keep a pointer to released memory.
    CONTAINER_REMOVE(container, entry);
    tvxSeUSBPortTable_freeEntry(entry);
}

void tvxSeUSBPortTable_freeEntry(tvxSeUSBPortTable_entry *entry)
{
    free(entry);
}

void tvxSeUSBPortTable_freeEntry_cb(void *entry, void *context)
{
    tvxSeUSBPortTable_freeEntry(static_cast<tvxSeUSBPortTable_entry *>(entry));
}
