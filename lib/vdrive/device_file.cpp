#include "vdrive/device_file.h"

#include "vdrive/drive.h"
#include "vdrive/sg_emulation.h"
#include "vdrive/st_emulation.h"

#include <cerrno>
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

} // namespace

std::unique_ptr<DeviceFile> open_device_file(const std::string &dir, NodeKind kind, int n,
                                             int flags) {
    std::unique_ptr<Drive> drive = Drive::open(dir, n);
    if (!drive)
        return nullptr;
    if (kind == NodeKind::Generic)
        return open_sg(std::move(drive), flags);
    return open_st(std::move(drive), kind == NodeKind::Rewinding, flags);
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
