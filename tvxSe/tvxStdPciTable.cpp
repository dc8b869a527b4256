/*
 * Starts the PCI and NVMe data sources, each before the tables registered after it, and at module
 * end shuts down just those sources.
 */
#include "tvxSe/tvxStdPciTable.h"

#include "tvxSe/data_access/nvme_disk.h"
#include "tvxSe/data_access/pci_data.h"
#include "tvxSe/tvxSePcieDiskTable.h"
#include "tvxSe/tvxSePciFunctTable.h"
#include "tvxSe/tvxSePciSlotTable.h"

void init_tvxStdPciTable(void)
{
    netsnmp_arch_pci_init();
    initialize_table_tvxSePciSlotTable();
    initialize_table_tvxSePciFunctTable();
    nvme_init();
    init_tvxSePcieDiskTable();
}

void deinit_tvxStdPciTable(void)
{
    netsnmp_arch_pci_deinit();
    nvme_deinit();
}
