// What keeps a set-user-root helper safe: a clean process to start from,
// root held only around the one operation, and the checks that it acts on
// a tape drive the calling user may use and on nothing else.
#pragma once

#include <sys/types.h>

#include <string>

#include "kro.h"
#include "operations.h"

namespace kro_suid {

// Set-user-id, set-group-id or otherwise started with more rights than
// its caller (the kernel's secure-execution mode).
bool running_set_user_id();

// Standard input, output and error open (on /dev/null where the caller
// closed them), every other inherited descriptor closed, umask 022, and an
// environment holding nothing but KRO_VDRIVE, which only a process that is
// not set-user-id honours; a set-user-id one keeps no variable at all.
void clean_process(bool set_user_id);

// Root's effective identity, taken and given back around the operation.
// A set-user-id process runs as its caller everywhere else.
class Privilege {
  public:
    explicit Privilege(bool set_user_id);
    bool started_as_root() const { return started_as_root_; }
    void lower();   // effective ids become the caller's, root stays reachable
    void raise();   // effective user root again
    void give_up(); // every id the caller's, for good
  private:
    bool set_user_id_;
    bool started_as_root_;
};

// What the checks learn about the drive the caller named; the device files
// of the opened descriptor are checked against it.
struct CheckedDrive {
    bool set_user_id = false;
    std::string name;        // the base name as given
    dev_t node = 0;          // its tape node
    std::string scsi_device; // when set-user-id: the node's SCSI device in sysfs
};

// Checks before anything is opened: the name is plain, under /dev, maps to
// a Linux entry of the supported-drive table, and its device files are
// character devices of the tape (st) or generic SCSI (sg) driver. When
// set-user-id, also: the calling user may open the tape node itself with
// `access`, every directory from /dev down to each file is root's alone,
// and every device file is the same SCSI device as the tape node. 0, or -1
// with kro_errno and the message set.
int check_drive_name(const char *name, Access access, CheckedDrive &drive);

// The device files of an opened descriptor pass the same checks.
int check_device_files(kro_descriptor d, const CheckedDrive &drive);

} // namespace kro_suid
