// The kernel's generic-SCSI node (sgN) through its v3 interface: one SG_IO
// ioctl per command. The header (struct sg_io_hdr) points at the CDB, at
// the caller's own data buffer and at a sense buffer, and carries the
// command's time-out; the driver moves the data straight to or from the
// caller's buffer (by direct I/O where it allows it, else through its own
// pages) and fills in the SCSI status, the length of the sense it wrote and
// the data-in residual.
//
// SG_IO was chosen over the interface's other form (write() of the header,
// read() of it back) by measuring both on the kernel's driver: they carry
// 256 KiB and 1 MiB blocks equally fast, and the ioctl is one system call
// where the other is two, and fails with ENOTTY on a node that is no
// generic SCSI device instead of writing a header into it.
//
// The header's fill and its reading are exposed so that both can be checked
// on hand-made headers without a device.
#pragma once

#include <scsi/sg.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "scsi/reply.h"

namespace kro::sg {

// The `info` bit the driver sets when any status field is not zero.
inline constexpr unsigned info_check = SG_INFO_CHECK;

// Fills `h` for one command: `data` is sent to the device when `sending`,
// else it receives the device's data; `sense` has room for
// kro::scsi::max_sense_size bytes.
void fill_header(sg_io_hdr &h, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
                 bool sending, unsigned timeout_ms, std::uint8_t *sense);

// What a completed header says: the status, the sense the driver wrote
// into `sense` (the buffer its sbp points at) and the data received.
kro::scsi::Reply take_reply(const sg_io_hdr &h, const std::uint8_t *sense);

// One command: `data` is sent, or up to data.size() bytes are received
// into it. A request the driver refuses comes back not sent, with the
// errno in `error`.
kro::scsi::Reply exchange(int fd, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
                          bool sending, unsigned timeout_ms);

} // namespace kro::sg
