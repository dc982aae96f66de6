// Describing a device file of a descriptor in words: its density,
// compression, density code, block mode and rewind behaviour, one row of
// the descriptor after another.
#include <cstdio>
#include <cstring>

#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/helpers.h"
#include "kro/table.h"

namespace {

constexpr const char *kOpName = "kro_describe_dev";

// densitytrans is indexed by density plus one, so density -1 reads slot 0 and density 3 reads slot
// 4. A missing table, a slot out of range or an empty slot gives "unknown".
const char *density_name(kro_descriptor d, int density) {
    const int slot = density + 1;
    if (d->densitytrans == nullptr || slot < 0 || slot >= KRO_DENSITY_SLOTS ||
        d->densitytrans[slot] == nullptr)
        return "unknown";
    return d->densitytrans[slot];
}

// A pass-through row prints only its label. Any other row prints its density name and number,
// compression, hardware density code in hex, block mode and one name for each rewind bit set.
void describe_row(kro_descriptor d, const kro_devinfo &row, const char *introducer, FILE *out) {
    if (row.passthru) {
        std::fprintf(out, "%s SCSI pass-thru ", introducer);
        return;
    }
    std::fprintf(out, "%s %s mode(%d), %s, (0x%x), %s", introducer, density_name(d, row.density),
                 row.density, row.mode ? "compressed" : "uncompressed",
                 static_cast<unsigned>(row.hwdens), row.fixed ? "fixed" : "variable");
    for (int bit = 0; bit < KRO_NUM_REWIND_FLAGS; ++bit)
        if (row.rewind & (1 << bit))
            std::fprintf(out, ", %s", kro_ascii_rewindflags[bit]);
}

} // namespace

extern "C" int kro_describe_dev(kro_descriptor d, const char *name, FILE *out) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0 ||
        kro::check_pointer(name, kOpName, "device name") < 0 ||
        kro::check_pointer(out, kOpName, "stdio file handle") < 0)
        return -1;
    int described = 0;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i) {
        if (std::strcmp(d->devinfo[i].device_name, name) != 0)
            continue;
        // Several rows can share a name and each is printed: the first after a tab, the others
        // after " and" on a new line that starts with a tab.
        describe_row(d, d->devinfo[i], described == 0 ? "\t" : " and\n\t", out);
        ++described;
    }
    // With no matching row nothing was written to out, not even the final newline.
    if (described == 0) {
        kro_errno = KRO_ENOENT;
        kro_eprintf("kro_describe_dev: device name not associated with kro descriptor");
        return -1;
    }
    std::fputs("\n", out);
    return 0;
}
