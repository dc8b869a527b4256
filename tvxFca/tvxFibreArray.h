// The Fibre Channel MIB module: the scalar group tvxFca (tolvex.16.1) and
// the host controller table; status entry 16 and health byte 13.
#ifndef TLX_TVXFCA_TVXFIBREARRAY_H
#define TLX_TVXFCA_TVXFIBREARRAY_H

#include "tlxd/mibutil.h"

#define TVXFCA_STATUS_ENTRY 16
#define TVXFCA_HEALTH_BYTE 13
#define TVXFCA_MIB_MAJOR 1
#define TVXFCA_MIB_MINOR 34

void init_tvxFibreArray(void);
Netsnmp_Node_Handler tvxFibreArray_handler;
// Stops the module at shutdown (the port records' unit).
void tvxFca_deinit(void);
int check_FcaHostCntlr_status(void);

#endif
