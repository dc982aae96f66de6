// Which generic SCSI node belongs to a Linux tape drive. st and sg number
// their nodes independently (sg gives one to every SCSI device, disks
// first), so the node is the one the kernel's device tree names for the
// tape node; the table's pass-through row is trusted only where the tree
// cannot be read, and then only once the kernel confirms that both nodes
// are the same tape device.
#pragma once

#include <string>

#include "kro/types.h"

namespace kro {

// The node a drive's name leads to: a persistent name, another symbolic
// link or a relative name gives the path of the node it reaches; a name
// that leads nowhere through no link stays as it was given.
std::string node_of_name(const char *name, bool *through_link = nullptr);

enum class GenericLookup {
    Named,      // the device tree names the tape node's generic node
    None,       // the tape drive has none (no generic SCSI driver)
    Unreadable, // the tree cannot be read: the table's row, to be confirmed
    NotTape,    // no Linux tape node: the table's row as it stands
};

// The generic node of the Linux tape node `tape` (a resolved path).
GenericLookup find_generic_node(const char *tape, std::string &node);

// The generic node the descriptor's SCSI commands go to, and how it was
// found (for Unreadable and NotTape, the table's pass-through row; empty
// when it has none).
GenericLookup generic_node_for(kro_descriptor d, std::string &node);

// Whether the tape node open as tape_fd and the generic node open as sg_fd
// are the same SCSI device (host, channel, target, lun) and it is a tape.
bool same_tape_device(int tape_fd, int sg_fd);

// Opens the generic node of the descriptor's drive for commands. The
// drive's tape node is held open beside it (read-only, without I/O), so
// that the tape driver's exclusive open covers this route too: while
// another process holds the drive, this open fails with EBUSY (unless the
// operation only looks: entry/looking_only.h), and while this one holds
// it, others' opens of either route do. The handle, or -1 with kro_errno
// and the message set.
scsi_handle open_generic_node(kro_descriptor d, const char *caller);

// Closes a handle open_generic_node gave, and the tape node held beside it.
int close_generic_node(scsi_handle h);

} // namespace kro
