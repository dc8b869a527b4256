#include "tvxSe/tvxStdPciTable.h"

#include "tvxSe/data_access/pci_data.h"
#include "tvxSe/tvxSePciFunctTable.h"
#include "tvxSe/tvxSePciSlotTable.h"

void init_tvxStdPciTable(void)
{
    netsnmp_arch_pci_init();
    initialize_table_tvxSePciSlotTable();
    initialize_table_tvxSePciFunctTable();
}

void deinit_tvxStdPciTable(void)
{
    netsnmp_arch_pci_deinit();
}
