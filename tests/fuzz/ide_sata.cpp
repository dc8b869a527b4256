// The SATA data set: the collector's writer on a device listing and a path
// listing (records of the input), for one or two controllers, and the IDE
// module's reader on what it wrote and on the input's own text as a data
// file. Built for both agents (ide_sata with four lines a disk, ide_sata_h
// on the direct agent's build with three). The reader gets back every disk
// the writer wrote, in order, and the model of a device identifier and the
// data file's last line read within their fields.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tvxIde/data_access/sata_disk.h"
#include "tvxIde/tvxIdeAtaDiskTable.h"

namespace {

struct Read {
    std::vector<ide_disk_record> disks;
};

void keep(const ide_disk_record *r, void *arg)
{
    static_cast<Read *>(arg)->disks.push_back(*r);
}

void check_record(const ide_disk_record &r)
{
    fuzz::check_terminated(r.node, "node");
    fuzz::check_terminated(r.model, "model");
    fuzz::check_terminated(r.serial, "serial");
    fuzz::check_terminated(r.rev, "revision");
    fuzz::check_terminated(r.state, "state");
}

Read read_records(FILE *f)
{
    Read out;
    const int n = ide_read_disk_records(f, "SATA data file", keep, &out);
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == out.disks.size(), "%d records, %zu given", n, out.disks.size());
    for (const ide_disk_record &r : out.disks)
        check_record(r);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t flags = in.u8();
    const int hosts = 1 + (flags & 1);
    const fuzz::Bytes dev = in.record();
    const fuzz::Bytes stat = in.rest();

    char *written = nullptr;
    size_t written_size = 0;
    FILE *out = open_memstream(&written, &written_size);
    FUZZ_CHECK(out != nullptr, "no stream");
    int disks;
    {
        fuzz::Stream d(dev);
        fuzz::Stream s(stat);
        disks = sata_write_disks_from(d, flags & 2 ? nullptr : static_cast<FILE *>(s), out, hosts);
    }
    fclose(out);
    FUZZ_CHECK(disks >= -1, "writer result %d", disks);
    FUZZ_CHECK(disks != 0 || written_size == 0, "nothing written, yet %zu bytes", written_size);
    if (disks > 0) {
        FUZZ_CHECK(disks == NumSataDisk * hosts, "%d disks written of %d listed", disks, NumSataDisk);
        const fuzz::Bytes copy = fuzz::bytes_of(written, written_size);
        Read r = read_records(fuzz::Stream(copy));
        FUZZ_CHECK(r.disks.size() == static_cast<size_t>(disks), "%zu disks read of %d written", r.disks.size(),
                   disks);
        for (size_t k = 0; k < r.disks.size(); ++k) {
            const int host = static_cast<int>(k) / NumSataDisk;
            FUZZ_CHECK(r.disks[k].host == host && r.disks[k].disk == static_cast<int>(k) + 1,
                       "disk %zu read as host %d disk %d", k, r.disks[k].host, r.disks[k].disk);
        }
    }
    free(written);

    // The input as a data file of its own.
    fuzz::Stream whole(data, size);
    if (whole)
        read_records(whole);

    // The model of the device list's text taken as one identifier.
    std::string id(dev.begin(), dev.end());
    id = id.substr(0, id.find('\0'));
    if (id.size() > 300)
        id.resize(300);
    char model[SATA_MODEL_MAX + 1];
    memset(model, 'x', sizeof(model));
    const int has = sata_model_of(id.c_str(), flags & 4, model, sizeof(model));
    FUZZ_CHECK(has == 0 || has == 1, "model result %d", has);
    if (has)
        fuzz::check_terminated(model, "model of the identifier");
    return 0;
}
