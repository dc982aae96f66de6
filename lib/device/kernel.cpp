// The kernel's backend: the system calls themselves.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/backend.h"

namespace kro::device {
namespace {

// Owns one descriptor. The destructor closes it unless close() already ran, and close() swaps in
// -1 first, so the number is never closed twice, even if the kernel has since given it to another
// open.
class KernelFile final : public File {
  public:
    explicit KernelFile(int fd) : fd_(fd) {}
    ~KernelFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copies are refused because two owners would each close the same number.
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;

    ssize_t read(void *buf, size_t count) override { return ::read(fd_, buf, count); }
    ssize_t write(const void *buf, size_t count) override { return ::write(fd_, buf, count); }
    off_t lseek(off_t offset, int whence) override { return ::lseek(fd_, offset, whence); }
    int ioctl(unsigned long request, void *arg) override { return ::ioctl(fd_, request, arg); }
    int close() override { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

class Kernel final : public Backend {
  public:
    // On success the descriptor number is also returned while `file` owns it. If allocating the
    // wrapper throws, the descriptor is closed before the exception goes on, so it does not leak.
    int open(const char *path, int flags, std::unique_ptr<File> &file) override {
        const int fd = ::open(path, flags);
        if (fd < 0)
            return -1;
        try {
            file = std::make_unique<KernelFile>(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        return fd;
    }
    int stat(const char *path, struct stat *st) override { return ::stat(path, st); }
    int chmod(const char *path, mode_t mode) override { return ::chmod(path, mode); }
    int chown(const char *path, uid_t owner, gid_t group) override {
        return ::chown(path, owner, group);
    }
    int readlink(const char *path, std::string &target) override {
        char buf[4096];
        const ssize_t n = ::readlink(path, buf, sizeof buf);
        if (n < 0)
            return -1;
        // readlink does not terminate the text and cuts it silently at the buffer's size, so a
        // result that fills all 4096 bytes may have been cut and is refused.
        if (static_cast<size_t>(n) == sizeof buf) {
            errno = ENAMETOOLONG;
            return -1;
        }
        target.assign(buf, static_cast<size_t>(n));
        return 0;
    }
    int list_directory(const char *path, std::vector<std::string> &names) override {
        DIR *dir = ::opendir(path);
        if (dir == nullptr)
            return -1;
        // names is cleared only once the directory has opened, so a failed call leaves it as it
        // was.
        names.clear();
        while (const struct dirent *e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        return 0;
    }
    // Attributes of the device tree are a page at most.
    int read_attribute(const char *path, std::string &text) override {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        char buf[4096];
        text.clear();
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 bytes ends the file with success. errno is saved around close so that a
            // failing read still reports the read's own error.
            if (n <= 0) {
                const int e = errno;
                ::close(fd);
                errno = e;
                return n < 0 ? -1 : 0;
            }
            text.append(buf, static_cast<size_t>(n));
            // The limit is checked after each append, so the last chunk can take text past 65536
            // bytes before EFBIG is returned; text then holds everything read so far.
            if (text.size() > 65536) {
                ::close(fd);
                errno = EFBIG;
                return -1;
            }
        }
    }
};

constinit Kernel kernel_backend;

} // namespace

Backend &kernel() { return kernel_backend; }

} // namespace kro::device
