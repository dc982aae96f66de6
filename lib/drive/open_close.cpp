// Logical open and close of a drive, and the device files of a descriptor:
// the tape device of the default row and the SCSI pass-through device, of
// which at most one is open at a time.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/device.h"
#include "drive/device_open.h"
#include "drive/generic_node.h"
#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/lookup.h"
#include "kro/table.h"
#include "table/lookup.h"
#include "transport/transport.h"

namespace {

// The values parsed from the base name by the entry's format.
using ParsedName = kro_scratch[3];

void free_rows(kro_descriptor_buf &d) {
    for (int i = 0; i < KRO_MAX_DEVS && d.devinfo[i].device_name != nullptr; ++i) {
        std::free(d.devinfo[i].device_name);
        d.devinfo[i].device_name = nullptr;
    }
}

void release_template(kro_descriptor_buf &t) {
    free_rows(t);
    std::free(t.basename);
    std::free(t.prod_id);
    t = kro_descriptor_buf{};
}

const char *io_text(kro_descriptor d) { return d->readonly ? "READ" : "READ-WRITE"; }

// Data or a single file mark written: the closing double file mark is owed.
bool owes_marks(kro_descriptor d) {
    return d->last_operation == KRO_OP_WRITE || d->last_operation == KRO_OP_WRITEFM;
}

bool marks_through_scsi(kro_descriptor d) { return (d->scsi_ops & KRO_OP_WRITEFM) != 0; }

// A device open that failed while applying the settings leaves no device
// open (the setters open it themselves): the next open starts afresh and
// applies them again, instead of finding the device open and going on
// without them.
int failed_open(kro_descriptor d, int result) {
    kro::KeepOutcome outcome;
    kro_close_dev(d);
    return result;
}

// The pass-through row of a Linux tape node names the generic node the
// kernel gives the drive, not the table's guess from the tape's number;
// a drive the kernel gives none keeps the row with an empty name, listed
// nowhere, so that nothing is sent to another device's node. Where the
// device tree cannot be read the row stays, to be confirmed at its open.
int name_generic_node(kro_descriptor_buf &t) {
    std::string node;
    bool out_of_memory = false;
    const kro::GenericLookup how =
        kro::unless_out_of_memory([&] { return kro::find_generic_node(t.basename, node); },
                                  [&] {
                                      out_of_memory = true;
                                      return kro::GenericLookup::Unreadable;
                                  });
    if (out_of_memory) {
        kro::report_out_of_memory("kro_open_logical");
        return -1;
    }
    if (how != kro::GenericLookup::Named && how != kro::GenericLookup::None)
        return 0;
    for (int i = 0; i < KRO_MAX_DEVS && t.devinfo[i].device_name != nullptr; ++i) {
        kro_devinfo &row = t.devinfo[i];
        if (!row.passthru)
            continue;
        char *name = strdup(node.c_str());
        if (name == nullptr) {
            kro_eprintf("kro_open_logical: out of memory allocating string for \"%s\" errno %d",
                        node.c_str(), errno);
            kro_errno = KRO_ENOMEM;
            return -1;
        }
        std::free(row.device_name);
        row.device_name = name;
        if (how == kro::GenericLookup::None)
            row.first = 0;
    }
    return 0;
}

} // namespace

