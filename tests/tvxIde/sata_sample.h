// The SATA data set's writer over a real capture of the device list (no
// path list), into memory.
#ifndef TLX_TESTS_TVXIDE_SATA_SAMPLE_H
#define TLX_TESTS_TVXIDE_SATA_SAMPLE_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tests/common/inventory_fixture.h"
#include "tvxIde/data_access/sata_disk.h"

// The data file written from the capture; *disks gets the writer's result.
inline std::string sata_sample_data(const char *sample, int *disks)
{
    std::string text = fixture::read_file(std::string(TLX_SAMPLES_DIR) + "/" + sample);
    FILE *dev = fmemopen(&text[0], text.size(), "r");
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    *disks = sata_write_disks_from(dev, nullptr, out, 1);
    fclose(out);
    fclose(dev);
    std::string data(buf, len);
    free(buf);
    return data;
}

#endif
