// The device door: the open files by descriptor, each with the backend's
// file chosen when it was opened (the kernel's, a virtual drive's, a
// test's), the gate that keeps opens and closes out of a fork, and the
// measuring hook.
#include "device/device.h"

#include "device/backend.h"
#include "errors/c_border.h"
#include "errors/outcome.h"
#include "vdrive/host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kro::device {

namespace {

// The device files this process opened through the door, by descriptor
// number (real descriptors, so the numbers are small and dense), each the
// file of the backend that opened it. Every transfer looks its descriptor
// up here, from any thread and without a lock. The table is a fixed array of
// slot blocks; a block is allocated when the first descriptor in its range
// opens and kept until the process ends. A slot is written only by the open
// that hands its number out and by the close that takes it back: the kernel
// gives a number to one open at a time, and a close empties the slot before
// it gives the number back.
class OpenFiles {
  public:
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

    // The file of descriptor fd, or null for a descriptor the door did not
    // open.
    File *find(int fd) const {
        if (fd < 0 || static_cast<std::size_t>(fd) >= kLimit) [[unlikely]]
            return nullptr;
        const std::size_t n = static_cast<std::size_t>(fd);
        const Block *block = blocks_[n / kSlots].load(std::memory_order_acquire);
        if (block == nullptr)
            return nullptr;
        return (*block)[n % kSlots].load(std::memory_order_acquire);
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

    // Empties fd's slot and hands its file over (null for a descriptor the
    // door did not open).
    std::unique_ptr<File> take(int fd) {
        if (fd < 0 || static_cast<std::size_t>(fd) >= kLimit)
            return nullptr;
        const std::size_t n = static_cast<std::size_t>(fd);
        Block *block = blocks_[n / kSlots].load(std::memory_order_acquire);
        if (block == nullptr)
            return nullptr;
        return std::unique_ptr<File>(
            (*block)[n % kSlots].exchange(nullptr, std::memory_order_acq_rel));
    }

    // Lets go of every file without what its driver does at close (see
    // release_inherited).
    void release_all() {
        for (std::size_t b = 0; b < kBlocks; ++b) {
            Block *block = blocks_[b].load(std::memory_order_acquire);
            if (block == nullptr)
                continue;
            for (auto &slot : *block)
                forget(slot.exchange(nullptr, std::memory_order_acq_rel));
        }
    }

  private:
    static constexpr std::size_t kSlots = 256;
    static constexpr std::size_t kBlocks = 16384;
    static constexpr std::size_t kLimit = kSlots * kBlocks; // descriptors below 4 Mi
    using Block = std::array<std::atomic<File *>, kSlots>;

    // Its destructor closes the file's descriptors; the driver's close
    // (rewinding, file marks, releasing the node) is left to the holder.
    static void forget(File *f) { const std::unique_ptr<File> gone(f); }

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

File *find(int fd) { return open_files.find(fd); }

std::atomic<Backend *> test_backend{nullptr};

// The backend that serves path.
Backend &backend_of(const char *path) {
    if (Backend *b = test_backend.load(std::memory_order_acquire); b != nullptr) [[unlikely]]
        return *b;
    if (Backend *b = virtual_drive(path))
        return *b;
    return kernel();
}

// A call of the door: it starts without a failure detail, and what it
// fails to allocate is reported as -1 with errno ENOMEM.
template <class Body> auto door_call(Body &&body) noexcept {
    clear_failure_detail();
    return system_call(body);
}

} // namespace

void set_hook(Hook hook) { g_hook.store(hook, std::memory_order_relaxed); }

void release_inherited() { open_files.release_all(); }

void hold_for_fork() { fork_gate.shut(); }
void resume_after_fork(bool child) { fork_gate.reset(child); }

void set_test_backend(Backend *backend) { test_backend.store(backend, std::memory_order_release); }

// Every function below is a system call to its callers. A descriptor the
// door did not open goes to the kernel.

int open(const char *path, int flags) {
    report(Call::Open);
    Admitted admitted;
    return door_call([&] {
        std::unique_ptr<File> file;
        const int fd = backend_of(path).open(path, flags, file);
        if (fd < 0)
            return -1;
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
    return door_call([&] {
        std::unique_ptr<File> file = open_files.take(fd);
        if (!file)
            return ::close(fd);
        return file->close();
    });
}

ssize_t read(int fd, void *buf, size_t count) {
    report(Call::Read);
    return door_call([&] {
        if (File *f = find(fd))
            return f->read(buf, count);
        return ::read(fd, buf, count);
    });
}

ssize_t write(int fd, const void *buf, size_t count) {
    report(Call::Write);
    return door_call([&] {
        if (File *f = find(fd))
            return f->write(buf, count);
        return ::write(fd, buf, count);
    });
}

off_t lseek(int fd, off_t offset, int whence) {
    report(Call::Lseek);
    if (File *f = find(fd))
        return f->lseek(offset, whence);
    return ::lseek(fd, offset, whence);
}

int ioctl(int fd, unsigned long request, void *arg) {
    report(Call::Ioctl);
    return door_call([&] {
        if (File *f = find(fd))
            return f->ioctl(request, arg);
        return ::ioctl(fd, request, arg);
    });
}

int stat(const char *path, struct stat *st) {
    report(Call::Stat);
    return door_call([&] { return backend_of(path).stat(path, st); });
}

int chmod(const char *path, mode_t mode) {
    report(Call::Chmod);
    return door_call([&] { return backend_of(path).chmod(path, mode); });
}

int chown(const char *path, uid_t owner, gid_t group) {
    report(Call::Chown);
    return door_call([&] { return backend_of(path).chown(path, owner, group); });
}

std::string host_condition(const char *path) { return backend_of(path).host_condition(path); }

namespace {

// The symbolic links one name may go through, as the kernel allows.
constexpr int kMaxLinks = 40;

std::string resolve_name(const char *name, int &links) {
    std::string pending = name;
    if (pending.empty() || pending[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return {};
        pending = std::string(cwd) + "/" + pending;
    }
    // The components still to walk, the last one first.
    std::vector<std::string> todo;
    const auto push_path = [&todo](const std::string &path) {
        const std::vector<std::string> parts = kro::vdrive::split_path(path);
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push_path(pending);
    std::string done; // without a trailing slash: empty is the root
    links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            done.erase(std::min(done.size(), done.rfind('/')));
            continue;
        }
        const std::string path = done + "/" + part;
        std::string target;
        if (backend_of(path.c_str()).readlink(path.c_str(), target) != 0 || target.empty()) {
            done = path;
            continue;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return {};
        }
        if (target[0] == '/')
            done.clear();
        push_path(target);
    }
    return done.empty() ? "/" : done;
}

} // namespace

std::string resolve(const char *name, bool *through_link) {
    if (name == nullptr) {
        errno = EFAULT;
        return {};
    }
    std::string path;
    int links = 0;
    const int r = door_call([&] {
        path = resolve_name(name, links);
        return path.empty() ? -1 : 0;
    });
    if (through_link != nullptr)
        *through_link = links > 0;
    return r == 0 ? path : std::string();
}

int list_directory(const char *path, std::vector<std::string> &names) {
    return door_call([&] {
        names.clear();
        const int r = backend_of(path).list_directory(path, names);
        std::sort(names.begin(), names.end());
        return r;
    });
}

int read_attribute(const char *path, std::string &text) {
    return door_call([&] { return backend_of(path).read_attribute(path, text); });
}

} // namespace kro::device
