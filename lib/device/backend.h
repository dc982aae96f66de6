// What stands behind the device door: a backend opens device files by name
// and answers the calls on names; each file it opens answers the calls on
// its descriptor. The door chooses the backend once, when a file is opened
// (the kernel's system calls, the virtual drives of KRO_VDRIVE, or a backend
// a test installs), and the file keeps it until it is closed.
//
// Every call follows the system call's contract: -1 with errno on failure.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kro::device {

// One open device file.
class File {
  public:
    // Destroying a file that was not closed lets go of its descriptor
    // without what the driver does at close (a forked child's copy).
    virtual ~File() = default;
    virtual ssize_t read(void *buf, size_t count) = 0;
    virtual ssize_t write(const void *buf, size_t count) = 0;
    virtual off_t lseek(off_t offset, int whence) = 0;
    virtual int ioctl(unsigned long request, void *arg) = 0;
    // Does what the driver does at the last close, and closes the descriptor.
    virtual int close() = 0;
};

class Backend {
  public:
    // Opens path: the descriptor number, a real descriptor of this process,
    // with the file that serves it in `file`; or -1 with errno.
    virtual int open(const char *path, int flags, std::unique_ptr<File> &file) = 0;
    virtual int stat(const char *path, struct stat *st) = 0;
    virtual int chmod(const char *path, mode_t mode) = 0;
    virtual int chown(const char *path, uid_t owner, gid_t group) = 0;
    // readlink(2): the target of a symbolic link, EINVAL for anything else.
    virtual int readlink(const char * /*path*/, std::string & /*target*/) {
        errno = EINVAL;
        return -1;
    }
    // The entries of a directory, without "." and "..", in any order.
    virtual int list_directory(const char * /*path*/, std::vector<std::string> & /*names*/) {
        errno = ENOENT;
        return -1;
    }
    // The whole text of a small file.
    virtual int read_attribute(const char * /*path*/, std::string & /*text*/) {
        errno = ENOENT;
        return -1;
    }
    // What the host keeps the drive at path from doing, or empty.
    virtual std::string host_condition(const char * /*path*/) { return {}; }

  protected:
    ~Backend() = default;
};

// The kernel's system calls.
Backend &kernel();

// The virtual drives when KRO_VDRIVE names a directory (and the process is
// not set-user-id) and path is a tape or generic-SCSI name of the device
// directory (/dev/nstN, /dev/stN, /dev/sgN), a persistent name (/dev/tape)
// or a path of the device tree (/sys); null for any other name.
Backend *virtual_drive(const char *path);

// Test seam: while a backend is installed it serves every name the door
// opens or looks at; files opened before keep theirs. nullptr removes it.
void set_test_backend(Backend *backend);

} // namespace kro::device
