#include "vdrive/device_file.h"

#include "vdrive/drive.h"
#include "vdrive/sg_emulation.h"
#include "vdrive/st_emulation.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kro::vdrive {

namespace {

// st and nst share the tape node's lock file; sg has its own.
std::string node_file(const std::string &dir, NodeKind kind, int n) {
    return drive_directory(dir, n) + (kind == NodeKind::Generic ? "/sg.lock" : "/st.lock");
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
// here, at the node, as a busy drive.
class BusyAwareFile final : public DeviceFile {
  public:
    explicit BusyAwareFile(std::unique_ptr<DeviceFile> file) : file_(std::move(file)) {
        fd_ = file_->fd();
    }
    ssize_t read(void *buf, size_t count) override {
        return guarded([&] { return file_->read(buf, count); });
    }
    ssize_t write(const void *buf, size_t count) override {
        return guarded([&] { return file_->write(buf, count); });
    }
    int ioctl(unsigned long request, void *arg) override {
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
};

} // namespace

std::unique_ptr<DeviceFile> open_device_file(const std::string &dir, NodeKind kind, int n,
                                             int flags) {
    std::unique_ptr<DeviceFile> file;
    try {
        std::unique_ptr<Drive> drive = Drive::open(dir, n);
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
    return std::make_unique<BusyAwareFile>(std::move(file));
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
    struct stat real {};
    if (::stat(node_file(dir, kind, n).c_str(), &real) < 0)
        return -1;
    *st = real;
    st->st_mode = S_IFCHR | (real.st_mode & 07777);
    st->st_rdev = node_number(kind, n);
    st->st_size = 0;
    st->st_blocks = 0;
    return 0;
}

int chmod_device_node(const std::string &dir, NodeKind kind, int n, mode_t mode) {
    return ::chmod(node_file(dir, kind, n).c_str(), mode);
}

int chown_device_node(const std::string &dir, NodeKind kind, int n, uid_t owner, gid_t group) {
    return ::chown(node_file(dir, kind, n).c_str(), owner, group);
}

} // namespace kro::vdrive
