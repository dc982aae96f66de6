// Reading and writing the drive's Medium Partition mode page (0x11).
#include <algorithm>
#include <cstring>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/lookup.h"
#include "kro/partitions.h"
#include "partitions/mode_select.h"
#include "partitions/page_buffer.h"

namespace {

namespace page = kro::partition_page;

constexpr int kSenseTimeout = 10;
constexpr int kSelectTimeout = 1800;
// Drives that take ten times as long to lay out partitions.
constexpr int kSlowSelectTimeout = 18000;
constexpr const char *kSlowDrivePrefix = "SDX-";

int select_timeout(kro_descriptor d) {
    const char *id = d->prod_id != nullptr ? kro_unalias(d->prod_id) : nullptr;
    return id != nullptr && std::strncmp(id, kSlowDrivePrefix, std::strlen(kSlowDrivePrefix)) == 0
               ? kSlowSelectTimeout
               : kSelectTimeout;
}

// The unit the table's sizes go to the drive in: megabytes while every size
// fits the 16-bit field, else 10^9 bytes, the unit LTO drives take.
struct SizeUnit {
    std::uint8_t psum;
    std::uint8_t power; // partition units field
    long megabytes;     // megabytes per unit
};

// The unit for sizes 0 to n_parts of p; false, with the outcome set, when
// a size is negative or fits neither unit (the field would wrap).
bool choose_unit(const kro_part_table &p, int n_parts, SizeUnit &unit) {
    long largest = 0;
    for (int i = 0; i <= n_parts; ++i) {
        if (p.partsizes[i] < 0) {
            kro_errno = KRO_ERANGE;
            kro_eprintf("kro_part_util_set: partition %d is given a negative size, %ld MB\n", i,
                        static_cast<long>(p.partsizes[i]));
            return false;
        }
        largest = std::max<long>(largest, p.partsizes[i]);
    }
    if (largest <= page::largest_field) {
        unit = {page::psum_megabytes, 0, 1};
        return true;
    }
    unit = {page::psum_power_of_ten, page::large_units, page::megabytes_per_large_unit};
    for (int i = 0; i <= n_parts; ++i) {
        const long mb = p.partsizes[i];
        if (mb % unit.megabytes != 0 || mb / unit.megabytes > page::largest_field) {
            kro_errno = KRO_ERANGE;
            kro_eprintf("kro_part_util_set: partition %d's size of %ld MB cannot be given to the "
                        "drive: a table with a size above %ld MB takes whole multiples of %ld MB, "
                        "up to %ld MB\n",
                        i, mb, page::largest_field, unit.megabytes,
                        page::largest_field * unit.megabytes);
            return false;
        }
    }
    return true;
}

} // namespace

namespace kro::partitions {

PageBuffer &page_buffer() {
    thread_local PageBuffer buffer{};
    return buffer;
}

} // namespace kro::partitions

extern "C" {

int kro_part_util_get(kro_descriptor d) {
    kro::begin_operation("kro_part_util_get");
    if (kro::check_pointer(d, "kro_part_util_get", "kro_descriptor") < 0)
        return -1;
    kro::partitions::PageBuffer &wp = kro::partitions::page_buffer();
    // MODE SENSE(6), page 0x11, allocation length 148.
    unsigned char cdb[6] = {0x1a, 0x00, page::code, 0x00, page::size, 0x00};
    wp.valid = 0;
    wp.format_after_select = false;
    const int r = kro_do_scsi_command(d, "Get Partition table", cdb, sizeof cdb, wp.bytes,
                                      page::size, kSenseTimeout, 0);
    if (r < 0)
        return r;
    const std::size_t announced = std::size_t{wp.bytes[page::mode_data_length]} + 1;
    wp.valid = std::min({static_cast<std::size_t>(r), announced, page::size});
    wp.format_after_select =
        page::flags < wp.valid && (wp.bytes[page::flags] & page::partition_on_format) != 0;
    return r;
}

int kro_part_util_set(kro_descriptor d, kro_partbuf p) {
    kro::begin_operation("kro_part_util_set");
    if (kro::check_pointer(d, "kro_part_util_set", "kro_descriptor") < 0 ||
        kro::check_pointer(p, "kro_part_util_set", "kro_partbuf") < 0)
        return -1;
    kro::partitions::PageBuffer &buffer = kro::partitions::page_buffer();
    unsigned char *wp = buffer.bytes;
    const int n_parts = kro::partitions::clamp_count(p->n_parts);
    const int max_parts = kro::partitions::clamp_count(p->max_parts);
    SizeUnit unit{};
    if (!choose_unit(*p, n_parts, unit))
        return -1;

    // The page as long as the drive gave it, or long enough for the sizes,
    // never past the buffer.
    std::size_t length = wp[page::page_length] + page::length_bias;
    const std::size_t needed = page::size_at(n_parts + 1);
    if (needed > length) {
        length = needed;
        wp[page::page_length] = static_cast<unsigned char>(needed - page::length_bias);
    }
    length = std::min(length, page::size);
    KRO_TRACE(3, "Got length of %d\n", static_cast<int>(length));

    wp[page::additional_defined] = static_cast<unsigned char>(n_parts);
    wp[page::flags] = page::initiator_defined | unit.psum;
    // The partition units field counts only with 10^n-byte sizes; a drive
    // may refuse a change to it otherwise (the kernel's emulated drive
    // does), so sizes in megabytes leave it as the drive gave it.
    if (unit.psum == page::psum_power_of_ten)
        wp[page::partition_units] = static_cast<unsigned char>(
            (wp[page::partition_units] & ~page::units_mask) | unit.power);
    for (int i = 0; i <= std::max(n_parts, max_parts); ++i) {
        const unsigned size =
            i <= n_parts ? static_cast<unsigned>(p->partsizes[i] / unit.megabytes) : 0;
        wp[page::size_at(i)] = static_cast<unsigned char>(size >> 8);
        wp[page::size_at(i) + 1] = static_cast<unsigned char>(size);
    }

    const int r = kro::partitions::select_mode_data(d, "Put Partition table", wp,
                                                    static_cast<int>(length), select_timeout(d));
    if (r < 0 || !buffer.format_after_select)
        return r;
    // A drive that partitions on format has only taken note of the table:
    // FORMAT MEDIUM, partitioning the medium as the page says, lays it out.
    unsigned char format[6] = {0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    const int formatted = kro_do_scsi_command(d, "Format Medium", format, sizeof format, nullptr, 0,
                                              select_timeout(d), 0);
    return formatted < 0 ? formatted : r;
}

} // extern "C"
