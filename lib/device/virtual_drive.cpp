// The virtual drives' backend: the tape and generic-SCSI names of the
// device directory, the persistent names below /dev/tape and the device
// tree below /sys, served by the drives and the host kept in the directory
// KRO_VDRIVE names.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "device/backend.h"
#include "errors/debug_print.h"
#include "errors/outcome.h"
#include "vdrive/device_file.h"
#include "vdrive/drive.h"
#include "vdrive/host.h"

namespace kro::device {
namespace {

// Where a name of the backend lies: a device node, below /dev/tape (the
// persistent names) or below /sys (the device tree), with the rest of the
// path after those.
enum class Place { Node, Links, Tree };

struct VirtualName {
    std::string dir;
    Place place = Place::Node;
    vdrive::NodeKind kind = vdrive::NodeKind::NonRewinding;
    int number = -1; // a tape node's drive, a generic node's own number
    std::string rest;
};

// The rest of path below `top` ("/sys"): "" or "/..."; nothing when path is
// not below it.
std::optional<std::string> below(const char *path, const char *top) {
    const size_t len = std::strlen(top);
    if (std::strncmp(path, top, len) != 0 || (path[len] != '\0' && path[len] != '/'))
        return std::nullopt;
    return std::string(path + len);
}

// The drive directory, or nothing when virtual drives are off. A
// set-user-id or set-group-id process ignores the variable: its caller
// must not be able to redirect it.
std::optional<std::string> virtual_directory() {
    if (::getuid() != ::geteuid() || ::getgid() != ::getegid())
        return std::nullopt;
    const char *dir = ::secure_getenv("KRO_VDRIVE"); // also empty for file capabilities
    if (dir == nullptr || *dir == '\0')
        return std::nullopt;
    return std::string(dir);
}

// /dev/nstN, /dev/stN or /dev/sgN, N decimal without leading zeros. Only
// the device directory's own names: a file that happens to be called nst1
// in some other folder is that file, not drive 1.
std::optional<VirtualName> virtual_name(const char *path) {
    static constexpr char kDeviceDirectory[] = "/dev/";
    if (path == nullptr)
        return std::nullopt;
    const auto tree = below(path, "/sys");
    const auto links = below(path, "/dev/tape");
    if (tree || links) {
        auto dir = virtual_directory();
        if (!dir)
            return std::nullopt;
        VirtualName name;
        name.dir = *dir;
        name.place = tree ? Place::Tree : Place::Links;
        name.rest = tree ? *tree : *links;
        return name;
    }
    if (std::strncmp(path, kDeviceDirectory, sizeof kDeviceDirectory - 1) != 0)
        return std::nullopt;
    const char *base = path + sizeof kDeviceDirectory - 1;
    if (std::strchr(base, '/') != nullptr)
        return std::nullopt;
    auto dir = virtual_directory();
    if (!dir)
        return std::nullopt;
    struct Prefix {
        const char *text;
        vdrive::NodeKind kind;
    };
    static constexpr Prefix kPrefixes[] = {
        {"nst", vdrive::NodeKind::NonRewinding},
        {"st", vdrive::NodeKind::Rewinding},
        {"sg", vdrive::NodeKind::Generic},
    };
    for (const Prefix &p : kPrefixes) {
        size_t len = std::strlen(p.text);
        if (std::strncmp(base, p.text, len) != 0)
            continue;
        const char *digits = base + len;
        size_t nd = std::strspn(digits, "0123456789");
        if (nd == 0 || digits[nd] != '\0' || nd > 5 || (nd > 1 && digits[0] == '0'))
            return std::nullopt;
        return VirtualName{*dir, Place::Node, p.kind, std::atoi(digits), {}};
    }
    return std::nullopt;
}

// The node a name of the door stands for; a name that stopped standing
// for one (KRO_VDRIVE changed since the door chose) is not there. The
// persistent names and the device tree hold no nodes: their directories
// are no files to open, stat or change.
template <class Body> int with_name(const char *path, Body &&body) {
    const auto name = virtual_name(path);
    if (!name) {
        errno = ENOENT;
        return -1;
    }
    if (name->place != Place::Node) {
        errno = name->rest.empty() || name->rest == "/" ? EISDIR : ENOENT;
        return -1;
    }
    return body(*name);
}

// One call on a virtual drive: what the drive noted about its host during
// the call (a directory it cannot write, a corrupt record) is kept in the
// errors layer for the failure's report.
template <class Body> auto noting_host_problem(Body &&body) {
    vdrive::clear_host_problem();
    struct Carry {
        ~Carry() {
            if (std::string text = vdrive::take_host_problem(); !text.empty())
                restore_failure_detail(std::move(text));
        }
    } carry;
    return body();
}

class VirtualFile final : public File {
  public:
    explicit VirtualFile(std::unique_ptr<vdrive::DeviceFile> node) : node_(std::move(node)) {}

