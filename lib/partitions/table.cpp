// The partition table record and its accessors. They keep the counts where
// they index the 64 sizes, and, unlike the drive operations, leave the
// library's code and message alone on success: the privileged helper
// reports what the drive operation before them left there.
#include <cstdlib>

#include "entry/entry_checks.h"
#include "kro/errors.h"
#include "kro/partitions.h"
#include "partitions/page_layout.h"

namespace {

constexpr const char *kNotThatMany = "not that many partitions in buffer";

bool null_table(kro_partbuf p, const char *opname) {
    return kro::check_pointer(p, opname, "kro_partbuf") < 0;
}

bool outside_table(kro_partbuf p, int n) {
    if (n >= 0 && n <= p->n_parts && n < KRO_MAX_PARTS)
        return false;
    kro_errno = KRO_EFAULT;
    kro_eprintf("%s", kNotThatMany);
    return true;
}

} // namespace

extern "C" {

kro_partbuf kro_alloc_parts(void) {
    return static_cast<kro_partbuf>(std::malloc(sizeof(kro_part_table)));
}

void kro_free_parts(kro_partbuf p) { std::free(p); }

int kro_extract_nparts(kro_partbuf p) {
    return null_table(p, "kro_extract_nparts") ? -1 : p->n_parts;
}

int kro_extract_maxparts(kro_partbuf p) {
    return null_table(p, "kro_extract_maxparts") ? -1 : p->max_parts;
}

void kro_set_maxparts(kro_partbuf p, int n) {
    if (!null_table(p, "kro_set_maxparts"))
        p->max_parts = kro::partitions::clamp_count(n);
}

int kro_set_nparts(kro_partbuf p, int n) {
    if (null_table(p, "kro_set_nparts"))
        return -1;
    if (n > p->max_parts || n < 0 || n >= KRO_MAX_PARTS) {
        kro_errno = KRO_ERANGE;
        kro_eprintf("kro_set_nparts: %d additional partitions, the drive allows 0 to %d\n", n,
                    p->max_parts);
        return -1;
    }
    p->n_parts = n;
    return 0;
}

long kro_extract_part_size(kro_partbuf p, int n) {
    if (null_table(p, "kro_extract_part_size") || outside_table(p, n))
        return -1;
    return p->partsizes[n];
}

int kro_set_part_size(kro_partbuf p, int n, long size) {
    if (null_table(p, "kro_set_part_size") || outside_table(p, n))
        return -1;
    p->partsizes[n] = static_cast<int32_t>(size);
    return 0;
}

} // extern "C"
