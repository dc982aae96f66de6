// The virtual device nodes: what the st and sg drivers would answer for a
// virtual drive. The device layer (device/device.cpp) hands calls on
// virtual file descriptors to these objects.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace kro::vdrive {

enum class NodeKind {
    Rewinding,    // stN: rewinds at close
    NonRewinding, // nstN
    Generic,      // sgN: the drive's generic SCSI device
};

class DeviceFile {
  public:
    virtual ~DeviceFile() = default;
    // The system-call contract: -1 with errno on failure.
    virtual ssize_t read(void *buf, size_t count) = 0;
    virtual ssize_t write(const void *buf, size_t count) = 0;
    virtual int ioctl(unsigned long request, void *arg) = 0;
    // Does what the driver does at the last close, then closes fd().
    virtual int close() = 0;
    // The real file descriptor handed to the caller (an open file of the
    // drive's lock file, so numbers never collide with real ones).
    int fd() const { return fd_; }

  protected:
    int fd_ = -1;
};

// Opens node `kind` of drive n in the drive directory `dir` with open(2)
// flags; nullptr with errno set on failure.
std::unique_ptr<DeviceFile> open_device_file(const std::string &dir, NodeKind kind, int n,
                                             int flags);

// What the host of drive n keeps it from doing, in words, or empty: a drive
// whose records cannot be written reads as a write-protected tape, and a
// refusal of that tape should say why.
std::string host_condition(const std::string &dir, int n);

// stat/chmod/chown of a virtual node: a character device that exists when
// the drive does. The mode and owner are those of the node's lock file.
int stat_device_node(const std::string &dir, NodeKind kind, int n, struct stat *st);
int chmod_device_node(const std::string &dir, NodeKind kind, int n, mode_t mode);
int chown_device_node(const std::string &dir, NodeKind kind, int n, uid_t owner, gid_t group);

} // namespace kro::vdrive