kro_descriptor kro::table::open_logical(const kro_dev_entry *table, const char *name,
                                        const char *os, const char *drivid, int rdonly) {
    kro::begin_operation("kro_open_logical");
    if (kro::check_pointer(name, "kro_open_logical", "base name") < 0 ||
        kro::check_pointer(os, "kro_open_logical", "operating system name") < 0 ||
        kro::check_pointer(drivid, "kro_open_logical", "drive id prefix") < 0)
        return nullptr;

    // The node a persistent name or another link leads to decides the
    // entry; messages keep the caller's name.
    const std::string node = kro::node_of_name(name);
    char *basename = strip_to_basename(table, node.c_str(), os);
    if (basename == nullptr) {
        if (kro::names_no_device_file(table, node.c_str(), os))
            kro_eprintf(kro::kNotADeviceFile, "kro_open_logical", name);
        else
            kro_eprintf("kro_open_logical: unable to determine drive basename.\n");
        kro_errno = KRO_ENOTSUPPORTED;
        return nullptr;
    }
    // Everything is built in this call's own memory: the parsed values, the
    // new descriptor (copied into its own allocation at the end) and the
    // scratch copy of the base name each row's path is formatted in.
    ParsedName parsed{};
    kro_descriptor_buf t{};
    char scratch_name[KRO_NAME_BUF_SIZE];

    const char *id = kro_unalias(drivid);
    const int slot = findslot(table, basename, os, id, &parsed[0], &parsed[1], &parsed[2]);
    KRO_TRACE(3, "Picked entry %d number %d\n", slot, parsed[1].n);
    if (slot < 0) {
        KRO_TRACE(3, "Unsupported...\n");
        kro_eprintf("kro_open_logical: device type %s on platform %s unsupported\n", drivid, os);
        kro_errno = KRO_ENOTSUPPORTED;
        std::free(basename);
        return nullptr;
    }
    const kro_dev_entry &entry = table[slot];

    t.controller = entry.controller;
    t.scsi_ops = entry.scsi_ops;
    t.flags = entry.flags;
    t.errortrans = entry.errortrans;
    t.densitytrans = entry.densitytrans;
    t.os = entry.os;
    t.basename = basename;
    // Any non-zero request is read-only; a plain narrowing could turn it into 0.
    t.readonly = rdonly != 0 ? 1 : 0;
    t.which_is_open = -1;
    t.which_is_default = 0;
    t.current_blocksize = -1;
    t.scsi_descriptor = -1;
    t.last_pos = -1;
    t.prod_id = strdup(id);
    if (t.prod_id == nullptr) {
        kro_eprintf("kro_open_logical: out of memory allocating string for \"%s\" errno %d", id,
                    errno);
        kro_errno = KRO_ENOMEM;
        release_template(t);
        return nullptr;
    }

    std::snprintf(scratch_name, sizeof scratch_name, "%s", basename);
    char *last_part = kro_find_last_part(scratch_name);
    const std::size_t room =
        sizeof scratch_name - static_cast<std::size_t>(last_part - scratch_name);
    int row = 0;
    for (; row < KRO_MAX_DEVS - 1 && entry.devs[row].device_name != nullptr; ++row) {
        const kro_devinfo &from = entry.devs[row];
        kro_devinfo &to = t.devinfo[row];
        kro::table::format_device_name(last_part, room, from.device_name, parsed[0], parsed[1],
                                       parsed[2]);
        to = from;
        to.device_name = strdup(scratch_name);
        if (to.device_name == nullptr) {
            kro_eprintf("okr_open_logical: out of memory allocating string for \"%s\" errno %d",
                        scratch_name, errno);
            kro_errno = KRO_ENOMEM;
            release_template(t);
            return nullptr;
        }
    }
    t.devinfo[row].device_name = nullptr;
    if (name_generic_node(t) < 0) {
        release_template(t);
        return nullptr;
    }

    auto *d = static_cast<kro_descriptor>(std::malloc(sizeof(kro_descriptor_buf)));
    if (d == nullptr) {
        kro_eprintf("kro_open_logical: out of memory allocating descriptor, errno %d", errno);
        kro_errno = KRO_ENOMEM;
        release_template(t);
        return nullptr;
    }
    std::memcpy(d, &t, sizeof t); // the record now owns the strings
    return d;
}

