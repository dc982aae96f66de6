// The virtual drives' backend: the tape and generic-SCSI names of the
// device directory, served by the drives kept in the directory KRO_VDRIVE
// names.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "device/backend.h"
#include "errors/debug_print.h"
#include "errors/outcome.h"
#include "vdrive/device_file.h"
#include "vdrive/drive.h"

namespace kro::device {
namespace {

struct VirtualName {
    std::string dir;
    vdrive::NodeKind kind;
    int number;
};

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
    if (path == nullptr || std::strncmp(path, kDeviceDirectory, sizeof kDeviceDirectory - 1) != 0)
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
        return VirtualName{*dir, p.kind, std::atoi(digits)};
    }
    return std::nullopt;
}

// The drive a name of the door stands for; a name that stopped standing
// for one (KRO_VDRIVE changed since the door chose) is not there.
template <class Body> int with_name(const char *path, Body &&body) {
    const auto name = virtual_name(path);
    if (!name) {
        errno = ENOENT;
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
        return name ? vdrive::host_condition(name->dir, name->number) : std::string();
    }
};

constinit VirtualDrives virtual_drives;

} // namespace

Backend *virtual_drive(const char *path) { return virtual_name(path) ? &virtual_drives : nullptr; }

} // namespace kro::device
