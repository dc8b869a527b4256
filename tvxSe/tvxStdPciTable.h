// The system expansion module: the PCI slot and function tables.
#ifndef TLX_TVXSE_TVXSTDPCITABLE_H
#define TLX_TVXSE_TVXSTDPCITABLE_H

// Module start: takes the PCI and slot copies and registers both tables.
void init_tvxStdPciTable(void);
// Module end: frees the copies; the tables stay registered and load empty.
void deinit_tvxStdPciTable(void);

#endif
