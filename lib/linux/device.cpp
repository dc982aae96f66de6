/*
 * Forwards each kro::device call to the POSIX call of the same name, returning its result and
 * leaving errno as the system call set it.
 */
#include "linux/device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kro::device {

int open(const char *path, int flags) { return ::open(path, flags); }
int close(int fd) { return ::close(fd); }
ssize_t read(int fd, void *buf, size_t count) { return ::read(fd, buf, count); }
ssize_t write(int fd, const void *buf, size_t count) { return ::write(fd, buf, count); }
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
// The request's argument goes through untyped, so the caller must pass the structure that request
// expects.
int ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }
int stat(const char *path, struct stat *st) { return ::stat(path, st); }
int chmod(const char *path, mode_t mode) { return ::chmod(path, mode); }
int chown(const char *path, uid_t owner, gid_t group) { return ::chown(path, owner, group); }

} // namespace kro::device
