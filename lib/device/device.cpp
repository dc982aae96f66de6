// The device layer: the kernel's system calls, or the virtual drives of
// KRO_VDRIVE for tape and generic-SCSI names.
#include "device/device.h"

#include "errors/c_border.h"
#include "errors/outcome.h"
#include "vdrive/device_file.h"
#include "vdrive/drive.h"

#include <array>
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

// The device files this process opened through the door, by descriptor
// number (real descriptors, so the numbers are small and dense): a virtual
// file, or the mark of a kernel device. Every transfer looks its descriptor
// up here, from any thread and without a lock. The table is a fixed array of
// slot blocks; a block is allocated when the first descriptor in its range
// opens and kept until the process ends. A slot is written only by the open
// that hands its number out and by the close that takes it back: the kernel
// gives a number to one open at a time, and a close empties the slot before
// it gives the number back.
class OpenFiles {
  public:
    using File = vdrive::DeviceFile;

    ~OpenFiles() {
        for (auto &b : blocks_) {
            Block *block = b.load(std::memory_order_acquire);
            if (block == nullptr)
                continue;
            for (auto &slot : *block)
                forget(slot.exchange(nullptr, std::memory_order_acq_rel));
            delete block;
        }
    }

    // The virtual file of descriptor fd, or null.
    File *find(int fd) const {
        if (fd < 0 || static_cast<std::size_t>(fd) >= kLimit) [[unlikely]]
            return nullptr;
        const std::size_t n = static_cast<std::size_t>(fd);
        const Block *block = blocks_[n / kSlots].load(std::memory_order_acquire);
        if (block == nullptr)
            return nullptr;
        File *f = (*block)[n % kSlots].load(std::memory_order_acquire);
        return f == kernel_mark() ? nullptr : f;
    }

    // Files fd's slot; false (the file stays the caller's) when the number
    // is beyond the table.
    bool add(int fd, File *file) {
        if (fd < 0 || static_cast<std::size_t>(fd) >= kLimit)
            return false;
        const std::size_t n = static_cast<std::size_t>(fd);
        block(n / kSlots)[n % kSlots].store(file, std::memory_order_release);
        return true;
    }
    bool add_kernel(int fd) { return add(fd, kernel_mark()); }

    // Empties fd's slot and hands its virtual file over (null for a kernel
    // device or a descriptor the door did not open).
    std::unique_ptr<File> take(int fd) {
        if (fd < 0 || static_cast<std::size_t>(fd) >= kLimit)
            return nullptr;
        const std::size_t n = static_cast<std::size_t>(fd);
        Block *block = blocks_[n / kSlots].load(std::memory_order_acquire);
        if (block == nullptr)
            return nullptr;
        File *f = (*block)[n % kSlots].exchange(nullptr, std::memory_order_acq_rel);
        return std::unique_ptr<File>(f == kernel_mark() ? nullptr : f);
    }

    // Lets go of every file without what its driver does at close (see
    // release_inherited).
    void release_all() {
        for (std::size_t b = 0; b < kBlocks; ++b) {
            Block *block = blocks_[b].load(std::memory_order_acquire);
            if (block == nullptr)
                continue;
            for (std::size_t i = 0; i < kSlots; ++i) {
                File *f = (*block)[i].exchange(nullptr, std::memory_order_acq_rel);
                if (f == kernel_mark())
                    ::close(static_cast<int>(b * kSlots + i));
                else
                    forget(f);
            }
        }
    }

  private:
    static constexpr std::size_t kSlots = 256;
    static constexpr std::size_t kBlocks = 16384;
    static constexpr std::size_t kLimit = kSlots * kBlocks; // descriptors below 4 Mi
    using Block = std::array<std::atomic<File *>, kSlots>;

    static File *kernel_mark() {
        static char mark;
        return reinterpret_cast<File *>(&mark);
    }

    // Its destructor closes the file's own descriptors; the driver's close
    // (rewinding, file marks, releasing the node) is left to the holder.
    static void forget(File *f) {
        if (f != nullptr && f != kernel_mark())
            delete f;
    }

