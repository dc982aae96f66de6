// The SCSI command transport, the part that holds for any pass-through
// interface: how a finished command is judged (kro_scsi_check) and how one
// command is sent. What a reply holds and what a command may carry are in
// scsi/reply.h; how one command goes to the kernel's generic-SCSI node
// lives in linux/sg_interface.h.
#pragma once

#include "kro/types.h"
#include "scsi/reply.h"

namespace kro::scsi {

// Judges a finished command: keeps its sense for a later short REQUEST
// SENSE and returns what kro_scsi_check makes of it. `requested` is the
// data length of the request, `sending` its direction.
int finish(scsi_handle n, const char *op, const Reply &reply, int requested, bool sending);

// kro_scsi_command, also telling how many bytes of the receiving buffer
// `pcRdWr` it filled (`received`; the rest it left as they were).
int command(scsi_handle n, const char *pcOp, unsigned char *pcCmd, int nCmd,
            unsigned char *pcRdWr, int nRdWr, int delay, int writeflag, int &received);

// Whether the last reply carried sense data not yet handed out.
bool got_sense();

} // namespace kro::scsi