    ssize_t read(void *buf, size_t count) override {
        return noting_host_problem([&] { return node_->read(buf, count); });
    }
    ssize_t write(const void *buf, size_t count) override {
        return noting_host_problem([&] { return node_->write(buf, count); });
    }
    // The tape and generic-SCSI drivers do not seek: the offset stays 0.
    off_t lseek(off_t, int) override { return 0; }
    int ioctl(unsigned long request, void *arg) override {
        return noting_host_problem([&] { return node_->ioctl(request, arg); });
    }
    int close() override {
        return noting_host_problem([&] { return node_->close(); });
    }

  private:
    std::unique_ptr<vdrive::DeviceFile> node_;
};

class VirtualDrives final : public Backend {
  public:
    int open(const char *path, int flags, std::unique_ptr<File> &file) override {
        return noting_host_problem([&] {
            return with_name(path, [&](const VirtualName &name) {
                auto node = vdrive::open_device_file(name.dir, name.kind, name.number, flags);
                if (!node) {
                    // The kernel says no more than ENOENT; the trace says where.
                    if (errno == ENOENT)
                        KRO_TRACE(1, "there is no virtual device for %s in %s\n", path,
                                  name.dir.c_str());
                    return -1;
                }
                const int fd = node->fd();
                file = std::make_unique<VirtualFile>(std::move(node));
                return fd;
            });
        });
    }
    int stat(const char *path, struct stat *st) override {
        return noting_host_problem([&] {
            return with_name(path, [&](const VirtualName &name) {
                return vdrive::stat_device_node(name.dir, name.kind, name.number, st);
            });
        });
    }
    int chmod(const char *path, mode_t mode) override {
        return noting_host_problem([&] {
            return with_name(path, [&](const VirtualName &name) {
                return vdrive::chmod_device_node(name.dir, name.kind, name.number, mode);
            });
        });
    }
    int chown(const char *path, uid_t owner, gid_t group) override {
        return noting_host_problem([&] {
            return with_name(path, [&](const VirtualName &name) {
                return vdrive::chown_device_node(name.dir, name.kind, name.number, owner, group);
            });
        });
    }
    std::string host_condition(const char *path) override {
        const auto name = virtual_name(path);
        if (!name || name->place != Place::Node)
            return {};
        int drive = name->number;
        if (name->kind == vdrive::NodeKind::Generic) {
            vdrive::HostLayout layout;
            vdrive::read_host_layout(name->dir, layout);
            const vdrive::GenericDevice device = vdrive::generic_device(layout, drive);
            if (device.kind != vdrive::GenericDevice::Kind::Tape)
                return {};
            drive = device.number;
        }
        return vdrive::host_condition(name->dir, drive);
    }
    int readlink(const char *path, std::string &target) override {
        const auto name = virtual_name(path);
        if (!name) {
            errno = ENOENT;
            return -1;
        }
        if (name->place == Place::Links)
            return vdrive::read_link(name->dir, name->rest, target);
        // The nodes and the tree's entries are no links.
        errno = EINVAL;
        return -1;
    }
    int list_directory(const char *path, std::vector<std::string> &names) override {
        const auto name = virtual_name(path);
        if (!name) {
            errno = ENOENT;
            return -1;
        }
        switch (name->place) {
        case Place::Links:
            return vdrive::list_links(name->dir, name->rest, names);
        case Place::Tree:
            return vdrive::list_sysfs(name->dir, name->rest, names);
        case Place::Node:
            break;
        }
        errno = ENOTDIR;
        return -1;
    }
    int read_attribute(const char *path, std::string &text) override {
        const auto name = virtual_name(path);
        if (!name || name->place == Place::Links) {
            errno = name ? EINVAL : ENOENT;
            return -1;
        }
        if (name->place == Place::Node) {
            errno = EINVAL; // a device node is read through an open
            return -1;
        }
        return vdrive::read_sysfs(name->dir, name->rest, text);
    }
};

constinit VirtualDrives virtual_drives;

} // namespace

Backend *virtual_drive(const char *path) { return virtual_name(path) ? &virtual_drives : nullptr; }

} // namespace kro::device
