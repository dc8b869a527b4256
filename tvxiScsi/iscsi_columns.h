// Column answers shared by the iSCSI module's four tables, and the text
// copy that fills their rows.
#ifndef TLX_TVXISCSI_ISCSI_COLUMNS_H
#define TLX_TVXISCSI_ISCSI_COLUMNS_H

#include "tlxd/mibutil.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define TVXISCSI_TEXT 128

inline int iscsi_text(netsnmp_variable_list *vb, const char *value, size_t len)
{
    snmp_set_var_typed_value(vb, ASN_OCTET_STR, value, len);
    return TLXMIB_ANSWERED;
}

inline int iscsi_number(netsnmp_variable_list *vb, u_char type, long value)
{
    snmp_set_var_typed_integer(vb, type, value);
    return TLXMIB_ANSWERED;
}

inline int iscsi_objid(netsnmp_variable_list *vb, const oid *value, size_t len)
{
    snmp_set_var_typed_value(vb, ASN_OBJECT_ID, value, len * sizeof(oid));
    return TLXMIB_ANSWERED;
}

// Copies src into a row's text column, cut to 127 characters.
inline void iscsi_set_text(char *dst, size_t *len, const char *src)
{
    size_t n = strnlen(src, TVXISCSI_TEXT - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    *len = n;
}
#define ISCSI_SET_TEXT(row, member, src) iscsi_set_text(row->member, &row->member##_len, src)

// A zeroed row whose index record points at its `index` member, set to the
// n sub-identifiers given; NULL when memory is exhausted.
template <typename Row> Row *iscsi_new_row(const oid *index, size_t n)
{
    Row *row = static_cast<Row *>(calloc(1, sizeof(Row)));
    if (row == nullptr)
        return nullptr;
    for (size_t i = 0; i < n && i < sizeof(row->index) / sizeof(row->index[0]); ++i)
        row->index[i] = index[i];
    tlxmib_set_index(&row->oid_index, row->index, n);
    return row;
}

// Takes a row out of its container and frees it; nothing for NULL.
template <typename Row> void iscsi_remove_row(netsnmp_container *container, Row *row)
{
    if (row == nullptr)
        return;
    CONTAINER_REMOVE(container, row);
    free(row);
}

#endif
