// The host a drive directory plays: what else sits on the SCSI bus in
// front of the tapes, and what the kernel's device tree (sysfs) and the
// persistent names udev makes (/dev/tape/by-id, /dev/tape/by-path) say
// about the drives.
//
// The layout is the file "host" of the drive directory, KEY=VALUE lines
// (`kro_vdrive host` writes it); without the file the host has no disks,
// a readable device tree and the generic SCSI driver:
//   disks=N   N disks are found before the tapes, so the generic node
//             numbers sg0 to sg(N-1) are disks and tape drive n has the
//             generic node sg(N+n), as on a server whose disks come first
//   sysfs=0   the device tree cannot be read (as in a container without it)
//   sg=0      the generic SCSI driver is not loaded: no sg node at all
//
// Every device has the address host 0, channel 0, lun 0 and the target of
// its place in scan order (its generic node number).
#pragma once

#include "vdrive/device_file.h"
#include "vdrive/vdrive.h"

#include <memory>
#include <string>
#include <vector>

namespace kro::vdrive {

// What generic node g of the layout is.
struct GenericDevice {
    enum class Kind { Disk, Tape } kind;
    int number; // the disk's or the tape drive's
};
GenericDevice generic_device(const HostLayout &layout, int g);
inline int generic_number(const HostLayout &layout, int tape) { return layout.disks + tape; }

// SCSI device types as INQUIRY and sysfs give them.
inline constexpr int kTypeDisk = 0;
inline constexpr int kTypeTape = 1;

// Opens disk m's generic node: it answers INQUIRY as a disk and TEST UNIT
// READY, refuses every other command, and records every command it gets.
std::unique_ptr<DeviceFile> open_disk(const std::string &dir, int m, int flags);

// Answers the ioctls that tell a node's SCSI address (SG_GET_SCSI_ID,
// SCSI_IOCTL_GET_IDLUN, SCSI_IOCTL_GET_BUS_NUMBER) for the device of
// generic number g and SCSI type `type`; false for any other request.
bool answer_address_ioctl(unsigned long request, void *arg, int g, int type, int &result);

// The device tree below /sys (`path` is what follows "/sys/"): the entries
// of a directory, or the text of an attribute, as the kernel gives them for
// the tape and generic-SCSI classes. -1 with errno when there is none.
int list_sysfs(const std::string &dir, const std::string &path, std::vector<std::string> &names);
int read_sysfs(const std::string &dir, const std::string &path, std::string &text);

// The persistent names below /dev/tape (`path` is what follows
// "/dev/tape"): the entries of a directory, and the target of a link
// (relative, as udev writes them). -1 with errno when there is none;
// EINVAL for a directory read as a link.
int list_links(const std::string &dir, const std::string &path, std::vector<std::string> &names);
int read_link(const std::string &dir, const std::string &path, std::string &target);

// The components of a path, in order, without empty ones (the names
// between slashes).
std::vector<std::string> split_path(const std::string &path);

} // namespace kro::vdrive
