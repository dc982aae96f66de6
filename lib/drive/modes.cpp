// Modes and densities of a descriptor: density names, the choice of a mode
// (density, compression, fixed or variable blocks), the largest block size
// and the data direction. Choosing changes only the descriptor; the drive
// is set at the next device open.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "entry/entry_checks.h"
#include "entry/keep_outcome.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/lookup.h"
#include "kro/scsi_utils.h"

const char *comptable[2] = {"uncompressed", "compressed"};

namespace {

constexpr int max_density = KRO_DENSITY_SLOTS - 2; // density k is named in slot k + 1

const char *mode_text(int mode) { return mode == 0 || mode == 1 ? comptable[mode] : "unknown"; }

// The default row, or null (with the message set) for a descriptor whose
// default row marks it unusable.
const kro_devinfo *default_row(kro_descriptor d, const char *opname) {
    if (d->which_is_default < 0) {
        kro_errno = KRO_EFAULT;
        kro_eprintf("%s: called with invalid (closed?) kro descriptor", opname);
        return nullptr;
    }
    return &d->devinfo[d->which_is_default];
}

// The largest block the table's Linux rows name: what the tape driver
// carried when they were written. Today's drives take far larger blocks,
// and the driver carries them.
constexpr int kOldLinuxLimit = 32768;

// The largest block the drive reports through READ BLOCK LIMITS, or 0 when
// it does not answer. The question leaves the caller's outcome as it was.
// A drive that has just had a tape loaded reports that once instead of
// answering, so a second try follows a failed first one.
int drive_limit(kro_descriptor d) {
    const kro::KeepOutcome outcome;
    long smallest = 0;
    long largest = 0;
    for (int attempt = 0; attempt < 2; ++attempt)
        if (kro_get_block_limits(d, &smallest, &largest) == 0)
            return static_cast<int>(largest);
    return 0;
}

bool selectable(const kro_devinfo &row, int density, int mode, bool fixed) {
    return row.density == density && row.mode == mode && (row.fixed != 0) == fixed &&
           row.rewind == 0;
}

} // namespace

extern "C" {

int kro_get_data_direction(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_data_direction")) < 0)
        return 0;
    return d->data_direction;
}

int kro_set_data_direction(kro_descriptor d, int value) {
    if (kro::entry_checks(d, kro::plain_rules("kro_set_data_direction")) < 0)
        return -1;
    if (value != KRO_DIR_READING && value != KRO_DIR_WRITING) {
        kro_errno = KRO_ENXIO;
        kro_eprintf("kro_set_data_direction: an invalid value of %d was given for the data "
                    "direction.",
                    value);
        return -1;
    }
    d->data_direction = value;
    return 0;
}

const char *kro_density_to_name(kro_descriptor d, int density) {
    kro::begin_operation("kro_density_to_name");
    // Densities below -1 name no slot; they are as unknown as those above.
    if (d == nullptr || d->densitytrans == nullptr || density > max_density || density < -1)
        return "unknown";
    const char *name = d->densitytrans[density + 1];
    return name != nullptr ? name : "unknown";
}

const char *kro_hwdens_to_name(kro_descriptor d, int hwdens) {
    kro::begin_operation("kro_hwdens_to_name");
    if (d == nullptr || hwdens <= 0)
        return nullptr;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i)
        if (d->devinfo[i].hwdens == hwdens)
            return kro_density_to_name(d, d->devinfo[i].density);
    return nullptr;
}

int kro_name_to_density(kro_descriptor d, const char *name) {
    kro::begin_operation("kro_name_to_density");
    if (kro::check_pointer(name, "kro_name_to_density", "density name") < 0)
        return -1;
    if (d != nullptr && d->densitytrans != nullptr) {
        // A name given whole wins over an earlier name it merely begins
        // ("LTO-7" and "LTO-7 M8" each name their own density); otherwise
        // the first name that either begins.
        const char **names = d->densitytrans;
        for (int slot = 0; slot < KRO_DENSITY_SLOTS && names[slot] != nullptr; ++slot)
            if (strcasecmp(names[slot], name) == 0)
                return slot - 1;
        for (int slot = 0; slot < KRO_DENSITY_SLOTS && names[slot] != nullptr; ++slot)
            if (kro_matches(names[slot], name))
                return slot - 1;
    }
    kro_errno = KRO_ENODEV;
    kro_eprintf("kro_name_to_density: name %s is not appropriate for device %s\n", name,
                d != nullptr && d->basename != nullptr ? d->basename : "(none)");
    return -1;
}

int kro_get_max_blocksize(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_max_blocksize")) < 0)
        return -1;
    const kro_devinfo *row = default_row(d, "kro_get_max_blocksize");
    if (row == nullptr)
        return -1;
    int max = row->max_blocksize;
    if (max == kOldLinuxLimit)
        max = std::max(max, drive_limit(d));
    if (d->default_blocksize != 0)
        return max - max % d->default_blocksize;
    return max;
}

char *kro_avail_mode(kro_descriptor d, int density, int mode, int fixedblock) {
    if (kro::entry_checks(d, kro::plain_rules("kro_avail_mode")) < 0)
        return nullptr;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i) {
        const kro_devinfo &row = d->devinfo[i];
        if (row.density == density && row.mode == mode && row.rewind == 0 &&
            row.fixed == fixedblock)
            return row.device_name;
    }
    kro_eprintf("kro_avail_mode: mode %s(%d) density %s(%d) %s is not avaliable on device %s",
                mode_text(mode), mode, kro_density_to_name(d, density), density,
                fixedblock ? "fixed block" : "variable block", d->basename);
    kro_errno = KRO_ENODEV;
    return nullptr;
}

char *kro_get_mode(kro_descriptor d, int *density, int *mode, int *blocksize) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_mode")) < 0)
        return nullptr;
    const kro_devinfo *row = default_row(d, "kro_get_mode");
    if (row == nullptr)
        return nullptr;
    if (density != nullptr)
        *density = row->density;
    if (mode != nullptr)
        *mode = row->mode;
    if (blocksize != nullptr)
        *blocksize = row->fixed ? d->default_blocksize : 0;
    return row->device_name;
}

char *kro_set_mode(kro_descriptor d, int density, int mode, int blocksize) {
    if (kro::entry_checks(d, kro::plain_rules("kro_set_mode")) < 0)
        return nullptr;
    kro_close_dev(d);
    d->density_is_set = 0;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i) {
        if (selectable(d->devinfo[i], density, mode, blocksize != 0)) {
            d->which_is_default = i;
            d->default_blocksize = blocksize;
            kro::set_ok_message();
            kro_errno = KRO_SUCCESS;
            return d->devinfo[i].device_name;
        }
    }
    const char *density_name = kro_density_to_name(d, density);
    kro_errno = KRO_ENODEV;
    kro_eprintf("kro_set_mode: mode %s(%d) density %s(%d) blocksize %d is not avaliable on "
                "device %s",
                mode_text(mode), mode, density_name, density, blocksize, d->basename);
    return nullptr;
}

} // extern "C"
