// The iSCSI data set as a refresh reads it, each file a record of the
// input: the adapter count and list (twice, as the first refresh and a
// later one do), the adapter details, the portal, session and connection
// lists, and the lookups that join them. Counts stay within what the files
// hold, indexes name records of their lists, and every text ends within
// its field.
#include <stdlib.h>
#include <string.h>

#include "tests/fuzz/fuzz_support.h"
#include "tvxiScsi/data_access/iScsi_vmware.h"

namespace {

// The records are read in this order into the module's global lists and counts, which the checks
// then walk. Adapters must come first because the later lists refer to them by index, and sessions
// must come before connections for the same reason. Indexes count from 1, so record k of a list
// carries k + 1. The globals outlive a run, so each input ends by releasing them.
enum { kList, kDetail, kPortal, kSession, kConnection, kFiles };

// The adapters a host has; the count line may say anything.
const int kMaxAdapters = 256;

// The stream lasts until the end of the statement, so the reader has the whole record from its
// start and the file is closed once it returns.
void read_into(void (*read)(FILE *), const fuzz::Bytes &b)
{
    read(fuzz::Stream(b));
}

void check_adapters()
{
    for (int k = 0; k < NumiScsiHost; ++k) {
        const iSCSIHBA &h = piScsiHead[k];
        // Records start zeroed, so index 0 is one that no line of the list has filled; this
        // happens when the count is larger than the number of adapters listed.
        FUZZ_CHECK(h.Index == 0 || h.Index == static_cast<uint32_t>(k + 1), "adapter %d index %u", k, h.Index);
        FUZZ_CHECK(h.linkStatus <= 1, "link status %u", h.linkStatus);
        fuzz::check_terminated(h.HBAName, "adapter name");
        fuzz::check_terminated(h.modelName, "description");
        fuzz::check_terminated(h.vendorName, "vendor");
        fuzz::check_terminated(h.OS_HBA_UID, "identifier");
        fuzz::check_terminated(h.driverName, "driver");
        fuzz::check_terminated(h.driverVersion, "driver version");
        char model[128];
        memset(model, 0, sizeof(model));
        // The lookup takes the index counted from 1 and must succeed for unfilled records too,
        // since the loop visits them all.
        FUZZ_CHECK(getHbaModel(static_cast<uint32_t>(k + 1), model) == 0, "model of adapter %d", k + 1);
        fuzz::check_terminated(model, "model");
    }
}

// Index 0 is accepted beside the real ones: with three adapters, 0 to 3 pass and 4 fails. The
// value is unsigned, so a negative number stored in it would be far above the limit.
void check_adapter_index(uint32_t index)
{
    FUZZ_CHECK(index <= static_cast<uint32_t>(NumiScsiHost), "adapter index %u of %d", index, NumiScsiHost);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    if (size > 1 << 18)
        return 0;
    fuzz::Input in(data, size);
    fuzz::Bytes file[kFiles];
    in.files(file, kFiles);

    int count = iscsi_read_adapter_count(fuzz::Stream(file[kList]));
    FUZZ_CHECK(count >= 0, "adapter count %d", count);
    // The count comes from the text, not from the lines that follow it, so a short input could
    // otherwise ask for a huge array.
    if (count > kMaxAdapters)
        count = kMaxAdapters;
    NumiScsiHost = count;
    // The array must have exactly NumiScsiHost records, as the loops over it trust that number.
    // Zeroed memory is what marks a record as not yet filled.
    piScsiHead = count > 0 ? static_cast<iSCSIHBA *>(calloc(static_cast<size_t>(count), sizeof(iSCSIHBA))) : nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass may fill records and return 1; the second finds the same list already in
        // place and must return 0. The details are therefore read at most once, after the pass
        // that filled the records.
        const int filled = iscsi_read_adapters(fuzz::Stream(file[kList]));
        FUZZ_CHECK(filled == 0 || filled == 1, "filled %d", filled);
        FUZZ_CHECK(pass == 0 || filled == 0, "a second reading filled records again");
        if (filled)
            read_into(iscsi_read_details, file[kDetail]);
        check_adapters();
    }

