// The SMBIOS targets' reading of decoded records, as the modules take them.
#ifndef TLX_TESTS_FUZZ_SMBIOS_RECORDS_H
#define TLX_TESTS_FUZZ_SMBIOS_RECORDS_H

#include "common/smbios.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

// The decoded records of a type (the caller frees them), or NULL when the
// table holds none.
template <typename T>
T *smbios_records(int type, int *count)
{
    unsigned char *raw = nullptr;
    *count = 0;
    if (getSmbiosRecordsByType(type, &raw, count) != 0)
        return nullptr;
    FUZZ_CHECK(raw != nullptr && *count > 0, "type %d: %d records", type, *count);
    return reinterpret_cast<T *>(raw);
}

// Every record of a type: each checked, then all dumped and freed.
template <typename T, typename Check>
void smbios_each(int type, void (*dump)(T *, int), Check check)
{
    int n = 0;
    T *r = smbios_records<T>(type, &n);
    if (r == nullptr)
        return;
    for (int i = 0; i < n; ++i)
        check(r[i]);
    dump(r, n);
    free(r);
}

}  // namespace fuzz

#endif
