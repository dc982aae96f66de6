// Turning the AIT format of an AIT drive on or off (vendor mode page 0x31),
// then laying out the partitions of the given table.
#include <cstdio>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/partitions.h"
#include "partitions/mode_select.h"

namespace {

constexpr const char *kOpName = "kro_format_ait";

// The mode data of page 0x31 after the header and one block descriptor.
namespace page31 {
// clang-format off
inline constexpr std::size_t size             = 22;
inline constexpr std::size_t page_code        = 12;
inline constexpr std::size_t format           = 14;
inline constexpr std::size_t capability       = 16;
inline constexpr unsigned char page_code_bits = 0x3f; // without the parameters-saveable bit
inline constexpr unsigned char on_full        = 0xf3; // drives with the capability bit
inline constexpr unsigned char on_plain       = 0xe0;
inline constexpr unsigned char capable        = 0x80;
inline constexpr unsigned char kept_when_off  = 0x3f;
inline constexpr unsigned char off            = 0x10;
// clang-format on
} // namespace page31

constexpr int kSenseTimeout = 5;
constexpr int kSelectTimeout = 180;

} // namespace

extern "C" int kro_format_ait(kro_descriptor d, int on, kro_partbuf p) {
    kro::begin_operation(kOpName);
    KRO_TRACE(2, "Entering kro_format_ait\n");
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0 ||
        kro::check_pointer(p, kOpName, "kro_partbuf") < 0)
        return -1;

    if (kro::needs_suid_helper(d)) {
        char flag[16];
        std::snprintf(flag, sizeof flag, "%d", on);
        return kro::run_suid_helper(
            d, {"-A", flag, d->basename}, "kro_format_ait: exec of kro_suid failed\n", kOpName,
            {.feed = [p](std::FILE *out) { kro_dump_partitions(p, out); }, .read = {}});
    }

    int r = kro_part_util_get(d);
    if (r < 0)
        return r;

    KRO_TRACE(2, "CALLING ----- mod_sen31\n");
    unsigned char data[page31::size] = {};
    unsigned char sense[6] = {0x1a, 0x00, 0x31, 0x00, page31::size, 0x00};
    r = kro_do_scsi_command(d, "Mode Sense 0x31", sense, sizeof sense, data, sizeof data,
                            kSenseTimeout, 0);
    if (r < 0)
        return r;

    data[page31::page_code] &= page31::page_code_bits;
    if (on != 0)
        data[page31::format] |=
            (data[page31::capability] & page31::capable) ? page31::on_full : page31::on_plain;
    else
        data[page31::format] = (data[page31::format] & page31::kept_when_off) | page31::off;

    KRO_TRACE(2, "CALLING ----- mod_sel31\n");
    r = kro::partitions::select_mode_data(d, "Mode Select 0x31", data, sizeof data, kSelectTimeout);
    if (r < 0)
        return r;
    return kro_part_util_set(d, p);
}
