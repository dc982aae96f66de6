// The kernel's backend: the system calls themselves.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "device/backend.h"

namespace kro::device {
namespace {

class KernelFile final : public File {
  public:
    explicit KernelFile(int fd) : fd_(fd) {}
    ~KernelFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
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
};

constinit Kernel kernel_backend;

} // namespace

Backend &kernel() { return kernel_backend; }

} // namespace kro::device
