// The device files of a descriptor: its base name, the list of distinct
// files, their ownership and permissions, and describing or choosing a
// device file by name (adding one by force).
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "device/device.h"
#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"

namespace {

// The list kro_list_all returns: the calling thread's, overwritten by its
// next call.
thread_local char *listed[KRO_MAX_DEVS];

// The rows end at the first null name or at KRO_MAX_DEVS, whichever comes first.
int row_count(kro_descriptor d) {
    int n = 0;
    while (n < KRO_MAX_DEVS && d->devinfo[n].device_name != nullptr)
        ++n;
    return n;
}

} // namespace

extern "C" {

char *kro_get_basename(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_basename")) < 0)
        return nullptr;
    return d->basename;
}

char **kro_list_all(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_list_all")) < 0)
        return nullptr;
    int n = 0;
    // Only rows marked first are listed, so a file named by several rows appears once. The list
    // ends with a null entry.
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i)
        if (d->devinfo[i].first)
            listed[n++] = d->devinfo[i].device_name;
    listed[n] = nullptr;
    return listed;
}

int kro_chall(kro_descriptor d, int uid, int gid, int mode) {
    if (kro::entry_checks(d, kro::plain_rules("kro_chall")) < 0)
        return -1;
    int result = 0;
    // A file that does not exist is skipped without error. Any other failure is translated into
    // result but the loop goes on, so later files are still changed and the return reflects the
    // last failure.
    for (char **p = kro_list_all(d); *p != nullptr; ++p) {
        struct stat st;
        if (kro::device::stat(*p, &st) < 0) {
            if (errno != ENOENT)
                result = kro_translate_error(d, KRO_OPN_CHALL, "kro_chall", -1, "stat", 1);
            continue;
        }
        if (kro::device::chmod(*p, static_cast<mode_t>(mode)) < 0)
            result = kro_translate_error(d, KRO_OPN_CHALL, "kro_chall", -1, "chmod", 1);
        if (kro::device::chown(*p, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) < 0)
            result = kro_translate_error(d, KRO_OPN_CHALL, "kro_chall", -1, "chown", 1);
    }
    return result;
}

int kro_get_mode_dev(kro_descriptor d, const char *devname, int *density, int *mode, int *blocksize,
                     int *rewind) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_mode_dev")) < 0 ||
        kro::check_pointer(devname, "kro_get_mode_dev", "device name") < 0)
        return -1;
    // Among the rows with this name, the outputs are filled from each in turn, and the scan stops
    // at the first row whose hardware density matches the drive's. With no such match, the last
    // matching row's values stand.
    const int hwdens = kro_get_hwdens(d, devname);
    bool found = false;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i) {
        const kro_devinfo &row = d->devinfo[i];
        if (std::strcmp(row.device_name, devname) != 0)
            continue;
        found = true;
        if (density != nullptr)
            *density = row.density;
        if (mode != nullptr)
            *mode = row.mode;
        if (blocksize != nullptr)
            *blocksize = row.fixed;
        if (rewind != nullptr)
            *rewind = row.rewind;
        if (row.hwdens == hwdens)
            break;
    }
    if (found)
        return 0;
    kro_errno = KRO_ENODEV;
    kro_eprintf("kro_get_mode_dev: device name %s was not found in the kro tables for basename "
                "%s\n",
                devname, d->basename);
    return -1;
}

int kro_set_mode_dev(kro_descriptor d, const char *devname, int force) {
    if (kro::entry_checks(d, kro::plain_rules("kro_set_mode_dev")) < 0 ||
        kro::check_pointer(devname, "kro_set_mode_dev", "device name") < 0)
        return -1;
    const int n = row_count(d);
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(d->devinfo[i].device_name, devname) == 0) {
            d->which_is_default = i;
            d->default_blocksize = d->devinfo[i].fixed != 0 ? -1 : 0;
            return 0;
        }
    }
    if (!force) {
        kro_errno = KRO_ENODEV;
        kro_eprintf("kro_set_mode_dev: device name %s was not found in the kro tables for "
                    "basename %s and the force bit was not set.",
                    devname, d->basename);
        return -1;
    }
    // The new row needs a slot after it for the null name that ends the table. With KRO_MAX_DEVS
    // of 8, a table that already holds 7 rows counts as full.
    if (n >= KRO_MAX_DEVS - 1) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("kro_set_mode_dev: tried to add a new device entry to the table when there "
                    "was not room for it");
        return -1;
    }
    kro_devinfo &row = d->devinfo[n];
    // The name is copied so the row keeps it after the caller's string is gone.
    char *path = strdup(devname);
    if (path == nullptr) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("kro_set_mode_dev: out of memory allocating string for \"%s\" errno %d",
                    devname, errno);
        return -1;
    }
    // This compares the new slot's existing hwdens with the old default row's, so it must run
    // before which_is_default moves to the new row.
    if (row.hwdens != d->devinfo[d->which_is_default].hwdens)
        d->density_is_set = 0;
    row.device_name = path;
    row.density = -1;
    row.mode = -1;
    row.fixed = -1;
    d->which_is_default = n;
    d->default_blocksize = -1;
    // The table's end marker moves one past the new row; the room check above keeps n + 1 in
    // range.
    d->devinfo[n + 1].device_name = nullptr;
    return 0;
}

} // extern "C"
