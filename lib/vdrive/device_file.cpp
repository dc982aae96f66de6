#include "vdrive/device_file.h"

#include "vdrive/drive.h"
#include "vdrive/host.h"
#include "vdrive/sg_emulation.h"
#include "vdrive/st_emulation.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kro::vdrive {

namespace {

// What stands behind node `kind` number n of the drive directory (a tape
// node's number is its drive's, a generic node's its own, which the host
// layout maps to a disk or a drive): the file whose mode and owner are the
// node's (st and nst share the tape node's lock file, sg has its own; a
// disk's is its record), the drive or disk number, and the generic number.
struct NodeTarget {
    std::string file;
    bool disk = false;
    int number = -1;
    int g = -1;
};

bool node_target(const std::string &dir, NodeKind kind, int n, NodeTarget &target) {
    HostLayout layout;
    read_host_layout(dir, layout);
    if (kind != NodeKind::Generic) {
        target = {drive_directory(dir, n) + "/st.lock", false, n, generic_number(layout, n)};
        return true;
    }
    if (!layout.sg) {
        errno = ENOENT;
        return false;
    }
    const GenericDevice device = generic_device(layout, n);
    if (device.kind == GenericDevice::Kind::Disk)
        target = {disk_record_path(dir, device.number), true, device.number, n};
    else
        target = {drive_directory(dir, device.number) + "/sg.lock", false, device.number, n};
    return true;
}

// Device numbers as Linux gives them: st major 9 (nst minors from 128), sg major 21.
dev_t node_number(NodeKind kind, int n) {
    switch (kind) {
    case NodeKind::Rewinding:
        return makedev(9, static_cast<unsigned>(n));
    case NodeKind::NonRewinding:
        return makedev(9, static_cast<unsigned>(n) + 128);
    case NodeKind::Generic:
        return makedev(21, static_cast<unsigned>(n));
    }
    return 0;
}

// A node file whose calls answer EBUSY when the drive's lock cannot be had
// (the emulations take it on every call): the lock-wait exception ends
// here, at the node, as a busy drive. Both of the drive's drivers answer
// the requests for its SCSI address (target `g`, the place in scan order).
class BusyAwareFile final : public DeviceFile {
  public:
    BusyAwareFile(std::unique_ptr<DeviceFile> file, int g) : file_(std::move(file)), g_(g) {
        fd_ = file_->fd();
    }
    ssize_t read(void *buf, size_t count) override {
        return guarded([&] { return file_->read(buf, count); });
    }
    ssize_t write(const void *buf, size_t count) override {
        return guarded([&] { return file_->write(buf, count); });
    }
    int ioctl(unsigned long request, void *arg) override {
        if (int result = 0; answer_address_ioctl(request, arg, g_, kTypeTape, result))
            return result;
        return guarded([&] { return file_->ioctl(request, arg); });
    }
    // A close that finds the drive busy still closes the descriptor (the
    // node file's destructor does); what st owes at the close is done by the
    // next open, as for a process that died with the node open.
    int close() override {
        return guarded([&] { return file_->close(); });
    }

  private:
    template <class Call> auto guarded(Call &&call) -> decltype(call()) {
        try {
            return call();
        } catch (const DriveBusy &) {
            errno = EBUSY;
            return -1;
        }
    }
    std::unique_ptr<DeviceFile> file_;
    int g_;
};

} // namespace

std::unique_ptr<DeviceFile> open_device_file(const std::string &dir, NodeKind kind, int n,
                                             int flags) {
    NodeTarget target;
    if (!node_target(dir, kind, n, target))
        return nullptr;
    if (target.disk)
        return open_disk(dir, target.number, flags);
    std::unique_ptr<DeviceFile> file;
    try {
        std::unique_ptr<Drive> drive = Drive::open(dir, target.number);
        if (!drive)
            return nullptr;
        if (kind == NodeKind::Generic)
            file = open_sg(std::move(drive), flags);
        else
            file = open_st(std::move(drive), kind == NodeKind::Rewinding, flags);
    } catch (const DriveBusy &) {
        errno = EBUSY;
        return nullptr;
    }
    if (!file)
        return nullptr;
    return std::make_unique<BusyAwareFile>(std::move(file), target.g);
}

std::string host_condition(const std::string &dir, int n) {
    const std::string ddir = drive_directory(dir, n);
    if (::faccessat(AT_FDCWD, (ddir + "/state").c_str(), W_OK, AT_EACCESS) == 0)
        return "";
    const std::string drive = "virtual drive " + std::to_string(n) + " (" + ddir + ")";
    if (errno == EROFS)
        return drive + " is on a read-only file system: its tape reads, but nothing can be "
                       "written to it";
    if (errno == EACCES)
        return "this user may not write the records of " + drive +
               ": its tape reads, but nothing can be written to it";
    return "";
}

int stat_device_node(const std::string &dir, NodeKind kind, int n, struct stat *st) {
    NodeTarget target;
    struct stat real {};
    if (!node_target(dir, kind, n, target) || ::stat(target.file.c_str(), &real) < 0)
        return -1;
    *st = real;
    st->st_mode = S_IFCHR | (real.st_mode & 07777);
    st->st_rdev = node_number(kind, kind == NodeKind::Generic ? target.g : n);
    st->st_size = 0;
    st->st_blocks = 0;
    return 0;
}

int chmod_device_node(const std::string &dir, NodeKind kind, int n, mode_t mode) {
    NodeTarget target;
    return node_target(dir, kind, n, target) ? ::chmod(target.file.c_str(), mode) : -1;
}

int chown_device_node(const std::string &dir, NodeKind kind, int n, uid_t owner, gid_t group) {
    NodeTarget target;
    return node_target(dir, kind, n, target) ? ::chown(target.file.c_str(), owner, group) : -1;
}

} // namespace kro::vdrive