extern "C" {

kro_descriptor kro_open_logical(const char *name, const char *os, const char *drivid, int rdonly) {
    return kro::c_border("kro_open_logical", nullptr, [&] {
        return kro::table::open_logical(devtable, name, os, drivid, rdonly);
    });
}

int kro_close(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_close")) < 0)
        return -1;
    if (d->which_is_open == KRO_CLOSED_MARK) {
        kro_errno = KRO_EFAULT;
        kro_eprintf("kro_close: called twice on the same descriptor!\n");
        return -1;
    }
    const int result = kro_close_dev(d);
    free_rows(*d);
    std::free(d->basename);
    d->basename = nullptr;
    std::free(d->prod_id);
    d->prod_id = nullptr;
    d->which_is_open = KRO_CLOSED_MARK;
    std::free(d);
    return result;
}

int kro_open_dev(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_open_dev")) < 0)
        return -1;
    if (d->which_is_default < 0) {
        kro_eprintf("kro_open_dev: called with invalid (closed?) kro descriptor");
        kro_errno = KRO_EFAULT;
        return -1;
    }
    if (d->which_is_open == d->which_is_default)
        return 0;
    kro_close_scsi_dev(d);

    int status = 0;
    if (d->which_is_open >= 0) {
        // Switching rows: the drive keeps the settings it has.
        if (kro_close_dev(d) < 0)
            return -1;
    } else {
        status = kro::settings_before_open(d);
        if (status < 0)
            return failed_open(d, status);
    }
    if (kro_open_io_dev(d) < 0)
        return -1;
    if (kro::settings_after_open(d, status) < 0)
        return failed_open(d, -1);
    KRO_TRACE(4, "Returning %d\n", d->file_descriptor);
    return d->file_descriptor;
}

int kro_open_io_dev(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_open_io_dev")) < 0)
        return -1;
    if (d->which_is_default < 0) {
        kro_eprintf("kro_open_io_dev: called with invalid (closed?) kro descriptor");
        kro_errno = KRO_EFAULT;
        return -1;
    }
    if (d->which_is_open == d->which_is_default)
        return 0;
    if (d->which_is_open >= 0) {
        kro_eprintf("kro_open_io_dev: called when the different device is open");
        kro_errno = KRO_EFAULT;
        return -1;
    }
    d->which_is_open = d->which_is_default;
    const char *path = d->devinfo[d->which_is_open].device_name;
    KRO_TRACE(1, "Actually opening file \n");
    // Close-on-exec: a program another thread starts must not hold the drive.
    const int flags = O_NONBLOCK | O_EXCL | O_CLOEXEC | (d->readonly ? O_RDONLY : O_RDWR);
    const int fd = path != nullptr ? kro::device::open(path, flags) : (errno = ENOENT, -1);
    if (fd < 0) {
        d->file_descriptor =
            kro_translate_error(d, KRO_OPN_OPEN, "an open() system call", fd, "kro_open_dev", 1);
        d->which_is_open = -1;
        return -1;
    }
    d->file_descriptor = fd;
    KRO_TRACE(1, "File %s is OPEN : id = %d : IO = %s \n", path, fd, io_text(d));
    return 0;
}

int kro_close_dev(kro_descriptor d) {
    // File marks sent as SCSI commands are owed whichever device is open:
    // the data they close were written through the pass-through device.
    if (d != nullptr && marks_through_scsi(d) && owes_marks(d)) {
        kro::KeepOutcome outcome;
        if (kro_write_fm_if_needed(d) < 0)
            outcome.dismiss();
    }
    int r = kro_close_io_dev(d);
    if (r >= 0)
        r = kro_close_scsi_dev(d);
    return r;
}

int kro_close_io_dev(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_close_io_dev")) < 0)
        return -1;
    if (d->which_is_open < 0)
        return 0;

    // The owed double file mark goes to the device file that is open now,
    // even when the default row has meanwhile been changed to another one:
    // the nested device opens must find it already open.
    const int saved_default = d->which_is_default;
    d->which_is_default = d->which_is_open;
    // Marks sent as SCSI commands are not the tape device's to write: they
    // would reopen the pass-through device, which closes this one again.
    if (owes_marks(d) && !marks_through_scsi(d)) {
        // A closing that owes nothing, or manages what it owes, leaves the
        // outcome of the operation that closes the device as it was.
        kro::KeepOutcome outcome;
        if (kro_write_fm_if_needed(d) < 0)
            outcome.dismiss();
    }
    d->which_is_default = saved_default;
    if (d->which_is_open < 0)
        return 0;

    KRO_TRACE(1, "Actually closing\n");
    const char *path = d->devinfo[d->which_is_open].device_name;
    const int fd = d->file_descriptor;
    const int r = kro::device::close(fd);
    KRO_TRACE(2, "close returns %d errno %d\n", r, errno);
    KRO_TRACE(1, "File %s is CLOSE : id = %d : IO = %s \n", path, fd, io_text(d));
    d->which_is_open = -1;
    d->file_descriptor = -1;
    return r;
}

int kro_do_scsi_command(kro_descriptor d, const char *pcOp, unsigned char *pcCmd, int nCmd,
                        unsigned char *pcRdWr, int nRdWr, int delay, int iswrite) {
    kro::begin_operation("kro_do_scsi_command");
    if (kro::check_pointer(d, "kro_do_scsi_command", "kro_descriptor") < 0 ||
        kro::check_pointer(pcOp, "kro_do_scsi_command", "Operation Name") < 0 ||
        kro::check_pointer(pcCmd, "kro_do_scsi_command", "SCSI CDB") < 0)
        return -1;
    const int handle = kro_open_scsi_dev(d);
    if (handle < 0)
        return handle;
    int received = 0;
    const int r = kro::scsi::command(d->scsi_descriptor, pcOp, pcCmd, nCmd, pcRdWr, nRdWr, delay,
                                     iswrite, received);
    // Bytes the drive did not send read as zero. Only those are cleared: a
    // large block is not written twice.
    if (!iswrite && pcRdWr != nullptr && nRdWr > received)
        std::memset(pcRdWr + received, 0, static_cast<std::size_t>(nRdWr - received));
    return r;
}

int kro_open_scsi_dev(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_open_scsi_dev")) < 0)
        return -1;
    if (d->which_is_default >= 0 && d->devinfo[d->which_is_default].passthru) {
        // The tape device itself is the pass-through device.
        kro_open_dev(d);
        d->scsi_descriptor = d->which_is_open >= 0 ? d->file_descriptor : -1;
        return static_cast<int>(d->scsi_descriptor);
    }
    kro_close_io_dev(d);
    if (d->scsi_descriptor < 0) {
        const scsi_handle h = kro::open_generic_node(d, "kro_open_scsi_dev");
        if (h < 0)
            return -1;
        d->scsi_descriptor = h;
    }
    return static_cast<int>(d->scsi_descriptor);
}

int kro_close_scsi_dev(kro_descriptor d) {
    KRO_TRACE(3, "Entering close_scsi_dev\n");
    if (d == nullptr)
        return 0;
    if (d->scsi_descriptor == d->file_descriptor) {
        d->scsi_descriptor = -1;
        return 0;
    }
    if (d->scsi_descriptor < 0)
        return 0;
    KRO_TRACE(1, "Actually closing scsi device\n");
    const int r = kro::close_generic_node(d->scsi_descriptor);
    KRO_TRACE(2, "close returned %d, errno %d\n", r, errno);
    d->scsi_descriptor = -1;
    return r;
}

char *kro_get_scsi_devname(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_scsi_devname")) < 0)
        return nullptr;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i) {
        if (d->devinfo[i].passthru) {
            if (d->devinfo[i].device_name[0] == '\0')
                return nullptr; // the kernel gives the drive no generic node
            KRO_TRACE(3, "Found slot %d, name %s\n", i, d->devinfo[i].device_name);
            return d->devinfo[i].device_name;
        }
    }
    return nullptr;
}

} // extern "C"
