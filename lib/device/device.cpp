// The device layer: the kernel's system calls, or the virtual drives of
// KRO_VDRIVE for tape and generic-SCSI names.
#include "device/device.h"

#include "errors/c_border.h"
#include "vdrive/device_file.h"
#include "vdrive/drive.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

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

// Open virtual files of this process, indexed by the descriptor handed out
// (a real descriptor, so the numbers are small and dense). Every transfer
// looks its descriptor up here.
std::vector<std::unique_ptr<vdrive::DeviceFile>> &registry() {
    static std::vector<std::unique_ptr<vdrive::DeviceFile>> files;
    return files;
}

std::atomic<Hook> g_hook{nullptr};

void report(Call call) {
    if (Hook hook = g_hook.load(std::memory_order_relaxed); hook != nullptr) [[unlikely]]
        hook(call);
}

vdrive::DeviceFile *find(int fd) {
    const auto &files = registry();
    return fd >= 0 && static_cast<size_t>(fd) < files.size() ? files[static_cast<size_t>(fd)].get()
                                                             : nullptr;
}

} // namespace

void set_hook(Hook hook) { g_hook.store(hook, std::memory_order_relaxed); }

// Every function below is a system call to its callers: what the virtual
// drive fails to allocate is reported as -1 with errno ENOMEM.

int open(const char *path, int flags) {
    report(Call::Open);
    return system_call([&] {
        vdrive::clear_host_problem();
        auto name = virtual_name(path);
        if (!name)
            return ::open(path, flags);
        auto file = vdrive::open_device_file(name->dir, name->kind, name->number, flags);
        if (!file)
            return -1;
        const int fd = file->fd();
        auto &files = registry();
        if (static_cast<size_t>(fd) >= files.size())
            files.resize(static_cast<size_t>(fd) + 1); // on failure, file closes again
        files[static_cast<size_t>(fd)] = std::move(file);
        return fd;
    });
}

int close(int fd) {
    report(Call::Close);
    return system_call([&] {
        vdrive::clear_host_problem();
        if (find(fd) == nullptr)
            return ::close(fd);
        std::unique_ptr<vdrive::DeviceFile> file = std::move(registry()[static_cast<size_t>(fd)]);
        return file->close();
    });
}

ssize_t read(int fd, void *buf, size_t count) {
    report(Call::Read);
    return system_call([&] {
        vdrive::clear_host_problem();
        if (auto *f = find(fd))
            return f->read(buf, count);
        return ::read(fd, buf, count);
    });
}

ssize_t write(int fd, const void *buf, size_t count) {
    report(Call::Write);
    return system_call([&] {
        vdrive::clear_host_problem();
        if (auto *f = find(fd))
            return f->write(buf, count);
        return ::write(fd, buf, count);
    });
}

off_t lseek(int fd, off_t offset, int whence) {
    report(Call::Lseek);
    // The tape and generic-SCSI drivers do not seek: the offset stays 0.
    if (find(fd))
        return 0;
    return ::lseek(fd, offset, whence);
}

int ioctl(int fd, unsigned long request, void *arg) {
    report(Call::Ioctl);
    return system_call([&] {
        vdrive::clear_host_problem();
        if (auto *f = find(fd))
            return f->ioctl(request, arg);
        return ::ioctl(fd, request, arg);
    });
}

int stat(const char *path, struct stat *st) {
    report(Call::Stat);
    return system_call([&] {
        vdrive::clear_host_problem();
        if (auto name = virtual_name(path))
            return vdrive::stat_device_node(name->dir, name->kind, name->number, st);
        return ::stat(path, st);
    });
}

int chmod(const char *path, mode_t mode) {
    report(Call::Chmod);
    return system_call([&] {
        vdrive::clear_host_problem();
        if (auto name = virtual_name(path))
            return vdrive::chmod_device_node(name->dir, name->kind, name->number, mode);
        return ::chmod(path, mode);
    });
}

std::string take_failure_detail() { return vdrive::take_host_problem(); }

void restore_failure_detail(std::string detail) { vdrive::note_host_problem(std::move(detail)); }

std::string host_condition(const char *path) {
    auto name = virtual_name(path);
    return name ? vdrive::host_condition(name->dir, name->number) : std::string();
}

int chown(const char *path, uid_t owner, gid_t group) {
    report(Call::Chown);
    return system_call([&] {
        vdrive::clear_host_problem();
        if (auto name = virtual_name(path))
            return vdrive::chown_device_node(name->dir, name->kind, name->number, owner, group);
        return ::chown(path, owner, group);
    });
}

} // namespace kro::device