    read_into(iscsi_read_portals, file[kPortal]);
    // A null list is allowed only with a count of 0, which keeps the loop below from reading
    // through it.
    FUZZ_CHECK(NumiScsiPortal >= 0 && (NumiScsiPortal == 0 || piScsiPortalHead != nullptr), "portals");
    for (int k = 0; k < NumiScsiPortal; ++k) {
        const iSCSIPortal &p = piScsiPortalHead[k];
        FUZZ_CHECK(p.Index == static_cast<uint32_t>(k + 1), "portal %d index %u", k, p.Index);
        check_adapter_index(p.HbaIndex);
        FUZZ_CHECK(p.addrType == 1 || p.addrType == 2, "address type %u", p.addrType);
        // Both fields can hold more than 16 bits, so 65535 passes and 65536 fails.
        FUZZ_CHECK(p.port <= 0xffff && p.tpgt <= 0xffff, "port %u tag %u", p.port, p.tpgt);
        fuzz::check_terminated(p.HBAName, "portal adapter");
        fuzz::check_terminated(p.targetName, "portal target");
        fuzz::check_terminated(p.address, "portal address");
    }

    read_into(iscsi_read_sessions, file[kSession]);
    FUZZ_CHECK(NumiScsiSession >= 0 && (NumiScsiSession == 0 || piScsiSessionHead != nullptr), "sessions");
    for (int k = 0; k < NumiScsiSession; ++k) {
        const iSCSISession &s = piScsiSessionHead[k];
        FUZZ_CHECK(s.Index == static_cast<uint32_t>(k + 1) && s.NodeIndex == 1, "session %d index %u", k, s.Index);
        check_adapter_index(s.HbaIndex);
        fuzz::check_terminated(s.HBAName, "session adapter");
        fuzz::check_terminated(s.targetName, "session target");
        fuzz::check_terminated(s.ISID, "session ISID");
        // Each flag has three accepted values, 0 to 2, so a field left zeroed passes as well.
        for (uint32_t flag : {s.InitialR2T, s.ImmediateData, s.DataSequenceInOrder, s.DataPDUInOrder})
            FUZZ_CHECK(flag <= 2, "session flag %u", flag);
    }

    // Read after the sessions, because the session index of each connection is checked against the
    // list they left.
    read_into(iscsi_read_connections, file[kConnection]);
    FUZZ_CHECK(NumiScsiConnection >= 0 && (NumiScsiConnection == 0 || piScsiConnectionHead != nullptr),
               "connections");
    for (int k = 0; k < NumiScsiConnection; ++k) {
        const iSCSIConnection &c = piScsiConnectionHead[k];
        FUZZ_CHECK(c.Index == static_cast<uint32_t>(k + 1) && c.NodeIndex == 1, "connection %d index %u", k, c.Index);
        check_adapter_index(c.HbaIndex);
        // Index 0 is a connection without a session and skips the lookup below. With two sessions,
        // 1 and 2 are looked up again by ISID and must come back unchanged.
        FUZZ_CHECK(c.SessionIndex <= static_cast<uint32_t>(NumiScsiSession), "session index %u", c.SessionIndex);
        FUZZ_CHECK(c.State == 0 || c.State == 2, "state %u", c.State);
        FUZZ_CHECK(c.DataDigest <= 4 && c.HeaderDigest <= 4, "digests");
        fuzz::check_terminated(c.ISID, "connection ISID");
        fuzz::check_terminated(c.HBAName, "connection adapter");
        fuzz::check_terminated(c.targetName, "connection target");
        fuzz::check_terminated(c.LocalAddr, "local address");
        fuzz::check_terminated(c.RemoteAddr, "remote address");
        // The session a connection names is the one whose ISID it holds.
        if (c.SessionIndex != 0)
            FUZZ_CHECK(getSessionIndex(c.ISID) == c.SessionIndex, "session lookup");
    }

    // Freed as at shutdown, the lists and the adapter records.
    uninitialize_iScsi();
    // A pointer or adapter count left here would carry over into the next input of the same
    // process, and its result would then depend on the one before.
    FUZZ_CHECK(piScsiHead == nullptr && NumiScsiHost == 0 && piScsiPortalHead == nullptr &&
                   piScsiSessionHead == nullptr && piScsiConnectionHead == nullptr,
               "lists left after the end");
    return 0;
}