    Block &block(std::size_t b) {
        Block *block = blocks_[b].load(std::memory_order_acquire);
        if (block != nullptr)
            return *block;
        auto fresh = std::make_unique<Block>();
        if (blocks_[b].compare_exchange_strong(block, fresh.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            return *fresh.release();
        return *block; // another thread's open filled it first
    }

    std::array<std::atomic<Block *>, kBlocks> blocks_{};
};

constinit OpenFiles open_files;

// Opens and closes against the fork of a background process. A fork copies
// every open descriptor into the child, which lets go of them at once
// (release_inherited); until it has, a drive another thread closes stays
// held by the child's copy, and that thread's next open finds it busy. So
// a background start waits for the opens and closes under way, holds new
// ones back until the child has let go, and every open or close waits for
// a start under way. Atomics only: the child, a copy taken while the gate
// is shut, opens it again by itself (ForkGate::reset) and never waits on a
// thread it does not have.
class ForkGate {
  public:
    void enter() {
        for (;;) {
            forking_.wait(true, std::memory_order_acquire);
            users_.fetch_add(1, std::memory_order_acq_rel);
            if (!forking_.load(std::memory_order_acquire))
                return;
            leave(); // a fork began meanwhile: let it go first
        }
    }
    void leave() {
        if (users_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            users_.notify_all();
    }

    void shut() {
        bool open = false;
        while (!forking_.compare_exchange_weak(open, true, std::memory_order_acq_rel)) {
            forking_.wait(true, std::memory_order_acquire); // another thread's fork
            open = false;
        }
        for (int n = users_.load(std::memory_order_acquire); n != 0;
             n = users_.load(std::memory_order_acquire))
            users_.wait(n, std::memory_order_acquire);
    }
    // In the child, alone now, nobody else is inside either: a count the
    // copy caught while another thread was turning back is dropped.
    void reset(bool child) {
        if (child)
            users_.store(0, std::memory_order_release);
        forking_.store(false, std::memory_order_release);
        forking_.notify_all();
    }

  private:
    std::atomic<bool> forking_{false};
    std::atomic<int> users_{0};
};

constinit ForkGate fork_gate;

// An open or close of the door, admitted through the gate.
class Admitted {
  public:
    Admitted() { fork_gate.enter(); }
    ~Admitted() { fork_gate.leave(); }
    Admitted(const Admitted &) = delete;
    Admitted &operator=(const Admitted &) = delete;
};

std::atomic<Hook> g_hook{nullptr};

void report(Call call) {
    if (Hook hook = g_hook.load(std::memory_order_relaxed); hook != nullptr) [[unlikely]]
        hook(call);
}

vdrive::DeviceFile *find(int fd) { return open_files.find(fd); }

// One call's part in the failure detail: the call starts without one, and
// what the virtual drive noted about its host during the call is kept in
// the errors layer for the failure's report.
class HostDetail {
  public:
    HostDetail() {
        clear_failure_detail();
        vdrive::clear_host_problem();
    }
    ~HostDetail() {
        if (std::string text = vdrive::take_host_problem(); !text.empty())
            restore_failure_detail(std::move(text));
    }
    HostDetail(const HostDetail &) = delete;
    HostDetail &operator=(const HostDetail &) = delete;
};

} // namespace

void set_hook(Hook hook) { g_hook.store(hook, std::memory_order_relaxed); }

void release_inherited() { open_files.release_all(); }

void hold_for_fork() { fork_gate.shut(); }
void resume_after_fork(bool child) { fork_gate.reset(child); }

// Every function below is a system call to its callers: what the virtual
// drive fails to allocate is reported as -1 with errno ENOMEM.

int open(const char *path, int flags) {
    report(Call::Open);
    Admitted admitted;
    return system_call([&] {
        HostDetail detail;
        auto name = virtual_name(path);
        if (!name) {
            const int fd = ::open(path, flags);
            if (fd >= 0 && !open_files.add_kernel(fd)) {
                ::close(fd);
                errno = EMFILE;
                return -1;
            }
            return fd;
        }
        auto file = vdrive::open_device_file(name->dir, name->kind, name->number, flags);
        if (!file)
            return -1;
        const int fd = file->fd();
        if (!open_files.add(fd, file.get())) {
            errno = EMFILE;
            return -1; // the file closes again
        }
        file.release();
        return fd;
    });
}

int close(int fd) {
    report(Call::Close);
    Admitted admitted;
    return system_call([&] {
        HostDetail detail;
        std::unique_ptr<vdrive::DeviceFile> file = open_files.take(fd);
        if (!file)
            return ::close(fd);
        return file->close();
    });
}

ssize_t read(int fd, void *buf, size_t count) {
    report(Call::Read);
    return system_call([&] {
        HostDetail detail;
        if (auto *f = find(fd))
            return f->read(buf, count);
        return ::read(fd, buf, count);
    });
}

ssize_t write(int fd, const void *buf, size_t count) {
    report(Call::Write);
    return system_call([&] {
        HostDetail detail;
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
        HostDetail detail;
        if (auto *f = find(fd))
            return f->ioctl(request, arg);
        return ::ioctl(fd, request, arg);
    });
}

int stat(const char *path, struct stat *st) {
    report(Call::Stat);
    return system_call([&] {
        HostDetail detail;
        if (auto name = virtual_name(path))
            return vdrive::stat_device_node(name->dir, name->kind, name->number, st);
        return ::stat(path, st);
    });
}

int chmod(const char *path, mode_t mode) {
    report(Call::Chmod);
    return system_call([&] {
        HostDetail detail;
        if (auto name = virtual_name(path))
            return vdrive::chmod_device_node(name->dir, name->kind, name->number, mode);
        return ::chmod(path, mode);
    });
}

std::string host_condition(const char *path) {
    auto name = virtual_name(path);
    return name ? vdrive::host_condition(name->dir, name->number) : std::string();
}

int chown(const char *path, uid_t owner, gid_t group) {
    report(Call::Chown);
    return system_call([&] {
        HostDetail detail;
        if (auto name = virtual_name(path))
            return vdrive::chown_device_node(name->dir, name->kind, name->number, owner, group);
        return ::chown(path, owner, group);
    });
}

} // namespace kro::device
