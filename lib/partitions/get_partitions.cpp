// Reading the drive's partition table: from the Medium Partition page, or,
// when the drive's SCSI access needs root, from the privileged helper's dump.
#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "kro/errors.h"
#include "kro/partitions.h"
#include "partitions/dump.h"
#include "partitions/page_buffer.h"

namespace {

namespace page = kro::partition_page;

constexpr const char *kOpName = "kro_get_partitions";

// The table from the page of the last read, its sizes turned from the
// page's unit into megabytes. Sizes the reply does not reach read as 0.
void table_from_page(const kro::partitions::PageBuffer &wp, kro_partbuf p) {
    const auto byte = [&wp](std::size_t at) -> unsigned {
        return at < wp.valid ? wp.bytes[at] : 0;
    };
    p->max_parts = kro::partitions::clamp_count(byte(page::max_additional));
    p->n_parts = kro::partitions::clamp_count(byte(page::additional_defined));
    const auto flags = static_cast<std::uint8_t>(byte(page::flags));
    const auto units = static_cast<std::uint8_t>(byte(page::partition_units));
    for (int i = 0; i <= p->n_parts; ++i)
        p->partsizes[i] =
            page::megabytes(byte(page::size_at(i)) << 8 | byte(page::size_at(i) + 1), flags, units);
}

} // namespace

extern "C" int kro_get_partitions(kro_descriptor d, kro_partbuf p) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0 ||
        kro::check_pointer(p, kOpName, "kro_partbuf") < 0)
        return -1;

    if (kro::needs_suid_helper(d)) {
        // The table changes only when the helper succeeded.
        kro_part_table got{};
        bool have = false;
        const int r = kro::run_suid_helper(
            d, {"-p", d->basename}, "kro_get_partitions: exec of kro_suid failed\n", kOpName,
            {.feed = {}, .read = [&](std::FILE *in) {
                 have = kro::partitions::undump_before_report(&got, in);
             }});
        if (r >= 0 && !have) {
            kro_errno = KRO_EIO;
            kro_eprintf("%s: kro_suid reported success but sent no partition table\n", kOpName);
            return -1;
        }
        if (r >= 0)
            *p = got;
        return r;
    }

    const int r = kro_part_util_get(d);
    if (r < 0)
        return r;
    table_from_page(kro::partitions::page_buffer(), p);
    return 0;
}
